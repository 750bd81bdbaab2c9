// FirmwareGroupBox: the drive firmware panel of the main form ("upgradeGroupBox"). Buttons for version read,
// firmware choice and upgrade, two icon buttons at the top right (upgrade check and repository), the version
// read-outs, one firmware name per slot with a page button to step through the slots, and the progress bar.
// It does no upgrade work; the main window connects the buttons and feeds the slots. GUI thread only.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QStackedWidget;
class QToolButton;

class FirmwareGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit FirmwareGroupBox(QWidget* parent = nullptr);

  // Reached by the main window: it connects the buttons, reads nameStack's current index (the firmware slot
  // the upgrade uses) and selectedFirmwareVersion (empty: no firmware chosen), and sets the progress bar.
  QPushButton* upgradeDetectButton = nullptr;
  QPushButton* repositoryButton = nullptr;
  QPushButton* btn_readVersion = nullptr;
  QPushButton* btn_firmwareFileOpen = nullptr;
  QPushButton* btn_firmwareUpgrade = nullptr;
  QFrame* versionFrame = nullptr;
  QGridLayout* versionGrid = nullptr;
  QLabel* fwRevLabel = nullptr;
  QLabel* fwRevValue = nullptr;
  QLabel* blRevLabel = nullptr;
  QLabel* blRevValue = nullptr;
  QProgressBar* progressBar = nullptr;
  QGroupBox* nameGroupBox = nullptr;
  QHBoxLayout* nameLayout = nullptr;
  QStackedWidget* nameStack = nullptr;
  QList<QLabel*> nameLabels;
  QToolButton* pageButton = nullptr;
  int pageCount = 2;

  QString appVersion;
  QString loaderVersion;
  QString selectedFirmwareVersion;
  QString fdcanVersion;  // stored, never shown

 signals:
  void readVersionClicked();
  void firmwareFileOpenClicked();
  void firmwareUpgradeClicked();
  void RxCntChanged();
  void MessageInfo(int code);

 public slots:
  void on_appVersionChanged(QString appVersion);
  void on_loaderVersionChanged(QString loaderVersion);
  void on_selectedFirmwareVersionChanged(QString selectedFirmwareVersion);
  void on_fdcanVersionChanged(QString fdcanVersion);
  void on_progressBarChanged(int value);
  void onReadVersionClicked();
  void onFirmwareFileOpenClicked();
  void onFirmwareUpgradeClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The panel stays open in the main form: a language switch re-sets its translated texts.
  void changeEvent(QEvent* event) override;

 private:
  void setupUI();
  void retranslateUi();
  void refresh();
  void stepPage();
};
