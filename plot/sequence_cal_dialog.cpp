// SequenceCalDialog: plots, stage bands and summary of one sequence calibration record.
#include "plot/sequence_cal_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "plot/concurrent_queue_plot.h"

namespace {

// Bits tested in calibration_sample_frame::flags.
constexpr uint8_t kFlagRefValid = 0x01;
constexpr uint8_t kFlagAngleValid = 0x02;
constexpr uint8_t kFlagRawValid = 0x04;
constexpr uint8_t kFlagLutApplied = 0x10;

// One turn is 65536 counts.
constexpr float kRadPerCount = static_cast<float>(2.0 * std::numbers::pi / 65536.0);
constexpr float kTwoPi = 6.2831855f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Stage bands lie below the curves and above the grid.
const QString kZoneLayer = QStringLiteral("zones");

// 65536 counts per turn, so 16384 counts give π/2, about 1.5708.
float Radians(int counts) { return static_cast<float>(counts) * kRadPerCount; }

// One unwrapping step: brought into [−π, π] by at most one 2π correction each way.
float WrapStep(float d) {
  // One correction each way: a jump from 3.0 to −3.0 gives d −6.0, which becomes about +0.283.
  if (static_cast<double>(d) > std::numbers::pi) d = d - kTwoPi;
  if (static_cast<double>(d) < -std::numbers::pi) d = d + kTwoPi;
  return d;
}

// A band's label, translucent colour and the stage numbers it spans.
struct ZoneDef {
  QString label;
  QColor color;
  std::set<uint8_t> stages;
};

// Motor-side stages grouped into bands; a group whose stages never occur yields no band.
const QList<ZoneDef>& MotorZoneDefs() {
  static const QList<ZoneDef> defs = {
      {"ALIGN / ACCEL", QColor(70, 130, 180, 80), {1, 2}},
      {"FWD_SAMPLE", QColor(60, 179, 113, 80), {3, 4, 5}},
      {"REV_TRANS", QColor(218, 165, 32, 80), {6}},
      {"REV_SAMPLE", QColor(205, 92, 92, 80), {7, 8}},
      {"LUT / SAVE", QColor(147, 112, 219, 80), {9, 10}},
  };
  return defs;
}

const QList<ZoneDef>& OutputZoneDefs() {
  static const QList<ZoneDef> defs = {
      {"PRESCAN", QColor(70, 130, 180, 80), {0}},
      {"CW / CCW", QColor(60, 179, 113, 80), {3, 4}},
      {"LUT / ZERO", QColor(218, 165, 32, 80), {5, 6}},
      {"VERIFY CW/CCW", QColor(205, 92, 92, 80), {8, 9}},
  };
  return defs;
}

// A band covers every sample from the first to the last one of its stages.
void BuildZonesFrom(const QList<ZoneDef>& defs, const SequenceCalData& data, QList<StageZone>& zones) {
  // Each definition scans the whole record. Samples of other stages lying between the first and
  // last match fall inside the band too.
  for (const ZoneDef& def : defs) {
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < data.samples.size(); ++i) {
      if (!def.stages.count(data.samples[i].sample.stage)) continue;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    if (first < 0) continue;
    // The end is last + 1 so the last sample gets its full unit: matches at indices 10 to 19 give
    // a band from 10 to 20.
    zones.append({def.label, def.color, static_cast<double>(first), static_cast<double>(last) + 1});
  }
}

void buildZonesMotor(const SequenceCalData& data, QList<StageZone>& zones) {
  BuildZonesFrom(MotorZoneDefs(), data, zones);
}

void buildZonesOutput(const SequenceCalData& data, QList<StageZone>& zones) {
  BuildZonesFrom(OutputZoneDefs(), data, zones);
}

void addZoneToPlot(ConcurrentQueuePlot* plot, const StageZone& zone) {
  if (!plot) return;
  // The layer is created once per plot, below "main", so bands are drawn under the curves.
  if (!plot->layer(kZoneLayer)) plot->addLayer(kZoneLayer, plot->layer("main"), QCustomPlot::limBelow);

  // X in samples, Y over the whole height of the axis rect.
  auto* band = new QCPItemRect(plot);
  band->setLayer(kZoneLayer);
  band->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
  // An axis-rect ratio of 0 is the top and 1 the bottom, so the band fills the height whatever the
  // y range.
  band->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
  band->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
  band->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
  band->topLeft->setCoords(zone.start, 0);
  band->bottomRight->setCoords(zone.end, 1);
  band->setPen(Qt::NoPen);
  band->setBrush(zone.color);
  band->setSelectable(false);

  auto* label = new QCPItemText(plot);
  label->position->setType(QCPItemPosition::ptPlotCoords);
  // The label's y is 0 in plot coordinates, not the top of the rect; bottom alignment puts the
  // text just above y = 0.
  label->position->setCoords((zone.start + zone.end) / 2, 0);
  label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);  // the text sits above its point
  label->setText(zone.label);
  label->setColor(QColor(200, 200, 200, 180));
  QFont font = label->font();
  font.setPointSize(9);
  font.setWeight(QFont::Bold);
  label->setFont(font);
  label->setSelectable(false);
}

