// The sequence calibration result window on hand-built records: unwrapping, the compact motor-side
// lists against the output side's own-index lists, the stage bands behind their curves, the table plot
// with missing entries kept in place, and the summary text character for character.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QTranslator>
#include <cmath>
#include <numbers>

#include "plot/concurrent_queue_plot.h"
#include "plot/sequence_cal_dialog.h"
#include "tests/plot/plot_fixture.h"

// Gives the tests the dialog's three data plots, the table plot, the summary label, the stage
// zones and the grid layout.
class SequenceCalDialogTestAccess {
 public:
  static ConcurrentQueuePlot* topLeft(SequenceCalDialog& d) { return d.plotTopLeft.get(); }
  static ConcurrentQueuePlot* topRight(SequenceCalDialog& d) { return d.plotTopRight.get(); }
  static ConcurrentQueuePlot* bottomLeft(SequenceCalDialog& d) { return d.plotBottomLeft.get(); }
  static ConcurrentQueuePlot* lut(SequenceCalDialog& d) { return d.lutPlot.get(); }
  static QLabel* summary(SequenceCalDialog& d) { return d.summaryLabel; }
  static QList<StageZone> zones(SequenceCalDialog& d) { return d.zones; }
  static QGridLayout* grid(SequenceCalDialog& d) { return d.gridLayout; }
};

namespace {

using Access = SequenceCalDialogTestAccess;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// One count of a 16-bit turn: 2π / 65536 rad, so 16384 counts is π/2.
constexpr double kRadPerCount = 2 * std::numbers::pi / 65536;

// Creates the artifacts folder beside the test binary's folder if needed, then returns the path of
// a file in it.
QString ArtifactPath(const QString& name) {
  // build/bin/<test> writes to build/artifacts.
  const QString dir =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artifacts"));
  QDir().mkpath(dir);
  return dir + '/' + name;
}

// The stored order of the sample fields is ref, fb, err, raw0, raw1, raw2, stage, flags. The
// parameters put flags and stage first, so tests can pass only what they need.
SamplePoint Sample(uint8_t flags, uint8_t stage = 0, uint16_t ref = 0, uint16_t fb = 0, int16_t err = 0,
                   uint16_t raw0 = 0, uint16_t raw1 = 0, uint16_t raw2 = 0) {
  SamplePoint p;
  p.sample = {ref, fb, err, raw0, raw1, raw2, stage, flags};
  return p;
}

// Reads the text element in layout cell (0, 0), or returns an empty string when that cell holds no
// text element.
QString Title(ConcurrentQueuePlot* plot) {
  auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(0, 0));
  return title ? title->text() : QString();
}

// Returns the rectangle items in item order, which the stage-band test matches index by index
// against the zones.
QList<QCPItemRect*> Bands(ConcurrentQueuePlot* plot) {
  QList<QCPItemRect*> bands;
  for (int i = 0; i < plot->itemCount(); ++i)
    if (auto* rect = qobject_cast<QCPItemRect*>(plot->item(i))) bands << rect;
  return bands;
}

QList<QCPItemText*> Labels(ConcurrentQueuePlot* plot) {
  QList<QCPItemText*> labels;
  for (int i = 0; i < plot->itemCount(); ++i)
    if (auto* text = qobject_cast<QCPItemText*>(plot->item(i))) labels << text;
  return labels;
}

QList<double> Xs(const QList<QPointF>& points) {
  QList<double> xs;
  for (const QPointF& p : points) xs << p.x();
  return xs;
}

// Every queued point has reached the curves (big batches drain over several event-loop passes).
void Drain(SequenceCalDialog& dialog) {
  for (ConcurrentQueuePlot* plot :
       {Access::topLeft(dialog), Access::topRight(dialog), Access::bottomLeft(dialog), Access::lut(dialog)})
    ASSERT_TRUE(plot_test::WaitUntil([&] {
      for (const CurveInfo* info : plot->curves)
        if (plot->queuedPoints(info->name) > 0) return false;
      return true;
    }));
}

