// The calibration page while a drive streams the motor side's old calibration at 64 pole pairs (32,768 samples)
// at the rate of a 4 Mbaud console line: the real window offscreen with tab_Calibration shown, the live wave
// drawing, the frame lines gathering for the terminal, and a 1 ms probe timer on the GUI thread.
//
// Argument 0 has the frame lines printed to the terminal (on its own page, not shown), 1 pauses the terminal's
// display. The page is shown as a calibration's start shows it. The waits run the event loop
// (RunEventLoopUntil): QTest::qWaitFor sleeps 10 ms between its passes, which the probe would count as stalls.
// Counters: frames (samples the page drew), stall_max_frames and stall_p99_frames (the GUI thread's longest and
// 99th-percentile gap as a fraction of a 16 ms frame; below 1 the window never misses a frame); cpu_max_frames
// and cpu_p99_frames (the same over the GUI thread's own CPU time within each gap, which a loaded machine's
// waits for a processor do not inflate); stall_own_max_frames (the longest gap less the time the virtual
// machine's host held the GUI thread's processor within it) and host_pause_max_frames (the longest such pause any processor saw: no work of the
// program's, an idle thread sees it too).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <cmath>
#include <memory>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "tasks/calibration_motor_task.h"
#include "tests/app/window_home.h"
#include "tests/support/drive_simulator.h"
#include "bench/window_bench_home.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/loopback_http_server.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/switchbutton.h"
#include "widgets/serialPortModel.h"
#include "widgets/tabManager.h"

struct CalibrationPageTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
  bool start(const char* id) const { return window.StartTaskViaNewArch(QString::fromLatin1(id)); }
  // The page is hidden until a calibration is asked for; its start shows it so.
  void showPage() const {
    window.tabManager->showTab(QStringLiteral("tab_Calibration"));
    ui()->tabWidget->setCurrentWidget(ui()->tab_Calibration);
  }
};

namespace {

constexpr uint32_t kPolePairs = 64;
constexpr int kLineRate = 4000000;

jz::sim::Bytes OldStream(const std::vector<jz::core::CalFrame>& sweep) {
  jz::sim::Bytes all = jz::sim::MotorNppFrame(kPolePairs);
  const jz::sim::Bytes samples = jz::sim::MotorOldStream(sweep);
  all.insert(all.end(), samples.begin(), samples.end());
  return all;
}

void BM_OldStreamLiveWaveAndText(benchmark::State& state) {
  WindowHome home;
  jz::sim::DriveSimulator drive;
  if (!drive.ok()) {
    state.SkipWithError(drive.error().c_str());
    return;
  }
  drive.SetLineRate(kLineRate);
  const std::vector<jz::core::CalFrame> sweep =
      jz::sim::MotorSweep(kPolePairs, [](double f) { return 0.01 * std::sin(6.283185 * f); });
  drive.SetMotorCalibration({.stream = OldStream(sweep), .write_back_code = 'd', .write_back_packets = 18});

  MainWindow window;
  CalibrationPageTestAccess access{window};
  window.resize(1400, 900);
  window.show();
  Device device;
  device.type = fdcan_protocol::SERIAL_PORT;
  device.port = SerialPortEntry{QString::fromStdString(drive.port_name()), QString(), "pty", "", 0, 0};
  if (!access.open(device)) {
    state.SkipWithError("the drive's port did not open");
    return;
  }
  // Argument 1: the terminal's display paused, so that the figure shows what the page itself costs.
  access.ui()->sw_btn_RecvDisplay->setChecked(state.range(0) == 1);
  auto& engine = jz::core::TaskManager::instance();
  double longest = 0, p99 = 0, longestCpu = 0, p99Cpu = 0, longestOwn = 0, hostPause = 0;
  size_t drawn = 0;
  for (auto _ : state) {
    jz::test::GuiStallProbe probe;
    access.showPage();
    jz::bench::SettleWindow();
    probe.start();
    if (!access.start("calibration_motor")) {
      state.SkipWithError("the calibration did not start");
      break;
    }
    if (!RunEventLoopUntil([&] { return !engine.IsRunning("calibration_motor"); }, 120000)) {
      state.SkipWithError("the calibration did not end");
      break;
    }
    RunEventLoopFor(100);  // the last batch and flush
    probe.stop();
    longest = std::max(longest, probe.longestMs());
    p99 = std::max(p99, probe.percentileMs(0.99));
    longestCpu = std::max(longestCpu, probe.longestCpuMs());
    p99Cpu = std::max(p99Cpu, probe.cpuPercentileMs(0.99));
    longestOwn = std::max(longestOwn, probe.longestOwnMs());
    hostPause = std::max(hostPause, probe.longestHostPauseMs());
    drawn = static_cast<size_t>(access.ui()->Calibration->curvePoints(QStringLiteral("refer")).size());
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != &window && w->isVisible()) w->close();
  }
  access.close();
  state.counters["frames"] = static_cast<double>(drawn);
  state.counters["stall_max_frames"] = longest / jz::test::GuiStallProbe::kFrameMs;
  state.counters["stall_p99_frames"] = p99 / jz::test::GuiStallProbe::kFrameMs;
  state.counters["cpu_max_frames"] = longestCpu / jz::test::GuiStallProbe::kFrameMs;
  state.counters["cpu_p99_frames"] = p99Cpu / jz::test::GuiStallProbe::kFrameMs;
  state.counters["stall_own_max_frames"] = longestOwn / jz::test::GuiStallProbe::kFrameMs;
  state.counters["host_pause_max_frames"] = hostPause / jz::test::GuiStallProbe::kFrameMs;
}
BENCHMARK(BM_OldStreamLiveWaveAndText)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
