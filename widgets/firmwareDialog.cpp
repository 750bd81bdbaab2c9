// The stand-alone firmware dialog.
#include "widgets/firmwareDialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/firmwareProgress.h"

// fdcanMode is fixed for the dialog's lifetime and decides whether the label carries the adapter
// texts or the drive texts.
FirmwareDialog::FirmwareDialog(QWidget* parent, bool fdcanMode) : QDialog(parent), fdcanMode(fdcanMode) {
  setupUI();
  // The window cannot be maximised, and one event-loop turn later the size is also fixed.
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
  // The size hint is only right once the layout has run.
  QTimer::singleShot(0, this, [this] { setFixedSize(sizeHint()); });
}

void FirmwareDialog::setupUI() {
  readVersionButton = new QPushButton(tr("读版本"), this);
  fileOpenButton = new QPushButton(tr("固件选择"), this);
  upgradeButton = new QPushButton(tr("固件升级"), this);

  infoLabel = new QLabel(this);
  // This is the same text that adapterText or motorText give while every version value is still
  // empty, so the first real update only fills in values.
  infoLabel->setText(fdcanMode ? tr("固件版本:\n") + tr("\n固件名称:\n")
                               : QStringLiteral("Firmware    REV:\nBootloader REV:\n") + tr("固件版本:\n"));

  fileOpenButton->setIcon(QIcon(QStringLiteral(":/source/folder-upload.png")));
  upgradeButton->setIcon(QIcon(QStringLiteral(":/source/install.png")));

  progressBar = new QProgressBar(this);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(readVersionButton);
  layout->addWidget(infoLabel);
  layout->addWidget(progressBar);
  auto* row = new QHBoxLayout();
  row->addWidget(fileOpenButton);
  row->addWidget(upgradeButton);
  layout->addLayout(row);

  setWindowTitle(fdcanMode ? tr("FDCAN固件升级") : tr("电机固件升级"));

  connect(readVersionButton, &QPushButton::clicked, this, &FirmwareDialog::onReadVersionClicked);
  connect(fileOpenButton, &QPushButton::clicked, this, &FirmwareDialog::onFirmwareFileOpenClicked);
  connect(upgradeButton, &QPushButton::clicked, this, &FirmwareDialog::onFirmwareUpgradeClicked);
}

// The drive text has the two revision lines from appVersion and loaderVersion, then the translated
// heading for the chosen firmware name.
QString FirmwareDialog::motorText() const {
  return QStringLiteral("Firmware    REV:") + appVersion + QStringLiteral("\nBootloader REV:") + loaderVersion +
         tr("\n固件版本:\n") + selectedFirmwareVersion;
}

QString FirmwareDialog::adapterText() const {
  return tr("固件版本:\n") + fdcanVersion + tr("\n固件名称:\n") + selectedFirmwareVersion;
}

// This is adapterText with a success marker after the name heading. It is shown only by
// on_fdcanUpgradeFinished until the next update replaces it.
QString FirmwareDialog::adapterSuccessText() const {
  return tr("固件版本:\n") + fdcanVersion + tr("\n固件名称:[升级成功]\n") + selectedFirmwareVersion;
}

// The drive version slots always write the drive text, whatever fdcanMode says.
void FirmwareDialog::on_appVersionChanged(QString version) {
  appVersion = version;
  infoLabel->setText(motorText());
}

void FirmwareDialog::on_loaderVersionChanged(QString version) {
  loaderVersion = version;
  infoLabel->setText(motorText());
}

// This is the only slot that follows fdcanMode, because the chosen firmware name appears in both
// texts.
void FirmwareDialog::on_selectedFirmwareVersionChanged(QString version) {
  selectedFirmwareVersion = version;
  infoLabel->setText(fdcanMode ? adapterText() : motorText());
}

// The adapter version always writes the adapter text. Stored drive values are kept but not shown.
void FirmwareDialog::on_fdcanVersionChanged(QString version) {
  fdcanVersion = version;
  infoLabel->setText(adapterText());
}

// Only the upgrade button comes back here. The read-version and file buttons stay as the owner's
// setUpgradeRunning left them.
void FirmwareDialog::on_fdcanUpgradeFinished() {
  upgradeButton->setEnabled(true);
  infoLabel->setText(adapterSuccessText());
}

// Clamp shows values outside 0..100 as 0. For example, 150 or -5 gives an empty bar, not a full or
// clipped one.
void FirmwareDialog::on_progressBarChanged(int value) { progressBar->setValue(firmware_progress::Clamp(value)); }

void FirmwareDialog::onReadVersionClicked() { emit readVersionClicked(); }
void FirmwareDialog::onFirmwareFileOpenClicked() { emit firmwareFileOpenClicked(); }
void FirmwareDialog::onFirmwareUpgradeClicked() { emit firmwareUpgradeClicked(); }

void FirmwareDialog::setUpgradeRunning(bool running) {
  // The three buttons always change together: all disabled while an upgrade runs, all enabled when
  // it ends.
  for (QPushButton* button : {readVersionButton, fileOpenButton, upgradeButton}) button->setEnabled(!running);
}

void FirmwareDialog::on_fdcanUpgradeFailed(QString reason) {
  upgradeButton->setEnabled(true);
  // The reason goes after the plain adapter text, so any success marker shown earlier disappears.
  infoLabel->setText(adapterText() + tr("\n升级失败：") + reason);
}
