// The drive firmware panel.
#include "widgets/firmwareGroupBox.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/firmwareProgress.h"

namespace {
// Both title-row icon buttons get this fixed size. Their position comes from resizeEvent.
constexpr int kIconButtonWidth = 24;
constexpr int kIconButtonHeight = 16;
constexpr int kIconButtonGap = 6;  // from the right edge and between the two buttons
constexpr int kIconButtonTop = 2;
constexpr int kRowHeight = 15;  // slot labels, page button and progress bar

// Builds a fixed 24x16 button whose icon is 8 px narrower and 2 px shorter (16x14), so the icon
// keeps a margin inside the small button.
QPushButton* IconButton(const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setIcon(QIcon(icon));
  button->setFixedSize(kIconButtonWidth, kIconButtonHeight);
  button->setIconSize(QSize(kIconButtonWidth - 8, kIconButtonHeight - 2));
  return button;
}
}  // namespace

FirmwareGroupBox::FirmwareGroupBox(QWidget* parent) : QGroupBox(parent) { setupUI(); }

void FirmwareGroupBox::setupUI() {

  // These two are children of the group box but are never added to a layout. Without resizeEvent
  // placing them, they would stay at the top-left corner.
  upgradeDetectButton = IconButton(QStringLiteral(":/source/download-cloud.png"), this);
  repositoryButton = IconButton(QStringLiteral(":/source/folder-cloud.png"), this);

  btn_readVersion = new QPushButton(this);
  btn_readVersion->setObjectName(QStringLiteral("btn_readVersion"));
  btn_firmwareFileOpen = new QPushButton(this);
  btn_firmwareFileOpen->setObjectName(QStringLiteral("btn_firmwareFileOpen"));
  btn_firmwareFileOpen->setIcon(QIcon(QStringLiteral(":/source/folder-upload.png")));
  btn_firmwareUpgrade = new QPushButton(this);
  btn_firmwareUpgrade->setObjectName(QStringLiteral("btn_firmwareUpgrade"));
  btn_firmwareUpgrade->setIcon(QIcon(QStringLiteral(":/source/install.png")));

  versionFrame = new QFrame(this);
  // The version frame is a child widget placed in the layout, with the frameless flag set on it.
  versionFrame->setWindowFlags(Qt::FramelessWindowHint);
  versionGrid = new QGridLayout(versionFrame);
  versionGrid->setContentsMargins(0, 0, 0, 0);
  fwRevLabel = new QLabel(QStringLiteral("FW REV:"), versionFrame);
  fwRevValue = new QLabel(versionFrame);
  blRevLabel = new QLabel(QStringLiteral("BL REV:"), versionFrame);
  blRevValue = new QLabel(versionFrame);
  versionGrid->addWidget(fwRevLabel, 0, 0);
  versionGrid->addWidget(fwRevValue, 0, 1);
  versionGrid->addWidget(blRevLabel, 1, 0);
  versionGrid->addWidget(blRevValue, 1, 1);
  versionGrid->setColumnStretch(1, 1);

  nameGroupBox = new QGroupBox(this);
  nameLayout = new QHBoxLayout(nameGroupBox);
  nameStack = new QStackedWidget(nameGroupBox);
  nameLayout->addWidget(nameStack);
  // Creates one red, centred label per firmware slot. Label i is stack page i, so nameStack's
  // current index is the slot number the main window reads. A label stays empty until refresh
  // writes to it while its page is current.
  for (int i = 0; i < pageCount; ++i) {
    auto* label = new QLabel(nameStack);
    label->setFixedHeight(kRowHeight);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color:red;"));
    nameLabels.append(label);
    nameStack->insertWidget(i, label);
  }

  // The button shows the current page as a 1-based number. Its pressed signal, not clicked, steps
  // to the next page.
  pageButton = new QToolButton(this);
  pageButton->setText(QStringLiteral("1"));
  pageButton->setFixedHeight(kRowHeight);
  connect(pageButton, &QToolButton::pressed, this, &FirmwareGroupBox::stepPage);

  progressBar = new QProgressBar(this);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setFixedHeight(kRowHeight);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(btn_readVersion);
  layout->addWidget(versionFrame);
  auto* fileRow = new QHBoxLayout();
  fileRow->addWidget(btn_firmwareFileOpen);
  fileRow->addWidget(btn_firmwareUpgrade);
  layout->addLayout(fileRow);
  layout->addWidget(nameGroupBox);
  auto* progressRow = new QHBoxLayout();
  progressRow->addWidget(pageButton);
  progressRow->addWidget(progressBar);
  layout->addLayout(progressRow);
  // The two icon buttons stay outside the layout: resizeEvent places them in the title row.

  retranslateUi();

  connect(btn_readVersion, &QPushButton::clicked, this, &FirmwareGroupBox::onReadVersionClicked);
  connect(btn_firmwareFileOpen, &QPushButton::clicked, this, &FirmwareGroupBox::onFirmwareFileOpenClicked);
  connect(btn_firmwareUpgrade, &QPushButton::clicked, this, &FirmwareGroupBox::onFirmwareUpgradeClicked);
}

