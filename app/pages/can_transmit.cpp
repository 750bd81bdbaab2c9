// CAN page: the transmit panel, its send settings model and the CAN data-list window.
// The adapter commands of this panel (capture switching, periodic-send stop) go to the connection's worker:
// each waits for the adapter's answer, and a silent adapter must not hold the window.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "app/can_send_input.h"
#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "tasks/can_analyzer_send_task.h"
#include "tools/can_datalist_send_widget.h"
#include "transport/customCDC.h"
#include "transport/fdcan_internal.h"
#include "transport/fdcan_protocol_format.h"
#include "widgets/canTxDelegate.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"

namespace {

constexpr char kAnalyzerSendTask[] = "can_analyzer_send";
constexpr int kStandardIdChars = 3;
constexpr int kExtendedIdChars = 8;

// The model's view of an unsigned edit: the text as a number in `base`, 0 when it is none.
unsigned int EditValue(const QString& text, int base) { return can_input::ParseU32(text, base).value_or(0); }

}  // namespace

// Rebuilds the model and delegate, sets the send defaults (one send, no interval), fills each
// combo's items, then pushes every model value into its editor, all before bindCanTxEditors
// connects the editors, so the change signals of this initial fill reach no binding and write
// nothing back into the model.
void MainWindow::canTxViewModelInit() {
  delete canTxModel;
  delete canTxDelegate;
  canTxModel = new CANTxModel(this);
  canTxDelegate = new CANTxDelegate(canTxModel, this);
  canTxModel->setSendTimes(1);
  canTxModel->setSendInterval(0);

  // The items must exist before setComboBoxData below can select the model's value among them.
  canTxDelegate->setupComboBox(ui->comboCAN_Baud, CANTxModel::kBaud);
  canTxDelegate->setupComboBox(ui->comboFrame_canIdType, CANTxModel::kIdType);
  canTxDelegate->setupComboBox(ui->comboFrame_canFrameType, CANTxModel::kFrameType);
  canTxDelegate->setupComboBox(ui->comboFrame_channel, CANTxModel::kChannel);

  canTxDelegate->setComboBoxData(ui->comboCAN_Baud, canTxModel->CANBaud(), CANTxModel::kBaud);
  canTxDelegate->setLineEditData(ui->canIdEdit, canTxModel->canId());
  // Both canid edits show the same model value; only canidEdit_2 is bound back to the model, while
  // typing in canidEdit starts a device scan instead.
  canTxDelegate->setLineEditData(ui->canidEdit, canTxModel->canid());
  canTxDelegate->setLineEditData(ui->canidEdit_2, canTxModel->canid());
  canTxDelegate->setLineEditData(ui->masteridEdit, canTxModel->masterid());
  canTxDelegate->setLineEditData(ui->sendTimesEdit, canTxModel->sendTimes());
  canTxDelegate->setLineEditData(ui->sendIntervalEdit, canTxModel->sendInterval());
  canTxDelegate->setComboBoxData(ui->comboFrame_canIdType, canTxModel->canIdType(), CANTxModel::kIdType);
  canTxDelegate->setComboBoxData(ui->comboFrame_canFrameType, canTxModel->canFrameType(), CANTxModel::kFrameType);
  canTxDelegate->setCheckBoxData(ui->dataAcc, canTxModel->dataAcc() != 0);
  canTxDelegate->setCheckBoxData(ui->idAcc, canTxModel->idAcc() != 0);
  canTxDelegate->setSwitchButtonData(ui->fdcanGroupBox->ui->sw_btn_FDCAN, canTxModel->canType() != 0);
  canTxDelegate->setCheckBoxData(ui->dataSectionAcc, canTxModel->dataSectionAcc() != 0);

  bindCanTxEditors();
}

