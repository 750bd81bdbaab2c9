// How long the GUI thread of the real main window (offscreen) goes without running its event loop while the
// production runs go round by round: a 1 ms probe timer records the gaps between its ticks. Figures: the
// longest gap and the 99th percentile, in milliseconds and as a share of one 16 ms frame.
// Scenarios: serial-number rounds against an encoder that never answers (each read waits out its 2550 ms
// on the hub's blocking read); upgrade rounds whose upgrades end 50 ms after each request. A smoke run
// (--benchmark_min_time=0.001, as ctest runs it) does fewer rounds. The waits run the event loop
// (RunEventLoopUntil): QTest::qWaitFor sleeps 10 ms between its passes, which the probe would count as stalls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "bench/window_bench_home.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/loopback_http_server.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/serialPortModel.h"

struct ProductionRoundsTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  AutoRule& rule() const { return window.autoRule; }
  bool active() const { return window.roundsActive; }
  void setExchange(std::function<bool(bool)> exchange) const { window.serialNumberExchange = std::move(exchange); }
  bool exchangeAvailable() const { return window.metaObject()->indexOfMethod("ReadEncoderSNCode()") >= 0; }
  CustomCDC* hub() const { return window.cdc.data(); }
  bool open(const std::string& port) const {
    return WindowDeviceTestAccess::Open(window, WindowDeviceTestAccess::ConsolePort(port));
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
};

namespace {

using jz::test::GuiStallProbe;

using jz::bench::SmokeRun;

struct Bench {
  Bench() {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<ProductionRoundsTestAccess>(ProductionRoundsTestAccess{*window});
  }
  ~Bench() {
    access->close();
    window.reset();
  }
  void Report(benchmark::State& state) { jz::bench::ReportStalls(state, probe); }
  jz::bench::WindowBenchHome home;
  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ProductionRoundsTestAccess> access;
  GuiStallProbe probe;
};

void BM_StallSerialNumberRoundsSilentEncoder(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    if (!bench.access->open(bench.drive.port_name())) {
      state.SkipWithError("device not opened");
      return;
    }
    const int rounds = SmokeRun() ? 1 : 3;
    bench.access->rule().AutoTurns = static_cast<quint32>(rounds);
    bench.access->rule().AutoInterval = 10;
    int reads = 0;
    if (!bench.access->exchangeAvailable()) {
      // The exchange's own waiting: the request out, then the hub's blocking read of the 9-byte answer.
      CustomCDC* hub = bench.access->hub();
      bench.access->setExchange([hub, &reads, rounds](bool write) {
        if (write) return true;
        hub->uartSendByte(QByteArray("\x72\x00\xF8\x8A", 4));
        std::vector<char> answer;
        hub->readExactWithTimeout(answer, 9, 2550, 10, {});
        return ++reads < rounds + 1;  // every read but the last one "succeeds" after its wait
      });
    }
    jz::bench::SettleWindow();
    bench.probe.start();
    bench.window->autoReadWriteSNCodeTask();
    RunEventLoopUntil([&] { return !bench.access->active(); }, 60000);
    bench.probe.stop();
    bench.Report(state);
    state.counters["rounds"] = rounds;
  }
}
BENCHMARK(BM_StallSerialNumberRoundsSilentEncoder)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StallUpgradeRounds(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    if (!bench.access->open(bench.drive.port_name())) {
      state.SkipWithError("device not opened");
      return;
    }
    const int rounds = SmokeRun() ? 3 : 50;
    bench.access->rule().UpgradeTimes = static_cast<quint32>(rounds);
    bench.access->rule().UpgradeRestartTime = 20;
    MainWindow* window = bench.window.get();
    QObject::disconnect(bench.access->ui()->upgradeGroupBox, &FirmwareGroupBox::firmwareUpgradeClicked, window,
                        nullptr);
    QObject::connect(bench.access->ui()->upgradeGroupBox, &FirmwareGroupBox::firmwareUpgradeClicked, window,
                     [window] {
                       QTimer::singleShot(50, window, [window] { emit window->firmwareUpgradeFinished(true, {}); });
                     });
    jz::bench::SettleWindow();
    bench.probe.start();
    bench.window->autoUpgradeTask(true);
    RunEventLoopUntil([&] { return !bench.access->active(); }, 120000);
    bench.probe.stop();
    bench.Report(state);
    state.counters["rounds"] = rounds;
  }
}
BENCHMARK(BM_StallUpgradeRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
