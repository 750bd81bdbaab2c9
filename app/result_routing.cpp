// The task bridge's set-up and the routing of task results and progress to the pages.
#include <QMessageBox>
#include <utility>
#include <variant>

#include "app/mainwindow.h"
#include "app/progress_router.h"
#include "app/scan_result.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "tasks/scan_device_task.h"
#include "transport/uiUtils.h"
#include "ui_mainwindow.h"
#include "widgets/firmwareGroupBox.h"

// A second call deletes the old bridge, taking its connections with it, and connects and registers
// everything on the new one; the launcher is built only on the first call and kept.
void MainWindow::InitQtTaskManager() {
  delete qtTaskManager;
  qtTaskManager = new jz::core::QtTaskManager(this);
  if (!taskLauncher) {
    task_launch::TaskLauncher::Hooks hooks;
    // The hooks capture `this`, so the launcher must not outlive the window.
    hooks.can_params = [this] { return canStartParams(); };
    hooks.adapter_connected = [] { return fdcan_protocol::GetConnect(); };
    hooks.start_live_wave = [this](const std::string& id) { StartCalibrationLiveWave(id); };
    taskLauncher = std::make_unique<task_launch::TaskLauncher>(jz::core::TaskManager::instance(), std::move(hooks));
  }

  // Progress texts, completions and failures of every task arrive here; the per-task result
  // handlers are registered by id below.
  connect(qtTaskManager, &jz::core::QtTaskManager::taskProgress, this, &MainWindow::routeTaskProgress);
  connect(qtTaskManager, &jz::core::QtTaskManager::taskCompleted, this, &MainWindow::onBridgeTaskCompleted);
  connect(qtTaskManager, &jz::core::QtTaskManager::taskFailed, this, &MainWindow::onBridgeTaskFailed);

  using Updater = void (MainWindow::*)(std::shared_ptr<jz::core::TaskBase>, const jz::core::TaskOutcome&);
  // Registers a member handler under a task id; the stored lambda calls it through the member
  // pointer with the task and its outcome.
  const auto route = [this](const char* id, Updater updater) {
    qtTaskManager->RegisterResultUpdater(
        id, [this, updater](std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
          (this->*updater)(std::move(task), outcome);
        });
  };
  route("read_param", &MainWindow::onReadParamResult);
  route("read_param_can", &MainWindow::onReadParamCanResult);
  route("read_version", &MainWindow::onReadVersionResult);
  route("read_version_can", &MainWindow::onReadVersionCanResult);
  route("scan_device", &MainWindow::onScanDeviceResult);
  route("write_param", &MainWindow::onWriteParamResult);
  route("write_param_can", &MainWindow::onWriteParamCanResult);
  route("sdo_read_canopen", &MainWindow::onSdoReadResult);
  route("sdo_write_canopen", &MainWindow::onSdoWriteResult);
  route("nmt_state_canopen", &MainWindow::onNmtStateResult);
  // Several ids share one handler: both PDO ids go to onPdoResult, and both v0 device-information
  // ids go to onDeviceInfoV0Result.
  route("pdo_switch_canopen", &MainWindow::onPdoResult);
  route("pdo_mapping_canopen", &MainWindow::onPdoResult);
  route("read_param_canopen", &MainWindow::onReadParamCanopenResult);
  route("write_param_canopen", &MainWindow::onWriteParamCanopenResult);
  route("calibration_motor", &MainWindow::onCalibrationMotorResult);
  route("calibration_output", &MainWindow::onCalibrationOutputResult);
  route("firmware_upgrade_uart", &MainWindow::onFirmwareUpgradeUartResult);
  route("firmware_upgrade_can", &MainWindow::onFirmwareUpgradeCanResult);
  route("calibration_motor_Tern", &MainWindow::onCalibrationTernResult);
  route("calibration_motor_Wren", &MainWindow::onCalibrationWrenResult);
  route("param_calibration", &MainWindow::onParamCalibrationResult);
  // Live calibration waves arrive on their own signal, not through a result handler.
  connect(qtTaskManager, &jz::core::QtTaskManager::liveWaveReady, this, &MainWindow::onCalibrationLiveWave);
  route("read_device_info_v0", &MainWindow::onDeviceInfoV0Result);
  route("read_device_info_v0_can", &MainWindow::onDeviceInfoV0Result);
  route("encoder_calibration_test_v0_can", &MainWindow::onEncoderCalibrationTestResult);
}

