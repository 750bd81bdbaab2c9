// The CAN-FD adapter panel: bit-rate choice and timing command, version, firmware dialog and upgrade.
#include "widgets/connectGroupBox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <iterator>

#include "services/log.h"
#include "transport/can_bit_timing.h"
#include "transport/fdcan_protocol_format.h"
#include "transport/uiUtils.h"
#include "widgets/firmwareDialog.h"
#include "widgets/switchbutton.h"

namespace {

// Index of the custom item in id_baud_combox, which follows the form's six preset rates; adding or
// moving a preset item means changing this too.
constexpr int kNominalCustomIndex = 6;
// Index of the custom item in data_baud_combox, which follows its eleven preset rates.
constexpr int kDataCustomIndex = 11;

// One decimal place, so 87.5 shows as "87.5" and 80 as "80.0".
QString SamplePointText(uint32_t seg1, uint32_t seg2) {
  return QString::number(can_timing::SamplePointPercent(seg1, seg2), 'f', 1);
}

}  // namespace

ConnectGroupBox::ConnectGroupBox(QWidget* parent) : QGroupBox(parent), ui(new Ui::ConnectGroupBox) {
  ui->setupUi(this);
  setMouseTracking(true);
  installEventFilter(this);  // filters nothing: the base filter passes every event on
  connect(ui->sw_btn_FDCAN, &SwitchButton::statusChanged, this, &ConnectGroupBox::on_FDCAN_statusChanged);
  // Called once by hand so the data-rate row and the arbitration label match the switch's initial
  // state before it ever changes.
  on_FDCAN_statusChanged(ui->sw_btn_FDCAN->checked());
  ui->refresh_usb_btn->hide();

  // Each adapter result first updates FDCANConfigFlagChanged and then goes out unchanged as this
  // panel's MessageInfo.
  connect(&control_, &FdcanAdapterControl::MessageInfo, this, [this](int code) {
    reportAdapterConfigured(code);
    emit MessageInfo(code);
  });
  // The control's signals go out again as the panel's own signals, and the firmware dialog is
  // wired to those panel signals.
  connect(&control_, &FdcanAdapterControl::fdcanConfigChanged, this, &ConnectGroupBox::fdcanConfigChanged);
  connect(&control_, &FdcanAdapterControl::fdcanAcc, this, &ConnectGroupBox::fdcanAcc);
  connect(&control_, &FdcanAdapterControl::fdcanVersionChanged, this, &ConnectGroupBox::fdcanVersionChanged);
  connect(&control_, &FdcanAdapterControl::progressBarChanged, this, &ConnectGroupBox::progressBarChanged);
  connect(&control_, &FdcanAdapterControl::fdcanUpgradeFinished, this,
          &ConnectGroupBox::fdcanUpgradeFinished);
  connect(&control_, &FdcanAdapterControl::fdcanUpgradeFailed, this, &ConnectGroupBox::fdcanUpgradeFailed);
  connect(&control_, &FdcanAdapterControl::upgradeRunningChanged, this, &ConnectGroupBox::setUpgradeRunning);
}

ConnectGroupBox::~ConnectGroupBox() {
  delete firmwareDialog;
  delete ui;
  // control_ goes next and waits for any adapter exchange still running.
}

void ConnectGroupBox::changedRefreashState(bool enabled) { ui->refresh_usb_btn->setEnabled(enabled); }

int ConnectGroupBox::getCurrentDeviceIndex() { return ui->usb_device_comboBox->currentIndex(); }

void ConnectGroupBox::on_usb_device_comboBox_currentIndexChanged(int) {
  emit usbDeviceChanged(ui->usb_device_comboBox->currentText());
}

void ConnectGroupBox::switchLanguage() {
  ui->devicePortLabel->setText(tr("设备端口"));
  ui->workModeLabel->setText(tr("工作模式"));
  ui->dataBaudLabel->setText(tr("数据域波特率"));
  ui->samplePointLabel->setText(tr("采样点"));
  ui->firmwareUpdateBtn->setText(tr("固件更新"));
  ui->recoveryFactoryBtn->setText(tr("恢复出厂"));
  ui->saveParamBtn->setText(tr("保存参数"));
  ui->refresh_usb_btn->setText(tr("刷新设备"));
  ui->config_btn->setText(tr("更新配置"));
  // Resets the arbitration label, whose text depends on the CAN / CAN-FD switch.
  on_FDCAN_statusChanged(ui->sw_btn_FDCAN->checked());
  // An open firmware dialog takes its texts from the "FirmwareDialog" translation context.
  if (firmwareDialog != nullptr) {
    firmwareDialog->readVersionButton->setText(QCoreApplication::translate("FirmwareDialog", "读版本"));
    firmwareDialog->fileOpenButton->setText(QCoreApplication::translate("FirmwareDialog", "固件选择"));
    firmwareDialog->upgradeButton->setText(QCoreApplication::translate("FirmwareDialog", "固件升级"));
    firmwareDialog->setWindowTitle(firmwareDialog->fdcanMode
                                       ? QCoreApplication::translate("FirmwareDialog", "FDCAN固件升级")
                                       : QCoreApplication::translate("FirmwareDialog", "电机固件升级"));
    firmwareDialog->infoLabel->setText(firmwareDialog->adapterText());
  }
  // The custom items must carry the same tr text that on_config_btn_clicked searches for;
  // otherwise a chosen custom rate would be sent as a preset index.
  ui->id_baud_combox->setItemText(kNominalCustomIndex, tr("自定义"));
  ui->data_baud_combox->setItemText(kDataCustomIndex, tr("自定义"));
}

