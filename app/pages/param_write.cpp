// Parameter page: writing the parameters, through the parameter sync flow once a record was read (read the
// drive again, ask before overwriting a drive that changed, write, read back), else with a plain write.
#include <QCheckBox>
#include <algorithm>
#include <QLineEdit>

#include "app/mainwindow.h"
#include "engine/qt_task_flow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "tasks/param_sync_flow.h"
#include "tasks/write_param_can_task.h"
#include "tasks/write_param_task.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/uiUtils.h"
#include "app/mainform.h"
#include "widgets/canTxModel.h"
#include "widgets/switchbutton.h"

namespace {

// From version 39 the drive's record holds KP_MAX and KD_MAX in words 39 and 40, so only then does
// the write target take them from the page.
constexpr int kVersionWithKpKdRange = 39;

// These are the steps that check a write after it ran; onParamSyncFlowFinished reports their
// failure as a written but unverified change.
bool IsVerificationStep(const QString& step) {
  return step == QLatin1String("verify_read") || step == QLatin1String("diff");
}

// The write target as the page wants it: the shown fields from the widgets, everything else from the last
// read, and the words a record of this version does not carry from the last read as well.
jz::core::EscInf WriteTargetOf(const jz::core::EscInf& last, const ESC_INF& fromPage) {
  // The target takes words 0-36, 39 and 40 from the page record and the version from the last
  // read. The branches below then put last-read words back wherever this version does not take
  // them from the page.
  jz::core::EscInf target;
  EscInfFromEscInf(fromPage, target);
  target.version = last.version;
  const int version = static_cast<int>(last.version);
  // For version 32, words 32, 33, 34, 39 and 40 (V_BW, IQ_cl, VL_cl, KP_MAX, KD_MAX) keep their
  // last-read values. For any version other than 32 and 39, words 39 and 40 do. A version 37
  // record thus writes the page's V_BW, IQ_cl and VL_cl but keeps the drive's own kp and kd
  // bounds.
  if (version == 32) {
    for (size_t rid : {32, 33, 34, 39, 40}) target.words[rid] = last.words[rid];
  } else if (version != kVersionWithKpKdRange) {
    for (size_t rid : {39, 40}) target.words[rid] = last.words[rid];
  }
  return target;
}

}  // namespace

void MainWindow::on_WriteAllParam_clicked() {
  const bool overCan = ui->sw_btn_canUart->checked();
  if (overCan && ui->canidEdit->text().isEmpty()) {
    emit MessageInfo(3);
    return;
  }
  // Each group is checked with its own list of edit names. A true result from any group stops the
  // write with message 4, before the widgets are parsed.
  if (checkEditFields(ui->CommParamGroupBox, {}) ||
      checkEditFields(ui->DriverParamGroupBox, {"VL_clEdit", "IQ_clEdit", "V_BWEdit"}) ||
      checkEditFields(ui->ControlParamGroupBox, {"KP_MAXEdit", "KD_MAXEdit"}) ||
      checkEditFields(ui->ControlSettingGroupBox, {})) {
    emit MessageInfo(4);
    return;
  }
  if (!getESC_INF(legacyParams)) return;  // a field that is no number: nothing is sent
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  // Once a record was read, the sync flow takes over the write and this returns. It also returns
  // here when the flow is busy, a field fails to parse, or the flow fails to start.
  if (TryRunParamSyncFlow()) return;
  if (qtTaskManager == nullptr) return;

  // Nothing read yet: a plain write of the page's values; a UART write of version 0 asks the drive first.
  const QString id = overCan ? QStringLiteral("write_param_can") : QStringLiteral("write_param");
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  const std::shared_ptr<jz::core::TaskBase> task = engine.GetTask(id.toStdString());
  // Only an idle task gets the new record. lastEscInf takes the page's fields over its own words,
  // so its version and words 37 and 38 stay as before.
  if (task != nullptr && !engine.IsRunning(id.toStdString())) {
    EscInfFromEscInf(legacyParams, lastEscInf);
    if (auto* uart = dynamic_cast<jz::core::WriteParamTask*>(task.get())) uart->esc_inf = lastEscInf;
    if (auto* can = dynamic_cast<jz::core::WriteParamCanTask*>(task.get())) can->esc_inf = lastEscInf;
  }
  StartTaskViaNewArch(id);
}

