// The debug page keeping pace with the drive's feedback: the real window offscreen, tab_Debug shown with
// 20,000 visible points, debug sending on, and a 1 ms probe timer on the GUI thread. Feedback frames of the
// drive come from the simulated serial CAN adapter on a pseudo-terminal (the hub's serial worker and splitter)
// or through the emulated USB adapter (real libusb, the driver's readers, unpacking and message centre, the
// window's subscriber), at 1,000 frames/s (a sender at 1 ms) and at the bus's limit for a debug exchange at
// 1 Mbit/s (about 4,000 answers/s), for ten seconds.
//
// Counters: offered_per_s; stall_max_frames and stall_p99_frames (the GUI thread's longest and 99th-percentile
// gap as a fraction of a 16 ms frame); cpu_max_frames and cpu_p99_frames (the same over the CPU time the GUI
// thread itself used within each gap: on a loaded machine a gap also holds the time spent waiting for a
// processor); stall_own_max_frames (the longest gap less the time the virtual machine's host held the GUI
// thread's processor within it) and host_pause_max_frames (the longest such pause any processor saw: no work
// of the program's, an idle thread sees it too); lag_max_ticks and lag_p99_ticks (frames offered but not yet
// drawn, seen every millisecond, in 16 ms ticks' worth of frames: how far the drawn curve trails the frames' arrival);
// lag_own_max_ticks (the largest lag less the frames offered while the host held the GUI thread's processor);
// queue_max and queue_growth (waveQueue's length at each tick: the largest, and the mean of the last second
// less that of the first; 0 when the queue does not grow from tick to tick); lost (offered but never drawn).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "plot/concurrent_queue_plot.h"
#include "services/statestore.h"
#include "tests/app/window_home.h"
#include "tests/support/drive_feedback_sim.h"
#include "bench/can_page/close_usb_rig.h"
#include "bench/window_bench_home.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/transport/usb/usb_adapter_emulator.h"
#include "transport/customCDC.h"
#include "transport/fdcan_protocol_format.h"
#include "widgets/canTxModel.h"

extern double g_canPageBenchSeconds;

struct DebugFeedbackTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  size_t queued() const { return window.waveQueue.size_approx(); }
};

extern void (*g_closeBeforeExit)();

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kReceivedEndpoint = 0x81;
constexpr uint32_t kCanId = 0x01;
constexpr uint32_t kMasterId = 0x11;
constexpr int kSenderRate = 1000;  // the debug sender at 1 ms
constexpr int kBusLimitRate = 4000;  // command and answer, 8 bytes each, at 1 Mbit/s
constexpr int kBatchMs = 5;
constexpr double kTickMs = 16.0;

struct Rig {
  Rig() {
    usb_test::AdapterOptions options;
    options.vid = fdcan_protocol::kTolvexVendorId;
    options.pid = fdcan_protocol::kTolvexProductId;
    adapter = &usb_test::UsbTestbed::Instance().Add(options);
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DebugFeedbackTestAccess>(DebugFeedbackTestAccess{*window});
    access->sendSettings()->setCanid(kCanId);
    access->sendSettings()->setMasterid(kMasterId);
    window->resize(1400, 900);
    window->show();
    access->ui()->tabWidget->setCurrentWidget(access->ui()->tab_Debug);
    StateStore::instance()->set<bool>(QStringLiteral("debug.active"), true);
    QObject::connect(window.get(), &MainWindow::canWaveUpdate, window.get(),
                     [this] {
                       std::lock_guard lock(queueMutex);
                       queueAtTick.push_back(access->queued());
                     },
                     Qt::DirectConnection);
  }

  bool openUsb() {
    if (usbOpen) return true;
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0) return false;
    context = std::make_unique<fdcan_protocol::raii_libusb_context>(raw);
    std::string message;
    fdcan_protocol::FindFdcanDevices(context->context, message);
    const auto list = fdcan_protocol::GetDeviceInfoLists();
    if (list.empty() || !fdcan_protocol::OpenFdcanDevice(list[0], message)) return false;
    fdcan_protocol::start_receive();
    usbOpen = adapter->WaitPendingIn(kReceivedEndpoint, 1);
    return usbOpen;
  }

  uint64_t drawn() const { return access->ui()->Position->sampleCounter(QStringLiteral("Position")); }

  usb_test::EmulatedAdapter* adapter = nullptr;
  WindowHome home;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DebugFeedbackTestAccess> access;
  std::unique_ptr<fdcan_protocol::raii_libusb_context> context;
  bool usbOpen = false;
  std::mutex queueMutex;
  std::vector<size_t> queueAtTick;  // waveQueue's length each time the tick posts an update
};

