// Debug page: the send and update buttons (the debug frame streamed by the engine's periodic sender, or sent
// once), and the motor commands; in CANopen mode the node's transmit PDOs and the CANopen commands.
#include <QCheckBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

#include "app/control_payload.h"
#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "engine/task_types.h"
#include "services/log.h"
#include "services/statestore.h"
#include "tasks/canopen_tasks.h"
#include "tasks/motor_debug_task.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/fdcan_protocol_format.h"
#include "app/mainform.h"
#include "widgets/canTxModel.h"
#include "widgets/customTabBar.h"

namespace {

constexpr char kSenderId[] = "motor_debug_send";
constexpr char kPdoSwitchId[] = "pdo_switch_canopen";
const QString kDebugActiveKey = QStringLiteral("debug.active");
constexpr char kSendingStyle[] =
    "QPushButton {    background-color: lightgreen;    color: black;}QPushButton:hover {    "
    "background-color: #90EE90;}QPushButton:pressed {    background-color: #7CFC00;}";

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

}  // namespace

bool MainWindow::debugDeviceOpen() const { return deviceHandler != nullptr && deviceHandler->IsSerialPortOpen(); }

int MainWindow::debugSendInterval() const {
  bool ok = false;
  const int ms = ui->sendIntervalEdit_2->text().toInt(&ok, 10);
  return ok ? ms : 0;  // the sender turns 0 or less into 1 ms
}

void MainWindow::setDebugSendState(bool sending) {
  debugSendRunning = sending;
  StateStore::instance()->set<bool>(kDebugActiveKey, sending);
  ui->btn_canDebugSend->setText(sending ? tr("停止") : tr("发送"));
  ui->btn_canDebugSend->setStyleSheet(sending ? QString::fromLatin1(kSendingStyle) : QString());
  ui->periodicSend->setEnabled(!sending);
  ui->sendIntervalEdit_2->setEnabled(!sending);
  if (!sending) debugSendTaskId.clear();
}

void MainWindow::on_btn_canDebugSend_clicked() {
  const bool stopping = ui->periodicSend->isChecked() && ui->btn_canDebugSend->text() == tr("停止");
  if (stopping) {
    // The stop needs neither a device nor valid values; a frame that cannot be built stays as it was.
    if (cdc) cdc->controlMode = static_cast<uint32_t>(ui->ctrModeTabBar->currentIndex());
    UpdateDebugData(/*quiet=*/true);
    stopDebugSend();
    return;
  }
  if (!UpdateDebugData()) return;
  if (cdc) cdc->controlMode = static_cast<uint32_t>(ui->ctrModeTabBar->currentIndex());

  if (!ui->periodicSend->isChecked()) {
    if (!debugDeviceOpen()) {
      emit MessageInfo(0);
      return;
    }
    // On the hub's thread: the GUI thread never waits on the link.
    QMetaObject::invokeMethod(cdc.data(), [hub = cdc] { hub->canDebugSend(); }, Qt::QueuedConnection);
    return;
  }
  if (ui->btn_canDebugSend->text() == tr("发送")) startDebugSend();
}

void MainWindow::startDebugSend() {
  if (!debugDeviceOpen()) {
    emit MessageInfo(0);
    return;
  }
  bool started = false;
  if (cdc && cdc->canopenMode) {
    started = startPdoSwitch(true);
    if (started) debugSendTaskId = kPdoSwitchId;
  } else if (auto sender = std::dynamic_pointer_cast<jz::core::MotorDebugTask>(Engine().GetTask(kSenderId));
             sender && qtTaskManager != nullptr && !Engine().IsRunning(kSenderId)) {
    const QByteArray frame = cdc ? cdc->debugFrame() : QByteArray();
    sender->SetDebugFrame(reinterpret_cast<const uint8_t*>(frame.constData()), static_cast<size_t>(frame.size()));
    sender->SetInterval(debugSendInterval());
    started = StartTaskViaNewArch(QString::fromLatin1(kSenderId));
    if (started) debugSendTaskId = kSenderId;
  }
  if (!started) {
    // Refused (the last run still finishing, the bus busy, no sender): the button must not claim otherwise.
    Logger::warning(QStringLiteral("debug sending not started"), "MainWindow::startDebugSend");
    emit autoQuitMessageBoxShow(tr("调试发送启动失败"));
    return;
  }
  setDebugSendState(true);
}

