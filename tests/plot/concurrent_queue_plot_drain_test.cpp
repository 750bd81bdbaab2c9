// The plot's feeding and drain pass: sample numbering, NaN gaps, trimming, hidden curves, the
// bounded queues, automatic scaling, the replot throttle and feeding from another thread.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "tests/plot/plot_fixture.h"

using namespace plot_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Values go at even indexes and NaN at odd ones: 1500 samples give 750 points.
std::vector<float> Alternating(int n, float value) {
  std::vector<float> values(n);
  for (int i = 0; i < n; ++i) values[i] = i % 2 == 0 ? value : kNaN;
  return values;
}

// Each case runs on a fresh plot with curve "A". The check gets the number of replots made during
// act and the queued draw.
struct DrainCase {
  const char* why;
  std::function<void(ConcurrentQueuePlot&)> act;
  std::function<void(ConcurrentQueuePlot&, int replots)> check;  // replots: made during act
};

void ExpectRange(const QCPRange& range, double lower, double upper) {
  EXPECT_NEAR(range.lower, lower, 1e-9);
  EXPECT_NEAR(range.upper, upper, 1e-9);
}

const DrainCase kDrainCases[] = {
    {"a batch of only NaN advances the counter, adds no point and does not replot",
     [](ConcurrentQueuePlot& p) { p.enqueueData(std::vector<float>(5, kNaN), "A"); },
     [](ConcurrentQueuePlot& p, int replots) {
       // NaN samples still use up sample numbers, so the counter reaches 5 with no point stored.
       EXPECT_EQ(p.sampleCounter("A"), 5u);
       EXPECT_TRUE(p.curvePoints("A").isEmpty());
       EXPECT_EQ(replots, 0);
     }},
    {"[1, NaN, 3] gives (0, 1) and (2, 3); the next batch starts at x 3",
     [](ConcurrentQueuePlot& p) {
       // x is the sample number: the NaN at 1 leaves a gap, and the next batch goes on at 3.
       p.enqueueData({1, kNaN, 3}, "A");
       p.enqueueData({7}, "A");
     },
     [](ConcurrentQueuePlot& p, int) {
       EXPECT_EQ(p.curvePoints("A"), (QList<QPointF>{{0, 1}, {2, 3}, {3, 7}}));
     }},
    {"30000 samples into a window of 20000: 10000 dropped, display x 0..19999",
     [](ConcurrentQueuePlot& p) {
       // The default cap is 20000, so 10000 of the 30000 are dropped. Display x is the sample
       // number minus xOffset: sample 10000 shows at x 0.
       p.enqueueData(Ramp(30000), "A");
       DrainAll(p);
     },
     [](ConcurrentQueuePlot& p, int) {
       const CurveData& data = *p.curves["A"]->data;
       ASSERT_EQ(data.size(), 20000);
       EXPECT_EQ(data.xOffset(), 10000);
       EXPECT_EQ(data.sample(0), QPointF(0, 10000));
       EXPECT_EQ(data.sample(19999), QPointF(19999, 29999));
       ExpectRange(p.xAxis->range(), 0, 19999);
     }},
    {"value, NaN, value...: the newest display x passes the window and X stays at [0, window]",
     [](ConcurrentQueuePlot& p) {
       // Of the 750 points, the 500 newest are kept, at even samples 500..1498. With xOffset 250,
       // the last shows at 1498 - 250 = 1248, past the 500 window, yet the X axis stays at [0,
       // 500].
       p.setVisiblePoints(500);
       p.enqueueData(Alternating(1500, 2), "A");
       DrainAll(p);
     },
     [](ConcurrentQueuePlot& p, int) {
       const CurveData& data = *p.curves["A"]->data;
       EXPECT_EQ(data.size(), 500);
       EXPECT_EQ(data.xOffset(), 250);
       EXPECT_EQ(data.sample(499).x(), 1498 - 250);
       ExpectRange(p.xAxis->range(), 0, 500);
     }},
    {"a hidden curve's samples wait; shown again they arrive 1000 per pass",
     [](ConcurrentQueuePlot& p) {
       // A hidden curve keeps its queue through a pass; shown again, each pass moves up to 1000
       // points.
       p.curves["A"]->visible = false;
       p.enqueueData(Ramp(2500), "A");
       p.processQueue();
       EXPECT_EQ(p.curves["A"]->data->size(), 0);
       EXPECT_EQ(p.queuedPoints("A"), 2500u);
       p.curves["A"]->visible = true;
     },
     [](ConcurrentQueuePlot& p, int) {
       p.processQueue();
       EXPECT_EQ(p.curves["A"]->data->size(), 1000);
       p.processQueue();
       EXPECT_EQ(p.curves["A"]->data->size(), 2000);
       p.processQueue();
       EXPECT_EQ(p.curves["A"]->data->size(), 2500);
     }},
    {"constant signal c: height 1 after a full recompute, pad 0.1, Y [c - 0.1, c + 1.1]",
     [](ConcurrentQueuePlot& p) { p.enqueueData(std::vector<float>(10, 5), "A"); },
     [](ConcurrentQueuePlot& p, int) { ExpectRange(p.yAxis->range(), 4.9, 6.1); }},
    {"a curve added after setVisiblePoints(500) has a cap of 500",
     [](ConcurrentQueuePlot& p) {
       // The cap from setVisiblePoints applies to curves added later as well.
       p.setVisiblePoints(500);
       p.addCurve("B", Qt::blue, 1.5, Lines);
       p.enqueueData(Ramp(800), "B");
       DrainAll(p);
     },
     [](ConcurrentQueuePlot& p, int) {
       EXPECT_EQ(p.curves["B"]->data->maxPoints(), 500);
       EXPECT_EQ(p.curves["B"]->data->size(), 500);
     }},
    {"with xScaleLocked the drain never moves X, also after clear",
     [](ConcurrentQueuePlot& p) {
       // The page's names are used here; fixedXRange also sets xScaleLocked, since the names share
       // storage.
       p.xFixedMin = 100;
       p.xFixedMax = 300;
       p.fixedXRange = true;
       p.setAxisScale(ConcurrentQueuePlot::xBottom, 100, 300);
       p.enqueueData(Ramp(50), "A");
       ExpectRange(p.xAxis->range(), 100, 300);
       // clear leaves the lock and its range in place.
       p.clear();
       p.enqueueData(Ramp(50), "A");
     },
     [](ConcurrentQueuePlot& p, int) {
       EXPECT_TRUE(p.xScaleLocked);
       ExpectRange(p.xAxis->range(), 100, 300);
     }},
    {"clear then three values: x 0, 1, 2 again",
     [](ConcurrentQueuePlot& p) {
       p.enqueueData(Ramp(10), "A");
       p.clear();
       p.enqueueData({4, 5, 6}, "A");
     },
     [](ConcurrentQueuePlot& p, int) {
       EXPECT_EQ(p.curvePoints("A"), (QList<QPointF>{{0, 4}, {1, 5}, {2, 6}}));
       EXPECT_EQ(p.sampleCounter("A"), 3u);
     }},
    {"yScale multiplies what is drawn and scaled, not what is stored",
     [](ConcurrentQueuePlot& p) {
       // Stored points keep 1 and 2; the graph gets 10 and 20. Y is [0.9, 2.1] scaled by 10,
       // giving [9, 21].
       p.yScale = 10;
       p.enqueueData({1, 2}, "A");
     },
     [](ConcurrentQueuePlot& p, int) {
       EXPECT_EQ(p.curvePoints("A"), (QList<QPointF>{{0, 1}, {1, 2}}));
       ASSERT_EQ(p.curves["A"]->curve->data()->size(), 2);
       EXPECT_EQ(p.curves["A"]->curve->data()->at(1)->value, 20);
       ExpectRange(p.yAxis->range(), 9, 21);  // bounds [1, 2] x 10, pad 0.1 x 10
     }},
    {"a fixed Y range is applied by the drain whatever the data",
     [](ConcurrentQueuePlot& p) {
       // With a fixed range and automatic scaling off, the drain sets Y to [0, 100] even though
       // 250 and -3 lie outside it.
       p.fixedYRange = true;
       p.yFixedMin = 0;
       p.yFixedMax = 100;
       p.yAutoScale = false;
       p.enqueueData({250, -3}, "A");
     },
     [](ConcurrentQueuePlot& p, int) {
       EXPECT_FALSE(p.autoScaleY);
       EXPECT_EQ(p.fixedYMax, 100);
       ExpectRange(p.yAxis->range(), 0, 100);
     }},
};

}  // namespace