// Each connection copies one editor's value into the model whenever it changes; `this` is the
// context object, so the connections live as long as the window.
void MainWindow::bindCanTxEditors() {
  // Captured by value, so every lambda keeps the model that exists when the editors are bound.
  CANTxModel* model = canTxModel;
  connect(ui->comboCAN_Baud, &QComboBox::currentIndexChanged, this, [model](int index) { model->setCANBaud(index); });
  // Only normalised text reaches the model: rejected text clears the edit, and changed text is
  // written back, which fires this handler again with text that now equals its normal form. The id
  // type is read from the model at each change, so it decides between a standard and an extended
  // id.
  connect(ui->canIdEdit, &QLineEdit::textChanged, this, [this, model](const QString& text) {
    const std::optional<QString> id = can_input::NormaliseCanId(text, model->canIdType() != 0);
    if (!id) {
      ui->canIdEdit->clear();
      return;
    }
    if (*id != text) {
      ui->canIdEdit->setText(*id);  // comes back here with the normalised text
      return;
    }
    model->setCanId(*id);
  });
  // Unparseable text stores 0: "1A" sets 26, while "zz" or an empty edit sets 0.
  connect(ui->canidEdit_2, &QLineEdit::textChanged, this,
          [model](const QString& text) { model->setCanid(EditValue(text, 16)); });
  connect(ui->masteridEdit, &QLineEdit::textChanged, this,
          [model](const QString& text) { model->setMasterid(EditValue(text, 16)); });
  // Send count and interval are decimal: "10" stores 10.
  connect(ui->sendTimesEdit, &QLineEdit::textChanged, this,
          [model](const QString& text) { model->setSendTimes(EditValue(text, 10)); });
  connect(ui->sendIntervalEdit, &QLineEdit::textChanged, this,
          [model](const QString& text) { model->setSendInterval(EditValue(text, 10)); });
  // The stored value is the item's data set up by setupComboBox, not its position in the list.
  connect(ui->comboFrame_canIdType, &QComboBox::currentIndexChanged, this, [this, model](int) {
    model->setCanIdType(static_cast<unsigned char>(ui->comboFrame_canIdType->currentData().toUInt()));
  });
  connect(ui->comboFrame_canFrameType, &QComboBox::currentIndexChanged, this, [this, model](int) {
    model->setCanFrameType(static_cast<unsigned char>(ui->comboFrame_canFrameType->currentData().toUInt()));
  });
  connect(ui->dataAcc, &QCheckBox::stateChanged, this, [this, model](int) { model->setDataAcc(ui->dataAcc->isChecked()); });
  connect(ui->idAcc, &QCheckBox::stateChanged, this, [this, model](int) { model->setIdAcc(ui->idAcc->isChecked()); });
  // A channel change goes through switchCaptureChannel, which also moves the adapter's capture,
  // rather than only setting the model.
  connect(ui->comboFrame_channel, &QComboBox::currentIndexChanged, this,
          [this](int) { switchCaptureChannel(ui->comboFrame_channel->currentData().toInt() != 0); });
  // The group box's channel is set once here from the model; later changes come through
  // switchCaptureChannel.
  ui->fdcanGroupBox->channel = model->channel() ? 1 : 0;
  connect(ui->dataSectionAcc, &QCheckBox::stateChanged, this,
          [this, model](int) { model->setDataSectionAcc(ui->dataSectionAcc->isChecked()); });
}

// Records the channel in the model, mirrors it as 0 or 1 in the group box and the shared protocol
// channel, then queues the capture switch on the connection's worker, which waits for the adapter
// while the window stays free.
void MainWindow::switchCaptureChannel(bool channel) {
  canTxModel->setChannel(channel);
  // Read back from the model, so the display and the adapter get the value the model holds.
  const uint8_t number = canTxModel->channel() ? 1 : 0;
  ui->fdcanGroupBox->channel = number;
  fdcan_protocol::internal::channel_.store(number);
  deviceSession->post([number] {
    if (!fdcan_protocol::GetConnect()) return;
    // The acknowledgements are not examined: a channel that did not switch shows no traffic.
    std::string message;
    // Capture stops on the other channel before it starts on the chosen one: for channel 1, 1 ^ 1
    // stops channel 0, then channel 1 starts.
    fdcan_protocol::USB_CMD_STOP_CAP(static_cast<uint8_t>(number ^ 1u), message);
    fdcan_protocol::USB_CMD_START_CAP(number, message);
  });
}

void MainWindow::stopAdapterPeriodicSending() {
  // With no model yet, channel 0 is stopped.
  const uint8_t channel = canTxModel != nullptr && canTxModel->channel() ? 1 : 0;
  // The copied shared pointer keeps the hub alive while the job waits in the worker's queue.
  QSharedPointer<CustomCDC> hub = cdc;
  deviceSession->post([hub, channel] {
    std::string message;
    // A connected adapter is told to stop its periodic send; otherwise the hub's own periodic
    // resend is stopped.
    if (fdcan_protocol::GetConnect()) {
      fdcan_protocol::USB_CMD_StopPeriodSend(channel, message);
      return;
    }
    if (!hub) return;
    hub->StopCanPeriodic();  // the hub's own resend
    hub->disable_can_send();
  });
}

