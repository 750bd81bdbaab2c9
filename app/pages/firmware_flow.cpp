// Firmware flow runs: update detection, the fool-proofing check before an upgrade and the encoder check before
// an output-shaft calibration. The flow reads the drive on its own thread; its callbacks only post their
// work to the GUI thread, and the repository's questions run on the repository worker.
#include <QCheckBox>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/firmware_repository_client.h"
#include "engine/io_interface.h"
#include "engine/qt_task_flow.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "services/updatemanager.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "transport/Utils.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/firmwareGroupBox.h"

namespace {

using jz::flow::FirmwareFlowType;

// The file's model and version from a firmware name model_version_subversion ("_mult" parts dropped).
std::pair<QString, QString> ModelAndVersion(QString target) {
  // Every "_mult" in the name is dropped before splitting, wherever it stands: "M8_105_3_mult"
  // becomes "M8_105_3", which splits into "M8", "105" and "3".
  target.remove(QStringLiteral("_mult"));
  const QStringList parts = target.split(QLatin1Char('_'), Qt::KeepEmptyParts);
  // Three or more parts are needed. The first two are the model and the version, so the example
  // gives {"M8", "105"}. A name with fewer parts, such as "M8_105", yields an empty pair.
  if (parts.size() > 2) return {parts.at(0), parts.at(1)};
  return {};
}

}  // namespace

void MainWindow::InitFirmwareTaskFlow() {
  // Creating the flow once keeps its two signals connected once; a second connect would run each
  // slot twice per signal.
  if (firmwareFlow != nullptr) return;
  // The flow is parented to the window, so it is deleted with it.
  firmwareFlow = new jz::core::QtTaskFlow(this);
  connect(firmwareFlow, &jz::core::QtTaskFlow::stepFinished, this, &MainWindow::onFirmwareFlowStepFinished);
  connect(firmwareFlow, &jz::core::QtTaskFlow::flowFinished, this, &MainWindow::onFirmwareFlowFinished);
}

// The start result is dropped; the failure message comes from startFirmwareTaskFlow.
void MainWindow::RunFirmwareTaskFlow(jz::flow::FirmwareFlowType type, const QString& target_firmware) {
  startFirmwareTaskFlow(type, target_firmware);
}

bool MainWindow::startFirmwareTaskFlow(jz::flow::FirmwareFlowType type, const QString& target_firmware) {
  if (qtTaskManager == nullptr) return false;
  if (firmwareFlow == nullptr) InitFirmwareTaskFlow();
  jz::core::TaskFlow& flow = firmwareFlow->flow();
  // A running flow keeps its steps: clearing and rebuilding them mid-run is refused, and the
  // caller gets false.
  if (flow.IsRunning()) return false;
  flow.ClearSteps();
  jz::core::TaskFlowContext& context = flow.context();
  // The callbacks are set again on each run, so they always capture the current poster.
  context.Set(jz::flow::kKeyCallbacks, firmwareFlowCallbacks());
  if (type == FirmwareFlowType::EncoderVerification) context.Set(jz::flow::kKeyMotorType, specialMotorType);
  if (type == FirmwareFlowType::FirmwareVerification)
    context.Set(jz::flow::kKeyTargetFirmware, target_firmware.toUtf8().toStdString());
  // Only motor types 1 and 2 get the CAN ids and control mode in the context; the steps are built
  // knowing which case applies.
  const bool can = specialMotorType == 1 || specialMotorType == 2;
  if (can) {
    const task_launch::CanStartParams params = canStartParams();
    context.Set(jz::flow::kKeyCanId, params.can_id);
    context.Set(jz::flow::kKeyMasterId, params.master_id);
    context.Set(jz::flow::kKeyCtrMode, params.control_mode);
  }
  jz::flow::BuildFirmwareTaskFlow(&flow, jz::flow::FirmwareFlowContext{type, can});
  // If the flow fails to start, the user sees a message and the caller gets false.
  if (firmwareFlow->Start()) return true;
  emit autoQuitMessageBoxShow(tr("firmware task flow start failed"));
  return false;
}

