// How long the GUI thread of the real main window (offscreen) goes without running its event loop while
// devices open and close and traffic flows: a 1 ms probe timer records the gaps between its ticks. The
// figures are the longest gap and the 99th percentile, in milliseconds and as a share of one 16 ms frame.
// Scenarios: 50 opens and closes of the serial CAN adapter and of the CAN-FD adapter (emulated over USB, its
// serial side a pseudo-terminal); the drive's console at 4 Mbaud; bursts of 20,000 frames/s for 10 s from
// the serial CAN adapter and from the USB adapter. A smoke run (--benchmark_min_time=0.001, as ctest runs
// it) shortens every scenario.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/connection_test_support.h"
#include "tests/support/drive_simulator.h"
#include "bench/window_bench_home.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/transport/usb/usb_adapter_emulator.h"
#include "tests/transport/usb/usb_fixture.h"

namespace {

using namespace connection_test;
using jz::test::GuiStallProbe;

// umockdev's preload library must be in the process from its start, and its one testbed must exist before
// any libusb context (the window makes one): re-execute with the library, then create the testbed.
std::vector<std::string> CommandLine() {
  std::vector<std::string> args;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(file, arg, '\0')) args.push_back(arg);
  return args;
}

[[maybe_unused]] const bool kPreloaded = [] {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
    std::string value = "libumockdev-preload.so.0";
    if (preload != nullptr && *preload != '\0') value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
    std::vector<std::string> args = CommandLine();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    return false;
  }
  usb_test::UsbTestbed::Instance();
  return true;
}();

bool SmokeRun() {
  for (const std::string& arg : CommandLine())
    if (arg.find("benchmark_min_time=0.001") != std::string::npos) return true;
  return false;
}

int Rounds() { return SmokeRun() ? 3 : 50; }
std::chrono::milliseconds TrafficTime() {
  return SmokeRun() ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10000);
}

// The window with its settings in a folder of its own.
struct Bench {
  std::unique_ptr<connection_test::WindowHome> env = std::make_unique<connection_test::WindowHome>();
  FakePorts fake;
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
  DeviceConnectionTestAccess access{*window};
  GuiStallProbe probe;

  Bench() {
    window->resize(1400, 900);
    window->show();
    access.ensureCanTx();
  }
  void Press() { access.ui()->btn_comSwitch->click(); }
  bool OpenClose() {
    Press();
    if (!WaitUntil([this] { return DeviceOpen() && !access.session()->busy(); })) return false;
    Press();
    return WaitUntil([this] { return !DeviceOpen() && !access.session()->busy(); });
  }
  void RunFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  void Report(benchmark::State& state) { jz::bench::ReportStalls(state, probe); }
};

void BM_StallOpenCloseSerialCanAdapter(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    jz::test::PtyPair pty;
    jz::test::SerialCanAdapterSim adapter(pty.masterFd());
    bench.fake.ports = {MarletPort(pty.slavePath())};
    bench.access.manager()->setSources(bench.fake.Sources());
    bench.access.ui()->btn_comRefreash->click();
    jz::bench::SettleWindow();
    bench.probe.start();
    for (int round = 0; round < Rounds(); ++round) {
      if (!bench.OpenClose()) state.SkipWithError("open or close did not finish");
    }
    bench.probe.stop();
    bench.Report(state);
  }
}
BENCHMARK(BM_StallOpenCloseSerialCanAdapter)->Iterations(1)->Unit(benchmark::kMillisecond);

struct UsbBench : Bench {
  usb_test::EmulatedAdapter* adapter = nullptr;
  libusb_context* context = nullptr;
  std::unique_ptr<fdcan_protocol::raii_libusb_context> owned;
  jz::test::PtyPair pty;

  UsbBench() {
    const usb_test::AdapterOptions options = usb_test::TolvexOptions();
    adapter = &usb_test::UsbTestbed::Instance().Add(options);
    adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, {0, 1, 29, 10, 2, 2, 5, 2, 2, 2});
    libusb_init(&context);
    owned = std::make_unique<fdcan_protocol::raii_libusb_context>(context);
    fake.ports = {SerialPortEntry{QStringLiteral("ttyACM0"), pty.slavePath(), QStringLiteral("Tolvex CDC"),
                                  QString::fromStdString(options.serial), options.vid, options.pid}};
    access.manager()->setSources(fake.Sources(DeviceManager::SystemSources(nullptr, owned.get())));
    access.ui()->btn_comRefreash->click();
  }
  ~UsbBench() {
    window.reset();
    fdcan_protocol::stop_receive();
    std::string message;
    if (fdcan_protocol::get_active_device_handle()) fdcan_protocol::CloseFdcanDevice(message);
    usb_test::UsbTestbed::Instance().RemoveAll();
    libusb_context* empty = nullptr;
    if (libusb_init(&empty) == 0) {
      fdcan_protocol::FindFdcanDevices(empty, message);  // drops the list's references into `context`
      owned.reset();
      libusb_exit(empty);
    }
  }
};