// Dialogs delete themselves on close; the tests own theirs.
std::unique_ptr<SequenceCalDialog> MakeDialog() {
  auto dialog = std::make_unique<SequenceCalDialog>();
  // With self-deletion turned off, the unique_ptr is the only owner and deletes the dialog once.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  return dialog;
}

TEST(SequenceCalUnwrap, Cases) {
  struct Case {
    const char* why;
    std::vector<float> in;
    std::vector<float> unwrapped;         // unwrapRad
    std::vector<float> unwrappedSkipNaN;  // unwrapRadSkipNaN
  };
  // Worked cases: 3 to −3 is a step of −6, past −π, so 2π is added: −3 + 2π = 3.2831855. A step of
  // 0.1 to 6.2 is +6.1, so 2π is subtracted: −0.0831855. A step of −2.5 lies within ±π and is
  // kept.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"a backward wrap", {3.0f, -3.0f}, {3.0f, 3.2831855f}, {3.0f, 3.2831855f}},
      {"a forward wrap", {0.1f, 6.2f}, {0.1f, -0.0831855f}, {0.1f, -0.0831855f}},
      {"steps inside ±π", {0.0f, 3.0f, 0.5f}, {0.0f, 3.0f, 0.5f}, {0.0f, 3.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto a = unwrapRad(c.in);
    const auto b = unwrapRadSkipNaN(c.in);
    ASSERT_EQ(a.size(), c.in.size());
    ASSERT_EQ(b.size(), c.in.size());
    for (size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_NEAR(a[i], c.unwrapped[i], 1e-6);
      EXPECT_NEAR(b[i], c.unwrappedSkipNaN[i], 1e-6);
    }
  }

  // Each NaN keeps its place. The step from 1.0 to 1.5 is taken across the gap, and a leading NaN
  // stays NaN.
  const auto gaps = unwrapRadSkipNaN({kNaN, 1.0f, kNaN, 1.5f});
  ASSERT_EQ(gaps.size(), 4u);
  EXPECT_TRUE(std::isnan(gaps[0]));
  EXPECT_FLOAT_EQ(gaps[1], 1.0f);
  EXPECT_TRUE(std::isnan(gaps[2]));
  EXPECT_FLOAT_EQ(gaps[3], 1.5f);
  const auto none = unwrapRadSkipNaN({kNaN, kNaN});
  EXPECT_TRUE(std::isnan(none[0]) && std::isnan(none[1]));
}

TEST(SequenceCalUnwrap, FollowsEveryTurnAcrossGaps) {
  // An angle rising 0.5 rad a step through more than three turns, wrapped into [−π, π), with gaps.
  std::vector<float> wrapped, truth;
  for (int i = 0; i < 50; ++i) {
    const double angle = 0.5 * i;
    truth.push_back(static_cast<float>(angle));
    wrapped.push_back(static_cast<float>(std::remainder(angle, 2 * std::numbers::pi)));
  }
  const auto plain = unwrapRad(wrapped);
  std::vector<float> gappy = wrapped;
  // Indices 13 and 14 make a double gap. The step across it is 3 × 0.5 = 1.5 rad, still inside ±π,
  // so no turn may be lost.
  for (int i : {3, 13, 14, 26, 38}) gappy[i] = kNaN;
  const auto skipped = unwrapRadSkipNaN(gappy);
  for (size_t i = 0; i < truth.size(); ++i) {
    SCOPED_TRACE(i);
    // The tolerance is 1e-4 because the float angles grow to about 24.5 rad.
    EXPECT_NEAR(plain[i], truth[i], 1e-4);
    if (std::isnan(gappy[i]))
      EXPECT_TRUE(std::isnan(skipped[i]));
    else
      EXPECT_NEAR(skipped[i], truth[i], 1e-4);  // never a turn behind after the second wrap
  }
}

TEST(SequenceCalDialog, Construction) {
  auto dialog = MakeDialog();
  // A dialog built directly keeps self-deletion on. It is never closed, so its stack destruction
  // is its only one.
  SequenceCalDialog plain;
  EXPECT_TRUE(plain.testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(dialog->windowTitle(), "JZWren 校准结果");
  EXPECT_EQ(dialog->size(), QSize(1100, 700));
  const Qt::WindowFlags flags = dialog->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // The window-type bits are exactly Dialog; only the hint bits are added.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::WindowFlags(Qt::Dialog));

  QGridLayout* grid = Access::grid(*dialog);
  ASSERT_EQ(dialog->layout(), grid);
  EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), Access::topLeft(*dialog));
  EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), Access::topRight(*dialog));
  EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), Access::bottomLeft(*dialog));
  EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), Access::lut(*dialog));
  EXPECT_EQ(grid->itemAtPosition(2, 1)->widget(), Access::summary(*dialog));  // spans both columns
  EXPECT_EQ(grid->rowStretch(0), 1);
  EXPECT_EQ(grid->rowStretch(1), 1);
  EXPECT_EQ(grid->rowStretch(2), 0);
  EXPECT_EQ(grid->columnStretch(0), 1);
  EXPECT_EQ(grid->columnStretch(1), 1);
  EXPECT_TRUE(Access::summary(*dialog)->wordWrap());
}