void MainWindow::stopDebugSend() {
  if (cdc && cdc->canopenMode) {
    startPdoSwitch(false);
  } else {
    Engine().Stop(kSenderId);
    if (fdcan_protocol::GetConnect()) {
      ui->sendIntervalEdit->setText(QStringLiteral("0"));
      const auto channel = static_cast<uint8_t>(canTxModel != nullptr && canTxModel->channel() ? 1 : 0);
      // The adapter's command waits for its answer: it runs on the hub's thread.
      QMetaObject::invokeMethod(
          cdc.data(),
          [channel] {
            std::string message;
            if (fdcan_protocol::USB_CMD_StopPeriodSend(channel, message) != fdcan_protocol::kCmdOk) {
              Logger::error(QStringLiteral("adapter periodic send not stopped: %1")
                                .arg(QString::fromStdString(message)),
                            "MainWindow::stopDebugSend");
            }
          },
          Qt::QueuedConnection);
    }
  }
  setDebugSendState(false);
}

bool MainWindow::startPdoSwitch(bool enable) {
  auto pdo = std::dynamic_pointer_cast<jz::core::PdoSwitchCanopenTask>(Engine().GetTask(kPdoSwitchId));
  if (!pdo || qtTaskManager == nullptr || Engine().IsRunning(kPdoSwitchId)) return false;
  const uint8_t flag = enable ? 1 : 0;
  pdo->pdo_switches = {1, 0, flag, 2, 0, flag};  // transmit PDO 1 and 2
  return StartTaskViaNewArch(QString::fromLatin1(kPdoSwitchId));
}

void MainWindow::on_btn_canDebugUpdate_clicked() {
  // In CANopen mode the node takes its debug values through the CANopen page's own transfer.
  if (cdc && cdc->canopenMode) {
    UpdateCANOpenDebugData();
    return;
  }
  const auto mode = static_cast<uint32_t>(ui->ctrModeTabBar->currentIndex());
  if (debugSendRunning && cdc && cdc->controlMode.load() != mode) {
    // The sender keeps the identifier it started with: another mode's layout on it would be misread.
    emit autoQuitMessageBoxShow(tr("控制模式已改变，请停止后重新发送"));
    return;
  }
  if (!UpdateDebugData()) return;
  if (cdc) cdc->controlMode = mode;
  if (!debugDeviceOpen()) {
    emit MessageInfo(0);
    return;
  }
  auto sender = std::dynamic_pointer_cast<jz::core::MotorDebugTask>(Engine().GetTask(kSenderId));
  if (!sender || qtTaskManager == nullptr) return;
  const QByteArray frame = cdc ? cdc->debugFrame() : QByteArray();
  sender->SetDebugFrame(reinterpret_cast<const uint8_t*>(frame.constData()), static_cast<size_t>(frame.size()));
  sender->SetInterval(debugSendInterval());
}

void MainWindow::startMotorCommand(const char* id, const char* canopenId) {
  if (!debugDeviceOpen()) {
    emit MessageInfo(0);
    return;
  }
  if (qtTaskManager == nullptr) return;
  const bool canopen = cdc && cdc->canopenMode;
  const QString task = QString::fromLatin1(canopen ? canopenId : id);
  if (!StartTaskViaNewArch(task)) {
    Logger::warning(QStringLiteral("%1 not started").arg(task), "MainWindow::startMotorCommand");
  }
}

void MainWindow::on_btn_motorMode_clicked() { startMotorCommand("motor_enable", "motor_enable_canopen"); }

void MainWindow::on_btn_motorModeExit_clicked() { startMotorCommand("motor_disable", "motor_disable_canopen"); }

void MainWindow::on_btn_saveGroundZero_clicked() { startMotorCommand("motor_save_zero", "motor_save_zero_canopen"); }

void MainWindow::on_btn_canDebugClear_clicked() {
  startMotorCommand("motor_clear_error", "motor_clear_error_canopen");
}

void MainWindow::onDebugTaskFailed(const std::string& id, const std::string& reason) {
  if (!debugSendRunning || id != debugSendTaskId) return;
  // A report of an earlier run that arrives after a new start: the new run still goes on.
  const std::shared_ptr<jz::core::TaskBase> task = Engine().GetTask(id);
  if (task && !jz::core::IsTaskFinal(task->state())) return;
  setDebugSendState(false);
  emit autoQuitMessageBoxShow(tr("调试发送失败: ") + QString::fromStdString(reason));
}
