// How long the GUI thread of the real main window (offscreen) goes without running its event loop while the
// CANopen page loads an EDS file through its load button: a 1 ms probe timer records the gaps between its
// ticks. Figures: the longest gap and the 99th percentile, in milliseconds and as a share of one 16 ms frame.
// Scenarios: a dictionary of 65,535 objects (every index from 0x0001 to 0xFFFF, each a record with one
// sub-index) loaded while the page shows the smaller dictionary of the drive; and a second such file loaded
// over it, so that the large tree and name list shown are replaced. Each load is measured from the click
// until the tree, the name list and the object chooser are complete. A smoke run (--benchmark_min_time=0.001,
// as ctest runs it) uses 2,000 objects.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "bench/window_bench_home.h"
#include "canopen/ui/edsTreeModel.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/modal_watcher.h"

struct CanopenPageTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  const QMap<QString, int>& names() const { return window.parameterNameIndexMap; }
  EDSTreeModel* tree() const { return window.edsTreeModel; }
  void chooseEds(const QString& path) const { window.edsFilePath = path; }
};

namespace {

using jz::bench::SmokeRun;
using jz::test::GuiStallProbe;

int Objects() { return SmokeRun() ? 2000 : 65535; }

// `objects` records from index 1 up, each with sub-index 0 only; the names start with `prefix`.
QByteArray LargeEds(int objects, const QString& prefix) {
  QByteArray out = "[FileInfo]\nFileName=large.eds\nEDSVersion=4.0\n\n";
  out.reserve(objects * 160);
  for (int index = 1; index <= objects; ++index) {
    const QString hex = QStringLiteral("%1").arg(index, 4, 16, QLatin1Char('0')).toUpper();
    out += QStringLiteral("[%1]\nParameterName=%2 %1\nObjectType=0x9\nSubNumber=1\n\n"
                          "[%1sub0]\nParameterName=Highest sub-index\nObjectType=0x7\nDataType=0x0005\n"
                          "AccessType=ro\nDefaultValue=1\nPDOMapping=0\n\n")
               .arg(hex, prefix)
               .toUtf8();
  }
  return out;
}

struct Bench {
  Bench() {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<CanopenPageTestAccess>(CanopenPageTestAccess{*window});
    window->resize(1400, 900);
    window->show();
    access->ui()->CANOpenCheckBox->setChecked(true);  // the dictionary's page in view
  }
  QString Write(const QString& name, const QByteArray& content) {
    const QString path = home.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
    return path;
  }
  // Clicks the load button and runs the event loop until the dictionary whose names start with `prefix` is
  // complete: tree, name list and chooser.
  bool Load(const QString& path, const QString& prefix, int objects) {
    access->chooseEds(path);
    QTest::mouseClick(access->ui()->loadBtn, Qt::LeftButton);
    const QString first = prefix + QStringLiteral(" 0001");
    return RunEventLoopUntil(
        [&] {
          return access->names().contains(first) && access->names().size() == objects &&
                 access->tree()->rowCount() == objects &&
                 access->ui()->comboCom_indexParameterName->count() == objects &&
                 access->ui()->loadBtn->isEnabled();
        },
        600000);
  }

  jz::bench::WindowBenchHome home;
  ModalWatcher modals;  // closes the "成功" box each load from a file shows
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CanopenPageTestAccess> access;
};

void BM_StallLoadLargeEds(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    const QString first = bench.Write(QStringLiteral("large_a.eds"), LargeEds(Objects(), QStringLiteral("A")));
    const QString second = bench.Write(QStringLiteral("large_b.eds"), LargeEds(Objects(), QStringLiteral("B")));
    if (first.isEmpty() || second.isEmpty()) {
      state.SkipWithError("EDS files not written");
      return;
    }
    jz::bench::SettleWindow();
    GuiStallProbe load;
    load.start();
    const bool loaded = bench.Load(first, QStringLiteral("A"), Objects());
    load.stop();
    GuiStallProbe replace;
    replace.start();
    const bool replaced = bench.Load(second, QStringLiteral("B"), Objects());
    replace.stop();
    if (!loaded || !replaced) {
      state.SkipWithError("a dictionary did not load");
      return;
    }
    jz::bench::ReportStalls(state, load);
    state.counters["replace_longest_ms"] = replace.longestMs();
    state.counters["replace_longest_frames"] = replace.longestMs() / GuiStallProbe::kFrameMs;
    state.counters["replace_p99_ms"] = replace.percentileMs(0.99);
    // The GUI thread's own processor time in its longest gap: on a loaded machine a gap also holds the time
    // the thread waited for a processor.
    state.counters["cpu_longest_ms"] = load.longestCpuMs();
    state.counters["replace_cpu_longest_ms"] = replace.longestCpuMs();
    state.counters["replace_own_longest_frames"] = replace.longestOwnMs() / GuiStallProbe::kFrameMs;
    state.counters["replace_host_pause_max_frames"] = replace.longestHostPauseMs() / GuiStallProbe::kFrameMs;
    state.counters["objects"] = Objects();
  }
}
BENCHMARK(BM_StallLoadLargeEds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