TEST(SequenceCalDialog, EmptyRecordsGiveTitledEmptyPlotsAndNoBands) {
  for (uint8_t type : {seqcal::kMotorSide, seqcal::kOutputSide}) {
    SCOPED_TRACE(type);
    auto dialog = MakeDialog();
    SequenceCalData data;
    data.calType = type;
    dialog->loadData(data);
    const bool motor = type == seqcal::kMotorSide;
    // On the motor side the angle plot is top-left; on the output side the Hall ADC plot takes
    // top-left and the angle plot moves to top-right.
    EXPECT_EQ(Title(Access::topLeft(*dialog)), motor ? "角度波形" : "U / V / W 霍尔 ADC");
    EXPECT_EQ(Title(Access::topRight(*dialog)), motor ? "编码器 Raw (12bit)" : "角度波形");
    EXPECT_EQ(Title(Access::bottomLeft(*dialog)), motor ? "角度误差" : "低速标定误差");
    for (ConcurrentQueuePlot* plot :
         {Access::topLeft(*dialog), Access::topRight(*dialog), Access::bottomLeft(*dialog)}) {
      EXPECT_FALSE(plot->curves.isEmpty());
      for (const CurveInfo* info : plot->curves) EXPECT_TRUE(plot->curvePoints(info->name).isEmpty());
      // Without stages there are no bands and no labels, so the plots hold no items at all.
      EXPECT_EQ(plot->itemCount(), 0);
    }
    EXPECT_TRUE(Access::lut(*dialog)->curves.isEmpty());  // no table: the plot stays bare
    EXPECT_TRUE(Access::zones(*dialog).isEmpty());
    const QString summary = Access::summary(*dialog)->text();
    // The counts line is present even when every list is empty.
    EXPECT_TRUE(summary.contains("\nSamples: 0  Stages: 0  ResultPages: 0\n")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("LUT:"));
  }
}

