// Opening and closing the chosen device, losing it, and the system's device-change notices. The handler's
// open and close and the adapter's commands run on deviceSession's thread, never on the GUI thread; the
// controls and "device.isOpen" follow when the result is back.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <initializer_list>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "services/log.h"
#include "services/statestore.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/serialPortModel.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString kDeviceOpenKey = QStringLiteral("device.isOpen");
const QString kAdapterClosedText = QStringLiteral("Marlet");
constexpr char kOpenButtonStyle[] =
    "QPushButton {    background-color: lightgreen;    color: black;}QPushButton:hover {    "
    "background-color: #90EE90;}QPushButton:pressed {    background-color: #7CFC00;}";
constexpr char kLampOpenStyle[] = "background-color: green; border-radius: 6px;";
constexpr char kLampClosedStyle[] = "background-color: red; border-radius: 6px;";

bool DeviceIsOpen() { return StateStore::instance()->get<bool>(kDeviceOpenKey); }
void SetDeviceOpen(bool open) { StateStore::instance()->set<bool>(kDeviceOpenKey, open); }

}  // namespace

std::unique_ptr<jz::platform::DeviceChangeNotifier> MainWindow::makeDeviceChangeNotifier() {
  std::unique_ptr<jz::platform::DeviceChangeNotifier> notifier = jz::platform::CreateDeviceChangeNotifier();
  if (notifier) {
    connect(notifier.get(), &jz::platform::DeviceChangeNotifier::devicesChanged, this,
            &MainWindow::onDevicesChanged);
  }
  return notifier;
}

bool MainWindow::queueConnectionSignals() {
  // Made once the constructor is through, so that the form exists; the window's own wiring may have made
  // some of them already, and a unique connection is never made twice.
  QMetaObject::invokeMethod(
      this,
      [this] {
        connect(this, &MainWindow::uartMsg, this, &MainWindow::on_uartMsg, Qt::UniqueConnection);
        connect(this, &MainWindow::uartByteMsg, this, &MainWindow::on_uartByteMsg, Qt::UniqueConnection);
        connect(ui->comInput, &CustomPlainTextEdit::returnPressed, this, &MainWindow::on_retrunPressed,
                Qt::UniqueConnection);
        connect(ui->comInput, &CustomPlainTextEdit::shiftReturnPressed, this,
                &MainWindow::on_shiftReturnPressed, Qt::UniqueConnection);
        connect(ui->fdcanGroupBox, &ConnectGroupBox::fdcanConfigChanged, this,
                &MainWindow::on_fdcanConfigChanged, Qt::UniqueConnection);
      },
      Qt::QueuedConnection);
  return true;
}

void MainWindow::on_btn_comSwitch_clicked() { on_actCom_Switch_triggered(); }

void MainWindow::on_actCom_Switch_triggered() {
  if (deviceSession->busy()) {
    Logger::info(QStringLiteral("an open or close is under way: the press is ignored"),
                 "MainWindow::on_actCom_Switch_triggered");
    return;
  }
  if (DeviceIsOpen()) {
    DeviceClose();
    return;
  }
  ui->btn_canDebugSend->setText(tr("发送"));
  ui->btn_canDebugSend->setStyleSheet(QString());
  ui->dataSectionAcc->setChecked(true);
  if (!DeviceOpen()) emit MessageInfo(1);
}

bool MainWindow::DeviceOpen() {
  const int row = ui->comboCom_Device->currentIndex();
  if (!deviceManager || row < 0) {
    // Nothing chosen: no handler is made over an empty device record.
    Logger::warning(QStringLiteral("no device chosen"), "MainWindow::DeviceOpen");
    return false;
  }
  const QVariant record = deviceManager->model()->index(row, 0).data(kDeviceRole);
  if (!record.canConvert<Device>()) return false;
  AdapterDriver driver = handlerAdapterDriver ? handlerAdapterDriver() : AdapterDriver::Driver();
  auto handler =
      std::make_unique<DeviceHandler>(serialPortModel, record.value<Device>(), cdc.data(), std::move(driver));
  // The old handler may still be in use by a job queued before: it goes on the session's thread.
  deviceSession->retire(std::unique_ptr<DeviceHandler>(deviceHandler));
  deviceHandler = handler.release();
  setConnectionBusy(true);
  const int epoch = connectionEpoch;
  deviceSession->open(deviceHandler, canTxModel != nullptr && canTxModel->channel() ? 1 : 0,
                      [this, epoch](OpenOutcome outcome) { onDeviceOpenFinished(outcome, epoch); });
  return true;
}

void MainWindow::onDeviceOpenFinished(const OpenOutcome& outcome, int epoch) {
  setConnectionBusy(false);
  if (epoch != connectionEpoch) {
    // The device was lost while it opened; the loss has closed it and the controls already.
    Logger::warning(QStringLiteral("device lost while it opened"), "MainWindow::onDeviceOpenFinished");
    return;
  }
  if (!outcome.opened) {
    if (!outcome.error.isEmpty()) Logger::error(outcome.error, "MainWindow::DeviceOpen");
    emit MessageInfo(1);
    return;
  }
  if (outcome.adapterConnected) {
    if (outcome.bitTiming) applyAdapterBitTiming(*outcome.bitTiming);
    // The bit rate replaces the closed text; without one the adapter's version names it.
    if (outcome.version && adapterLabel->text() == kAdapterClosedText) showAdapterVersion(*outcome.version);
  }
  SwitchDeviceOpenUI();
  SetDeviceOpen(true);
  deviceLost = false;
}