TEST(ConcurrentQueuePlotDrain, EdgeCases) {
  for (const DrainCase& c : kDrainCases) {
    SCOPED_TRACE(c.why);
    // Each case gets a fresh plot so no state carries over between cases.
    auto plot = MakePlot();
    plot->addCurve("A", Qt::red, 1.5, Lines);
    const int replotsBefore = plot->replotCount();
    c.act(*plot);
    // Runs the queued replot so the check sees what was drawn.
    DrawQueued(*plot);
    c.check(*plot, plot->replotCount() - replotsBefore);
  }
}

TEST(ConcurrentQueuePlotDrain, FeedsOnlyKnownCurvesAndNonEmptyBatches) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  // A second add under an existing name is ignored, and the colour stays red.
  plot->addCurve("A", Qt::blue, 3, Dots);  // second add: no effect
  plot->enqueueData({1, 2}, "missing");
  plot->enqueueData({}, "A");
  // Zero and negative window sizes are ignored, so the cap stays 20000.
  plot->setVisiblePoints(0);
  plot->setVisiblePoints(-5);
  EXPECT_EQ(plot->curves.size(), 1);
  EXPECT_EQ(plot->curves["A"]->color, QColor(Qt::red));
  EXPECT_EQ(plot->curves["A"]->data->maxPoints(), 20000);
  EXPECT_TRUE(plot->curvePoints("missing").isEmpty());
  EXPECT_EQ(plot->sampleCounter("A"), 0u);
}

