// Live plot benchmarks: one steady-state drain pass of a debug-page plot (8 curves of 20,000 noisy
// points, 1.5 px pens, 1000 x 250 px, offscreen) and the CSV export of the same data.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <random>

#include "plot/concurrent_queue_plot.h"

class ConcurrentQueuePlotTestAccess {
 public:
  // Queues a batch without the immediate drain of enqueueData, as a producer thread would.
  static void Queue(ConcurrentQueuePlot& plot, const QString& name, const std::vector<float>& values) {
    plot.curveQueues.value(name)->PushSamples(values);
  }
};

namespace {

constexpr int kCurves = 8;
constexpr int kPointsPerCurve = 20000;
constexpr int kBatch = 1000;
constexpr double kDrainPeriodMs = 16.0;

struct Rig {
  ConcurrentQueuePlot plot;
  std::vector<QString> names;
  std::vector<std::vector<float>> batches;  // cycled, so every pass draws new-looking noise
  qint64 clockMs = 0;

  Rig() {
    plot.drainTimer->stop();
    plot.resize(1000, 250);
    plot.show();
    // Every pass is allowed to replot: the steady state of a plot fed every 16 ms for longer than 33 ms.
    plot.setClock([this] { return clockMs += 40; });
    const QColor colours[kCurves] = {Qt::red,     Qt::blue,  Qt::green, Qt::yellow,
                                     Qt::magenta, Qt::white, Qt::cyan,  Qt::darkGreen};
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int c = 0; c < kCurves; ++c) {
      names.push_back(QStringLiteral("curve%1").arg(c));
      plot.addCurve(names.back(), colours[c], 1.5, Lines);
    }
    for (int b = 0; b < 32; ++b) {
      std::vector<float> batch(kBatch);
      for (int i = 0; i < kBatch; ++i) batch[i] = std::sin((b * kBatch + i) / 500.0f) * 10 + noise(random);
      batches.push_back(std::move(batch));
    }
    for (int pass = 0; pass < kPointsPerCurve / kBatch; ++pass) Feed(pass);
    QCoreApplication::processEvents();
  }

  void Feed(int pass) {
    for (int c = 0; c < kCurves; ++c)
      ConcurrentQueuePlotTestAccess::Queue(plot, names[c], batches[(pass + c) % batches.size()]);
    plot.processQueue();
  }
};

void BM_LivePlotDrainPass(benchmark::State& state) {
  Rig rig;
  int pass = 0;
  double passMs = 0, replotMs = 0;
  for (auto _ : state) {
    ++pass;
    for (int c = 0; c < kCurves; ++c)
      ConcurrentQueuePlotTestAccess::Queue(rig.plot, rig.names[c],
                                           rig.batches[(pass + c) % rig.batches.size()]);
    const auto start = std::chrono::steady_clock::now();
    rig.plot.processQueue();  // drain, trim, rewrite the graphs, rescale, replot
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    passMs += seconds * 1e3;
    replotMs += rig.plot.replotTime();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pass_ms"] = passMs / n;
  state.counters["qcustomplot_replot_ms"] = replotMs / n;
  state.counters["our_share_ms"] = (passMs - replotMs) / n;
  state.counters["fraction_of_16ms"] = passMs / n / kDrainPeriodMs;
  state.counters["points"] = rig.plot.curvePoints(rig.names[0]).size();
}
BENCHMARK(BM_LivePlotDrainPass)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LivePlotCsvExport(benchmark::State& state) {
  Rig rig;
  QByteArray out;
  for (auto _ : state) {
    out.clear();
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!rig.plot.exportCsv(buffer, &error)) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCurves * kPointsPerCurve);  // items/s = points/s
  state.counters["csv_bytes"] = out.size();
}
BENCHMARK(BM_LivePlotCsvExport)->Unit(benchmark::kMillisecond);

}  // namespace
