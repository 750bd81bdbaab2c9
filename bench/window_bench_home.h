// What the benchmarks of the real main window share: a private home for its settings and data, the smoke-run
// test, and the GUI-stall figures of a probe.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "engine/task_manager.h"
#include "tests/support/gui_stall_probe.h"

namespace jz::bench {

// True in the short run ctest makes (--benchmark_min_time=0.001): scenarios then do less.
inline bool SmokeRun() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(file, arg, '\0'))
    if (arg.find("benchmark_min_time=0.001") != std::string::npos) return true;
  return false;
}

// Home, settings and application data of the windows built while it lives, in a temporary folder.
class WindowBenchHome {
 public:
  WindowBenchHome() {
    for (const char* sub : {"config", "data", "cache"}) QDir(dir_.path()).mkpath(sub);
    qputenv("HOME", dir_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path() + "/config");
  }
  QString filePath(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// Before a probe starts: what an earlier scenario left in the engine's stores (they outlive its window) is
// dropped, and the new window gets 300 ms to paint itself the first time and run its first pulls, so that
// the figures are of the scenario, not of the window's start.
inline void SettleWindow() {
  for (core::DataCenter* store : {&core::TaskManager::instance().uart_store, &core::TaskManager::instance().can_store}) {
    store->DrainUart();
    store->DrainCan();
    store->DrainDisplayUart();
    store->DrainDisplayCan();
  }
  const QDeadlineTimer settled(300);
  while (!settled.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The longest gap and the 99th percentile, in milliseconds and in 16 ms frames, and the number of ticks; the
// longest gap less the host's pauses of the GUI thread's processor, and the longest pause the host made.
inline void ReportStalls(benchmark::State& state, const test::GuiStallProbe& probe) {
  state.counters["longest_ms"] = probe.longestMs();
  state.counters["p99_ms"] = probe.percentileMs(0.99);
  state.counters["longest_frames"] = probe.longestMs() / test::GuiStallProbe::kFrameMs;
  state.counters["p99_frames"] = probe.percentileMs(0.99) / test::GuiStallProbe::kFrameMs;
  state.counters["ticks"] = static_cast<double>(probe.ticks());
  state.counters["own_longest_frames"] = probe.longestOwnMs() / test::GuiStallProbe::kFrameMs;
  state.counters["host_pause_max_frames"] = probe.longestHostPauseMs() / test::GuiStallProbe::kFrameMs;
}

}  // namespace jz::bench