// Each pair of names refers to the same storage, so a write through one is read through the other.
TEST(ConcurrentQueuePlotDrain, PagesNamesShareTheStorageOfThePlotsNames) {
  ConcurrentQueuePlot plot;
  plot.yFixedMin = -4;
  plot.yFixedMax = 4;
  plot.yAutoScale = false;
  plot.fixedXRange = true;
  EXPECT_EQ(plot.fixedYMin, -4);
  EXPECT_EQ(plot.fixedYMax, 4);
  EXPECT_FALSE(plot.autoScaleY);
  EXPECT_TRUE(plot.xScaleLocked);
  // Both timer names point to one timer, which runs every 16 ms.
  EXPECT_EQ(plot.refreshTimer, plot.drainTimer);
  EXPECT_EQ(plot.drainTimer->interval(), 16);
  EXPECT_TRUE(plot.drainTimer->isActive());
  EXPECT_EQ(plot.yScale, 1.0);
  plot.refreshTimer->stop();
  EXPECT_FALSE(plot.drainTimer->isActive());
}

TEST(ConcurrentQueuePlotDrain, AxisIdsMapToTheFourAxes) {
  ConcurrentQueuePlot plot;
  EXPECT_EQ(plot.axisById(ConcurrentQueuePlot::yLeft), plot.yAxis);
  EXPECT_EQ(plot.axisById(ConcurrentQueuePlot::yRight), plot.yAxis2);
  EXPECT_EQ(plot.axisById(ConcurrentQueuePlot::xBottom), plot.xAxis);
  EXPECT_EQ(plot.axisById(ConcurrentQueuePlot::xTop), plot.xAxis2);
  EXPECT_TRUE(plot.setAxisScaleIfChanged(ConcurrentQueuePlot::yLeft, 0, 100));
  // A change of 1e-10 counts as no change and returns false.
  EXPECT_FALSE(plot.setAxisScaleIfChanged(ConcurrentQueuePlot::yLeft, 0, 100 + 1e-10));
  // An empty range [5, 5] is widened to [5, 6].
  EXPECT_TRUE(plot.setAxisScaleIfChanged(ConcurrentQueuePlot::yLeft, 5, 5));  // widened to one unit
  ExpectRange(plot.yAxis->range(), 5, 6);
}