// Only the group titles and button captions are translated. The FW REV and BL REV captions are
// fixed strings set once in setupUI.
void FirmwareGroupBox::retranslateUi() {
  setTitle(tr("电机固件升级"));
  btn_readVersion->setText(tr("读版本"));
  btn_firmwareFileOpen->setText(tr("固件选择"));
  btn_firmwareUpgrade->setText(tr("固件升级"));
  nameGroupBox->setTitle(tr("固件名称"));
}

void FirmwareGroupBox::changeEvent(QEvent* event) {
  // The base class handles the event first. A language change then re-sets the translated texts in
  // place.
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi();
}

// The two revision values are always rewritten. The firmware name goes only into the label of the
// current page, so the other slots keep their last names.
void FirmwareGroupBox::refresh() {
  fwRevValue->setText(appVersion);
  blRevValue->setText(loaderVersion);
  // qobject_cast gives null when there is no current page or the page is not a label, and the name
  // is then skipped.
  if (auto* label = qobject_cast<QLabel*>(nameStack->currentWidget())) label->setText(selectedFirmwareVersion);
}

void FirmwareGroupBox::stepPage() {
  if (pageCount <= 0) return;  // an owner that empties the slots gets no page to step to
  // Pages wrap around. With pageCount 2, index 0 steps to 1 and the button shows "2". Index 1
  // steps to 0 and the button shows "1". An empty stack (index -1) steps to page 0.
  const int page = (nameStack->currentIndex() + 1) % pageCount;
  nameStack->setCurrentIndex(page);
  // The selected name follows the page that is now visible, so an empty slot label means no
  // firmware is chosen. value() gives null for a page that has no label, which yields an empty
  // name.
  selectedFirmwareVersion = nameLabels.value(page) ? nameLabels.value(page)->text() : QString();
  pageButton->setText(QString::number(page + 1));
}

void FirmwareGroupBox::on_appVersionChanged(QString version) {
  appVersion = version;
  refresh();
}

void FirmwareGroupBox::on_loaderVersionChanged(QString version) {
  loaderVersion = version;
  refresh();
}

// Only the current slot's label takes the new name.
void FirmwareGroupBox::on_selectedFirmwareVersionChanged(QString version) {
  selectedFirmwareVersion = version;
  refresh();
}

void FirmwareGroupBox::on_fdcanVersionChanged(QString version) {
  fdcanVersion = version;
  refresh();
}

// The same 0..100 rule as the stand-alone dialog.
void FirmwareGroupBox::on_progressBarChanged(int value) { progressBar->setValue(firmware_progress::Clamp(value)); }

void FirmwareGroupBox::onReadVersionClicked() { emit readVersionClicked(); }
void FirmwareGroupBox::onFirmwareFileOpenClicked() { emit firmwareFileOpenClicked(); }
void FirmwareGroupBox::onFirmwareUpgradeClicked() { emit firmwareUpgradeClicked(); }

void FirmwareGroupBox::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  // Buttons are right-aligned from the current width. For a width of 300, the detect button sits
  // at x 270 (300-24-6) and the repository button at x 240 (270-24-6), both at y 2.
  const int detectX = width() - upgradeDetectButton->width() - kIconButtonGap;
  upgradeDetectButton->move(detectX, kIconButtonTop);
  repositoryButton->move(detectX - repositoryButton->width() - kIconButtonGap, kIconButtonTop);
}
