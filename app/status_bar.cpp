// The status bar (connection lamp, language switch, adapter and bit-rate labels on the left; frame and error
// counts, the count of received frames the window dropped, frame rate and the clear-count link on the right),
// its counters and the two clearing actions.
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include "app/mainwindow.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/history_range_slider.h"
#include "transport/uiUtils.h"
#include "ui_mainwindow.h"
#include "widgets/clickableLabel.h"
#include "widgets/switchbutton.h"

namespace {

constexpr int kFpsIntervalMs = 2000;
constexpr int kLampSize = 12;
constexpr int kCanRowHeight = 30;

}  // namespace

void MainWindow::showErrorCount(QLabel* label, uint64_t count) {
  setLabelTextAndColor(label, Qt::red, QString::number(count) + tr(" 条"));
}

// Frames lost to a window that fell behind are a loss like the adapter's errors: red, as their counts are.
void MainWindow::showDroppedCount() {
  setLabelTextColor(droppedLabel, Qt::red);
  fitLabelText(droppedLabel, tr("丢弃: ") + QString::number(droppedCount) + tr(" 条"));
  droppedLabel->setToolTip(tr("窗口来不及处理而丢弃的接收帧"));
}

void MainWindow::statusInit() {
  txCountLabel = new QLabel(tr("发送: 0 条"), this);
  rxCountLabel = new QLabel(tr("接收: 0 条"), this);
  txErrorLabel = new QLabel(tr("0 条"), this);
  rxErrorLabel = new QLabel(tr("0 条"), this);
  showErrorCount(txErrorLabel, txErrorCount);
  showErrorCount(rxErrorLabel, rxErrorCount);
  droppedLabel = new QLabel(this);
  showDroppedCount();
  for (QLabel* label : {txCountLabel, txErrorLabel, rxCountLabel, rxErrorLabel, droppedLabel}) {
    statusBar()->addPermanentWidget(label);
  }

  fpsLabel = new QLabel(QStringLiteral("FPS: 0"), this);
  statusBar()->addPermanentWidget(fpsLabel);

  frameTotal = 0;
  fpsTimer = new QTimer(this);
  fpsTimer->setInterval(kFpsIntervalMs);
  connect(fpsTimer, &QTimer::timeout, this, &MainWindow::updateFPS);
  fpsTimer->start();
  fpsClock.start();

  clearCountLabel = new ClickableLabel(tr("清空计数"), this);
  clearCountLabel->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  clearCountLabel->setCursor(Qt::PointingHandCursor);
  connect(clearCountLabel, &ClickableLabel::clicked, this, &MainWindow::on_actClearCount_triggered);
  statusBar()->addPermanentWidget(clearCountLabel);

  deviceLamp = new QLabel(this);
  deviceLamp->setFixedSize(kLampSize, kLampSize);
  deviceLamp->setStyleSheet(QStringLiteral("background-color: red; border-radius: 6px;"));
  statusBar()->addWidget(deviceLamp);

  languageSwitch = new SwitchButton(this);
  languageSwitch->setTextOn(QStringLiteral("EN"));
  languageSwitch->setTextOff(QStringLiteral("CN"));
  languageSwitch->setBgColorOn(QColor(0, 51, 160));
  languageSwitch->setBgColorOff(QColor(207, 16, 32));
  languageSwitch->setFixedSize(60, 20);
  connect(languageSwitch, &SwitchButton::statusChanged, this, &MainWindow::on_CNEN_statusChanged);
  statusBar()->addWidget(languageSwitch);

  adapterLabel = new QLabel(this);
  setLabelTextAndColor(adapterLabel, Qt::red, QStringLiteral("Marlet"));
  motorBaudLabel = new QLabel(this);
  setLabelTextAndColor(motorBaudLabel, Qt::red, tr("电机波特率未识别"));
  motorBaudLabel->setToolTip(tr("通过串口上电打印信息或读取参数获取"));
  statusBar()->addWidget(adapterLabel);
  statusBar()->addWidget(motorBaudLabel);
}

// A drain of received frames counts every frame and shows the counts once, at the end of its slice.
void MainWindow::on_TxCntChanged() {
  ++txCount;
  if (!receiveDraining) setSteadyLabelText(txCountLabel, tr("发送: ") + QString::number(txCount) + tr(" 条"));
  frameTotal = rxCount + txCount;
}

void MainWindow::on_RxCntChanged() {
  ++rxCount;
  if (!receiveDraining) setSteadyLabelText(rxCountLabel, tr("接收: ") + QString::number(rxCount) + tr(" 条"));
  frameTotal = rxCount + txCount;
}

void MainWindow::on_TxErrorCntChanged() {
  ++txErrorCount;
  showErrorCount(txErrorLabel, txErrorCount);
}

void MainWindow::on_RxErrorCntChanged() {
  ++rxErrorCount;
  showErrorCount(rxErrorLabel, rxErrorCount);
}

// The adapter's own counters (bytes 6 and 7 of its error frame) are not shown: the labels count what this
// program saw, as the serial adapter's status frames do.
void MainWindow::on_ErrorCntChanged(uint8_t, uint8_t) {
  showErrorCount(txErrorLabel, txErrorCount);
  showErrorCount(rxErrorLabel, rxErrorCount);
}

void MainWindow::on_actClearCount_triggered() {
  canRowSeq = 0;
  txCount = 0;
  rxCount = 0;
  fitLabelText(txCountLabel, tr("发送: ") + QStringLiteral("0") + tr(" 条"));
  fitLabelText(rxCountLabel, tr("接收: ") + QStringLiteral("0") + tr(" 条"));
  txErrorCount = 0;
  rxErrorCount = 0;
  frameTotal = 0;
  frameTotalAtLastFps = 0;
  showErrorCount(txErrorLabel, txErrorCount);
  showErrorCount(rxErrorLabel, rxErrorCount);
  droppedCount = 0;
  usbRecordsDropped = serialFramesDropped = displayCanDropped = serialLinkDropped = 0;
  showDroppedCount();
}

// The debug plots take up the slider's range again after they were cleared.
void MainWindow::debugWaveRangeRefresh() {
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  slider->update();
  emit slider->rangeChanged(slider->leftValue, slider->rightValue);
}

void MainWindow::on_actClear_triggered() {
  ui->comOutput->clear();
  consoleBacklog.clear();  // console text not yet shown goes with what is
  if (canFrameModel != nullptr) canFrameModel->clearFrames();
  canRowMaxLen = 0;
  ui->tableView->verticalHeader()->setDefaultSectionSize(kCanRowHeight);
  clearParametersUI();
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) plot->clear();
  debugWaveRangeRefresh();
  ui->HarmonicAnalysisTorque->clear();
  emit appVersionChanged(QString());
  emit loaderVersionChanged(QString());
}