// The throttle: at most one replot per 33 ms unless a scale changed or a replot is forced.
TEST(ConcurrentQueuePlotDrain, ThrottlesReplotsByTheInjectedClock) {
  auto plot = MakePlot();
  qint64 nowMs = 1000;
  plot->setClock([&] { return nowMs; });
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->setVisiblePoints(100);
  // The spy counts real replots, not requests.
  QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
  // The drain queues its replot: what the next turn of the event loop draws.
  const auto drawn = [&] {
    DrawQueued(*plot);
    return replots.count();
  };

  // With a window of 100, 200 threes put X at [0, 99] and Y at [2.9, 4.1]. The first drawn()
  // absorbs the replot for those new scales.
  plot->enqueueData(std::vector<float>(200, 3), "A");  // X reaches [0, 99], Y [2.9, 4.1]
  ExpectRange(plot->xAxis->range(), 0, 99);
  drawn();
  replots.clear();

  // At 10 ms and then 32 ms since the last replot nothing is drawn; at 33 ms it is.
  nowMs += 10;
  plot->enqueueData({3}, "A");
  EXPECT_EQ(drawn(), 0) << "scales stand and only 10 ms passed";
  nowMs += 22;
  plot->enqueueData({3}, "A");
  EXPECT_EQ(drawn(), 0) << "32 ms since the last replot";
  nowMs += 1;
  plot->enqueueData({3}, "A");
  EXPECT_EQ(drawn(), 1) << "33 ms since the last replot";

  nowMs += 1;
  plot->enqueueData({3}, "A");
  EXPECT_EQ(drawn(), 1);
  // 50 moves the Y range, so a replot follows after only 1 ms.
  plot->enqueueData({50}, "A");
  EXPECT_EQ(drawn(), 2) << "Y range changed";

  // clear resets the throttle, so the next batch draws at once.
  plot->clear();
  drawn();
  replots.clear();
  nowMs += 1;
  plot->enqueueData({3}, "A");
  EXPECT_EQ(drawn(), 1) << "the first batch after clear replots at once";
}

// Feeding several curves in one turn of the event loop draws once; what the throttle holds back is drawn
// when its interval is up, though nothing more is fed.
TEST(ConcurrentQueuePlotDrain, OneReplotPerTurnAndNoPointLeftUndrawn) {
  auto plot = MakePlot();
  qint64 nowMs = 1000;
  plot->setClock([&] { return nowMs; });
  for (const char* name : {"A", "B", "C"}) plot->addCurve(name, Qt::red, 1.5, Lines);
  DrawQueued(*plot);
  QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
  // Three curves fed within one turn share a single queued replot.
  for (const char* name : {"A", "B", "C"}) plot->enqueueData(Ramp(100), name);
  EXPECT_EQ(replots.count(), 0) << "nothing drawn within the turn";
  DrawQueued(*plot);
  EXPECT_EQ(replots.count(), 1);
  EXPECT_EQ(plot->curves["C"]->curve->data()->size(), 100);

  auto steady = MakePlot();
  steady->setClock([&] { return nowMs; });
  steady->addCurve("A", Qt::red, 1.5, Lines);
  steady->setVisiblePoints(100);
  steady->enqueueData(std::vector<float>(200, 3), "A");  // X [0, 99] and Y [2.9, 4.1] from here on
  DrawQueued(*steady);
  QSignalSpy steadyReplots(steady.get(), &QCustomPlot::afterReplot);
  nowMs += 1;
  steady->enqueueData({3}, "A");
  DrawQueued(*steady);
  EXPECT_EQ(steadyReplots.count(), 0) << "held back by the throttle";
  // graphStale marks points fed but not yet drawn; the throttle draws them by itself once its
  // interval is up, while WaitUntil runs the event loop.
  EXPECT_TRUE(steady->curves["A"]->graphStale);
  ASSERT_TRUE(WaitUntil([&] { return steadyReplots.count() == 1; }));
  EXPECT_FALSE(steady->curves["A"]->graphStale) << "the newest point is drawn";
}

