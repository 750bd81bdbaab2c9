// How the window takes wrong files: each hostile file is fed through the loader its button uses (the
// parameter import, the rule file button, the firmware slot loader) in the real main window offscreen, and
// the benchmark reports the longest gap of the GUI thread (a 1 ms probe timer), the growth of the process's
// peak resident memory over the scenario, and the message shown. Targets: the longest gap under 200 ms, the
// peak growth under 300 MiB, a message naming the problem, and what was loaded before kept (a scenario that
// changes it is reported as an error). A smoke run (--benchmark_min_time=0.001, as ctest runs it) makes
// small files.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/param_file_format.h"
#include "bench/window_bench_home.h"
#include "engine/esc_inf.h"
#include "tests/app/param_tools/param_tools_access.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/modal_watcher.h"
#include "transport/customCDC.h"
#include "widgets/firmwareGroupBox.h"

struct ProductionRoundsTestAccess {
  MainWindow& window;
  void chooseRuleFile(const QString& path) const {
    window.ruleFileChooser = [path] { return path; };
  }
  const AutoRule& rule() const { return window.autoRule; }
};

namespace {

using jz::bench::SmokeRun;
using jz::test::GuiStallProbe;

constexpr int kWaitMs = 600000;  // a bound against a hang, not a target
constexpr double kMiB = 1024.0 * 1024.0;

// The process's resident memory now and its peak since the last ResetPeakRss(), in bytes (Linux).
double StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return std::stod(line.substr(std::string(field).size())) * 1024.0;  // "... kB"
  return 0;
}
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray Repeat(const QByteArray& line, qint64 bytes) {
  QByteArray text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) text += line;
  return text;
}

// A window on the simulated drive's console whose page holds a read record of version 39.
struct Bench {
  Bench() {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<ParamToolsTestAccess>(ParamToolsTestAccess{*window});
    access->setChoosers(
        {}, [this](QWidget*, const QString&, const QString&, const QString&) { return openPath; });
  }
  ~Bench() {
    access->closeDevice();
    window.reset();
  }
  bool ReadParameters() {
    jz::core::EscInf record;
    for (size_t i = 0; i < jz::core::kParamRidOrder.size(); ++i)
      record.words[jz::core::kParamRidOrder[i]] = 0x3F800000;
    record.words[7] = 0x11;
    record.words[8] = 0x21;
    record.words[10] = 3;
    record.version = jz::core::ParamVersion::kV39;
    drive.SetRecord(record);
    if (!drive.ok() || !access->open(WindowDeviceTestAccess::ConsolePort(drive.port_name()))) return false;
    access->ui().ReadAllParam->click();
    return RunEventLoopUntil([this] { return static_cast<int>(access->lastEscInf().version) == 39; }, 15000);
  }
  // Runs `load` under the probe until `done`; the figures and the first message box's text go to `state`.
  bool Measure(benchmark::State& state, const std::function<void()>& load,
               const std::function<bool()>& done) {
    ModalWatcher boxes;
    jz::bench::SettleWindow();
    const double before = StatusBytes("VmRSS:");
    ResetPeakRss();
    probe.start();
    load();
    const bool ended = RunEventLoopUntil(done, kWaitMs);
    RunEventLoopUntil([] { return false; },
                      100);  // the probe's next ticks close the gap of a load that did not return
    probe.stop();
    jz::bench::ReportStalls(state, probe);
    state.counters["peak_growth_mib"] = (StatusBytes("VmHWM:") - before) / kMiB;
    state.SetLabel(boxes.boxes().isEmpty()
                       ? std::string("(no box)")
                       : boxes.boxes().first().text.left(60).replace('\n', " | ").toStdString());
    return ended;
  }
  jz::bench::WindowBenchHome home;
  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ParamToolsTestAccess> access;
  GuiStallProbe probe;
  QString openPath;
};

// ---- Parameter import ----

enum ParamCase { kOneMiBLine, kThirtyTwoMiB, kLineAtTheBound, kEndlessStream, kUtf16, kNan, kLargestFloats };

