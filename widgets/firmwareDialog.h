// FirmwareDialog: the small stand-alone firmware upgrade dialog (read version, choose file, upgrade) for
// a drive (motor mode) or the CAN-FD adapter (adapter mode). It does no upgrade work itself: it emits a
// signal per button, and its owner feeds versions, the chosen file's name and progress into its slots.
// GUI thread only.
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

  // Owners reach into these (the adapter panel re-translates an open dialog through them).
  QPushButton* readVersionButton = nullptr;
  QPushButton* fileOpenButton = nullptr;
  QPushButton* upgradeButton = nullptr;
  QLabel* infoLabel = nullptr;
  QProgressBar* progressBar = nullptr;
  QString appVersion;
  QString loaderVersion;
  QString selectedFirmwareVersion;
  bool fdcanMode = false;
  QString fdcanVersion;

  QString motorText() const;
  QString adapterText() const;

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
  void on_progressBarChanged(int value);
  void onReadVersionClicked();
  void onFirmwareFileOpenClicked();
  void onFirmwareUpgradeClicked();
  // The upgrade failed: the reason under the adapter text; the upgrade button works again.
  void on_fdcanUpgradeFailed(QString reason);

 private:
  void setupUI();
};
