// Parameter page: the electrical parameter pre-calculation. The drive identifies the motor's resistance,
// inductance, flux linkage, damping and inertia ("param_calibration" over the UART console); the two
// special motors that take it over CAN get their command frame instead. The values land in the page's
// motor labels, from where the next write or export takes them.
#include <QLabel>
#include <QMetaObject>
#include <algorithm>
#include <array>

#include "app/mainwindow.h"
#include "engine/io_interface.h"
#include "engine/task_manager.h"
#include "tasks/param_calibration_task.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"

namespace {

constexpr uint32_t kParamServiceId = 0x7FF;
constexpr int kKiteHubMotor = 1;
constexpr int kTernMotor = 2;
// Bytes 2..7 of the special motors' pre-calculation frames; bytes 0-1 carry the drive's CAN id.
constexpr std::array<uint8_t, 6> kKiteCommand{0x99, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<uint8_t, 6> kTernCommand{0x55, 0x5B, 0x01, 0x00, 0x00, 0x00};

}  // namespace

void RegisterMotorParameterMetaType() { qRegisterMetaType<MotorParameter>("MotorParameter"); }

namespace {
// Known by name before any window exists, as the other records that travel in the window's signals.
[[maybe_unused]] const bool kMotorParameterRegistered = (RegisterMotorParameterMetaType(), true);
}  // namespace

void MainWindow::on_MPreCalculateButton_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  const QString question = tr("电机出厂时已经完成此项，\n非必要无需重复操作！\n严禁带载操作！是否确认执行？");
  const bool confirmed =
      typedConfirm ? showVerificationDialog(this, question, tr("确认")) : showConfirmationDialog(this, question);
  if (!confirmed || qtTaskManager == nullptr) return;

  if (specialMotorType == kKiteHubMotor || specialMotorType == kTernMotor) {
    sendSpecialPreCalculateFrame(specialMotorType == kKiteHubMotor ? kKiteCommand : kTernCommand);
    return;
  }
  // A refusal by the gateway (the task already runs) shows nothing; the engine's refusals reach the handler.
  StartTaskViaNewArch(QStringLiteral("param_calibration"));
}

void MainWindow::sendSpecialPreCalculateFrame(const std::array<uint8_t, 6>& command) {
  jz::core::IoInterface* io = jz::core::TaskManager::instance().io.load();
  if (io == nullptr || canTxModel == nullptr) return;
  // The motor turns during the identification: the frame goes to the drive the page addresses, never to
  // whichever drive answers a fixed id.
  const uint32_t canId = canTxModel->canid();
  std::array<uint8_t, 8> frame{static_cast<uint8_t>(canId & 0xFF), static_cast<uint8_t>((canId >> 8) & 0xFF)};
  std::copy(command.begin(), command.end(), frame.begin() + 2);
  // From the session's thread, in order with the other writes: the GUI thread never waits on the port.
  deviceSession->post([io, frame] { io->SendCan(kParamServiceId, frame.data(), frame.size()); });
}

void MainWindow::onParamCalibrationResult(std::shared_ptr<jz::core::TaskBase> task,
                                          const jz::core::TaskOutcome& outcome) {
  const auto* calibration = dynamic_cast<const jz::core::ParamCalibrationTask*>(task.get());
  if (outcome.success && calibration != nullptr && calibration->motor_param_valid) {
    const jz::core::ParamCalibrationTask::MotorParam& values = calibration->motor_param;
    emit MotorParametersChanged(
        MotorParameter{values.resistance, values.inductance, values.flux, values.damping, values.inertia});
    return;
  }
  if (outcome.cancelled || outcome.final_state == jz::core::TaskState::Cancelled) return;
  emit MessageInfo(QString::fromStdString(outcome.message).contains(QLatin1String("timeout")) ? 6 : 2);
}

void MainWindow::on_MotorParametersChanged(MotorParameter values) {
  showMotorValues(values.Rs, values.Ls, values.Flux, values.Damp, values.Inertia);
  // Queued: the production step that waits for the identification continues once the labels show it.
  QMetaObject::invokeMethod(
      this, [this] { completeAutoStep(QStringLiteral("autoCaliParamTask")); }, Qt::QueuedConnection);
}