TEST(SequenceCalDialog, MotorSideListsCloseUpTheGaps) {
  SequenceCalData data;
  data.calType = seqcal::kMotorSide;
  // Flag 0x01 puts a sample on the reference curve, and 0x02 puts it on the feedback and error
  // curves. Any sample with a nonzero flag puts raw0 on the raw curve.
  data.samples = {
      Sample(0x01 | 0x02, 1, 16384, 16000, -384, 0xF123),
      Sample(0x04, 1, 1, 2, 3, 0x0456),  // raw only
      Sample(0x00, 1, 5, 5, 5, 0x0789),  // nothing valid: left out everywhere
      Sample(0x01, 2, 32768, 0, 0, 0x1ABC),
      Sample(0x02, 2, 0, 65535, 100, 0x0001),
  };
  auto dialog = MakeDialog();
  dialog->loadData(data);
  Drain(*dialog);

  const auto reference = Access::topLeft(*dialog)->curvePoints("参考角度");
  ASSERT_EQ(reference.size(), 2);
  // 16384 counts is π/2 and 32768 counts is π. These come from samples 0 and 3, drawn at x 0 and
  // 1.
  EXPECT_NEAR(reference[0].y(), 16384 * kRadPerCount, 1e-5);
  EXPECT_NEAR(reference[1].y(), 32768 * kRadPerCount, 1e-5);
  const auto feedback = Access::topLeft(*dialog)->curvePoints("反馈角度");
  ASSERT_EQ(feedback.size(), 2);
  EXPECT_NEAR(feedback[1].y(), -kRadPerCount, 1e-5);  // 65535 counts is one count below 0
  // Feedback comes from samples 0 and 4, but the motor side numbers only the points it keeps, so x
  // is 0 and 1.
  EXPECT_EQ(Xs(feedback), (QList<double>{0, 1}));

  const auto raw = Access::topRight(*dialog)->curvePoints("Raw0");
  ASSERT_EQ(raw.size(), 4);
  // 0xF123 keeps its low 12 bits, 0x123, and 0x1ABC keeps 0xABC.
  EXPECT_EQ(raw[0].y(), 0x123);  // 12 bits of raw0
  EXPECT_EQ(raw[1].y(), 0x456);
  EXPECT_EQ(raw[2].y(), 0xABC);
  EXPECT_EQ(raw[3].y(), 0x001);

  const auto error = Access::bottomLeft(*dialog)->curvePoints("误差");
  ASSERT_EQ(error.size(), 2);
  EXPECT_NEAR(error[0].y(), -384 * kRadPerCount, 1e-6);  // signed
  EXPECT_NEAR(error[1].y(), 100 * kRadPerCount, 1e-6);
}

TEST(SequenceCalDialog, OutputSideKeepsEachSampleAtItsIndex) {
  SequenceCalData data;
  data.calType = seqcal::kOutputSide;
  data.begin.rawCh = 1;
  // rawCh 1 sends raw0 to U. On this side 0x02 without 0x10 marks a reading before the table, and
  // 0x02 with 0x10 marks one after it.
  data.samples = {
      Sample(0x04 | 0x01, 0, 100, 0, 0, 1000, 2000, 3000),
      Sample(0x02, 0, 0, 200, -50),
      Sample(0x02 | 0x10, 0, 0, 300, 7),
      Sample(0x04, 0, 0, 0, 0, 1100, 2100, 3100),
      Sample(0x01 | 0x02 | 0x10, 0, 400, 500, -7),
  };
  auto dialog = MakeDialog();
  dialog->loadData(data);
  Drain(*dialog);

  ConcurrentQueuePlot* adc = Access::topLeft(*dialog);
  EXPECT_EQ(adc->curves.keys(), (QList<QString>{"U", "V", "W"}));
  // U gets points only from samples 0 and 3, those with 0x04, each at its own sample index.
  EXPECT_EQ(adc->curvePoints("U"), (QList<QPointF>{{0, 1000}, {3, 1100}}));
  EXPECT_TRUE(adc->curvePoints("V").isEmpty());  // one raw channel only
  EXPECT_TRUE(adc->curvePoints("W").isEmpty());
  EXPECT_EQ(adc->sampleCounter("W"), 5u);  // the NaNs still took their places

  ConcurrentQueuePlot* angles = Access::topRight(*dialog);
  EXPECT_EQ(Xs(angles->curvePoints("参考角度")), (QList<double>{0, 4}));
  EXPECT_EQ(Xs(angles->curvePoints("霍尔角度 (LUT 前)")), (QList<double>{1}));
  // Sample 1 is the only reading before the table. Samples 2 and 4 carry 0x10, so they land on the
  // after-table curve at their own indices.
  EXPECT_EQ(Xs(angles->curvePoints("霍尔角度 (LUT 后)")), (QList<double>{2, 4}));
  ConcurrentQueuePlot* errors = Access::bottomLeft(*dialog);
  const auto before = errors->curvePoints("误差 (LUT 前)");
  const auto after = errors->curvePoints("误差 (LUT 后)");
  ASSERT_EQ(before.size(), 1);
  EXPECT_NEAR(before[0].y(), -50 * kRadPerCount, 1e-6);
  EXPECT_EQ(Xs(after), (QList<double>{2, 4}));
  EXPECT_NEAR(after[1].y(), -7 * kRadPerCount, 1e-6);

  // With rawCh 3, raw2 goes to W. The same samples are reused in a new dialog.
  data.begin.rawCh = 3;
  auto three = MakeDialog();
  three->loadData(data);
  Drain(*three);
  EXPECT_EQ(Access::topLeft(*three)->curvePoints("W"), (QList<QPointF>{{0, 3000}, {3, 3100}}));
}

