// ConnectGroupBox: the main window's group box for the USB CAN / CAN-FD adapter: classic CAN or CAN-FD,
// preset or custom bit rates sent as one timing command, the adapter's version, save and factory-reset
// requests, and the adapter firmware upgrade through the firmware dialog. Adapter exchanges run through
// FdcanAdapterControl on the global thread pool. GUI thread only.
#pragma once

#include <QGroupBox>
#include <QString>
#include <cstdint>

#include "widgets/connectGroupBoxForm.h"
#include "widgets/customBaudDialog.h"
#include "widgets/fdcanAdapterControl.h"

class FirmwareDialog;

class ConnectGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit ConnectGroupBox(QWidget* parent = nullptr);
  ~ConnectGroupBox() override;

  // Written by the main window.
  QString firmwarePath;
  FirmwareDialog* firmwareDialog = nullptr;
  uint8_t channel = 0;
  bool ignoreCustomActivation = false;
  customBaudconfiguration customBaud;
  bool customBaudValid = false;
  Ui::ConnectGroupBox* ui;

  void changedRefreashState(bool enabled);
  void switchLanguage();
  int getCurrentDeviceIndex();
  void on_usb_device_comboBox_currentIndexChanged(int index);
  void customBaudDialogShow();
  // The firmware file check and choice without the platform file dialog (which only supplies the path).
  void chooseFirmwareFile(const QString& path);

 signals:
  // true when the adapter acknowledged a timing command; false when it refused one or is not there.
  void FDCANConfigFlagChanged(bool flag);
  void fdcanVersionChanged(QString version);
  void progressBarChanged(int value);
  void selectedFirmwareVersionChanged(QString name);
  void MessageInfo(int code);
  void fdcanAcc(bool acc);
  void fdcanFrame(bool isFDCAN);
  void usbDeviceChanged(QString str);
  void fdcanUpgradeFinished();
  void fdcanConfigChanged();
  void reqRecoveryFactory();
  void reqSaveParam();
  void fdcanUpgradeFailed(QString reason);

 public:
  // Connected to the switch by the constructor (a plain method, so that the by-name connection of the
  // form, which knows no object "FDCAN", leaves it alone).
  void on_FDCAN_statusChanged(bool on);

 public slots:
  void on_id_baud_combox_activated(int index);
  void on_data_baud_combox_activated(int index);
  void on_config_btn_clicked();
  void on_saveParamBtn_clicked();
  void on_recoveryFactoryBtn_clicked();
  void on_refresh_usb_btn_clicked();
  void on_firmwareUpdateBtn_clicked();
  void on_readVersionClicked();
  void on_firmwareFileOpenClicked();
  void on_firmwareUpgradeClicked();
  void on_canupdateChanged(bool state = true);

 private:
  void applyCustomTiming(const customBaudconfiguration& record);
  // FDCANConfigFlagChanged from the result of a timing command (or of finding no adapter).
  void reportAdapterConfigured(int messageCode);
  void setUpgradeRunning(bool running);

  FdcanAdapterControl control_;
};
