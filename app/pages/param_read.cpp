// Parameter page: reading the parameters and showing them, with the control ranges, captions and ids that
// follow from a shown record.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QSpinBox>

#include "app/mainwindow.h"
#include "engine/task_manager.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/uiUtils.h"
#include "app/mainform.h"
#include "widgets/canTxModel.h"
#include "widgets/customTabBar.h"
#include "widgets/sliderbindingmanager.h"
#include "widgets/switchbutton.h"

namespace {

// Records from version 37 on carry can_br and sub_ver. Below that version the baud combo keeps its
// selection and the sub-version edit is cleared.
constexpr int kVersionWithLoopFields = 37;
// From version 39 the record's KP_MAX and KD_MAX bound the kp and kd controls, and their edits are
// enabled. Below it the bounds are 500 and 5, and the edits are disabled.
constexpr int kVersionWithKpKdRange = 39;
constexpr float kDefaultKpMax = 500.0f;
constexpr float kDefaultKdMax = 5.0f;

// 'g' with precision 6: 12.5 gives "12.5" and 1234567 gives "1.23457e+06". The exponent form
// appears once the exponent reaches 6 or falls below -4.
QString RangeText(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

// The record a read task holds after a successful run; null for a failed (or cancelled) one.
template <typename ReadTask>
const jz::core::EscInf* ReadRecordOf(const std::shared_ptr<jz::core::TaskBase>& task,
                                     const jz::core::TaskOutcome& outcome) {
  // A task of another type casts to null, so the handler treats it as a failed read and shows the
  // outcome's message.
  const auto* read = dynamic_cast<const ReadTask*>(task.get());
  return outcome.success && read != nullptr ? &read->esc_inf : nullptr;
}

// The caption is two lines, the end's name above the value: "MAX" and 12.5 give "MAX", a line
// break, then "12.5".
void SetCaption(QLabel* label, const char* end, float value) {
  label->setText(QLatin1String(end) + QLatin1Char('\n') + RangeText(value));
}

}  // namespace

void MainWindow::on_ReadAllParam_clicked() {
  const bool overCan = ui->sw_btn_canUart->checked();
  // Over CAN the read needs the drive's id. An empty id edit shows message 3 before the port is
  // even checked.
  if (overCan && ui->canidEdit->text().isEmpty()) {
    emit MessageInfo(3);
    return;
  }
  ui->sw_btn_rpmRads->setChecked(false);
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  if (qtTaskManager == nullptr) return;
  // A refusal by the gateway (the read already runs) shows nothing; the engine's refusals reach the handler.
  StartTaskViaNewArch(overCan ? QStringLiteral("read_param_can") : QStringLiteral("read_param"));
}

// Only a successful run of the UART read task is shown; any other outcome shows the engine's
// message after the caption.
void MainWindow::onReadParamResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  if (const jz::core::EscInf* record = ReadRecordOf<jz::core::ReadParamTask>(task, outcome))
    return ApplyReadResultToUi(*record);
  emit autoQuitMessageBoxShow(tr("读参数失败: ") + QString::fromStdString(outcome.message));
}

void MainWindow::onReadParamCanResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  if (const jz::core::EscInf* record = ReadRecordOf<jz::core::ReadParamCanTask>(task, outcome))
    return ApplyReadResultToUi(*record);
  emit autoQuitMessageBoxShow(tr("CAN 读参数失败: ") + QString::fromStdString(outcome.message));
}

// lastEscInf keeps the engine's words, including words 37 and 38 and the version, which the page
// record lacks; the write path builds its target from it. Words 8 and 7 are ESC_ID and MST_ID in
// the record's word order, so the id edits and the CAN model follow the drive just read.
void MainWindow::ApplyReadResultToUi(const jz::core::EscInf& record) {
  lastEscInf = record;
  on_ParametersChanged(EscInfRecordOf(record), static_cast<int>(record.version));
  emit canidChanged(record.words[8]);
  emit masteridChanged(record.words[7]);
}

void MainWindow::on_ParametersChanged(ESC_INF record, int version) {
  showParameterFields(record, version);  // the edits, the id spin boxes and the motor labels
  // cmode 0 keeps the current selection. cmode 1 to 7 select index 0 to 6 in both the combo and
  // the tab bar; for example, cmode 3 selects index 2.
  if (record.cmode != 0) {
    const int mode = static_cast<int>(record.cmode) - 1;
    ui->comboBox_ctrMode->setCurrentIndex(mode);
    ui->ctrModeTabBar->setCurrentTab(mode);
  }
  showParameterRanges(record, version);

  if (version >= kVersionWithLoopFields) {
    ui->comboBox_canBaud->setCurrentIndex(static_cast<int>(record.can_br));
    ui->sub_verEdit->setText(UIntToAscii(record.sub_ver));
    // The combo takes can_br unchecked, but the baud label changes only when can_br indexes a
    // known baud name.
    if (record.can_br < static_cast<uint32_t>(motorBaudNames.size()) && motorBaudLabel != nullptr)
      setLabelTextAndColor(motorBaudLabel, Qt::darkGreen,
                           tr("电机波特率") + QStringLiteral(":") + motorBaudNames[static_cast<int>(record.can_br)]);
  } else {
    ui->sub_verEdit->clear();
  }

  // The template page and the PVT page repeat the debug page's captions.
  const std::pair<QLabel*, QLabel*> copies[] = {
      {ui->POS_MINLabel_T, ui->POS_MINLabel}, {ui->POS_MAXLabel_T, ui->POS_MAXLabel},
      {ui->VEL_MINLabel_T, ui->VEL_MINLabel}, {ui->VEL_MAXLabel_T, ui->VEL_MAXLabel},
      {ui->TOR_MINLabel_T, ui->TOR_MINLabel}, {ui->TOR_MAXLabel_T, ui->TOR_MAXLabel},
      {ui->POS_MINLabel_2, ui->POS_MINLabel}, {ui->POS_MAXLabel_2, ui->POS_MAXLabel},
      {ui->VEL_MINLabel_2, ui->VEL_MINLabel}, {ui->VEL_MAXLabel_2, ui->VEL_MAXLabel},
  };
  for (const auto& [copy, source] : copies) copy->setText(source->text());
  colourLimitLabels();
  copyModeDiagrams();

  // Only the read-first hint is cleared; any other warning stays.
  if (ui->paramWarningLabel->text() == tr("推荐先读取参数再进行调试")) ui->paramWarningLabel->clear();
  ui->SNCodeLabel->setText(DateCodeText(record.SN));
  // legacyParams holds the record shown, which is the base a later plain write fills from the
  // widgets.
  legacyParams = record;

  // The automation's hook runs after this display is complete; it exists once the production pages do.
  if (metaObject()->indexOfMethod("completeAutoStep(QString)") >= 0)
    QMetaObject::invokeMethod(this, "completeAutoStep", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("AutoReadAllParamTask")));
}

