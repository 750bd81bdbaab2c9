// The CAN page holding a saturated bus: the real window offscreen, tab_CAN shown, the frame table sorted by
// identifier with a filter on the CAN type column that matches the traffic, and a 1 ms probe timer on the GUI
// thread. Frames come through the emulated USB adapter (real libusb, the driver's readers, unpacking and
// message centre, the window's subscriber) or from the simulated serial CAN adapter on a pseudo-terminal
// (the hub's serial worker and splitter), paced at the bus's own rate for a fixed time.
//
// Counters: offered_per_s and absorbed_per_s (rows made per second while the traffic ran), lost_rows and
// lost_counted (frames sent that never became a row or a receive count, after the queues drained),
// lost_before_window (frames sent that never reached the adapter's subscribers or the hub's serial signal),
// stall_max_frames and stall_p99_frames (the GUI thread's longest and 99th-percentile gap as a fraction of a
// 16 ms frame; below 1 the window never misses a frame);
// stall_own_max_frames (the longest gap less the time the virtual machine's host held the GUI thread's
// processor within it) and host_pause_max_frames (the longest such pause any processor saw: no work of the
// program's, an idle thread sees it too).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/mainwindow.h"
#include "engine/task_manager.h"
#include "tests/app/window_home.h"
#include "bench/can_page/close_usb_rig.h"
#include "bench/memory_sampler.h"
#include "bench/window_bench_home.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/transport/usb/usb_adapter_emulator.h"
#include "tools/filterheader.h"
#include "transport/customCDC.h"
#include "transport/fdcan_protocol_format.h"
#include "app/mainform.h"

extern double g_canPageBenchSeconds;
extern void (*g_closeBeforeExit)();
void CloseCanPageRig();

struct CanReceiveTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  FilterHeaderView* header() const { return window.canFilterHeader; }
  int64_t rowSeq() const { return window.canRowSeq; }
  int64_t rxCount() const { return window.rxCount; }
  int64_t dropped() const { return window.droppedCount; }
  size_t serialFramesWaiting() const { return window.serialFrames.waiting(); }
  int rows() const { return window.canFrameModel->rowCount(); }
  void clearCount() const { window.on_actClearCount_triggered(); }
  void clear() const { window.on_actClear_triggered(); }
  void pull() const { window.pullDefaultCan(); }
  QTimer* pullTimer() const { return window.canPullTimer; }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kReceivedEndpoint = 0x81;
constexpr int kClassicRate = 21277;  // 11-bit frames of 8 bytes at 1 Mbit/s, back to back
constexpr int kFdRate = 7153;        // 64-byte FD frames at 1 Mbit/s arbitration, 5 Mbit/s data
constexpr int kBatchMs = 5;          // the adapter hands over what it received every few milliseconds
constexpr size_t kUrbBytes = 16384;  // libusb's piece of a bulk transfer: what one emulated block may fill

// The window, built once for the process; the testbed exists before the window initialises libusb.
struct Rig {
  Rig() {
    usb_test::AdapterOptions options;
    options.vid = fdcan_protocol::kTolvexVendorId;
    options.pid = fdcan_protocol::kTolvexDualProductId;
    adapter = &usb_test::UsbTestbed::Instance().Add(options);
    window = std::make_unique<MainWindow>();
    access = std::make_unique<CanReceiveTestAccess>(CanReceiveTestAccess{*window});
    window->resize(1400, 900);
    window->show();
    access->ui()->tabWidget->setCurrentWidget(access->ui()->tab_CAN);
    access->ui()->tableView->sortByColumn(5, Qt::AscendingOrder);
  }

  // The filter of the CAN type column on `text` (it must be one of its items).
  void filterOn(const QString& text) {
    QComboBox* combo = access->header()->filterCombo(4);
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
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
    fdcan_protocol::can_echo_topic_subscribe([this](fdcan_protocol::usb_rx_frame_t) { delivered.fetch_add(1); });
    fdcan_protocol::start_receive();
    usbOpen = adapter->WaitPendingIn(kReceivedEndpoint, 1);
    return usbOpen;
  }

  usb_test::EmulatedAdapter* adapter = nullptr;
  WindowHome home;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CanReceiveTestAccess> access;
  std::unique_ptr<fdcan_protocol::raii_libusb_context> context;
  bool usbOpen = false;
  std::atomic<int64_t> delivered{0};
};

Rig* g_rig = nullptr;

Rig& TheRig() {
  if (g_rig == nullptr) {
    g_rig = new Rig;  // lives until the process ends: the driver's threads hold its callbacks
    g_closeBeforeExit = CloseCanPageRig;
  }
  return *g_rig;
}

void RunEventLoopFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

template <typename Pred>
bool ProcessUntil(Pred pred, int boundMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs `feed` (on a thread of its own, until the flag is set; it returns the frames sent) while the GUI thread
// runs its event loop under the probe, then waits for the queues to drain and reports.
template <typename Feed>
void Measure(benchmark::State& state, Rig& rig, int rate, Feed feed, const std::function<int64_t()>& seen) {
  for (auto _ : state) {
    rig.access->clearCount();
    const int64_t seen0 = seen();
    jz::test::GuiStallProbe probe;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    jz::bench::SettleWindow();
    probe.start();
    const Clock::time_point start = Clock::now();
    std::thread feeder([&] { sent = feed(stop); });
    RunEventLoopFor(g_canPageBenchSeconds);
    stop = true;
    feeder.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const int64_t rowsInTime = rig.access->rowSeq();
    probe.stop();
    // Whatever is still on its way arrives; the pull timer turns it into rows.
    // A smoke run only checks that the case runs: it does not wait long for frames that were lost.
    const int drainBoundMs = g_canPageBenchSeconds < 1.0 ? 2000 : 20000;
    ProcessUntil([&] { return seen() - seen0 >= sent && rig.access->rowSeq() >= sent; }, drainBoundMs);
    RunEventLoopFor(0.25);
    state.counters["offered_per_s"] = static_cast<double>(sent) / elapsed;
    state.counters["target_per_s"] = rate;
    state.counters["absorbed_per_s"] = static_cast<double>(rowsInTime) / elapsed;
    state.counters["lost_rows"] = static_cast<double>(sent - rig.access->rowSeq());
    state.counters["lost_counted"] = static_cast<double>(sent - rig.access->rxCount());
    // Of those, the frames that never reached the adapter's subscribers (the emulation's or the driver's).
    state.counters["lost_before_window"] = static_cast<double>(sent - (seen() - seen0));
    state.counters["table_rows"] = rig.access->rows();
    state.counters["stall_max_frames"] = probe.longestMs() / jz::test::GuiStallProbe::kFrameMs;
    state.counters["stall_p99_frames"] = probe.percentileMs(0.99) / jz::test::GuiStallProbe::kFrameMs;
    state.counters["stall_own_max_frames"] = probe.longestOwnMs() / jz::test::GuiStallProbe::kFrameMs;
    state.counters["host_pause_max_frames"] = probe.longestHostPauseMs() / jz::test::GuiStallProbe::kFrameMs;
  }
}

usb_test::Bytes Record(uint32_t number, bool fd, uint8_t channel) {
  usb_test::Bytes record(16, 0);
  const uint32_t id = 0x100 + (number % 32);
  for (int i = 0; i < 4; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (8 * i));
  record[4] = channel;
  record[13] = fd ? static_cast<uint8_t>(15 << 4 | 0x05) : static_cast<uint8_t>(8 << 4);
  const int length = fd ? 64 : 8;
  for (int i = 0; i < length; ++i) record.push_back(static_cast<uint8_t>(number >> (8 * (i % 4))));
  return record;
}

// The simulated serial CAN adapter on a pseudo-terminal, opened by the window's hub, with the CAN page's filter
// on CAN and a count of the frames the hub received.
struct SerialAdapterLink {
  jz::test::PtyPair pty;
  jz::test::SerialCanAdapterSim sim{pty.masterFd()};
  CustomCDC* hub = nullptr;
  std::atomic<int64_t> counted{0};
  QObject context;

  bool open(benchmark::State& state, Rig& rig) {
    hub = rig.access->hub();
    hub->setPortName(pty.slavePath());
    if (!hub->CustomSerialPort::OpenSerialPort()) {
      state.SkipWithError("the pseudo-terminal did not open");
      return false;
    }
    rig.filterOn(QStringLiteral("CAN"));
    QObject::connect(hub, &CustomSerialPort::canRecv, &context, [this](CAN_Frame) { counted.fetch_add(1); },
                     Qt::DirectConnection);
    return true;
  }
};

void BM_SerialAdapterSaturatedBus(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.usbOpen) {
    state.SkipWithError("runs before the USB adapter is opened (its link makes the serial port console only)");
    return;
  }
  SerialAdapterLink link;
  if (!link.open(state, rig)) return;
  jz::test::SerialCanAdapterSim& sim = link.sim;
  CustomCDC* hub = link.hub;
  std::atomic<int64_t>& counted = link.counted;
  auto feed = [&sim](std::atomic<bool>& stop) {
    const jz::test::SimRxFrame frame{0x11, 0x123, {1, 2, 3, 4, 0, 0, 0, 0}, false, false};
    return static_cast<int64_t>(sim.stream(frame, kClassicRate, static_cast<size_t>(kClassicRate) * 3600, &stop));
  };
  Measure(state, rig, kClassicRate, feed, [&counted] { return counted.load(); });
  hub->CloseSerialPort();
}
BENCHMARK(BM_SerialAdapterSaturatedBus)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