// A visiblePoints of 0 keeps the plot's own window. Curve i gets list i, and names or lists beyond
// the shorter of the two get no data.
void Show(ConcurrentQueuePlot& plot, const QString& title, int visiblePoints,
          const QList<std::pair<QString, QColor>>& curves, const QList<const std::vector<float>*>& values) {
  plot.setPlotTitle(title);
  if (visiblePoints > 0) plot.setVisiblePoints(visiblePoints);
  for (const auto& [name, colour] : curves) plot.addCurve(name, colour, 1.0, Lines);
  for (qsizetype i = 0; i < curves.size() && i < values.size(); ++i)
    plot.enqueueData(*values[i], curves[i].first);
}

}  // namespace

std::vector<float> unwrapRad(const std::vector<float>& in) {
  std::vector<float> out(in.size());
  if (in.empty()) return out;
  // The first value stays as it is, and each later step is wrapped and accumulated: 3.0, −3.0
  // become 3.0, about 3.283.
  out[0] = in[0];
  for (size_t i = 1; i < in.size(); ++i) out[i] = out[i - 1] + WrapStep(in[i] - in[i - 1]);
  return out;
}

std::vector<float> unwrapRadSkipNaN(const std::vector<float>& in) {
  std::vector<float> out(in.size(), kNaN);
  // The step is taken between inputs: against the unwrapped output it would be a whole turn off after
  // the second wrap in one direction.
  size_t previous = in.size();  // none yet
  for (size_t i = 0; i < in.size(); ++i) {
    // NaN entries stay NaN, and the step across a gap is taken from the last non-NaN input.
    if (std::isnan(in[i])) continue;
    // The first non-NaN value starts the output at its own value.
    out[i] = previous == in.size() ? in[i] : out[previous] + WrapStep(in[i] - in[previous]);
    previous = i;
  }
  return out;
}

SequenceCalDialog::SequenceCalDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("JZWren 校准结果"));
  resize(1100, 700);
  // Closing deletes the dialog, so a caller must not use its pointer afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);

  gridLayout = new QGridLayout(this);
  // The plots are held by unique_ptr and also placed in the layout, which makes them children of
  // the dialog.
  plotTopLeft = std::make_unique<ConcurrentQueuePlot>();
  plotTopRight = std::make_unique<ConcurrentQueuePlot>();
  plotBottomLeft = std::make_unique<ConcurrentQueuePlot>();
  lutPlot = std::make_unique<ConcurrentQueuePlot>();
  gridLayout->addWidget(plotTopLeft.get(), 0, 0);
  gridLayout->addWidget(plotTopRight.get(), 0, 1);
  gridLayout->addWidget(plotBottomLeft.get(), 1, 0);
  gridLayout->addWidget(lutPlot.get(), 1, 1);

  summaryLabel = new QLabel(this);
  summaryLabel->setWordWrap(true);
  summaryLabel->setStyleSheet("QLabel { font-family: Consolas, monospace; font-size: 12px; }");
  gridLayout->addWidget(summaryLabel, 2, 0, 1, 2);
  gridLayout->setColumnStretch(0, 1);
  gridLayout->setColumnStretch(1, 1);
  gridLayout->setRowStretch(0, 1);
  gridLayout->setRowStretch(1, 1);
}