TEST(SequenceCalDialog, StageBands) {
  // Motor side: stages 3, 4, 5 at 0–9, 7 at 10–19, 6 at 20–29, 8 at 30–39, an unknown stage at 40.
  SequenceCalData motor;
  motor.calType = seqcal::kMotorSide;
  for (int i = 0; i < 41; ++i) {
    // Stages 3, 4 and 5 cycle through 0 to 9, then come 7, 6 and 8 in blocks of ten, and 99 is the
    // last sample.
    const uint8_t stage = i < 10 ? 3 + i % 3 : i < 20 ? 7 : i < 30 ? 6 : i < 40 ? 8 : 99;
    motor.samples.push_back(
        Sample(0x03, stage, static_cast<uint16_t>(i * 100), static_cast<uint16_t>(i * 100)));
  }
  auto dialog = MakeDialog();
  dialog->loadData(motor);
  const auto zones = Access::zones(*dialog);
  // Stages 7 and 8 share REV_SAMPLE. Its band runs from the first such sample, 10, to one past the
  // last, 39 + 1 = 40, over the stage-6 band. Stage 99 gets no band. The zones are not ordered by
  // start.
  ASSERT_EQ(zones.size(), 3);
  struct Want {
    const char* label;
    double start, end;
    QColor color;
  };
  const Want want[] = {{"FWD_SAMPLE", 0, 10, QColor(60, 179, 113, 80)},
                       {"REV_TRANS", 20, 30, QColor(218, 165, 32, 80)},
                       {"REV_SAMPLE", 10, 40, QColor(205, 92, 92, 80)}};
  for (int z = 0; z < 3; ++z) {
    SCOPED_TRACE(want[z].label);
    EXPECT_EQ(zones[z].label, want[z].label);
    EXPECT_EQ(zones[z].start, want[z].start);
    EXPECT_EQ(zones[z].end, want[z].end);
    EXPECT_EQ(zones[z].color, want[z].color);
    for (ConcurrentQueuePlot* plot :
         {Access::topLeft(*dialog), Access::topRight(*dialog), Access::bottomLeft(*dialog)}) {
      const auto bands = Bands(plot);
      const auto labels = Labels(plot);
      ASSERT_EQ(bands.size(), 3);
      ASSERT_EQ(labels.size(), 3);
      QCPItemRect* band = bands[z];
      // x is in plot coordinates and y is an axis-rect ratio from 0 at the top to 1 at the bottom,
      // so a band covers the full height whatever the y range.
      EXPECT_EQ(band->topLeft->typeX(), QCPItemPosition::ptPlotCoords);
      EXPECT_EQ(band->topLeft->typeY(), QCPItemPosition::ptAxisRectRatio);
      EXPECT_EQ(band->bottomRight->typeY(), QCPItemPosition::ptAxisRectRatio);
      EXPECT_EQ(band->topLeft->coords(), QPointF(want[z].start, 0));
      EXPECT_EQ(band->bottomRight->coords(), QPointF(want[z].end, 1));
      EXPECT_EQ(band->pen().style(), Qt::NoPen);
      EXPECT_EQ(band->brush().color(), want[z].color);
      // The band layer lies above the grid and below the curves, so bands tint the background
      // without covering lines.
      EXPECT_LT(band->layer()->index(), plot->layer("main")->index());
      EXPECT_GT(band->layer()->index(), plot->layer("grid")->index());

      QCPItemText* label = labels[z];
      EXPECT_EQ(label->text(), want[z].label);
      EXPECT_EQ(label->position->coords(), QPointF((want[z].start + want[z].end) / 2, 0));
      EXPECT_EQ(label->positionAlignment(), Qt::AlignHCenter | Qt::AlignBottom);
      EXPECT_EQ(label->color(), QColor(200, 200, 200, 180));
      EXPECT_TRUE(label->font().bold());
      EXPECT_EQ(label->font().pointSize(), 9);
    }
  }
  // The table plot gets no stage bands.
  EXPECT_EQ(Access::lut(*dialog)->itemCount(), 0);

  // Output side: its own table; stage 1 and 2 belong to no band.
  SequenceCalData output;
  output.calType = seqcal::kOutputSide;
  // 0, 0 form PRESCAN at 0 to 2. Stages 1 and 2 get none. 4, 3, 4, 5 form CW / CCW at 4 to 7.
  // Stage 7 forms LUT / ZERO at 7 to 8. 9, 8 form the verify band at 9 to 11.
  for (uint8_t stage : {0, 0, 1, 2, 4, 3, 4, 5, 7, 9, 8}) output.samples.push_back(Sample(0x01, stage));
  auto out = MakeDialog();
  out->loadData(output);
  QStringList labels;
  QList<std::pair<double, double>> spans;
  for (const StageZone& zone : Access::zones(*out)) {
    labels << zone.label;
    spans << std::pair(zone.start, zone.end);
  }
  EXPECT_EQ(labels, (QStringList{"PRESCAN", "CW / CCW", "LUT / ZERO", "VERIFY CW/CCW"}));
  EXPECT_EQ(spans, (QList<std::pair<double, double>>{{0, 2}, {4, 7}, {7, 8}, {9, 11}}));
}