void MainWindow::on_btn_CANSend_clicked() {
  // MessageInfo(0) is emitted when no port is open, as in the other device actions.
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  auto task = std::dynamic_pointer_cast<jz::core::CanAnalyzerSendTask>(
      jz::core::TaskManager::instance().GetTask(kAnalyzerSendTask));
  if (!task) return;

  const bool fd = canTxModel->canType() != 0;
  const QByteArray data = fd ? convertFDCANData() : convertCANData();
  // A null array means the data text was refused by the conversion, and nothing is sent.
  if (data.isNull()) return;

  jz::core::CanTxPacket frame = jz::core::CanAnalyzerSendTask::DefaultFrame();
  frame.id = can_input::FrameId(canTxModel->canId());
  // The kind is 0 for classic CAN, 1 for FD, and 2 for FD with data-section acceleration checked.
  frame.kind = fd ? static_cast<uint8_t>(1 + (canTxModel->dataSectionAcc() != 0 ? 1 : 0)) : 0;
  frame.remote = static_cast<uint8_t>(canTxModel->canFrameType());
  frame.extended = static_cast<uint8_t>(canTxModel->canIdType());
  frame.data.assign(data.begin(), data.end());
  // The frame's increments stay 0; incrementing is configured separately through SetIdInc and
  // SetDataInc.
  frame.id_increment = 0;
  frame.data_increment = 0;
  frame.command = 1;
  frame.channel = 0;

  // A run takes its settings at its start: a press during a run would only be refused by the engine, so it
  // must leave the running task's settings alone.
  if (!jz::core::TaskManager::instance().IsRunning(kAnalyzerSendTask)) {
    task->SetFrame(frame, can_input::SendIntervalMs(ui->sendIntervalEdit->text()),
                   can_input::SendCount(ui->sendTimesEdit->text()));
    // Step and stop id come from the id-increment dialog through the hub; without a hub the step
    // is 1 and the stop id 0.
    task->SetIdInc(ui->idAcc->isChecked(), cdc ? cdc->idStep.load() : 1, cdc ? cdc->idStop.load() : 0);
    // The counter width is taken from the length edit that matches the frame kind being sent.
    task->SetDataInc(ui->dataAcc->isChecked(),
                     can_input::CounterBytes(fd ? ui->fdcanDataLenEdit->text() : ui->canDataLenEdit->text()));
  }
  // Started even when the task is running; the engine refuses that start.
  if (qtTaskManager != nullptr) qtTaskManager->Start(kAnalyzerSendTask);
}

void MainWindow::on_btn_CANStop_clicked() {
  // The engine run is stopped first and unconditionally, so the host-side run ends even when the
  // port is already closed; the adapter is told to stop only while the port is open.
  jz::core::TaskManager::instance().Stop(kAnalyzerSendTask);
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  stopAdapterPeriodicSending();
}

void MainWindow::on_canDataLenEdit_textChanged(const QString& text) {
  // Rejected length text empties the edit.
  if (!can_input::ClassicLengthAccepted(text)) ui->canDataLenEdit->clear();
}

void MainWindow::on_fdcanDataLenEdit_textChanged(const QString& text) {
  if (!can_input::FdLengthAccepted(text)) ui->fdcanDataLenEdit->clear();
}

void MainWindow::on_comboFrame_canIdType_currentIndexChanged(int index) {
  // Index 0 is a standard id and index 1 an extended one; QLineEdit::setMaxLength cuts longer
  // text, which then passes through the id normalisation again.
  if (index == 0) ui->canIdEdit->setMaxLength(kStandardIdChars);
  if (index == 1) ui->canIdEdit->setMaxLength(kExtendedIdChars);
}