TEST(ConcurrentQueuePlotDrain, HiddenPlotDrawsOnceWhenShown) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->hide();
  // While hidden, points are stored but nothing is replotted; showing the plot brings one replot.
  const int before = plot->replotCount();
  plot->enqueueData(Ramp(10), "A");
  EXPECT_EQ(plot->replotCount(), before);
  EXPECT_EQ(plot->curvePoints("A").size(), 10);
  plot->show();
  ASSERT_TRUE(WaitUntil([&] { return plot->replotCount() > before; }));
  EXPECT_EQ(plot->curves["A"]->curve->data()->size(), 10);
}

// Mended: a hidden curve's queue, or that of a plot whose owner stopped its timer, no longer grows
// without limit. The queue keeps the curve's cap; what it drops is what draining and trimming would
// have dropped, so points and display x end up the same.
TEST(ConcurrentQueuePlotDrain, BoundedQueueEndsLikeDrainingAndTrimming) {
  struct Feed {
    const char* why;
    int cap;
    std::vector<std::vector<float>> batches;
  };
  const Feed feeds[] = {
      {"one batch over the cap", 500, {Ramp(1200)}},
      {"a list already full, then a long backlog", 300, {Ramp(300), Ramp(1000, 1000)}},
      {"gaps in the backlog", 400, {Ramp(100), Alternating(1500, 7), Ramp(250, -5)}},
  };
  for (const Feed& f : feeds) {
    SCOPED_TRACE(f.why);
    auto plot = MakePlot();
    plot->setVisiblePoints(f.cap);
    plot->addCurve("bounded", Qt::red, 1.5, Lines);
    plot->addCurve("reference", Qt::blue, 1.5, Lines);
    // The reference drains after every batch, so its queue never reaches the cap.
    for (const auto& batch : f.batches) {
      // The reference is fed 100 at a time and drained after each part, so its queue never reaches
      // the cap, while the hidden curve takes the whole batches.
      for (size_t at = 0; at < batch.size(); at += 100) {
        const std::vector<float> part(batch.begin() + at, batch.begin() + std::min(batch.size(), at + 100));
        plot->enqueueData(part, "reference");
        DrainAll(*plot);
      }
    }
    plot->curves["bounded"]->visible = false;
    for (const auto& batch : f.batches) plot->enqueueData(batch, "bounded");
    // The hidden curve's queue holds at most the cap.
    EXPECT_LE(plot->queuedPoints("bounded"), static_cast<size_t>(f.cap));
    plot->curves["bounded"]->visible = true;
    DrainAll(*plot);

    const CurveData& bounded = *plot->curves["bounded"]->data;
    const CurveData& reference = *plot->curves["reference"]->data;
    EXPECT_EQ(plot->curvePoints("bounded"), plot->curvePoints("reference"));
    EXPECT_EQ(bounded.xOffset(), reference.xOffset());
    ASSERT_EQ(bounded.size(), reference.size());
    for (int i = 0; i < bounded.size(); ++i) ASSERT_EQ(bounded.sample(i), reference.sample(i)) << i;
  }
}