TEST(SequenceCalDialog, BandLiesBehindItsCurve) {
  // A flat error curve through the middle of the bottom-left plot, under one band over every sample.
  SequenceCalData data;
  data.calType = seqcal::kMotorSide;
  // Stage 7 on every sample puts one REV_SAMPLE band under the whole curve. An error of 1000
  // counts is about 0.0959 rad.
  for (int i = 0; i < 200; ++i) data.samples.push_back(Sample(0x03, 7, 0, 0, 1000));
  auto dialog = MakeDialog();
  dialog->show();
  dialog->loadData(data);
  Drain(*dialog);
  ConcurrentQueuePlot* plot = Access::bottomLeft(*dialog);
  plot->replot();
  const QImage image = plot->toPixmap().toImage();
  image.save(ArtifactPath("sequence_cal_band_behind_curve.png"));
  const int y = static_cast<int>(std::lround(plot->yAxis->coordToPixel(1000 * kRadPerCount)));
  const int inside = static_cast<int>(plot->xAxis->coordToPixel(103));  // clear of the grid lines
  bool curveOnTop = false;
  // Rows y − 1 to y + 1 are tried because the rounded pixel row may miss the drawn line by one.
  for (int dy = -1; dy <= 1; ++dy) curveOnTop |= image.pixelColor(inside, y + dy) == QColor(Qt::darkRed);
  EXPECT_TRUE(curveOnTop);  // the curve's own colour, not tinted by the band
  // 20 px above the line there is only background, tinted by the band.
  const QColor band = image.pixelColor(inside, y - 20);
  EXPECT_NE(band, QColor(Qt::white));   // the band tints the background
  EXPECT_GT(band.red(), band.green());  // REV_SAMPLE is a red tint
}