void BM_StallOpenCloseCanFdAdapter(benchmark::State& state) {
  for (auto _ : state) {
    UsbBench bench;
    jz::bench::SettleWindow();
    bench.probe.start();
    for (int round = 0; round < Rounds(); ++round) {
      if (!bench.OpenClose()) state.SkipWithError("open or close did not finish");
    }
    bench.probe.stop();
    bench.Report(state);
  }
}
BENCHMARK(BM_StallOpenCloseCanFdAdapter)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StallConsoleAt4Mbaud(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    jz::sim::DriveSimulator drive;
    drive.SetLineRate(4000000);
    bench.fake.ports = {ConsolePort(QString::fromStdString(drive.port_name()))};
    bench.access.manager()->setSources(bench.fake.Sources());
    bench.access.ui()->btn_comRefreash->click();
    bench.Press();
    if (!WaitUntil([&] { return DeviceOpen(); })) state.SkipWithError("no open");
    const std::string line = "\x1b[32mpos 12.345 vel -0.512 tor 0.031\x1b[0m CAN Baud: 1000000 bps\r\n";
    jz::sim::Bytes block;
    for (int i = 0; i < 64; ++i) block.insert(block.end(), line.begin(), line.end());
    std::atomic<bool> stop{false};
    // Keeps the paced line full: a new block whenever the last one is about half sent.
    std::thread feeder([&] {
      const auto blockTime = std::chrono::microseconds(block.size() * 10 * 1000000 / 4000000);
      while (!stop) {
        drive.SendRaw(block);
        std::this_thread::sleep_for(blockTime);
      }
    });
    jz::bench::SettleWindow();
    bench.probe.start();
    bench.RunFor(TrafficTime());
    bench.probe.stop();
    stop = true;
    feeder.join();
    state.counters["view_lines"] = bench.access.ui()->comOutput->blockCount();
    bench.Report(state);
  }
}
BENCHMARK(BM_StallConsoleAt4Mbaud)->Iterations(1)->Unit(benchmark::kMillisecond);

// 20,000 frames/s: a writer thread hands 20 frames a millisecond to `write` while the probe watches the
// window for the traffic time.
template <typename Write>
void ProbeBurst(benchmark::State& state, Bench& bench, Write write) {
  std::atomic<bool> stop{false};
  uint64_t frames = 0;
  std::thread writer([&] {
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      write();
      frames += 20;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });
  jz::bench::SettleWindow();
  bench.probe.start();
  bench.RunFor(TrafficTime());
  bench.probe.stop();
  stop = true;
  writer.join();
  state.counters["frames"] = static_cast<double>(frames);
  bench.Report(state);
}

void BM_StallSerialCanAdapterBurst(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    jz::test::PtyPair pty;
    bench.fake.ports = {MarletPort(pty.slavePath())};
    bench.access.manager()->setSources(bench.fake.Sources());
    bench.access.ui()->btn_comRefreash->click();
    bench.Press();
    if (!WaitUntil([&] { return DeviceOpen(); })) state.SkipWithError("no open");
    jz::test::SimRxFrame frame;
    frame.id = 0x123;
    frame.data = {1, 2, 3, 4, 5, 6, 7, 8};
    QByteArray slice;
    for (int i = 0; i < 20; ++i) slice += frame.bytes();
    ProbeBurst(state, bench, [&] { pty.writeMaster(slice); });
  }
}
BENCHMARK(BM_StallSerialCanAdapterBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StallUsbAdapterBurst(benchmark::State& state) {
  for (auto _ : state) {
    UsbBench bench;
    bench.Press();
    if (!WaitUntil([&] { return DeviceOpen() && !bench.access.session()->busy(); }))
      state.SkipWithError("no open");
    usb_test::Bytes slice;
    for (int i = 0; i < 20; ++i) {
      const usb_test::Bytes record = usb_test::RxRecord(0x200 + i, 8, 0, static_cast<uint8_t>(i));
      slice.insert(slice.end(), record.begin(), record.end());
    }
    ProbeBurst(state, bench, [&] { bench.adapter->PushIn(0x81, slice); });
  }
}
BENCHMARK(BM_StallUsbAdapterBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