TEST(ConcurrentQueuePlotDrain, StoppedTimerPlotDrainsABigBatchThroughTheEventLoop) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->enqueueData(Ramp(3500), "A");
  // enqueueData drains one pass of 1000 at once; the other 2500 come through passes the plot
  // schedules on the event loop.
  EXPECT_EQ(plot->curvePoints("A").size(), 1000);  // one pass at once
  ASSERT_TRUE(WaitUntil([&] { return plot->curvePoints("A").size() == 3500; }));
  EXPECT_EQ(plot->queuedPoints("A"), 0u);
}

TEST(ConcurrentQueuePlotDrain, AutoScaleFitsTheVisibleData) {
  struct Case {
    const char* why;
    std::vector<float> values;
    QCPRange x, y;
    QList<QVariant> emitted;
  };
  // 10001 NaN and then 20000 threes give points at samples 10001..30000. X is [30000 - 20000,
  // 30000], and the flat 3 gets [3, 4], padded by 1, giving [2, 5].
  std::vector<float> gapped(10001, kNaN);
  const std::vector<float> tail(20000, 3);
  gapped.insert(gapped.end(), tail.begin(), tail.end());
  const Case cases[] = {
      {"newest display x 30000 over a window of 20000", gapped, {10000, 30000}, {2, 5}, {10000, 30000}},
      {"a flat signal at 5: height 1, pad at least 1", std::vector<float>(4, 5), {0, 3}, {4, 7}, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto plot = MakePlot();
    plot->addCurve("A", Qt::red, 1.5, Lines);
    plot->enqueueData(c.values, "A");
    DrainAll(*plot);
    // X is set away from the data so the reset has to move it, and rangeChanged must fire once
    // with the new X bounds.
    plot->xAxis->setRange(-50, -40);
    QSignalSpy ranges(plot.get(), &ConcurrentQueuePlot::rangeChanged);
    plot->on_actZoomReset_triggered();
    ExpectRange(plot->xAxis->range(), c.x.lower, c.x.upper);
    ExpectRange(plot->yAxis->range(), c.y.lower, c.y.upper);
    ASSERT_EQ(ranges.count(), 1);
    EXPECT_EQ(ranges.at(0), c.emitted);
  }
  // With no points, the reset leaves X where it was.
  auto empty = MakePlot();
  empty->addCurve("A", Qt::red, 1.5, Lines);
  empty->xAxis->setRange(-50, -40);
  empty->on_actZoomReset_triggered();
  ExpectRange(empty->xAxis->range(), -50, -40);
}

// A producer thread feeds while the GUI thread drains: every point arrives once, in order.
TEST(ConcurrentQueuePlotDrain, ProducerThreadsFeedWhileTheGuiDrains) {
  for (bool timerRunning : {true, false}) {
    SCOPED_TRACE(timerRunning ? "drain timer running" : "drain timer stopped");
    auto plot = MakePlot();
    if (timerRunning) plot->drainTimer->start(16);
    plot->addCurve("A", Qt::red, 1.5, Lines);
    // 2 x 150 x 50 = 15000 points, below the 20000 cap, so nothing is trimmed and x equals the
    // sample number.
    constexpr int kBatches = 150, kBatch = 50, kThreads = 2;  // 15000 points: below the cap
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([&plot] {
        for (int b = 0; b < kBatches; ++b) plot->enqueueData(Ramp(kBatch, 0.5f), "A");
      });
    }
    // The wait comes before the joins so the GUI thread drains while the producers are still
    // feeding.
    const bool arrived =
        WaitUntil([&] { return plot->curvePoints("A").size() == kBatches * kBatch * kThreads; });
    for (auto& producer : producers) producer.join();
    ASSERT_TRUE(arrived);
    const QList<QPointF> points = plot->curvePoints("A");
    for (int i = 0; i < points.size(); ++i)
      ASSERT_EQ(points[i].x(), i) << "each sample number once, in order";
    EXPECT_EQ(plot->sampleCounter("A"), static_cast<quint64>(points.size()));
  }
}