void MainWindow::showAdapterVersion(const VersionRead& version) {
  QString text;
  if (version.code == fdcan_protocol::kCmdOk) {
    const auto end = std::find(version.text.begin(), version.text.end(), uint8_t{0});
    text = QString::fromUtf8(reinterpret_cast<const char*>(version.text.data()), end - version.text.begin())
               .left(static_cast<qsizetype>(version.text.size()));
  } else if (version.code == fdcan_protocol::kCmdNotSupported && deviceHandler != nullptr &&
             deviceHandler->IsGSUSB()) {
    // The gs_usb protocol has no version command: the driver says so, and the device type names it.
    text = QStringLiteral("gscan");
  } else {
    Logger::error(QStringLiteral("adapter version not read: %1").arg(QString::fromStdString(version.message)),
                  "MainWindow::showAdapterVersion");
    return;
  }
  QString label = text;
  if (text.contains(QLatin1String("slcan"))) {
    label = QStringLiteral("SLCAN");
  } else if (text.contains(QLatin1String("gscan"))) {
    label = QStringLiteral("GSUSB");
  }
  setLabelTextAndColor(adapterLabel, Qt::darkGreen, label);
}

void MainWindow::DeviceClose() {
  // After a loss the device is closed already; the close only puts the controls back.
  const bool lost = deviceLost;
  deviceLost = false;
  setConnectionBusy(true);
  deviceSession->close(deviceHandler, lost, [this](bool closed) { onDeviceCloseFinished(closed); });
}

void MainWindow::onDeviceCloseFinished(bool closed) {
  setConnectionBusy(false);
  if (!closed) {
    // Still open, heartbeat and readers running again: the next press retries the close.
    Logger::error(QStringLiteral("the device did not close"), "MainWindow::DeviceClose");
    return;
  }
  SwitchDeviceCloseUI();
  SetDeviceOpen(false);
}

void MainWindow::setConnectionBusy(bool busy) {
  ui->btn_comSwitch->setEnabled(!busy && ui->comboCom_Device->currentIndex() != -1);
}

// The device list, the serial settings and both refresh buttons: editable only while nothing is open.
void MainWindow::setConnectionSettingsEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{ui->comboCom_Device, ui->comboCom_Baud, ui->comboCom_DataBit,
                                       ui->comboCom_CheckBit, ui->comboCom_StopBit, ui->btn_comRefreash}) {
    control->setEnabled(enabled);
  }
  ui->fdcanGroupBox->changedRefreashState(enabled);
}

void MainWindow::SwitchDeviceOpenUI() {
  ui->btn_comSwitch->setText(tr("关闭设备"));
  ui->btn_comSwitch->setStyleSheet(QString::fromLatin1(kOpenButtonStyle));
  // With a USB adapter every byte of the serial port is console data.
  if (cdc) cdc->setUartOnlyFlag(fdcan_protocol::GetConnect());
  deviceLamp->setStyleSheet(QString::fromLatin1(kLampOpenStyle));
  setConnectionSettingsEnabled(false);
}

void MainWindow::SwitchDeviceCloseUI() {
  if (ui->btn_canDebugSend->text() == tr("停止")) {
    // Periodic CAN sending runs: it ends with the device. Stopping it may ask the adapter and joins the
    // repeating thread, so it runs on the session's thread.
    if (CustomCDC* hub = cdc.data()) deviceSession->post([hub] { hub->StopCanPeriodic(); });
    ui->btn_canDebugSend->setText(tr("发送"));
    ui->btn_canDebugSend->setStyleSheet(QString());
  }
  ui->btn_comSwitch->setText(tr("打开设备"));
  ui->btn_comSwitch->setStyleSheet(QString());
  ui->actCom_Close->setEnabled(false);
  deviceLamp->setStyleSheet(QString::fromLatin1(kLampClosedStyle));
  setConnectionSettingsEnabled(true);
  setLabelTextAndColor(adapterLabel, Qt::red, kAdapterClosedText);
  setLabelTextAndColor(motorBaudLabel, Qt::red, tr("电机波特率未识别"));
  ui->canDataStackedWidget->setCurrentWidget(ui->canDataPage);
  on_FDCANConfigFlagChanged(false);  // the timing the panel set went with the adapter
}

void MainWindow::onDeviceDisconnected() {
  // The whole device goes: heartbeat, readers, the adapter while it is still connected and the serial
  // port, on the session's thread. The controls show it closed at once.
  deviceLost = true;
  ++connectionEpoch;
  SetDeviceOpen(false);
  SwitchDeviceCloseUI();
  deviceSession->closeLost(deviceHandler, [this] { refreshDeviceList(); });
}

void MainWindow::refreshDeviceList() {
  if (!deviceManager) return;
  deviceManager->FindPortDevices();
  deviceManager->FindLibusbDevices();
  deviceManager->matchDevices();
}

void MainWindow::on_btn_comRefreash_clicked() { refreshDeviceList(); }

void MainWindow::onDevicesChanged() {
  // While a port is open the list stays as it is: its rows are what the open device was chosen from.
  if (cdc && cdc->isSerialPortOpen()) return;
  refreshDeviceList();
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#ifdef Q_OS_WIN
  // WM_DEVICECHANGE other than DBT_DEVNODES_CHANGED (7), the plain notice that device nodes changed.
  if (eventType == "windows_generic_MSG") {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == 0x219 && msg->wParam != 7) onDevicesChanged();
  }
#else
  Q_UNUSED(eventType);
  Q_UNUSED(message);
#endif
  Q_UNUSED(result);
  return false;  // never consumed
}

void MainWindow::on_comboCom_Device_currentIndexChanged(int index) {
  ui->btn_comSwitch->setEnabled(index != -1 && !deviceSession->busy());
  if (!deviceManager) return;
  ui->portDeviceLabel->setText(deviceManager->GetPortName(index));
  ui->fdcanGroupBox->ui->deviceNameLabel->setText(deviceManager->GetLibusbName(index));
}