void BM_ParamImport(benchmark::State& state) {
  const auto which = static_cast<ParamCase>(state.range(0));
  for (auto _ : state) {
    Bench bench;
    if (!bench.ReadParameters()) {
      state.SkipWithError("no parameter record read");
      return;
    }
    const QByteArray header = "ParamVer: 39\n";
    QByteArray bytes;
    QString path = bench.home.filePath(QStringLiteral("param.txt"));
    switch (which) {
      case kOneMiBLine:
        bytes = header + "Rs: " + QByteArray(SmokeRun() ? 100000 : 1024 * 1024, '1') + "x\n";
        break;
      case kThirtyTwoMiB:
        bytes = header + Repeat("POLE: 7\n", SmokeRun() ? 1024 * 1024 : 32 * 1024 * 1024);
        break;
      case kLineAtTheBound:
        bytes = header + "Rs: " + QByteArray(64 * 1024 - header.size() - 6, '1') + "x\n";
        break;
      case kEndlessStream:
        path = QStringLiteral("/dev/zero");
        break;
      case kUtf16:
        bytes = QStringEncoder(QStringConverter::Utf16LE,
                               QStringConverter::Flag::WriteBom)(QString::fromLatin1(header + "POLE: 9\n"));
        break;
      case kNan:
        bytes = header + "ACC: nan\n";
        break;
      case kLargestFloats: {
        ESC_INF record = bench.access->legacyParams();
        record.Rs = -0.0f;
        record.ACC = 3.40282347e+38f;
        record.DEC = -3.40282347e+38f;
        bytes = param_file::Write(record, 39).toUtf8();
        break;
      }
    }
    if (path != QStringLiteral("/dev/zero") && !WriteBytes(path, bytes)) {
      state.SkipWithError("file not written");
      return;
    }
    const QByteArray kept(reinterpret_cast<const char*>(&bench.access->legacyParams()), sizeof(ESC_INF));
    bench.openPath = path;
    QToolButton* button = bench.access->ui().ImportParam;
    if (!bench.Measure(
            state, [button] { button->click(); }, [button] { return button->isEnabled(); })) {
      state.SkipWithError("the import did not end");
      return;
    }
    const QByteArray now(reinterpret_cast<const char*>(&bench.access->legacyParams()), sizeof(ESC_INF));
    if (which != kLargestFloats && now != kept) state.SkipWithError("a refused file changed the page");
    if (which == kLargestFloats && bench.access->legacyParams().ACC != 3.40282347e+38f)
      state.SkipWithError("the largest float was not taken");
  }
}
BENCHMARK(BM_ParamImport)
    ->ArgName("case")
    ->DenseRange(kOneMiBLine, kLargestFloats)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Rule file ----

enum RuleCase { kTenThousandBadLines, kMillionBadLines, kEightMiB, kBadLinesAtTheBound, kRangeBelowItself };

void BM_RuleFile(benchmark::State& state) {
  const auto which = static_cast<RuleCase>(state.range(0));
  for (auto _ : state) {
    Bench bench;
    ProductionRoundsTestAccess rules{*bench.window};
    QByteArray bytes;
    switch (which) {
      case kTenThousandBadLines:
        bytes = Repeat("no colon here\n", 10000 * 14);
        break;
      case kMillionBadLines:
        bytes = Repeat("no colon here\n", (SmokeRun() ? 100000 : 1000000) * 14);
        break;
      case kEightMiB:
        bytes = Repeat("DebugTime: 3\n", SmokeRun() ? 2 * 1024 * 1024 : 8 * 1024 * 1024);
        break;
      case kBadLinesAtTheBound:
        bytes = Repeat("no colon here\n", 1024 * 1024 - 14);
        break;
      case kRangeBelowItself:
        bytes = "TOR: 10 ~ -10\n";
        break;
    }
    const QString path = bench.home.filePath(QStringLiteral("rule.txt"));
    if (!WriteBytes(path, bytes)) {
      state.SkipWithError("file not written");
      return;
    }
    rules.chooseRuleFile(path);
    auto* button = bench.access->ui().autoRuleSelectBtn;
    if (!bench.Measure(
            state, [button] { button->click(); }, [button] { return button->isEnabled(); })) {
      state.SkipWithError("the rule file did not end");
      return;
    }
    if (rules.rule().DebugTime != 0.0f || rules.rule().MIN_TOR != 0.0f)
      state.SkipWithError("a refused file changed the rule");
  }
}
BENCHMARK(BM_RuleFile)
    ->ArgName("case")
    ->DenseRange(kTenThousandBadLines, kRangeBelowItself)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Firmware slot ----

enum FirmwareCase { kEmptyFile, kCapitalExtension, kCannotOpen };

void BM_FirmwareFile(benchmark::State& state) {
  const auto which = static_cast<FirmwareCase>(state.range(0));
  for (auto _ : state) {
    Bench bench;
    QStringList notices;
    QObject::connect(bench.window.get(), &MainWindow::autoQuitMessageBoxShow, bench.window.get(),
                     [&notices](const QString& text) { notices << text; });
    QString path;
    switch (which) {
      case kEmptyFile:
        path = bench.home.filePath(QStringLiteral("APP_E_1_1.bin"));
        WriteBytes(path, {});
        break;
      case kCapitalExtension:
        path = bench.home.filePath(QStringLiteral("APP_C_1_1.BIN"));
        WriteBytes(path, QByteArray(256 * 8192, '\x5A'));  // the largest image the boot loaders take
        break;
      case kCannotOpen:
        path = bench.home.filePath(QStringLiteral("gone.bin"));
        break;
    }
    bool ended = false;
    bench.Measure(
        state,
        [&] {
          bench.window->qtest_loadFirmwareFile(path);
          ended = true;
        },
        [&] { return ended; });
    state.SetLabel(notices.isEmpty() ? std::string("(no notice) name ") +
                                           bench.window->qtest_getSelectedFirmwareVersion().toStdString()
                                     : notices.first().left(60).replace('\n', " | ").toStdString());
  }
}
BENCHMARK(BM_FirmwareFile)
    ->ArgName("case")
    ->DenseRange(kEmptyFile, kCannotOpen)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