// A whole series loaded at once ends as the same points as the same series fed and drained, numbered on
// after what the curve had, NaN gaps included; a hidden curve keeps it queued as when fed.
TEST(ConcurrentQueuePlotDrain, LoadedSeriesEqualsFedSeriesInOnePass) {
  std::vector<float> series = Ramp(5000, 1.0f, 0.5f);
  series[4990] = kNaN;
  auto fed = MakePlot();
  auto loaded = MakePlot();
  for (ConcurrentQueuePlot* plot : {fed.get(), loaded.get()}) {
    plot->addCurve("A", Qt::red, 1.5, Dots);
    plot->setVisiblePoints(4000);
    // Two points first, so the series is numbered from 2 on.
    plot->enqueueData({9, 8}, "A");
  }
  fed->enqueueData(series, "A");
  DrainAll(*fed);
  // loadSeries takes the whole series in one pass instead of 1000 at a time.
  loaded->loadSeries(series, "A");
  EXPECT_EQ(loaded->queuedPoints("A"), 0u) << "taken in one pass";
  EXPECT_EQ(loaded->curvePoints("A"), fed->curvePoints("A"));
  EXPECT_EQ(loaded->sampleCounter("A"), fed->sampleCounter("A"));
  EXPECT_EQ(loaded->curvePoints("A").size(), 4000);
  loaded->loadSeries({42}, "A");
  // 42 gets sample number 5002: the 2 first points plus the 5000 of the series, the NaN included.
  EXPECT_EQ(loaded->curvePoints("A").last(), QPointF(5002, 42));

  QSignalSpy replots(loaded.get(), &QCustomPlot::afterReplot);
  DrawQueued(*loaded);
  // loadSeries leaves exactly one queued replot.
  EXPECT_EQ(replots.count(), 1) << "drawn once, by the queued replot";
  EXPECT_EQ(loaded->curves["A"]->curve->data()->size(), 4000);

  loaded->curves["A"]->visible = false;
  // On a hidden curve, loadSeries queues the points as enqueueData would.
  loaded->loadSeries(Ramp(3), "A");
  EXPECT_EQ(loaded->queuedPoints("A"), 3u);
}

// A plot laid out before it is shown (a dialog's plot) draws nothing while it is being shown; it draws
// once, at its new size, through the queued replot.
TEST(ConcurrentQueuePlotDrain, PlotResizedWhileHiddenDrawsOnceAfterShowing) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->enqueueData(Ramp(10), "A");
  DrawQueued(*plot);
  plot->hide();
  plot->resize(500, 250);
  QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
  plot->show();
  // show draws nothing right away, but the viewport already has the new size.
  EXPECT_EQ(replots.count(), 0) << "nothing drawn while being shown";
  EXPECT_EQ(plot->viewport(), QRect(0, 0, 500, 250));
  ASSERT_TRUE(WaitUntil([&] { return replots.count() == 1; }));
  EXPECT_EQ(plot->curves["A"]->curve->data()->size(), 10);
}

// A held plot draws nothing, shown, fed or retitled; released, it draws once with all it was given.
TEST(ConcurrentQueuePlotDrain, HeldPlotDrawsOnceWhenReleased) {
  auto plot = MakePlot();
  plot->addCurve("A", Qt::red, 1.5, Lines);
  plot->hide();
  // holdDrawing stops every replot until releaseDrawing.
  plot->holdDrawing();
  QSignalSpy replots(plot.get(), &QCustomPlot::afterReplot);
  plot->show();
  plot->loadSeries(Ramp(300), "A");
  plot->enqueueData(Ramp(5), "A");
  plot->setPlotTitle(QStringLiteral("t"));
  plot->resize(400, 200);
  // Posted events are delivered, yet none of them draws while the plot is held.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(replots.count(), 0);
  plot->releaseDrawing();
  ASSERT_TRUE(WaitUntil([&] { return replots.count() == 1; }));
  // 305 is the 300 loaded points plus the 5 fed.
  EXPECT_EQ(plot->curves["A"]->curve->data()->size(), 305);
  EXPECT_EQ(plot->viewport(), QRect(0, 0, 400, 200));
}