Rig* g_rig = nullptr;

void CloseRig() { CloseUsbRig(*g_rig); }

Rig& TheRig() {
  if (g_rig == nullptr) {
    g_rig = new Rig;  // lives until the process ends: the driver's threads hold its callbacks
    g_closeBeforeExit = CloseRig;
  }
  return *g_rig;
}

std::vector<uint8_t> FeedbackData(uint64_t n) {
  jz::sim::MotorFeedback f;
  f.position = static_cast<float>((n % 2000) / 200.0);
  f.velocity = static_cast<float>((n % 500) / 25.0);
  f.torque = static_cast<float>((n % 100) / 20.0);
  return jz::sim::FeedbackFrameData(kCanId, f);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// Runs `feed` on a thread of its own (until the flag is set; it counts what it offered in `sent`) while the GUI
// thread runs its event loop under the probes, then lets the queues drain and reports.
template <typename Feed>
void Measure(benchmark::State& state, Rig& rig, int rate, Feed feed) {
  for (auto _ : state) {
    const uint64_t drawn0 = rig.drawn();
    {
      std::lock_guard lock(rig.queueMutex);
      rig.queueAtTick.clear();
    }
    jz::test::GuiStallProbe stalls;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::vector<double> lagFrames;
    std::vector<int64_t> lagAtNs;
    lagFrames.reserve(1 << 15);
    lagAtNs.reserve(1 << 15);
    QTimer lagProbe;
    lagProbe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&lagProbe, &QTimer::timeout, [&] {
      lagFrames.push_back(static_cast<double>(sent.load()) - static_cast<double>(rig.drawn() - drawn0));
      lagAtNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    });
    jz::bench::SettleWindow();
    stalls.start();
    lagProbe.start(1);
    const Clock::time_point start = Clock::now();
    std::thread feeder([&] { feed(stop, sent); });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(g_canPageBenchSeconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    feeder.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    lagProbe.stop();
    stalls.stop();
    QElapsedTimer drain;
    drain.start();
    while (static_cast<int64_t>(rig.drawn() - drawn0) < sent.load() && drain.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::vector<size_t> queue;
    {
      std::lock_guard lock(rig.queueMutex);
      queue = rig.queueAtTick;
    }
    const size_t perSecond = static_cast<size_t>(1000.0 / kTickMs);
    auto mean = [&](size_t from, size_t to) {
      double sum = 0;
      for (size_t i = from; i < to; ++i) sum += static_cast<double>(queue[i]);
      return to > from ? sum / static_cast<double>(to - from) : 0.0;
    };
    const double framesPerTick = rate * kTickMs / 1000.0;
    state.counters["offered_per_s"] = static_cast<double>(sent.load()) / elapsed;
    state.counters["target_per_s"] = rate;
    state.counters["stall_max_frames"] = stalls.longestMs() / jz::test::GuiStallProbe::kFrameMs;
    state.counters["stall_p99_frames"] = stalls.percentileMs(0.99) / jz::test::GuiStallProbe::kFrameMs;
    state.counters["stall_own_max_frames"] = stalls.longestOwnMs() / jz::test::GuiStallProbe::kFrameMs;
    state.counters["host_pause_max_frames"] = stalls.longestHostPauseMs() / jz::test::GuiStallProbe::kFrameMs;
    state.counters["cpu_max_frames"] = stalls.longestCpuMs() / jz::test::GuiStallProbe::kFrameMs;
    state.counters["cpu_p99_frames"] = stalls.cpuPercentileMs(0.99) / jz::test::GuiStallProbe::kFrameMs;
    state.counters["lag_max_ticks"] = Percentile(lagFrames, 1.0) / framesPerTick;
    state.counters["lag_p99_ticks"] = Percentile(lagFrames, 0.99) / framesPerTick;
    // The frames behind at a moment were offered within the lag's own span before it; a host pause of the GUI
    // thread's processor in that span held them back by its length at the offered rate.
    std::vector<double> ownLagFrames(lagFrames.size());
    for (size_t i = 0; i < lagFrames.size(); ++i) {
      const auto spanNs = static_cast<int64_t>(std::max(0.0, lagFrames[i]) / rate * 1e9) + 1000000;
      const double held = stalls.hostPausedMs(lagAtNs[i] - spanNs, lagAtNs[i]) * rate / 1000.0;
      ownLagFrames[i] = std::max(0.0, lagFrames[i] - held);
    }
    state.counters["lag_own_max_ticks"] = Percentile(ownLagFrames, 1.0) / framesPerTick;
    state.counters["queue_max"] = queue.empty() ? 0.0 : static_cast<double>(*std::max_element(queue.begin(), queue.end()));
    state.counters["queue_growth"] =
        queue.size() > 2 * perSecond ? mean(queue.size() - perSecond, queue.size()) - mean(0, perSecond) : 0.0;
    state.counters["lost"] = static_cast<double>(sent.load() - static_cast<int64_t>(rig.drawn() - drawn0));
  }
}

// Arg: frames per second.
void BM_SerialAdapterFeedback(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.usbOpen) {
    state.SkipWithError("runs before the USB adapter is opened (its link makes the serial port console only)");
    return;
  }
  jz::test::PtyPair pty;
  jz::test::SerialCanAdapterSim sim(pty.masterFd());
  CustomCDC* hub = rig.access->hub();
  hub->setPortName(pty.slavePath());
  if (!hub->CustomSerialPort::OpenSerialPort()) {
    state.SkipWithError("the pseudo-terminal did not open");
    return;
  }
  const int rate = static_cast<int>(state.range(0));
  auto feed = [&sim, rate](std::atomic<bool>& stop, std::atomic<int64_t>& sent) {
    const jz::test::SimRxFrame frame{0x11, kMasterId, FeedbackData(7), false, false};
    // The simulator paces the frames itself; the count is what it had written when stopped.
    const Clock::time_point start = Clock::now();
    std::thread counter([&] {
      while (!stop) {
        sent = static_cast<int64_t>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto written = static_cast<int64_t>(sim.stream(frame, rate, static_cast<size_t>(rate) * 3600, &stop));
    counter.join();
    sent = written;
  };
  Measure(state, rig, rate, feed);
  hub->CloseSerialPort();
}
BENCHMARK(BM_SerialAdapterFeedback)
    ->Arg(kSenderRate)
    ->Arg(kBusLimitRate)
    ->ArgName("per_s")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg: frames per second.
void BM_UsbAdapterFeedback(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.openUsb()) {
    state.SkipWithError("the emulated adapter did not open");
    return;
  }
  const int rate = static_cast<int>(state.range(0));
  auto feed = [&rig, rate](std::atomic<bool>& stop, std::atomic<int64_t>& sent) {
    int64_t n = 0;
    const Clock::time_point start = Clock::now();
    for (int tick = 1; !stop; ++tick) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(kBatchMs * tick));
      const auto due = static_cast<int64_t>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
      usb_test::Bytes transfer;
      for (; n < due; ++n) {
        usb_test::Bytes record(16, 0);
        for (int i = 0; i < 4; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(kMasterId >> (8 * i));
        record[13] = 8 << 4;
        const std::vector<uint8_t> data = FeedbackData(static_cast<uint64_t>(n));
        record.insert(record.end(), data.begin(), data.end());
        transfer.insert(transfer.end(), record.begin(), record.end());
      }
      if (!transfer.empty()) rig.adapter->PushIn(kReceivedEndpoint, std::move(transfer));
      sent = n;
    }
  };
  Measure(state, rig, rate, feed);
}
BENCHMARK(BM_UsbAdapterFeedback)
    ->Arg(kSenderRate)
    ->Arg(kBusLimitRate)
    ->ArgName("per_s")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
