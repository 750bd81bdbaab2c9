// Production page: the automatic debug test. It drives the motor on the debug page for the rule's duration
// (control mode, command value, enable, periodic debug frames, zero command, disable), then rates the recorded
// torque, velocity and motor temperature against the rule in the table "调试参数校验". Its waits are local
// loops published as the shared wait, so a stop request ends the drive phase at once: the zero command, the
// end of sending and the disable still go out.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "plot/concurrent_queue_plot.h"
#include "transport/customCDC.h"
#include "widgets/customTabBar.h"
#include "widgets/tabManager.h"

namespace {

constexpr int kCmodeParamId = 10;
constexpr int kTemperatureSampleMs = 100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

QList<float> YValues(const ConcurrentQueuePlot* plot, const QString& curve) {
  QList<float> values;
  if (plot == nullptr) return values;
  const QList<QPointF> points = plot->curvePoints(curve);
  values.reserve(points.size());
  for (const QPointF& point : points) values.append(static_cast<float>(point.y()));
  return values;
}

// Drops `trim` samples at each end; a record too short for both ends loses only the first ones.
QList<float> Trimmed(const QList<float>& record, qsizetype trim) {
  const qsizetype n = record.size();
  if (n < trim) return {};
  if (n < 2 * trim) return record.mid(trim);
  return record.mid(trim, n - 2 * trim);
}

struct Spread {
  float min = kNaN;  // no samples: not a number, so every row built from it fails
  float max = kNaN;
};

Spread SpreadOf(const QList<float>& values) {
  if (values.isEmpty()) return {};
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return {*lo, *hi};
}

MetricItem RangeRow(const QString& name, const Spread& measured, float expectedMin, float expectedMax) {
  MetricItem item;
  item.name = name;
  item.measuredMin = measured.min;
  item.measuredMax = measured.max;
  item.expectedMin = expectedMin;
  item.expectedMax = expectedMax;
  return item;
}

MetricItem SingleRow(const QString& name, float value, float min, float max) {
  MetricItem item;
  item.name = name;
  item.isSingleValue = true;
  item.value = value;
  item.valueMin = min;
  item.valueMax = max;
  return item;
}

}  // namespace

int MainWindow::autoDebugTask() {
  if (roundsActive || debugTestActive) {
    emit autoQuitMessageBoxShow(tr("已有自动任务在运行，请先停止"));
    return 0;
  }
  ensureRoundConnections();
  const QPointer<MainWindow> alive(this);
  const AutoRule rule = autoRule;
  debugTestActive = true;
  QMetaObject::invokeMethod(
      this, [this] { tabManager->setCurrentByName(QStringLiteral("tab_Debug")); }, Qt::QueuedConnection);

  autoLoopRunning = true;
  legacyParams.cmode = rule.MotorMode + 1;
  if (cdc) {
    QMetaObject::invokeMethod(
        cdc.data(),
        [hub = cdc, cmode = rule.MotorMode + 1] {
          hub->paramValues[kCmodeParamId] = cmode;
          hub->controllerAllParamsCRUFunc(1, kCmodeParamId);
        },
        Qt::QueuedConnection);
  }

  QLineEdit* commandEdit = rule.MotorMode == 0 ? ui->TOREdit : rule.MotorMode == 2 ? ui->VELEdit_VEL : nullptr;
  const auto motorCommand = [this](int type) {
    if (!cdc) return;
    QMetaObject::invokeMethod(cdc.data(), [hub = cdc, type] { hub->motorMode(type, false); }, Qt::QueuedConnection);
  };
  // A stop ends the drive phase here; the steps after it run in any case.
  const auto drive = [&](int ms) { return roundWait(ms, true).end != WaitEnd::Stopped && alive; };
  bool driving = drive(1000);
  if (driving) {
    ui->ctrModeTabBar->setCurrentTab(static_cast<int>(rule.MotorMode));
    if (rule.MotorMode == 0) commandEdit->setText(QString::number(rule.DebugTor, 'g', 6));
    if (rule.MotorMode == 2) commandEdit->setText(QString::number(rule.DebugVel, 'g', 6));
    motorCommand(0);
    driving = drive(100);
  }
  if (driving) {
    ui->periodicSend->setChecked(true);
    on_btn_canDebugSend_clicked();
    // While the debug frames go out: the motor temperature shown, every 100 ms in which frames came back.
    QTimer sampler;
    debugFeedbackSeen = false;
    const QMetaObject::Connection feedback =
        connect(this, &MainWindow::RxCntChanged, this, [this] { debugFeedbackSeen = true; });
    connect(&sampler, &QTimer::timeout, this, &MainWindow::sampleDebugTemperature);
    sampler.start(kTemperatureSampleMs);
    driving = drive(rule.DebugTime < 5.0f ? 5000 : static_cast<int>(rule.DebugTime * 1000.0f));
    if (!alive) return 0;
    disconnect(feedback);
  }
  if (!alive) return 0;
  if (commandEdit != nullptr) commandEdit->setText(QStringLiteral("0"));
  if (debugSendRunning) {
    on_btn_canDebugUpdate_clicked();
    roundWait(500, false);
    if (!alive) return 0;
    on_btn_canDebugSend_clicked();  // sending stops
  }
  roundWait(100, false);
  if (!alive) return 0;
  motorCommand(1);
  autoLoopRunning = false;

  const QList<float> torque = Trimmed(YValues(ui->Torque, QStringLiteral("Torque")), rule.TrimmedPoints);
  const QList<float> velocity = Trimmed(YValues(ui->Velocity, QStringLiteral("Velocity")), rule.TrimmedPoints);
  QList<float> temperatures;
  {
    QMutexLocker lock(&tempSamplesMutex);
    temperatures = tempSamples;
  }
  const Spread torqueSpread = SpreadOf(torque);
  float mean = kNaN;
  float deviation = kNaN;
  if (!torque.isEmpty()) {
    double sum = 0.0;
    for (float value : torque) sum += value;
    const double average = sum / static_cast<double>(torque.size());
    double squares = 0.0;
    for (float value : torque) squares += (value - average) * (value - average);
    mean = static_cast<float>(average);
    deviation = static_cast<float>(std::sqrt(squares / static_cast<double>(torque.size())));
  }
  const QList<MetricItem> rows = {
      RangeRow(tr("扭矩峰值"), torqueSpread, rule.MIN_TOR, rule.MAX_TOR),
      SingleRow(tr("扭矩峰峰值"), torqueSpread.max - torqueSpread.min, rule.MIN_PTP_TOR, rule.MAX_PTP_TOR),
      SingleRow(tr("平均扭矩"), mean, rule.MIN_MEAN_TOR, rule.MAX_MEAN_TOR),
      SingleRow(tr("标准差"), deviation, rule.MIN_STD_TOR, rule.MAX_STD_TOR),
      RangeRow(tr("速度峰值"), SpreadOf(velocity), rule.MIN_VEL, rule.MAX_VEL),
      RangeRow(tr("温度峰值"), SpreadOf(temperatures), rule.MIN_TEMP, rule.MAX_TEMP),
  };

  if (debugResultDialog) debugResultDialog->close();
  auto* dialog = new QDialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(tr("调试参数校验"));
  dialog->setMinimumSize(700, 300);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(DebugResult(rows));
  debugResultDialog = dialog;
  dialog->show();
  debugTestActive = false;
  return 0;
}

void MainWindow::sampleDebugTemperature() {
  if (!debugFeedbackSeen) return;
  debugFeedbackSeen = false;
  QMutexLocker lock(&tempSamplesMutex);
  tempSamples.append(static_cast<float>(lastMotorTemp));
}