// The serial CAN adapter's saturated bus while a slot holds the GUI thread (it sleeps held_ms every period_ms,
// as other work of the window might): what waits for the window stays bounded, the oldest frames go when it
// falls too far behind. The window runs for 30 s (JZ_STARVED_SECONDS to change it). Counters: frames_sent,
// frames_dropped (the status bar's count), uncounted (frames the received count or the table lost, the larger
// of the two, less the status bar's count, once the queues drained: 0 when the loss is all counted), lost_rows
// (frames sent that never became a row), rss_start_mib, rss_peak_mib, rss_growth_mib, heap_start_mib,
// heap_peak_mib and heap_growth_mib (sampled every 5 ms from the start of the traffic until the queues drained).
void BM_SerialAdapterStarvedWindow(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.usbOpen) {
    state.SkipWithError("runs before the USB adapter is opened (its link makes the serial port console only)");
    return;
  }
  const int heldMs = static_cast<int>(state.range(0));
  const int periodMs = static_cast<int>(state.range(1));
  const double seconds = qEnvironmentVariableIsSet("JZ_STARVED_SECONDS")
                             ? qEnvironmentVariable("JZ_STARVED_SECONDS").toDouble()
                             : 3.0 * g_canPageBenchSeconds;
  SerialAdapterLink link;
  if (!link.open(state, rig)) return;
  jz::test::SerialCanAdapterSim& sim = link.sim;
  CustomCDC* hub = link.hub;
  std::atomic<int64_t>& counted = link.counted;
  for (auto _ : state) {
    rig.access->clearCount();
    rig.access->clear();
    jz::bench::SettleWindow();
    const int64_t seen0 = counted.load();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    jz::bench::MemorySampler memory;
    QTimer holder;
    holder.setInterval(periodMs);
    QObject::connect(&holder, &QTimer::timeout, [heldMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
    });
    holder.start();
    const Clock::time_point start = Clock::now();
    std::thread feeder([&] {
      const jz::test::SimRxFrame frame{0x11, 0x123, {1, 2, 3, 4, 0, 0, 0, 0}, false, false};
      sent = static_cast<int64_t>(sim.stream(frame, kClassicRate, static_cast<size_t>(kClassicRate) * 36000, &stop));
    });
    RunEventLoopFor(seconds);
    stop = true;
    feeder.join();
    holder.stop();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // What is still on its way arrives: every frame sent is a row or counted as dropped.
    ProcessUntil(
        [&] {
          return counted.load() - seen0 >= sent && rig.access->serialFramesWaiting() == 0 &&
                 rig.access->rxCount() + rig.access->dropped() >= sent;
        },
        60000);
    RunEventLoopFor(0.25);
    memory.stop();
    state.counters["offered_per_s"] = static_cast<double>(sent) / elapsed;
    state.counters["frames_sent"] = static_cast<double>(sent);
    state.counters["frames_dropped"] = static_cast<double>(rig.access->dropped());
    const int64_t lostByAView =
        static_cast<int64_t>(sent) - std::min<int64_t>(rig.access->rxCount(), rig.access->rowSeq());
    state.counters["uncounted"] = static_cast<double>(lostByAView - rig.access->dropped());
    state.counters["lost_rows"] = static_cast<double>(sent - rig.access->rowSeq());
    state.counters["rss_start_mib"] = memory.startRssMib();
    state.counters["rss_peak_mib"] = memory.peakRssMib();
    state.counters["rss_growth_mib"] = memory.peakRssMib() - memory.startRssMib();
    state.counters["heap_start_mib"] = memory.startHeapMib();
    state.counters["heap_peak_mib"] = memory.peakHeapMib();
    state.counters["heap_growth_mib"] = memory.peakHeapMib() - memory.startHeapMib();
  }
  hub->CloseSerialPort();
}
// Held 2 s every 5 s (within what may wait: nothing need be lost), and 4 s every 5 s (more than may wait, and
// too little time left to catch up: frames are dropped every period).
BENCHMARK(BM_SerialAdapterStarvedWindow)
    ->ArgNames({"held_ms", "period_ms"})
    ->Args({2000, 5000})
    ->Args({4000, 5000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: 0 classic / 1 FD with bit-rate switch; channels 1 or 2.
void BM_UsbAdapterSaturatedBus(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.openUsb()) {
    state.SkipWithError("the emulated adapter did not open");
    return;
  }
  const bool fd = state.range(0) != 0;
  const int channels = static_cast<int>(state.range(1));
  const int rate = (fd ? kFdRate : kClassicRate) * channels;
  rig.filterOn(fd ? QString::fromUtf8("FD加速") : QStringLiteral("CAN"));
  auto feed = [&rig, fd, rate, channels](std::atomic<bool>& stop) {
    int64_t sent = 0;
    const Clock::time_point start = Clock::now();
    for (int tick = 1; !stop; ++tick) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(kBatchMs * tick));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = static_cast<int64_t>(seconds * rate);
      // Whole records, at most one block's worth per push: after a pause of this thread (the machine's host
      // holds a processor now and then) a batch can pass what one block holds.
      usb_test::Bytes transfer;
      for (; sent < due; ++sent) {
        const usb_test::Bytes record = Record(static_cast<uint32_t>(sent), fd, static_cast<uint8_t>(sent % channels));
        if (transfer.size() + record.size() > kUrbBytes) {
          rig.adapter->PushInPacked(kReceivedEndpoint, std::move(transfer), kUrbBytes);
          transfer.clear();
        }
        transfer.insert(transfer.end(), record.begin(), record.end());
      }
      if (!transfer.empty()) rig.adapter->PushInPacked(kReceivedEndpoint, std::move(transfer), kUrbBytes);
    }
    return sent;
  };
  Measure(state, rig, rate, feed, [&rig] { return rig.delivered.load(); });
}
BENCHMARK(BM_UsbAdapterSaturatedBus)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"fd", "channels"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame table at its cap in the real window: 100,000 rows sorted by identifier, the CAN type filter on,
// and one 100 ms pull of a saturated bus (2,130 frames a channel) per iteration through the page's own pull:
// rows made, appended, the oldest trimmed, merged into the sorted view, filter lists, re-sort, scroll and the
// repaint. Identifiers are scattered over 11 bits so that new rows land all over the sorted table. Counters:
// pull_ms (mean), pull_max_ms and of_frame (the slowest pull against one 16 ms frame).
void BM_TableAtCapSortedPull(benchmark::State& state) {
  Rig& rig = TheRig();
  const int batch = static_cast<int>(state.range(0));
  constexpr int kHeldRows = 100000;
  rig.access->pullTimer()->stop();  // every batch is the one measured
  rig.access->clear();
  rig.filterOn(QStringLiteral("CAN"));
  jz::core::DataCenter& store = jz::core::TaskManager::instance().can_store;
  store.DrainDisplayCan();
  uint32_t number = 0;
  const auto push = [&store, &number](int count) {
    for (int i = 0; i < count; ++i, ++number) {
      jz::core::CanPacket packet;
      packet.id = (number * 2654435761u) & 0x7FF;
      packet.length = 8;
      for (int b = 0; b < 8; ++b) packet.data[static_cast<size_t>(b)] = static_cast<uint8_t>(number >> (8 * (b % 4)));
      packet.kind = number % 3 == 0 ? 1 : 0;  // a third of the held rows are FD, hidden by the filter
      packet.table_flag = 1;
      store.PushDisplayCan(packet);
    }
  };
  push(kHeldRows);
  rig.access->pull();
  QCoreApplication::processEvents();
  double totalMs = 0, longestMs = 0;
  for (auto _ : state) {
    push(batch);
    QElapsedTimer timer;
    timer.start();
    rig.access->pull();
    QCoreApplication::processEvents();  // layout and repaint of the view
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    totalMs += ms;
    longestMs = std::max(longestMs, ms);
    state.SetIterationTime(ms / 1000.0);
  }
  if (rig.access->rows() != kHeldRows) state.SkipWithError("the table did not stay at its cap");
  state.counters["pull_ms"] = totalMs / static_cast<double>(state.iterations());
  state.counters["pull_max_ms"] = longestMs;
  state.counters["of_frame"] = longestMs / jz::test::GuiStallProbe::kFrameMs;
  state.counters["frames_per_s"] = batch / (totalMs / static_cast<double>(state.iterations()) / 1000.0);
  rig.access->clear();
  rig.access->pullTimer()->start();
}
BENCHMARK(BM_TableAtCapSortedPull)
    ->ArgNames({"batch"})
    ->Arg(2130)
    ->Arg(4260)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Run by the entry point once the cases have run.
void CloseCanPageRig() {
  if (g_rig != nullptr) CloseUsbRig(*g_rig);
}
