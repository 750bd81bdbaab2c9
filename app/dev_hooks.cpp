// Developer hooks for an outside test driver (the qtest_ methods, called by name) and the crash tests of
// the hidden test page, which exercise the crash handling: each announces itself in the log, then really
// provokes its fault.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "services/log.h"
#include "services/threadhelpers.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/canTxModel.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/firmwareGroupBox.h"

namespace {

constexpr int kHookPollRounds = 100;
constexpr int kHookPollMs = 100;
constexpr int kSelectSettleMs = 200;
constexpr int kRefreshSettleMs = 300;
constexpr int kPoolStackBytes = 16 * 1024 * 1024;

// Recorded motor-side calibration frames beside the program; the simulate button replays them through the
// CAN receive path.
QString SimulateCsvPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/simulate/motor_calibration_frames.csv");
}

volatile int* g_crash_target = nullptr;  // volatile: the faulting write really happens
volatile int g_recursion_limit =
    1 << 30;  // read at run time: the recursion can be neither removed nor bounded

// Log lines reach the file through queued events of the logger, which lives on this (the GUI) thread: a
// crash here would lose them. Deliver them before the fault.
void FlushLog() { QCoreApplication::sendPostedEvents(Logger::instance()); }

}  // namespace

// Each level keeps a live frame and uses it after the call returns, so the compiler can neither turn the
// recursion into a loop nor drop it: it really exhausts the stack.
int recursiveStackOverflow(int depth) {
  Logger::info(QStringLiteral("递归深度: %1").arg(depth), "recursiveStackOverflow");
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_recursion_limit) return frame[0];
  return recursiveStackOverflow(depth + 1) + frame[0];
}

// ---- hooks ----

int MainWindow::qtest_refreshDevices() {
  refreshDeviceList();
  QCoreApplication::processEvents();
  delayMilliseconds(kRefreshSettleMs);
  return ui->comboCom_Device->count();
}

void MainWindow::qtest_resetAllCommFlags() {
  if (!cdc) return;
  // The receive modes of the legacy console protocol, the firmware-upgrade flags that pause the waves and
  // the CANopen mode; the CAN/UART choice stays.
  for (std::atomic<bool>* flag :
       {&cdc->motorCalRequested, &cdc->motorCalReceiving, &cdc->outputCalReceiving, &cdc->outputCalRequested,
        &cdc->seqCalReceiving, &cdc->harmonicRunning, &cdc->compTablePending, &cdc->calTransferPause,
        &cdc->outCalViewPause, &cdc->upgradeUartStarted, &cdc->upgradeCanStarted, &cdc->canopenMode}) {
    flag->store(false);
  }
}

QString MainWindow::qtest_getSelectedFirmwareVersion() {
  return ui->upgradeGroupBox->selectedFirmwareVersion;
}

bool MainWindow::qtest_isDeviceOpen() const { return ui->btn_comSwitch->text() == tr("关闭设备"); }

void MainWindow::qtest_setCANFrameParams(int idType, int frameType, int dataLength, int sendTimes,
                                         int sendInterval, const QString& canId) {
  if (canTxModel != nullptr) {
    canTxModel->setCanIdType(static_cast<uint8_t>(idType));
    canTxModel->setCanFrameType(static_cast<uint8_t>(frameType));
    canTxModel->setSendTimes(static_cast<unsigned>(sendTimes));
    canTxModel->setSendInterval(static_cast<unsigned>(sendInterval));
  }
  ui->sendTimesEdit->setText(QString::number(sendTimes));
  ui->sendIntervalEdit->setText(QString::number(sendInterval));
  ui->canDataLenEdit->setText(QString::number(dataLength));
  QString data;
  for (int i = 0; i < dataLength; ++i) data += i == 0 ? QStringLiteral("00") : QStringLiteral(" 00");
  ui->canDataEdit->setPlainText(data);
  ui->canidEdit->setText(canId);
}

void MainWindow::qtest_selectAutoTask(int mode) {
  if (static_cast<uint8_t>(mode) == autoTaskMode) return;
  autoTaskMode = static_cast<uint8_t>(mode);
  setupTasks();
}

bool MainWindow::qtest_openDevice(int index) {
  if (ui->comboCom_Device->count() == 0) return false;
  if (qtest_isDeviceOpen()) return true;
  ui->comboCom_Device->setCurrentIndex(index);
  QCoreApplication::processEvents();
  delayMilliseconds(kSelectSettleMs);
  on_actCom_Switch_triggered();
  for (int round = 0; round < kHookPollRounds; ++round) {
    QCoreApplication::processEvents();
    if (qtest_isDeviceOpen()) return true;
    delayMilliseconds(kHookPollMs);
  }
  return false;
}

bool MainWindow::qtest_closeDevice() {
  if (!qtest_isDeviceOpen()) return true;
  on_actCom_Switch_triggered();
  for (int round = 0; round < kHookPollRounds; ++round) {
    QCoreApplication::processEvents();
    if (ui->btn_comSwitch->text() == tr("打开设备")) return true;
    delayMilliseconds(kHookPollMs);
  }
  return false;
}

void MainWindow::qtest_loadFirmwareFile(const QString& path) { motorFirmwareFileOpen(path); }

// ---- crash tests ----

void MainWindow::on_crashBtn_clicked() {
  Logger::info(QStringLiteral("测试1：即将进行空指针解引用"), "on_crashBtn_clicked");
  FlushLog();
  *g_crash_target = 1;
  Logger::info(QStringLiteral("测试完成"), "on_crashBtn_clicked");
}

void MainWindow::on_crashBtn_2_clicked() {
  Logger::info(QStringLiteral("测试2：即将进行子线程空指针解引用"), "on_crashBtn_2_clicked");
  if (!crashThread) crashThread = new CrashThread(this);
  if (crashThread->isRunning()) {
    Logger::error(QStringLiteral("子线程已在运行，无需重复启动"),
                  "MainWindow::on_btnSubThreadNullPtr_clicked");
    return;
  }
  FlushLog();
  crashThread->start(QThread::InheritPriority);
}

void MainWindow::on_crashBtn_3_clicked() {
  Logger::info(QStringLiteral("测试3：即将进行栈溢出（递归无终止）"), "on_crashBtn_3_clicked");
  Logger::info(QStringLiteral("递归深度: %1").arg(1), "recursiveStackOverflow");
  FlushLog();
  recursiveStackOverflow(2);
}

void MainWindow::on_crashBtn_4_clicked() { QtConcurrentInit(); }

void MainWindow::QtConcurrentInit() {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setStackSize(kPoolStackBytes);
  Logger::info(QStringLiteral("QtConcurrent 线程池配置完成：总栈大小 %1 MB，最大线程数 %2")
                   .arg(kPoolStackBytes / (1024 * 1024))
                   .arg(pool->maxThreadCount()),
               "MainWindow::QtConcurrentInit");
  pool->start(new EmergencyStackRunnable([] {
    Logger::info(QStringLiteral("handleRecData 任务启动，线程ID: 0x%1")
                     .arg(QString::number(Logger::currentThreadId(), 16)),
                 "operator()");
    Logger::info(QStringLiteral("测试3：即将进行栈溢出（递归无终止）"), "on_crashBtn_3_clicked");
    recursiveStackOverflow(1);
  }));
  Logger::info(QStringLiteral("handleRecData 任务已提交到线程池"), "MainWindow::QtConcurrentInit");
}

void MainWindow::on_btn_simulate_clicked() {
  Logger::info(QStringLiteral("simulate: ") + SimulateCsvPath(), "MainWindow::on_btn_simulate_clicked");
  importCsv(SimulateCsvPath());
}