TEST(SequenceCalDialog, TableKeepsEntriesAtTheirOwnIndexes) {
  struct Case {
    const char* why;
    uint8_t type;
    size_t flags;             // number of flags given (0: none announced)
    QList<int> missing;       // flags set false
    int points;               // plotted table points
    const char* summaryLine;  // nullptr: no table line
  };
  const Case cases[] = {
      {"no flags: every entry plotted", seqcal::kMotorSide, 0, {}, 256, nullptr},
      {"three entries missing",
       seqcal::kMotorSide,
       256,
       {5, 100, 255},
       253,
       "LUT: 253/256 received (3 missing)\n"},
      {"flags shorter than the table",
       seqcal::kMotorSide,
       250,
       {},
       250,
       "LUT: 250/256 received (6 missing)\n"},
      {"output side with gaps",
       seqcal::kOutputSide,
       256,
       {0, 7, 8},
       253,
       "LUT: 253/256 received (3 missing)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SequenceCalData data;
    data.calType = c.type;
    // A table rising a quarter turn over its length, wrapped once: 0xF000 … 0x0FF0 in steps of 0x20.
    for (int i = 0; i < 256; ++i) data.lut.push_back(static_cast<uint16_t>(0xF000 + 0x20 * i));
    // The flag list has c.flags entries, and none when c.flags is 0.
    data.lutReceived.assign(c.flags, true);
    for (int i : c.missing) data.lutReceived[i] = false;
    auto dialog = MakeDialog();
    dialog->loadData(data);
    Drain(*dialog);

    ConcurrentQueuePlot* lut = Access::lut(*dialog);
    // The point count in the title follows the calibration side, not the table's length, which is
    // 256 here in every case.
    EXPECT_EQ(Title(lut), c.type == seqcal::kMotorSide ? "LUT 补偿表 (256点)" : "LUT 补偿表 (512点)");
    const auto points = lut->curvePoints("LUT");
    ASSERT_EQ(points.size(), c.points);
    QList<double> expectedX;
    for (int i = 0; i < 256; ++i)
      if ((c.flags == 0 || (size_t(i) < c.flags)) && !c.missing.contains(i)) expectedX << i;
    EXPECT_EQ(Xs(points), expectedX);
    for (const QPointF& p : points) {
      const int i = static_cast<int>(p.x());
      // Motor side: signed counts; output side: unsigned counts, unwrapped from its first entry on.
      const int counts = 0xF000 + 0x20 * i;
      const double expected =
          (c.type == seqcal::kMotorSide ? static_cast<int16_t>(counts) : counts) * kRadPerCount;
      // The tolerance is 2e-4 rad for the float values.
      EXPECT_NEAR(p.y(), expected, 2e-4) << i;
    }
    const QString summary = Access::summary(*dialog)->text();
    if (c.summaryLine)
      EXPECT_TRUE(summary.endsWith(c.summaryLine)) << summary.toStdString();
    else
      EXPECT_FALSE(summary.contains("LUT:"));
  }
}

TEST(SequenceCalDialog, SummaryCharacterForCharacter) {
  SequenceCalData data;
  data.calType = seqcal::kMotorSide;
  // The capabilities value prints as two lowercase hex digits, 0x0b, and DataCRC32 as eight,
  // 0x00abcdef.
  data.begin = {3, 0x0B, 500, 256, 3, 0, 1, 7, 0};
  data.end = {0, 2, 10, 0, 1200, 3, 0x00ABCDEF};
  for (int i = 0; i < 5; ++i) data.samples.push_back(Sample(0));
  data.stages.resize(2);
  // One entry in resultPages counts as one page. stages.resize(2) gives Stages: 2.
  data.resultPages[4] = {1, 2, 3};
  data.lut.assign(256, 0);
  data.lutReceived.assign(256, true);
  for (int i : {1, 2, 3}) data.lutReceived[i] = false;
  auto dialog = MakeDialog();
  dialog->loadData(data);
  EXPECT_EQ(Access::summary(*dialog)->text(),
            "===== 电机侧校准 =====\n"
            "Algorithm: 3  Entries: 256  RawCh: 3  Period: 500 us\n"
            "FW: 1.7  Capabilities: 0x0b\n"
            "\nSamples: 5  Stages: 2  ResultPages: 1\n"
            "END — Result: 0  Error: 2  LastStage: 10\n"
            "Sent: 1200  Dropped: 3  DataCRC32: 0x00abcdef\n"
            "LUT: 253/256 received (3 missing)\n");

  data.calType = 0x77;  // any other type is the output side
  // With no received flags there is no table line, so the text ends at the CRC line.
  data.lutReceived.clear();
  auto output = MakeDialog();
  output->loadData(data);
  EXPECT_TRUE(Access::summary(*output)->text().startsWith("===== 输出轴校准 =====\nAlgorithm: 3"));
  EXPECT_TRUE(Access::summary(*output)->text().endsWith("DataCRC32: 0x00abcdef\n"));
}

// A whole run of each kind, as the user sees it.
TEST(SequenceCalDialog, GrabsOfBothLayouts) {
  for (uint8_t type : {seqcal::kMotorSide, seqcal::kOutputSide}) {
    const bool motor = type == seqcal::kMotorSide;
    SequenceCalData data;
    data.calType = type;
    data.begin = {1, 0x03, 1000, static_cast<uint16_t>(motor ? 256 : 512), 3, 0, 2, 4, 0};
    data.end = {0, 0, static_cast<uint8_t>(motor ? 10 : 9), 0, 3000, 0, 0x12345678};
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      const uint8_t stage = static_cast<uint8_t>(motor ? 1 + i * 10 / n : i * 10 / n);
      // The turn climbs to 2 over the first half and returns to 0. ref is that turn in 16-bit
      // counts, and err is a 300-count ripple seven times per turn.
      const double turn = i < n / 2 ? 4.0 * i / n : 4.0 * (n - i) / n;  // two turns forward and back
      const auto ref = static_cast<uint16_t>(static_cast<int64_t>(turn * 65536) & 0xFFFF);
      const int err = static_cast<int>(300 * std::sin(turn * 2 * std::numbers::pi * 7));
      const auto fb = static_cast<uint16_t>((ref + err) & 0xFFFF);
      // Every sample carries 0x07. The output side's second half also carries 0x10, which moves
      // its readings onto the after-table curves.
      const uint8_t flags = 0x07 | (motor || i < n / 2 ? 0 : 0x10);
      const auto hall = [&](double phase) {
        // The three Hall channels are centred on 2048 with a swing of 1500. Their phases are 2.094
        // and 4.189 rad apart, about a third and two thirds of a turn.
        return static_cast<uint16_t>(2048 + 1500 * std::sin(turn * 2 * std::numbers::pi + phase));
      };
      data.samples.push_back(Sample(flags, stage, ref, fb, static_cast<int16_t>(motor ? err : err / 4),
                                    motor ? static_cast<uint16_t>(ref >> 4) : hall(0), hall(2.094),
                                    hall(4.189)));
    }
    const int entries = motor ? 256 : 512;
    for (int i = 0; i < entries; ++i)
      data.lut.push_back(static_cast<uint16_t>(motor ? static_cast<int16_t>(200 * std::sin(i * 0.1))
                                                     : (i * 65536 / entries + 50) & 0xFFFF));
    data.lutReceived.assign(entries, true);
    // Entries 40 and 41 are marked missing, so the table plot holds two points fewer than the
    // table.
    data.lutReceived[40] = data.lutReceived[41] = false;
    data.stages.resize(10);

    auto dialog = MakeDialog();
    dialog->show();
    dialog->loadData(data);
    Drain(*dialog);
    EXPECT_EQ(Access::lut(*dialog)->curvePoints("LUT").size(), entries - 2);
    const QImage image = dialog->grab().toImage();
    EXPECT_TRUE(image.save(ArtifactPath(motor ? "sequence_cal_motor.png" : "sequence_cal_output.png")));
  }
}

TEST(SequenceCalDialog, EnglishTexts) {
  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  // The translator is installed only while the dialog is built and loaded. The texts it sets stay
  // in English after removal.
  QCoreApplication::installTranslator(&english);
  SequenceCalData data;
  data.calType = seqcal::kOutputSide;
  // A table is given so the table plot gets its title.
  data.lut.assign(4, 0);
  auto dialog = MakeDialog();
  dialog->loadData(data);
  QCoreApplication::removeTranslator(&english);

  EXPECT_EQ(dialog->windowTitle(), "JZWren Calibration Result");
  EXPECT_EQ(Title(Access::topRight(*dialog)), "Angle Waveform");
  EXPECT_EQ(Title(Access::lut(*dialog)), "LUT Compensation Table (512 points)");
  EXPECT_EQ(Access::bottomLeft(*dialog)->curves.keys(),
            (QList<QString>{"Error (after LUT)", "Error (before LUT)"}));
  EXPECT_TRUE(
      Access::summary(*dialog)->text().startsWith("===== Output-shaft Calibration =====\nAlgorithm: "));
}

}  // namespace