bool MainWindow::TryRunParamSyncFlow() {
  // Returning false hands the click back to the plain write. This happens with no manager or flow
  // yet, or when no record was read (version 0).
  if (qtTaskManager == nullptr || paramSyncFlow == nullptr || static_cast<int>(lastEscInf.version) == 0)
    return false;
  const auto state = static_cast<jz::core::FlowState>(paramSyncFlow->state());
  // A flow that is still live is neither restarted nor bypassed by a plain write: the method
  // returns true after the notice.
  if (state == jz::core::FlowState::Running || state == jz::core::FlowState::Paused ||
      state == jz::core::FlowState::Stopping) {
    emit autoQuitMessageBoxShow(tr("参数同步进行中，请稍候"));
    return true;
  }

  // Starting from the last read, any field the widgets do not set keeps the value read from the
  // drive.
  ESC_INF fromPage = EscInfRecordOf(lastEscInf);
  if (!getESC_INF(fromPage)) return true;
  if (autoSnCode) fromPage.SN = *autoSnCode;  // the production's date code goes with this write
  const jz::core::EscInf target = WriteTargetOf(lastEscInf, fromPage);

  const bool overCan = ui->sw_btn_canUart->checked();
  jz::flow::ParamSyncTaskIds ids;
  ids.read_id = overCan ? "read_param_can" : "read_param";
  ids.write_id = overCan ? "write_param_can" : "write_param";
  ids.is_can = overCan;
  jz::core::TaskFlow& flow = paramSyncFlow->flow();
  // The flow object is reused, so its steps are rebuilt on every write with the task ids of the
  // link now selected.
  flow.ClearSteps();
  jz::flow::BuildParamSyncFlow(&flow, ids);

  jz::core::TaskFlowContext& context = flow.context();
  const bool verify = ui->paramWriteVerifyCheckBox->isChecked();
  context.Set(jz::flow::kWriteTarget, target);
  context.Set(jz::flow::kLastParam, lastEscInf);
  context.Set(jz::flow::kVerifyAfterWrite, verify);
  if (overCan) {
    // Without a CAN model the ids go in as 0, and the control mode goes in as 0 without cdc.
    context.Set(jz::flow::kCanId, canTxModel != nullptr ? canTxModel->canid() : 0u);
    context.Set(jz::flow::kMasterId, canTxModel != nullptr ? canTxModel->masterid() : 0u);
    context.Set(jz::flow::kCtrMode, static_cast<unsigned int>(cdc ? cdc->controlMode.load() : 0u));
  }

  // The step handler replaces lastEscInf after read_before. This copy lets a declined confirmation
  // put back the baseline the user saw.
  paramSyncStartBaseline = lastEscInf;
  if (paramSyncFlow->Start()) {
    Logger::info(QStringLiteral("参数同步: 启动写入流程（回读校验:%1）").arg(verify ? "on" : "off"),
                 "MainWindow::TryRunParamSyncFlow");
  } else {
    emit autoQuitMessageBoxShow(tr("参数同步启动失败"));
  }
  // Returns true even when Start fails, so the plain write does not run in place of a refused
  // flow.
  return true;
}

void MainWindow::InitParamSyncFlow() {
  // The flow is made once; later calls return at once, so the two connections are never doubled.
  if (paramSyncFlow != nullptr) return;
  RegisterEscInfMetaType();
  paramSyncFlow = new jz::core::QtTaskFlow(this);
  connect(paramSyncFlow, &jz::core::QtTaskFlow::stepFinished, this, &MainWindow::onParamSyncStepFinished);
  connect(paramSyncFlow, &jz::core::QtTaskFlow::flowFinished, this, &MainWindow::onParamSyncFlowFinished);
}

void MainWindow::onParamSyncStepFinished(int, const QString& name, int state, bool success, const QString& error) {
  const jz::core::TaskFlowContext& context = paramSyncFlow->flow().context();
  // A failed step that was not skipped shows its error, except a merge that needs confirmation,
  // which the flow's end turns into a question. Skipped steps stay silent.
  if (!success && state != static_cast<int>(jz::core::StepState::Skipped)) {
    const std::optional<bool> needConfirm = context.Copy<bool>(jz::flow::kNeedConfirm);
    if (name == QLatin1String("merge") && needConfirm.value_or(false)) return;  // the flow's end asks
    emit autoQuitMessageBoxShow(tr("参数同步失败 [") + name + tr("]: ") + error);
    return;
  }
  if (!success) return;
  // The drive's record after read_before and after verify_read becomes lastEscInf, so the baseline
  // follows what the flow last read.
  const char* key = name == QLatin1String("read_before")   ? jz::flow::kEscInfBefore
                    : name == QLatin1String("verify_read") ? jz::flow::kEscInfAfter
                                                           : nullptr;
  if (key == nullptr) return;
  if (const std::optional<jz::core::EscInf> record = context.Copy<jz::core::EscInf>(key)) {
    lastEscInf = *record;
    Logger::info(QStringLiteral("参数同步: %1 完成").arg(name), "MainWindow::onParamSyncStepFinished");
  }
}

