// FirmwareDialog: the small stand-alone firmware upgrade dialog for the drive (motor mode) or the CAN-FD
// adapter (adapter mode). It does no upgrade work: its buttons emit signals, and its owner feeds the version
// texts, the chosen firmware name and the progress back through its slots. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

class FirmwareDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FirmwareDialog(QWidget* parent = nullptr, bool fdcanMode = false);

  // Reached by the owners: the adapter panel re-translates an open dialog by writing these directly.
  QPushButton* readVersionButton = nullptr;
  QPushButton* fileOpenButton = nullptr;
  QPushButton* upgradeButton = nullptr;
  QLabel* infoLabel = nullptr;
  QProgressBar* progressBar = nullptr;

  QString appVersion;
  QString loaderVersion;
  QString selectedFirmwareVersion;
  const bool fdcanMode;
  QString fdcanVersion;

  QString motorText() const;
  QString adapterText() const;
  QString adapterSuccessText() const;

  // While an upgrade runs its owner disables the three buttons, and enables them again when it ends.
  void setUpgradeRunning(bool running);

 signals:
  void readVersionClicked();
  void firmwareFileOpenClicked();
  void firmwareUpgradeClicked();
  void RxCntChanged();

 public slots:
  void on_appVersionChanged(QString appVersion);
  void on_loaderVersionChanged(QString loaderVersion);
  void on_selectedFirmwareVersionChanged(QString selectedFirmwareVersion);
  void on_fdcanVersionChanged(QString fdcanVersion);
  void on_fdcanUpgradeFinished();
  // The upgrade failed: the reason under the adapter text; the upgrade button works again.
  void on_fdcanUpgradeFailed(QString reason);
  void on_progressBarChanged(int value);
  void onReadVersionClicked();
  void onFirmwareFileOpenClicked();
  void onFirmwareUpgradeClicked();

 private:
  void setupUI();
};