jz::flow::FirmwareFlowCallbacks MainWindow::firmwareFlowCallbacks() {
  // Called on the flow's thread: copy the arguments, post the work to the GUI thread, return at once.
  const std::function<void(FirmwareRepositoryClient::Apply)> post = firmwareRepository()->poster();
  jz::flow::FirmwareFlowCallbacks callbacks;
  // The std::string is turned into a QString on the flow's thread, so the posted lambda holds only
  // its own copy.
  callbacks.on_upgrade_detect = [this, post](const std::string& version, int gearRatio) {
    const QString text = QString::fromStdString(version);
    post([this, text, gearRatio] {
      // The captured text is const inside the lambda, so it is copied before remove(): a version
      // "1.0.5" reaches runUpdateDetection as "105".
      runUpdateDetection(QString(text).remove(QLatin1Char('.')), gearRatio, UIntToAscii(legacyParams.sub_ver), {});
    });
  };
  callbacks.on_firmware_verification = [this, post](const std::string& version, int gearRatio,
                                                    const std::string& target) {
    const QString text = QString::fromStdString(version);
    const QString file = QString::fromStdString(target);
    post([this, text, gearRatio, file] { onFirmwareVerification(text, gearRatio, file); });
  };
  callbacks.on_encoder_verification = [this, post](const std::string& message) {
    const QString text = QString::fromStdString(message);
    post([this, text] { emit autoQuitMessageBoxShow(text); });
  };
  return callbacks;
}

void MainWindow::onFirmwareVerification(const QString& version, int gearRatio, const QString& target) {
  const QString plain = QString(version).remove(QLatin1Char('.'));
  // MotorNameDetect runs on the repository worker with the dotless version; its answer is an Apply
  // that carries applyFirmwareVerification with the detected name.
  const bool asked = firmwareRepository()->run([this, plain, gearRatio, target](UpdateManager& manager) {
    const QString detected = manager.MotorNameDetect(plain, gearRatio);
    return FirmwareRepositoryClient::Apply(
        [this, plain, target, detected] { applyFirmwareVerification(plain, target, detected); });
  });
  // When run() returns false, the repository was busy and nothing was queued, so the pending press
  // must be ended here.
  if (asked) return;
  // The repository worker is busy with another request: no check, so no upgrade.
  Logger::info(QStringLiteral("firmware verification skipped: repository busy"), "MainWindow::onFirmwareVerification");
  emit autoQuitMessageBoxShow(tr("固件仓库忙，请稍后重试"));
  finishUpgradePress(false, QStringLiteral("firmware repository busy"));
}

void MainWindow::applyFirmwareVerification(const QString& version, const QString& target, const QString& detected) {
  // When the drive reports a name, only the model is compared. When it reports none, only the
  // version is compared. For example, with target "M8_105_3" and detected "M8_mult", the name is
  // "M8", which equals the model, so the upgrade starts. With no detected name and version "105",
  // the versions match and the upgrade also starts.
  const auto [model, fileVersion] = ModelAndVersion(target);
  const QString name = QString(detected).remove(QStringLiteral("_mult"));
  if (!name.isEmpty()) {
    if (name == model) {
      firmwareUpgrage();
      return;
    }
    const QString text = tr("固件型号不匹配") + QLatin1Char('\n') + name + QStringLiteral(" != ") + model;
    emit autoQuitMessageBoxShow(text);
    // Any model mismatch ends the press as failed; the version is not looked at.
    return finishUpgradePress(false, text);
  }
  if (version == fileVersion) {
    firmwareUpgrage();
    return;
  }
  const QString text = tr("固件版本不匹配") + QLatin1Char('\n') + version + QStringLiteral(" != ") + fileVersion;
  emit autoQuitMessageBoxShow(text);
  finishUpgradePress(false, text);
}

