// Debug page: the three live plots fed from the decoded feedback every wave tick, their legends, the visible
// window and history controls, the sliders bound to the value edits, and the rad/s–rpm switch for every
// velocity on the page. The plot set-up also prepares the calibration, quality-analysis and bus-load plots.
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/history_range_slider.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/sliderbindingmanager.h"
#include "widgets/switchbutton.h"

namespace {

// The drive's own constant, used for every rpm conversion of the page (not the library's pi).
constexpr double kPi = 3.1415926;
constexpr double kRpmPerRads = 30.0 / kPi;
constexpr size_t kMaxSamplesPerTick = 2000;
constexpr double kPenWidth = 1.5;
constexpr int kParamEmptyMessage = 4;  // "参数不能为空"

QString LegendText(float value) { return QStringLiteral("%1").arg(value, 0, 'f', 6); }

// The legends keep room for four integer digits and a sign, in either velocity unit; a wider value widens its
// legend once.
const QString kWidestLegend = QStringLiteral("-0000.000000");

QString SixDigits(double value) { return QString::number(value, 'g', 6); }

// Calls the writer here on the window's thread, or queues it there from any other thread.
void WriteLegend(MainWindow* window, const char* writer, void (MainWindow::*direct)(float), float value) {
  if (QThread::currentThread() == window->thread()) {
    (window->*direct)(value);
  } else {
    QMetaObject::invokeMethod(window, writer, Qt::QueuedConnection, Q_ARG(float, value));
  }
}

// Feeds the three debug plots, each in its own turn of the event loop and in queue order: each drains and
// draws while input and painting go on between them, instead of all three replots in one turn.
void FeedInTurns(std::array<ConcurrentQueuePlot*, 3> plots, std::array<std::vector<float>, 3> values) {
  static const QString names[] = {QStringLiteral("Position"), QStringLiteral("Velocity"), QStringLiteral("Torque")};
  plots[0]->enqueueData(values[0], names[0]);
  auto rest = std::make_shared<std::array<std::vector<float>, 3>>(std::move(values));
  QMetaObject::invokeMethod(
      plots[1],
      [plots, rest] {
        plots[1]->enqueueData((*rest)[1], names[1]);
        QMetaObject::invokeMethod(
            plots[2], [plots, rest] { plots[2]->enqueueData((*rest)[2], names[2]); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

}  // namespace

void MainWindow::WaveFormInit() {
  ui->Position->addCurve(QStringLiteral("Position"), Qt::red, kPenWidth, Lines);
  ui->Velocity->addCurve(QStringLiteral("Velocity"), Qt::blue, kPenWidth, Lines);
  ui->Torque->addCurve(QStringLiteral("Torque"), Qt::darkGreen, kPenWidth, Lines);
  ui->HarmonicAnalysisTorque->addCurve(QStringLiteral("Torque"), Qt::darkGreen, kPenWidth, Lines);
  const std::pair<const char*, Qt::GlobalColor> calibrationCurves[] = {
      {"refer", Qt::red},         {"real", Qt::blue},
      {"err", Qt::green},         {"ad_h1", Qt::yellow},
      {"ad_h2", Qt::magenta},     {"halLowThreshold", Qt::white},
      {"halHighThreshold", Qt::white}};
  for (const auto& [name, colour] : calibrationCurves) {
    ui->Calibration->addCurve(QString::fromLatin1(name), colour, kPenWidth, Lines);
  }

  // These three are drawn when the wave tick feeds them (feeding drains at once), never on their own timer.
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) plot->refreshTimer->stop();

  for (QLabel* title : {ui->CalibrationWaveTitle, ui->PositionWaveTitle, ui->VelocityWaveTitle}) {
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  }
  ui->TorqueWaveTitle->setStyleSheet(QStringLiteral("font-weight: bold; "));
  ui->PosLegendLabel->setStyleSheet(QStringLiteral("color: red;"));
  ui->VelLegendLabel->setStyleSheet(QStringLiteral("color: blue;"));
  ui->TorLegendLabel->setStyleSheet(QStringLiteral("color: darkGreen;"));
  for (QLabel* legend : {ui->PosLegendValueLabel, ui->VelLegendValueLabel, ui->TorLegendValueLabel,
                         ui->CORLegendValueLabel}) {
    reserveLabelSize(legend, {kWidestLegend});
  }

  ConcurrentQueuePlot* cor = ui->COR;
  cor->setVisiblePoints(10);
  cor->fixedYRange = true;
  cor->yFixedMin = 0;
  cor->yFixedMax = 100;
  cor->yAutoScale = false;
  cor->setAxisScaleIfChanged(ConcurrentQueuePlot::yLeft, 0, 100);
  cor->replot();
  cor->addCurve(QStringLiteral("COR"), Qt::red, kPenWidth, Lines);
}

void MainWindow::sliderBindingInit() {
  posBinding = new SliderBinding(ui->POSSlider, ui->POSEdit, posMin, posMax, this);
  kpBinding = new SliderBinding(ui->KPSlider, ui->KPEdit, kpMin, kpMax, this);
  kdBinding = new SliderBinding(ui->KDSlider, ui->KDEdit, kdMin, kdMax, this);
  torBinding = new SliderBinding(ui->TORSlider, ui->TOREdit, torMin, torMax, this);
  iBinding = new SliderBinding(ui->ISlider, ui->IEdit, iMin, iMax, this);
  velBinding = new SliderBinding(ui->VELSlider, ui->VELEdit, -velMax, velMax, this);
  // Asked on every conversion: the slider follows the unit and the current limit without being reset.
  velBinding->setRangeProvider([this]() -> std::pair<float, float> {
    if (ui->sw_btn_rpmRads->checked()) {
      const float limit = velMax * 30.0f / static_cast<float>(kPi);
      return {-limit, limit};
    }
    return {-velMax, velMax};
  });
}

// ---- Wave tick and legends ----

void MainWindow::onCANWaveUpdate() {
  waveUpdatePending.store(false);
  std::vector<WaveData> samples(kMaxSamplesPerTick);
  const size_t count = waveQueue.try_dequeue_bulk(samples.begin(), kMaxSamplesPerTick);
  if (count == 0) return;
  std::vector<float> positions, velocities, torques;
  positions.reserve(count);
  velocities.reserve(count);
  torques.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    positions.push_back(samples[i].position);
    velocities.push_back(samples[i].velocity);
    torques.push_back(samples[i].torque);
  }
  updatePosLegend(positions.back());
  updateVelLegend(static_cast<float>(static_cast<double>(velocities.back()) * ui->Velocity->yScale));
  updateTorLegend(torques.back());
  FeedInTurns({ui->Position, ui->Velocity, ui->Torque},
              {std::move(positions), std::move(velocities), std::move(torques)});
}

void MainWindow::onCANOpenWaveUpdate() {
  waveUpdatePending.store(false);
  struct Feed {
    moodycamel::ConcurrentQueue<float>& queue;
    void (MainWindow::*legend)(float);
  };
  const Feed feeds[] = {{canopenPosQueue, &MainWindow::updatePosLegend},
                        {canopenVelQueue, &MainWindow::updateVelLegend},
                        {canopenTorQueue, &MainWindow::updateTorLegend}};
  std::array<std::vector<float>, 3> values;
  for (size_t i = 0; i < values.size(); ++i) {
    values[i].resize(kMaxSamplesPerTick);
    values[i].resize(feeds[i].queue.try_dequeue_bulk(values[i].begin(), kMaxSamplesPerTick));
    if (!values[i].empty()) (this->*feeds[i].legend)(values[i].back());
  }
  if (values[0].empty() && values[1].empty() && values[2].empty()) return;
  FeedInTurns({ui->Position, ui->Velocity, ui->Torque}, std::move(values));  // an empty list feeds nothing
}

void MainWindow::updatePosLegend(float value) { setSteadyLabelText(ui->PosLegendValueLabel, LegendText(value)); }
void MainWindow::updateVelLegend(float value) { setSteadyLabelText(ui->VelLegendValueLabel, LegendText(value)); }
void MainWindow::updateTorLegend(float value) { setSteadyLabelText(ui->TorLegendValueLabel, LegendText(value)); }
void MainWindow::updateCORLegend(float value) { setSteadyLabelText(ui->CORLegendValueLabel, LegendText(value)); }

void MainWindow::on_PosLegendChanged(float value) {
  WriteLegend(this, "updatePosLegend", &MainWindow::updatePosLegend, value);
}
void MainWindow::on_VelLegendChanged(float value) {
  WriteLegend(this, "updateVelLegend", &MainWindow::updateVelLegend, value);
}
void MainWindow::on_TorLegendChanged(float value) {
  WriteLegend(this, "updateTorLegend", &MainWindow::updateTorLegend, value);
}
void MainWindow::on_CORLegendChanged(float value) {
  WriteLegend(this, "updateCORLegend", &MainWindow::updateCORLegend, value);
}

// ---- Visible window and history ----

void MainWindow::on_DebugWaveRangeChanged(int left, int right) {
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) {
    plot->xFixedMin = left;
    plot->xFixedMax = right;
    plot->fixedXRange = true;
    plot->setAxisScale(ConcurrentQueuePlot::xBottom, left, right);
    plot->replot();
  }
}

void MainWindow::on_DebugWaveVisiblePointsEdit_editingFinished() {
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  bool ok = false;
  const int n = ui->DebugWaveVisiblePointsEdit->text().trimmed().toInt(&ok, 10);
  if (!ok || n <= 0) return;  // not a count of points: the plots and the slider keep their window
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) plot->setVisiblePoints(n);
  if (n == slider->maxValue) return;
  slider->maxValue = n;
  if (slider->rightValue > n) slider->rightValue = n;
  if (slider->leftValue > slider->rightValue) slider->leftValue = slider->minValue;  // never an inverted window
  slider->update();
  emit slider->rangeChanged(slider->leftValue, slider->rightValue);
}

void MainWindow::on_DebugWaveFullHistoryBtn_clicked() {
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  slider->leftValue = slider->minValue;
  slider->rightValue = slider->maxValue;
  slider->update();
  emit slider->rangeChanged(slider->leftValue, slider->rightValue);
}

// ---- Velocity unit ----

void MainWindow::restoreRpmSwitch(bool rpm) {
  rpmSwitchRestoring = true;
  ui->sw_btn_rpmRads->setChecked(rpm);
  rpmSwitchRestoring = false;
}

void MainWindow::on_rpmRads_statusChanged(bool rpm) {
  if (rpmSwitchRestoring) return;
  if (ui->VELEdit->text().isEmpty()) {
    // Nothing is converted, so the switch must keep telling the unit the edits are in.
    restoreRpmSwitch(!rpm);
    emit MessageInfo(kParamEmptyMessage);
    return;
  }
  const QString unit = rpm ? QStringLiteral("RPM") : QStringLiteral("rad/s");
  for (QLabel* label : {ui->radsLabel, ui->radsLabel_2, ui->radsLabel_3, ui->radsLabel_4, ui->radsLabel_5,
                        ui->radsLabel_6}) {
    label->setText(unit);
  }
  for (QLineEdit* edit : {ui->VELEdit, ui->VELEdit_POS, ui->VELEdit_VEL, ui->VELEdit_PVT, ui->VELEdit_PERI_POS,
                          ui->VELEdit_PERI}) {
    bool ok = false;
    const float value = edit->text().toFloat(&ok);
    if (!ok) continue;  // no number to convert: the edit keeps what the user typed
    const double converted = rpm ? static_cast<double>(value * 30.0f) / kPi : static_cast<double>(value) * kPi / 30.0;
    edit->setText(SixDigits(converted));
  }
  const double factor = rpm ? kRpmPerRads : 1.0;
  ui->VEL_MINLabel->setText(QStringLiteral("MIN\n") + SixDigits(velMin * factor));
  ui->VEL_MAXLabel->setText(QStringLiteral("MAX\n") + SixDigits(velMax * factor));
  ui->Velocity->yScale = factor;
  ui->Velocity->replot();
  ui->VelLegendUnitLabel->setText(unit);
  bool ok = false;
  const double legend = ui->VelLegendValueLabel->text().toDouble(&ok);
  if (ok) updateVelLegend(static_cast<float>(rpm ? legend * kRpmPerRads : legend * kPi / 30.0));
  setLabelSplitColor(ui->VEL_MINLabel, ui->VEL_MINLabel->text());
  setLabelSplitColor(ui->VEL_MAXLabel, ui->VEL_MAXLabel->text());
}

void MainWindow::showRpmReadout(const QLineEdit* edit, QLabel* readout) const {
  if (ui->sw_btn_rpmRads->checked()) {
    readout->setText(edit->text());
    return;
  }
  bool ok = false;
  const double value = edit->text().toDouble(&ok);
  if (ok) readout->setText(SixDigits(value * kRpmPerRads));
}

void MainWindow::on_VELEdit_POS_editingFinished() { showRpmReadout(ui->VELEdit_POS, ui->RPMValueLabel); }
void MainWindow::on_VELEdit_VEL_editingFinished() { showRpmReadout(ui->VELEdit_VEL, ui->RPMValueLabel_2); }
void MainWindow::on_VELEdit_PERI_POS_editingFinished() {
  showRpmReadout(ui->VELEdit_PERI_POS, ui->RPMValueLabel_3);
}
void MainWindow::on_VELEdit_PERI_editingFinished() { showRpmReadout(ui->VELEdit_PERI, ui->RPMValueLabel_4); }