void ConnectGroupBox::on_FDCAN_statusChanged(bool on) {
  setLayoutVisible(ui->dataBaudLayout, on);
  ui->idBaudLabel->setText(on ? tr("仲裁域波特率") : tr("波特率"));
}

// ---- bit rates ----

void ConnectGroupBox::on_id_baud_combox_activated(int index) {
  // ignoreCustomActivation lets one activation of the custom index pass without opening the
  // dialog; it is cleared after every activation, whatever the index.
  if (ignoreCustomActivation || index != kNominalCustomIndex) {
    // A preset index reads the matching row of can_seg_table, and its second and third entries are
    // used as Seg1 and Seg2 for the sample point text.
    if (index >= 0 && index < static_cast<int>(std::size(fdcan_protocol::can_seg_table))) {
      const auto& row = fdcan_protocol::can_seg_table[index];
      ui->samplePointValueLabel->setText(SamplePointText(row[1], row[2]));
    } else if (customBaudValid) {
      // The custom item shows the stored custom timing's sample point; with none the label stays.
      ui->samplePointValueLabel->setText(SamplePointText(customBaud.idBaudSeg1, customBaud.idBaudSeg2));
    }
  } else {
    customBaudDialogShow();
  }
  ignoreCustomActivation = false;
}

void ConnectGroupBox::on_data_baud_combox_activated(int index) {
  // The data list opens the same dialog but never changes the sample point label.
  if (!ignoreCustomActivation && index == kDataCustomIndex) customBaudDialogShow();
  ignoreCustomActivation = false;
}

void ConnectGroupBox::customBaudDialogShow() {
  auto* dialog = new CustomBaudDialog(this);
  // Each record the dialog emits is applied at once, while the modal dialog is still open.
  connect(dialog, &CustomBaudDialog::customBaudConfig, this,
          [this](customBaudconfiguration record) { applyCustomTiming(record); });
  // A new dialog is built on each call and removed once it finishes, so no field values carry over
  // to the next opening.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  dialog->exec();
}

void ConnectGroupBox::applyCustomTiming(const customBaudconfiguration& record) {
  // The record is kept even without an adapter, so the config button can send it later through its
  // custom branch.
  customBaud = record;
  customBaudValid = true;
  if (!fdcan_protocol::GetConnect()) {
    reportAdapterConfigured(10);
    emit MessageInfo(10);
    return;
  }
  // Sent with the CAN / CAN-FD mode that is chosen now.
  control_.applyCustomTiming(channel, customBaud, ui->sw_btn_FDCAN->checked());
}

void ConnectGroupBox::reportAdapterConfigured(int code) {
  // 15: the adapter took the timing; 16: it refused one or did not answer; 10: no adapter is there.
  if (code == 15) emit FDCANConfigFlagChanged(true);
  if (code == 16 || code == 10) emit FDCANConfigFlagChanged(false);
}

void ConnectGroupBox::on_config_btn_clicked() {
  if (!fdcan_protocol::GetConnect()) {
    reportAdapterConfigured(10);
    emit MessageInfo(10);
    return;
  }
  const bool fd = ui->sw_btn_FDCAN->checked();
  const QString custom = tr("自定义");
  // A setting is custom when the arbitration list shows the custom text, or when the data list
  // does in FD mode; in classic mode the data list is ignored.
  const bool is_custom = ui->id_baud_combox->currentText().contains(custom) ||
                         (fd && ui->data_baud_combox->currentText().contains(custom));
  if (is_custom) {
    if (!customBaudValid) {
      // With no record from the dialog yet, code 16 is emitted directly, so the config flag does
      // not change.
      emit MessageInfo(16);
      return;
    }
    control_.applyCustomTiming(channel, customBaud, fd);
    return;
  }
  // Both list indexes are sent as they are; the data index goes out in classic mode too.
  control_.applyPresetTiming(channel, fd, ui->id_baud_combox->currentIndex(),
                             ui->data_baud_combox->currentIndex());
}

void ConnectGroupBox::on_saveParamBtn_clicked() { emit reqSaveParam(); }

void ConnectGroupBox::on_recoveryFactoryBtn_clicked() { emit reqRecoveryFactory(); }