// textEdited fires only for the user's typing, so filling this edit from the model starts no scan.
// A scan first stops periodic sending and the analyzer run, drops earlier results and keeps the
// typed text in scanCanIdText before starting.
void MainWindow::on_canidEdit_textEdited(const QString& text) {
  if (!cdc || !cdc->isSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  stopAdapterPeriodicSending();
  jz::core::TaskManager::instance().Stop(kAnalyzerSendTask);
  scanResults.clear();
  scanCanIdText = text;
  if (qtTaskManager != nullptr) StartTaskViaNewArch(QStringLiteral("scan_device"));
}

void MainWindow::on_idAcc_clicked(bool on) {
  // Unchecking keeps the step and stop id last stored in the hub.
  if (!on) return;
  // The dialog has no parent and deletes itself on close; idIncDialog and idIncLayout keep
  // pointers to it.
  auto* dialog = new QDialog();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(tr("id递增配置"));
  auto* layout = new QGridLayout(dialog);
  auto* stepEdit = new QLineEdit(dialog);
  stepEdit->setObjectName(QStringLiteral("idIncStepEdit"));
  auto* stopEdit = new QLineEdit(dialog);
  stopEdit->setObjectName(QStringLiteral("idIncStopEdit"));
  stopEdit->setPlaceholderText(QStringLiteral("0x"));
  auto* refusal = new QLabel(dialog);
  refusal->setObjectName(QStringLiteral("idIncRefusal"));
  refusal->setStyleSheet(QStringLiteral("color: red;"));
  refusal->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
  layout->addWidget(new QLabel(tr("步距"), dialog), 0, 0);
  layout->addWidget(stepEdit, 0, 1);
  layout->addWidget(new QLabel(tr("停止ID"), dialog), 1, 0);
  layout->addWidget(stopEdit, 1, 1);
  layout->addWidget(refusal, 2, 0, 1, 2);
  layout->addWidget(buttons, 3, 0, 1, 2);
  idIncDialog = dialog;
  idIncLayout = layout;

  QSharedPointer<CustomCDC> hub = cdc;
  // An invalid entry keeps the dialog open with the red refusal shown; valid settings go into the
  // hub's atomics, read at the next send press, and only then does the dialog close. Cancel leaves
  // the hub unchanged.
  connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, stepEdit, stopEdit, refusal, hub] {
    const std::optional<can_input::IdIncrement> settings =
        can_input::ParseIdIncrement(stepEdit->text(), stopEdit->text());
    if (!settings) {
      // The step travels as 16 bits: a larger one would silently become another step.
      refusal->setText(tr("步距不能大于%1").arg(can_input::kMaxIdStep));
      refusal->show();
      return;
    }
    if (hub) {
      hub->idStep.store(settings->step);
      hub->idStop.store(settings->stopId);
    }
    dialog->accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  dialog->show();
}

CanDataListSendWidget* MainWindow::ensureCanDataListWidget() {
  // The window is built once, on first use; later calls return the same widget.
  if (canDataListWidget != nullptr) return canDataListWidget;
  canDataListDialog = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  canDataListDialog->setWindowTitle(tr("CAN发送队列"));
  auto* layout = new QVBoxLayout(canDataListDialog);
  layout->setContentsMargins(0, 0, 0, 0);
  canDataListWidget = new CanDataListSendWidget(canDataListDialog);
  layout->addWidget(canDataListWidget);
  canDataListDialog->resize(canDataListWidget->size());
  // The dialog is fixed at the widget's size, so it cannot be resized.
  canDataListDialog->setFixedSize(canDataListWidget->size());
  canDataListWidget->setTaskManager(qtTaskManager);
  // The rows go out through the open device, as the send button's frame does.
  canDataListWidget->setDeviceOpenCheck(
      [this] { return deviceHandler != nullptr && deviceHandler->IsSerialPortOpen(); });
  connect(canDataListWidget, &CanDataListSendWidget::MessageInfo, this, &MainWindow::on_MessageInfoRecv);
  // The preset loads after the task manager, the open check and the message connection are set, so
  // the loaded rows can use them.
  canDataListWidget->loadPreset();
  return canDataListWidget;
}

// A first call shows the window; later calls bring the open one to the front.
void MainWindow::canDataList() {
  ensureCanDataListWidget();
  if (!canDataListDialog->isVisible()) {
    canDataListDialog->show();
  } else {
    canDataListDialog->raise();
    canDataListDialog->activateWindow();
  }
}

void MainWindow::stopCANDebug() {
  // Acts only while the debug send button shows the translated stop label, which marks a running
  // debug send; the label set elsewhere must match this text.
  if (ui->btn_canDebugSend->text() != tr("停止")) return;
  on_btn_CANStop_clicked();
  ui->btn_canDebugSend->setText(tr("发送"));
  ui->btn_canDebugSend->setStyleSheet(QString());
}

// Replaces the period text with its normalised form once editing ends.
void MainWindow::on_sendIntervalEdit_2_editingFinished() {
  ui->sendIntervalEdit_2->setText(can_input::NormalisedPeriod(ui->sendIntervalEdit_2->text()));
}