void MainWindow::showParameterRanges(const ESC_INF& record, int version) {
  // Position, velocity and torque ranges are symmetric about zero: PMAX 12.5 gives -12.5 to 12.5.
  posMin = -record.PMAX;
  posMax = record.PMAX;
  velMin = -record.VMAX;
  velMax = record.VMAX;
  torMin = -record.TMAX;
  torMax = record.TMAX;
  const bool kpKdFromDrive = version >= kVersionWithKpKdRange;
  kpMax = kpKdFromDrive ? record.KP_MAX : kDefaultKpMax;
  kdMax = kpKdFromDrive ? record.KD_MAX : kDefaultKdMax;
  ui->KP_MAXEdit->setEnabled(kpKdFromDrive);
  ui->KD_MAXEdit->setEnabled(kpKdFromDrive);

  SetCaption(ui->POS_MAXLabel, "MAX", posMax);
  SetCaption(ui->POS_MINLabel, "MIN", posMin);
  SetCaption(ui->VEL_MAXLabel, "MAX", velMax);
  SetCaption(ui->VEL_MINLabel, "MIN", velMin);
  SetCaption(ui->KP_MAXLabel, "MAX", kpMax);
  // kpMin and kdMin are not set here; their captions show whatever they already hold.
  SetCaption(ui->KP_MINLabel, "MIN", kpMin);
  SetCaption(ui->KD_MAXLabel, "MAX", kdMax);
  SetCaption(ui->KD_MINLabel, "MIN", kdMin);
  SetCaption(ui->TOR_MAXLabel, "MAX", torMax);
  SetCaption(ui->TOR_MINLabel, "MIN", torMin);

  // The velocity binding takes its range from its own provider (it follows the rpm/rad switch).
  const std::pair<SliderBinding*, std::pair<float, float>> bindings[] = {
      {posBinding, {posMin, posMax}}, {kpBinding, {kpMin, kpMax}},  {kdBinding, {kdMin, kdMax}},
      {torBinding, {torMin, torMax}}, {iBinding, {iMin, iMax}},
  };
  // Bindings not yet made are skipped. The current range uses iMin and iMax, which this method
  // does not change.
  for (const auto& [binding, range] : bindings)
    if (binding != nullptr) binding->setValueRange(range.first, range.second);
}

// Empties every parameter edit and motor label, sets the ids back to 1 and 0, and leaves both
// combos with no selection (index -1).
void MainWindow::clearParametersUI() {
  for (QLineEdit* edit :
       {ui->POLEEdit, ui->GrEdit, ui->TIMEOUTEdit, ui->UV_ValueEdit, ui->OV_ValueEdit, ui->OT_ValueEdit,
        ui->OC_ValueEdit, ui->MAX_SPDEdit, ui->ACCEdit, ui->DECEdit, ui->I_BWEdit, ui->KP_ASREdit, ui->KP_APREdit,
        ui->KI_APREdit, ui->KI_ASREdit, ui->PMAXEdit, ui->VMAXEdit, ui->TMAXEdit, ui->KT_ValueEdit, ui->GREFEdit,
        ui->GREF2Edit, ui->KP_MAXEdit, ui->KD_MAXEdit, ui->V_BWEdit, ui->IQ_clEdit, ui->VL_clEdit, ui->sub_verEdit})
    edit->clear();
  for (QLabel* label : {ui->RsLabel, ui->LsLabel, ui->FluxLabel, ui->DampLabel, ui->InertiaLabel}) label->clear();
  ui->ESC_IDEdit->setValue(1);
  ui->MST_IDEdit->setValue(0);
  ui->comboBox_ctrMode->setCurrentIndex(-1);
  ui->comboBox_canBaud->setCurrentIndex(-1);
}

void MainWindow::on_canidChanged(uint32_t canid) {
  // The id is shown in hex without a prefix: canid 26 shows "1a".
  const QString text = QString::number(canid, 16);
  ui->canidEdit->setText(text);
  ui->canidEdit_2->setText(text);
  if (canTxModel != nullptr) canTxModel->setCanid(canid);
}

void MainWindow::on_masteridChanged(uint32_t masterid) { ui->masteridEdit->setText(QString::number(masterid, 16)); }

// setText emits no textEdited signal, so mirroring into the main edit starts no loop of edits.
void MainWindow::on_canidEdit_2_textEdited(const QString& text) { ui->canidEdit->setText(text); }