void MainWindow::onParamSyncFlowFinished(bool success, const QString& failedStep) {
  jz::core::TaskFlowContext& context = paramSyncFlow->flow().context();
  if (success) {
    postAutoStepOutcome("AutoWriteSN", true);
    postAutoStepOutcome("AutoCaliNppGrParam", true);
    // With verification on, lastEscInf already holds the verify_read record. Without it, the write
    // target becomes the baseline without being checked against the drive.
    if (context.Copy<bool>(jz::flow::kVerifyAfterWrite).value_or(false)) {
      emit autoQuitMessageBoxShow(tr("参数同步完成：写入成功，回读比对通过"));
      return;
    }
    if (const std::optional<jz::core::EscInf> target = context.Copy<jz::core::EscInf>(jz::flow::kWriteTarget)) {
      lastEscInf = *target;
      Logger::info(QStringLiteral("参数同步: 未回读校验，写目标已存为内部基线"), "MainWindow::onParamSyncFlowFinished");
    }
    emit autoQuitMessageBoxShow(tr("参数同步完成：写入成功（未回读校验）"));
    return;
  }

  if (failedStep == QLatin1String("merge") && context.Copy<bool>(jz::flow::kNeedConfirm).value_or(false)) {
    // The flag is cleared before the dialog, so it asks once per failed merge and a resumed run
    // starts without it.
    context.Set(jz::flow::kNeedConfirm, false);
    const bool confirmed = showVerificationDialog(
        this,
        tr("检测到设备当前参数与上次读参结果不一致（可能已更换电机或存在参数导入行为）\n可能覆盖设备上的参数！是否确认执行？"),
        tr("确认"));
    if (confirmed) {
      Logger::info(QStringLiteral("参数同步: 基线不一致已确认，从 write 步续跑"), "MainWindow::onParamSyncFlowFinished");
      // StartFrom resumes at the write step, skipping the reads and the merge already done. On
      // success it returns and leaves the baseline to the flow's handlers.
      if (paramSyncFlow->StartFrom(QStringLiteral("write"))) return;
      emit autoQuitMessageBoxShow(tr("参数同步续跑失败"));
    } else {
      emit autoQuitMessageBoxShow(tr("已取消写入（写入基线参数与设备不一致）"));
    }
    // Nothing was written: the baseline stays the last read the user saw, so the next write asks again.
    lastEscInf = paramSyncStartBaseline;
    return;
  }

  // This case is a verification step failing after the write step passed. The page says the values
  // are written but unconfirmed, adding the write's own message when it has one.
  const std::vector<jz::core::StepRecord> records = paramSyncFlow->flow().records();
  const auto write = std::find_if(records.begin(), records.end(),
                                  [](const jz::core::StepRecord& record) { return record.step_id == "write"; });
  if (write != records.end() && write->state == jz::core::StepState::Passed && IsVerificationStep(failedStep)) {
    const QString writeMessage = QString::fromStdString(write->outcome.message);
    const QString detail = writeMessage.isEmpty() ? QString() : tr("\n详情: ") + writeMessage;
    emit autoQuitMessageBoxShow(tr("参数已写入（写步骤成功），但回读校验未通过：") + failedStep +
                                tr("。设备可能需要更长响应时间，请稍后手动读参数确认实际生效值。") + detail);
    Logger::info(QStringLiteral("参数同步: 写入成功但校验失败 [%1]").arg(failedStep), "MainWindow::onParamSyncFlowFinished");
    return;
  }
  // Other failures are only logged here, since the step handler already showed their error.
  Logger::info(QStringLiteral("参数同步流程失败: %1").arg(failedStep), "MainWindow::onParamSyncFlowFinished");
}

void MainWindow::onWriteParamResult(std::shared_ptr<jz::core::TaskBase> task,
                                    const jz::core::TaskOutcome& outcome) {
  // The UART write shows the record the task wrote, version included; the CAN result below leaves
  // the page as it is.
  const auto write = std::dynamic_pointer_cast<jz::core::WriteParamTask>(task);
  if (!outcome.success || !write) {
    emit autoQuitMessageBoxShow(tr("写参数失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  emit ParametersChanged(EscInfRecordOf(write->esc_inf), static_cast<int>(write->esc_inf.version));
  emit autoQuitMessageBoxShow(tr("写参数成功"));
  postAutoStepOutcome("AutoWriteSN", true);
  postAutoStepOutcome("AutoCaliNppGrParam", true);
}

void MainWindow::onWriteParamCanResult(std::shared_ptr<jz::core::TaskBase>,
                                       const jz::core::TaskOutcome& outcome) {
  if (outcome.success) {
    emit autoQuitMessageBoxShow(tr("CAN 写参数成功"));
    postAutoStepOutcome("AutoWriteSN", true);
    postAutoStepOutcome("AutoCaliNppGrParam", true);
  } else
    emit autoQuitMessageBoxShow(tr("CAN 写参数失败: ") + QString::fromStdString(outcome.message));
}

// typedConfirm makes the pre-calculation ask through showVerificationDialog instead of
// showConfirmationDialog.
void MainWindow::on_verificationCodeConfirmCheckBox_stateChanged(int state) { typedConfirm = state == Qt::Checked; }