// The task id is ignored, so only the text decides; a text Route cannot place (std::monostate)
// changes nothing.
void MainWindow::routeTaskProgress(const std::string&, const std::string& text) {
  const progress::Effect effect = progress::Route(text);
  if (const auto* polePairs = std::get_if<progress::PolePairs>(&effect)) {
    on_nppChanged(polePairs->count);
  } else if (const auto* upgrade = std::get_if<progress::UpgradePercent>(&effect)) {
    ui->upgradeGroupBox->on_progressBarChanged(upgrade->percent);
  } else if (const auto* raw = std::get_if<progress::TerminalBytes>(&effect)) {
    emit uartByteMsg(raw->bytes);
  } else if (const auto* format = std::get_if<progress::CalibrationFormat>(&effect)) {
    // Frames that arrived before the format was known are printed now, after the header and one
    // per line.
    calFrameFormat = format->format;
    calPrintBuffer += tr(format->header);
    // std::exchange empties calFramesAwaitingFormat before the loop, so each waiting frame is
    // printed once.
    for (const jz::core::CalFrame& frame : std::exchange(calFramesAwaitingFormat, {})) {
      calPrintBuffer += FormatCalFrameLine(frame);
      calPrintBuffer += QLatin1Char('\n');
    }
  } else if (const auto* line = std::get_if<progress::InfoLogLine>(&effect)) {
    Logger::info(line->text, "operator()");
  }
}

void MainWindow::onScanDeviceResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  // On failure only the message is shown; scanResults, the labels and the id edits stay as they
  // were.
  if (!outcome.success) {
    emit autoQuitMessageBoxShow(tr("扫描设备失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  std::vector<scan::FoundDrive> found;
  // A task of another type yields an empty list, which scan::Evaluate still judges.
  if (const auto* scanTask = dynamic_cast<const jz::core::ScanDeviceTask*>(task.get())) {
    for (const jz::core::ScanDeviceTask::DeviceEntry& entry : scanTask->devices)
      found.push_back({entry.can_id, entry.master_id, entry.baud_code});
  }
  // Evaluate gets the typed CAN id text and the number of known baud names; each optional part of
  // its decision turns on one of the steps below.
  const scan::Decision decision = scan::Evaluate(found, scanCanIdText, static_cast<int>(motorBaudNames.size()));
  scanResults = decision.drives;
  if (decision.adopt) {
    // `adopt` holds a pair: the CAN id first, the master id second.
    emit canidChanged(decision.adopt->first);
    emit masteridChanged(decision.adopt->second);
  }
  // The baud label is updated only when it exists, in dark green, with the name at the decided
  // index.
  if (decision.baud_index && motorBaudLabel != nullptr) {
    setLabelTextAndColor(motorBaudLabel, Qt::darkGreen,
                         tr("电机波特率") + QStringLiteral(":") + motorBaudNames.at(static_cast<int>(*decision.baud_index)));
  }
  if (decision.clear_id_edits) {
    ui->canidEdit->clear();
    ui->canidEdit_2->clear();
    ui->masteridEdit->clear();
  }
  if (decision.warn) {
    // The warning is modal and waits for OK. It names the typed id that is not on the bus, the
    // number of drives found and their ids.
    QMessageBox::warning(this, tr("提示"),
                         tr("总线上 ID：0x%1 不存在，\n总线上设备数量为 %2，ID：%3")
                             .arg(decision.typed_id_hex)
                             .arg(decision.drive_count)
                             .arg(decision.found_ids),
                         QMessageBox::Ok);
  }
}