SequenceCalDialog::~SequenceCalDialog() {
  // Plots are deleted here in reverse order of creation, before the QDialog base destructor runs.
  // A deleted QWidget leaves its parent's child list, so each is deleted only once.
  zones.clear();
  lutPlot.reset();
  plotBottomLeft.reset();
  plotTopRight.reset();
  plotTopLeft.reset();
}

void SequenceCalDialog::loadData(const SequenceCalData& data) {
  // Any type other than motor side is drawn as the output side.
  if (data.calType == seqcal::kMotorSide)
    plotMotor(data);
  else
    plotOutput(data);
  // Bands are built after the data is queued, and buildZones then queues the replot.
  plotLut(data);
  buildZones(data);
  showSummary(data);
}

void SequenceCalDialog::plotMotor(const SequenceCalData& data) {
  // Compact lists: a sample adds only to the lists its flags allow, so gaps close up.
  std::vector<float> reference, feedback, error, raw;
  for (const SamplePoint& point : data.samples) {
    const calibration_sample_frame& s = point.sample;
    if (s.flags & kFlagRefValid) reference.push_back(Radians(s.ref));
    if (s.flags & kFlagAngleValid) {
      feedback.push_back(Radians(s.fb));
      error.push_back(Radians(s.err));
    }
    // Raw takes each sample with any flag set, keeping only the low 12 bits.
    if (s.flags) raw.push_back(static_cast<float>(s.raw0 & 0xFFF));
  }
  // Only the angles are unwrapped; the error stays within its measured range.
  reference = unwrapRad(reference);
  feedback = unwrapRad(feedback);

  // Each plot's window is set to its list length, so the whole record is visible.
  Show(*plotTopLeft, tr("角度波形"), static_cast<int>(reference.size()),
       {{tr("参考角度"), Qt::red}, {tr("反馈角度"), Qt::blue}}, {&reference, &feedback});
  Show(*plotTopRight, tr("编码器 Raw (12bit)"), static_cast<int>(raw.size()), {{"Raw0", Qt::darkGreen}},
       {&raw});
  Show(*plotBottomLeft, tr("角度误差"), static_cast<int>(error.size()), {{tr("误差"), Qt::darkRed}},
       {&error});
}

void SequenceCalDialog::plotOutput(const SequenceCalData& data) {
  // Every list keeps each sample at its own index; what a sample does not carry stays NaN.
  const size_t n = data.samples.size();
  std::vector<float> reference(n, kNaN), before(n, kNaN), after(n, kNaN), errorBefore(n, kNaN),
      errorAfter(n, kNaN), adcU(n, kNaN), adcV(n, kNaN), adcW(n, kNaN);
  for (size_t i = 0; i < n; ++i) {
    const calibration_sample_frame& s = data.samples[i].sample;
    if (s.flags & kFlagRawValid) {
      // V and W are filled only when the begin frame reports at least 2 or 3 raw channels;
      // otherwise they stay NaN.
      adcU[i] = s.raw0;
      if (data.begin.rawCh >= 2) adcV[i] = s.raw1;
      if (data.begin.rawCh >= 3) adcW[i] = s.raw2;
    }
    if (s.flags & kFlagRefValid) reference[i] = Radians(s.ref);
    if (s.flags & kFlagAngleValid) {
      // The LUT-applied bit routes each angle sample to exactly one of the before or after series.
      const bool applied = s.flags & kFlagLutApplied;
      (applied ? after : before)[i] = Radians(s.fb);
      (applied ? errorAfter : errorBefore)[i] = Radians(s.err);
    }
  }
  // Unwrapping bridges NaN gaps; the error series are not unwrapped.
  reference = unwrapRadSkipNaN(reference);
  before = unwrapRadSkipNaN(before);
  after = unwrapRadSkipNaN(after);

  const int visible = static_cast<int>(n);
  Show(*plotTopLeft, tr("U / V / W 霍尔 ADC"), visible, {{"U", Qt::red}, {"V", Qt::blue}, {"W", Qt::green}},
       {&adcU, &adcV, &adcW});
  Show(*plotTopRight, tr("角度波形"), visible,
       {{tr("参考角度"), Qt::gray},
        {tr("霍尔角度 (LUT 前)"), Qt::darkCyan},
        {tr("霍尔角度 (LUT 后)"), Qt::darkMagenta}},
       {&reference, &before, &after});
  Show(*plotBottomLeft, tr("低速标定误差"), visible,
       {{tr("误差 (LUT 前)"), Qt::red}, {tr("误差 (LUT 后)"), Qt::blue}}, {&errorBefore, &errorAfter});
}