void ConnectGroupBox::on_refresh_usb_btn_clicked() {
  Logger::debug(QStringLiteral("点击刷新USB设备"), __func__);
  ui->usb_device_comboBox->clear();
  for (const auto& device : fdcan_protocol::GetDeviceInfoLists()) {
    ui->usb_device_comboBox->addItem(QStringLiteral("device:%1,%2").arg(device.bus).arg(device.address));
  }
}

void ConnectGroupBox::on_canupdateChanged(bool state) { ui->firmwareUpdateBtn->setVisible(state); }

// ---- firmware ----

void ConnectGroupBox::on_firmwareUpdateBtn_clicked() {
  // Only one firmware dialog exists at a time; another click brings the open one to the front.
  if (firmwareDialog != nullptr) {
    firmwareDialog->raise();
    firmwareDialog->activateWindow();
    return;
  }
  firmwareDialog = new FirmwareDialog(this, true);
  connect(firmwareDialog, &FirmwareDialog::readVersionClicked, this, &ConnectGroupBox::on_readVersionClicked);
  connect(firmwareDialog, &FirmwareDialog::firmwareFileOpenClicked, this,
          &ConnectGroupBox::on_firmwareFileOpenClicked);
  connect(firmwareDialog, &FirmwareDialog::firmwareUpgradeClicked, this,
          &ConnectGroupBox::on_firmwareUpgradeClicked);
  connect(this, &ConnectGroupBox::fdcanVersionChanged, firmwareDialog,
          &FirmwareDialog::on_fdcanVersionChanged);
  connect(this, &ConnectGroupBox::selectedFirmwareVersionChanged, firmwareDialog,
          &FirmwareDialog::on_selectedFirmwareVersionChanged);
  connect(this, &ConnectGroupBox::progressBarChanged, firmwareDialog, &FirmwareDialog::on_progressBarChanged);
  connect(this, &ConnectGroupBox::fdcanUpgradeFinished, firmwareDialog,
          &FirmwareDialog::on_fdcanUpgradeFinished);
  connect(this, &ConnectGroupBox::fdcanUpgradeFailed, firmwareDialog, &FirmwareDialog::on_fdcanUpgradeFailed);
  // Emitted after the connections above, so the new dialog shows the base name of a file chosen
  // earlier.
  if (!firmwarePath.isEmpty())
    emit selectedFirmwareVersionChanged(QFileInfo(firmwarePath).completeBaseName());
  // A dialog opened during an upgrade starts in the running state.
  firmwareDialog->setUpgradeRunning(control_.upgradeRunning());
  // deleteLater is used because finished comes from the dialog itself; the cleared pointer makes
  // the next click build a new dialog and makes setUpgradeRunning and switchLanguage skip it.
  connect(firmwareDialog, &QDialog::finished, this, [this] {
    firmwareDialog->deleteLater();
    firmwareDialog = nullptr;
  });
  firmwareDialog->show();
}

void ConnectGroupBox::on_readVersionClicked() { control_.readVersion(); }

void ConnectGroupBox::on_firmwareFileOpenClicked() {
  chooseFirmwareFile(
      QFileDialog::getOpenFileName(nullptr, tr("选择文件"), QStringLiteral("./"), tr("烧录文件 (*.enc)")));
}

void ConnectGroupBox::chooseFirmwareFile(const QString& path) {
  // An empty or refused path leaves firmwarePath and the dialog's shown name as they were.
  if (path.isEmpty()) {
    Logger::error(QStringLiteral("没有选择文件"), __func__);
    return;
  }
  if (!FdcanAdapterControl::isFirmwareFile(path)) {
    Logger::error(QStringLiteral("固件不符"), __func__);
    return;
  }
  // The dialog gets the name without its last suffix: "/fw/app_1.2.enc" gives "app_1.2".
  emit selectedFirmwareVersionChanged(QFileInfo(path).completeBaseName());
  firmwarePath = path;
}

void ConnectGroupBox::on_firmwareUpgradeClicked() {
  // No adapter: code 10 is emitted directly, and the config flag stays unchanged.
  if (!fdcan_protocol::GetConnect()) {
    emit MessageInfo(10);
    return;
  }
  if (firmwarePath.isEmpty()) {
    emit MessageInfo(9);
    return;
  }
  // Progress, result and running-state updates arrive through the control signals connected in the
  // constructor.
  control_.startUpgrade(firmwarePath);
}

void ConnectGroupBox::setUpgradeRunning(bool running) {
  // The timing, save and reset buttons stay disabled for as long as an upgrade runs.
  for (QPushButton* button : {ui->config_btn, ui->saveParamBtn, ui->recoveryFactoryBtn}) {
    button->setEnabled(!running);
  }
  if (firmwareDialog == nullptr) return;
  firmwareDialog->setUpgradeRunning(running);
  if (running) firmwareDialog->on_progressBarChanged(0);  // not the bar of an earlier run
}