void MainWindow::onFirmwareFlowStepFinished(int, const QString& name, int state, bool success, const QString& error) {
  // Skipped steps are not failures, so only steps that really failed are logged.
  if (success || state == static_cast<int>(jz::core::StepState::Skipped)) return;
  Logger::info(QStringLiteral("firmware task flow step failed [%1]: %2").arg(name, error),
               "MainWindow::onFirmwareFlowStepFinished");
}

void MainWindow::onFirmwareFlowFinished(bool ok, const QString& failedStep) {
  jz::core::TaskFlowContext& context = firmwareFlow->flow().context();
  if (!ok) {
    Logger::info(QStringLiteral("firmware task flow failed: %1").arg(failedStep), "MainWindow::onFirmwareFlowFinished");
    // The flag is cleared on failure too. startFirmwareTaskFlow does not reset it, so a stale true
    // could otherwise start a calibration when a later flow finishes.
    context.Set(jz::flow::kKeyNeedsCalibration, false);
    // A press whose check never reached its verdict ends here.
    if (upgradePress == UpgradePress::Checking)
      finishUpgradePress(false, QStringLiteral("firmware check failed: ") + failedStep);
    return;
  }
  // A missing key counts as false, so no calibration starts.
  if (!context.Copy<bool>(jz::flow::kKeyNeedsCalibration).value_or(false)) return;
  // The request is consumed, so each successful run calibrates at most once.
  context.Set(jz::flow::kKeyNeedsCalibration, false);
  // An empty optional never equals 1, so flows without a motor type take the task path.
  if (context.Copy<int>(jz::flow::kKeyMotorType) == 1) {
    // The Kite hub motor calibrates its output shaft on a command frame, not through a task.
    if (jz::core::IoInterface* io = jz::core::TaskManager::instance().io.load()) {
      const uint32_t canId = canTxModel != nullptr ? canTxModel->canid() : 0;
      // The CAN id goes in little-endian order: id 0x0105 gives {0x05, 0x01, 0x66, 0, 0, 0, 0, 0}.
      // Without a CAN model, the id bytes are 0.
      const uint8_t frame[8] = {static_cast<uint8_t>(canId & 0xFF), static_cast<uint8_t>((canId >> 8) & 0xFF), 0x66,
                                0, 0, 0, 0, 0};
      io->SendCan(0x7FF, frame, sizeof frame);
    }
    return;
  }
  const std::string taskId = context.Copy<std::string>(jz::flow::kKeyTaskId).value_or(std::string());
  // With no task id in the context, there is nothing to start.
  if (taskId.empty()) return;
  const std::shared_ptr<jz::core::TaskBase> task = jz::core::TaskManager::instance().GetTask(taskId);
  // Each dynamic_cast is null for any other task type, including a missing task. A task that is
  // neither of these two types is started without the output-side flag.
  if (auto* tern = dynamic_cast<jz::core::CalibrationMotorTernTask*>(task.get())) tern->output_side = true;
  if (auto* wren = dynamic_cast<jz::core::CalibrationMotorWrenTask*>(task.get())) wren->output_side = true;
  // Without the Qt task manager, the flag is still set but the task does not start.
  if (qtTaskManager != nullptr) StartTaskViaNewArch(QString::fromStdString(taskId));
}

void MainWindow::on_upgradeDetect_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) return emit MessageInfo(0);  // "请打开设备"
  RunFirmwareTaskFlow(FirmwareFlowType::UpgradeDetect, QString());
}

void MainWindow::on_firmwareVerification_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) return emit MessageInfo(0);
  // The selected firmware name is later split by ModelAndVersion, so it must follow the
  // model_version_subversion form to be checked.
  RunFirmwareTaskFlow(FirmwareFlowType::FirmwareVerification, ui->upgradeGroupBox->selectedFirmwareVersion);
}

void MainWindow::on_encoderVerification_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) return emit MessageInfo(0);
  RunFirmwareTaskFlow(FirmwareFlowType::EncoderVerification, QString());
}