void SequenceCalDialog::plotLut(const SequenceCalData& data) {
  if (data.lut.empty()) return;
  const bool motor = data.calType == seqcal::kMotorSide;
  // Each entry stays at its own index: a missing one (flag false, or no flag at all) is a gap.
  std::vector<float> table(data.lut.size(), kNaN);
  for (size_t i = 0; i < data.lut.size(); ++i) {
    // An empty flag list counts every entry as received. A flag list shorter than the table marks
    // the entries past its end as missing.
    const bool received = data.lutReceived.empty() || (i < data.lutReceived.size() && data.lutReceived[i]);
    if (!received) continue;
    // Motor-side entries are read as signed 16-bit counts, so 65535 becomes −1; output-side
    // entries are used as they are and then unwrapped.
    table[i] = motor ? Radians(static_cast<int16_t>(data.lut[i])) : Radians(data.lut[i]);
  }
  if (!motor) table = unwrapRadSkipNaN(table);
  Show(*lutPlot, motor ? tr("LUT 补偿表 (256点)") : tr("LUT 补偿表 (512点)"), static_cast<int>(table.size()),
       {{"LUT", Qt::darkCyan}}, {&table});
}

void SequenceCalDialog::buildZones(const SequenceCalData& data) {
  // Clearing keeps a repeated loadData from appending to the earlier list.
  zones.clear();
  if (data.calType == seqcal::kMotorSide)
    buildZonesMotor(data, zones);
  else
    buildZonesOutput(data, zones);
  // Bands go on the three time plots only, not on the LUT plot, whose x is the table index.
  for (const StageZone& zone : std::as_const(zones)) {
    addZoneToPlot(plotTopLeft.get(), zone);
    addZoneToPlot(plotTopRight.get(), zone);
    addZoneToPlot(plotBottomLeft.get(), zone);
  }
  // The replot is queued so the new band items show up.
  for (ConcurrentQueuePlot* plot : {plotTopLeft.get(), plotTopRight.get(), plotBottomLeft.get()})
    plot->queueReplot();
}

void SequenceCalDialog::showSummary(const SequenceCalData& data) {
  const calibration_begin_frame& b = data.begin;
  const calibration_end_frame& e = data.end;
  QString text =
      data.calType == seqcal::kMotorSide ? tr("===== 电机侧校准 =====\n") : tr("===== 输出轴校准 =====\n");
  text += QString("Algorithm: %1  Entries: %2  RawCh: %3  Period: %4 us\n")
              .arg(int{b.algo})
              .arg(int{b.tableEntries})
              .arg(int{b.rawCh})
              .arg(int{b.periodUs});
  text += QString("FW: %1.%2  Capabilities: 0x%3\n")
              .arg(int{b.fwMajor})
              .arg(int{b.fwMinor})
              .arg(int{b.capabilities}, 2, 16, QChar('0'));
  text += QString("\nSamples: %1  Stages: %2  ResultPages: %3\n")
              .arg(data.samples.size())
              .arg(data.stages.size())
              .arg(data.resultPages.size());
  text += QString("END — Result: %1  Error: %2  LastStage: %3\n")
              .arg(int{e.result})
              .arg(int{e.error})
              .arg(int{e.lastStage});
  text += QString("Sent: %1  Dropped: %2  DataCRC32: 0x%3\n")
              .arg(uint{e.sent})
              .arg(uint{e.dropped})
              .arg(uint{e.dataCrc32}, 8, 16, QChar('0'));
  if (!data.lutReceived.empty()) {
    // A table entry without a flag was never received either.
    size_t received = 0;
    // Only indices present in both lists are counted. Example: 512 entries and 500 flags, 498 of
    // them true, report 498/512 with 14 missing.
    for (size_t i = 0; i < data.lut.size() && i < data.lutReceived.size(); ++i)
      received += data.lutReceived[i];
    const size_t missing = data.lut.size() - received;
    text += QString("LUT: %1/%2 received (%3 missing)\n").arg(received).arg(data.lut.size()).arg(missing);
  }
  summaryLabel->setText(text);
}
