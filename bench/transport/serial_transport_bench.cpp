// Transport throughput: bytes/s of a mixed console and serial CAN stream through the splitter into the
// receive stores, and frames/s through the hub's send paths (serial CAN adapter frames on a pty, USB records
// to a fake link).

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <thread>

namespace jz::bench {

struct BenchPty {
  int master = -1;
  int slave = -1;
  QString path;

  BenchPty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    termios attributes{};
    tcgetattr(slave, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(slave, TCSANOW, &attributes);
    path = QString::fromLocal8Bit(name);
  }
  ~BenchPty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  void writeAll(const char* data, size_t len) {
    while (len > 0) {
      const ssize_t n = ::write(master, data, len);
      if (n <= 0) continue;
      data += n;
      len -= static_cast<size_t>(n);
    }
  }
};

// Reads and counts whatever the code under test writes to the pty, on a thread of its own.
struct PtyDrain {
  explicit PtyDrain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~PtyDrain() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<size_t> bytes{0};

 private:
  void Run() {
    char buffer[65536];
    while (!stop_) {
      pollfd descriptor{fd_, POLLIN, 0};
      if (::poll(&descriptor, 1, 5) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
      if (n > 0) bytes += static_cast<size_t>(n);
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace jz::bench

#include <benchmark/benchmark.h>

#include <QThread>
#include <chrono>
#include <memory>
#include <vector>

#include "tests/transport/hub_test_support.h"

namespace jz::bench {
namespace {

// 64 bytes of console text followed by one received frame: about what a drive printing while a bus runs
// gives.
QByteArray MixedStream(size_t repeats) {
  const QByteArray frame = QByteArray::fromHex("AA11082301000001020304050607 0855");
  const QByteArray text =
      QByteArray("pos=1.234 vel=0.000 tor=0.012 temp=41 err=0 mode=mit ").leftJustified(64, '.');
  QByteArray stream;
  for (size_t i = 0; i < repeats; ++i) stream += text + frame;
  return stream;
}

void BM_SplitterOnly(benchmark::State& state) {
  const QByteArray stream = MixedStream(1000);
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.constData());
  const size_t read_size = static_cast<size_t>(state.range(0));
  SerialCanSplitter splitter;
  SerialCanSplit out;
  for (auto _ : state) {
    for (size_t pos = 0; pos < static_cast<size_t>(stream.size()); pos += read_size) {
      out.clear();
      splitter.Feed(bytes + pos, std::min(read_size, static_cast<size_t>(stream.size()) - pos), &out);
      benchmark::DoNotOptimize(out.frames.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(BM_SplitterOnly)->Arg(64)->Arg(4096);

// The transport tests' hub on its own thread, with a USB adapter link that is connected or not.
struct Hub : jz::test::HubHarness {
  explicit Hub(bool usb_connected) {
    UsbAdapterLink link;
    link.connected = [usb_connected] { return usb_connected; };
    link.send = [](fdcan_protocol::usb_tx_frame_t& frame) {
      benchmark::DoNotOptimize(frame.head);
      return true;
    };
    hub->setUsbAdapterLink(link);
  }
};

// Bytes written on the device side of a pty until the stores hold all of them.
void BM_SerialReceiveIntoStores(benchmark::State& state) {
  BenchPty pty;
  Hub hub(false);
  if (!hub.open(pty.path)) {
    state.SkipWithError("pty cannot be opened");
    return;
  }
  const QByteArray stream = MixedStream(200);
  const size_t frames_per_pass = 200;
  const size_t text_per_pass = 200 * 64;
  for (auto _ : state) {
    pty.writeAll(stream.constData(), static_cast<size_t>(stream.size()));
    size_t text = 0;
    size_t frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((text < text_per_pass || frames < frames_per_pass) &&
           std::chrono::steady_clock::now() < deadline) {
      text += hub.uartStore.PullAllUart().size();
      frames += hub.canStore.PullAllDisplayCan().size();
      while (hub.canStore.TryPullCan()) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (text < text_per_pass || frames < frames_per_pass) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(BM_SerialReceiveIntoStores)->Unit(benchmark::kMillisecond)->UseRealTime();

// Task frames through the serial CAN adapter path: built under the send mutex and written through the worker.
void BM_HubSendSerial(benchmark::State& state) {
  BenchPty pty;
  PtyDrain drain(pty.master);
  Hub hub(false);
  if (!hub.open(pty.path)) {
    state.SkipWithError("pty cannot be opened");
    return;
  }
  const uint8_t data[8] = {0x01, 0x00, 0x33, 0x0E, 0, 0, 0, 0};
  for (auto _ : state) hub.hub->SendCan(0x7FF, data, sizeof(data));
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HubSendSerial)->UseRealTime();

// Task frames through the USB adapter path (record building; the adapter is a fake that accepts everything).
void BM_HubSendUsbRecord(benchmark::State& state) {
  Hub hub(true);
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) hub.hub->SendCan(0x123, data.data(), data.size());
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HubSendUsbRecord)->Arg(8)->Arg(64);

}  // namespace
}  // namespace jz::bench
