// Tests of the firmware dialog and the drive firmware panel: slot texts in both modes, the progress rule,
// the page step, the icon buttons placed by hand and the dialog's fixed size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <functional>
#include <vector>

#include "tests/widgets/widget_grab.h"
#include "widgets/firmwareDialog.h"
#include "widgets/firmwareGroupBox.h"
#include "tests/support/gtest_qtry.h"

namespace {

// The label texts each mode starts with. The slot cases compare against them.
const QString kMotorStart = QStringLiteral("Firmware    REV:\nBootloader REV:\n固件版本:\n");
const QString kAdapterStart = QStringLiteral("固件版本:\n\n固件名称:\n");

// Clicks the three buttons in a mixed order; each click must be reported by its own signal, in click order.
template <class Panel>
void ExpectClicksReported(Panel& panel, QPushButton* read, QPushButton* open, QPushButton* upgrade) {
  QStringList order;
  // Connections made with scope as their context end when scope is destroyed at the end of the
  // function. The lambdas capture order by reference, so they are never called once order is gone.
  QObject scope;  // the connections end with it
  QObject::connect(&panel, &Panel::readVersionClicked, &scope, [&] { order << "read"; });
  QObject::connect(&panel, &Panel::firmwareFileOpenClicked, &scope, [&] { order << "open"; });
  QObject::connect(&panel, &Panel::firmwareUpgradeClicked, &scope, [&] { order << "upgrade"; });
  // The panel is shown so the mouse clicks land on visible buttons.
  panel.show();
  // Upgrade is clicked twice so each repeated click must be reported separately, in sequence.
  for (QPushButton* button : {upgrade, read, upgrade, open}) QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(order, QStringList({"upgrade", "read", "upgrade", "open"}));
}

// One slot case: the mode the dialog is built in, the slots it calls in order, and the label text
// expected afterwards.
struct SlotCase {
  const char* why;
  bool fdcanMode;
  std::function<void(FirmwareDialog&)> calls;
  QString expected;
};

TEST(FirmwareDialog, SlotsShowTheirTextInBothModes) {
  // A slot belonging to the other mode switches the label to that slot's own frame. A later name
  // slot returns to the mode's frame, and without an earlier adapter version the version line
  // stays empty.
  const std::vector<SlotCase> cases = {
      {"motor mode starts with the version frame", false, [](FirmwareDialog&) {}, kMotorStart},
      {"adapter mode starts with the adapter frame", true, [](FirmwareDialog&) {}, kAdapterStart},
      {"motor: application version", false, [](FirmwareDialog& d) { d.on_appVersionChanged("2.1.0"); },
       "Firmware    REV:2.1.0\nBootloader REV:\n固件版本:\n"},
      {"motor: boot-loader version after the application one", false,
       [](FirmwareDialog& d) {
         d.on_appVersionChanged("2.1.0");
         d.on_loaderVersionChanged("1.3");
       },
       "Firmware    REV:2.1.0\nBootloader REV:1.3\n固件版本:\n"},
      {"motor: chosen firmware", false,
       [](FirmwareDialog& d) { d.on_selectedFirmwareVersionChanged("M60_2.2.bin"); },
       "Firmware    REV:\nBootloader REV:\n固件版本:\nM60_2.2.bin"},
      {"motor: the adapter version slot shows the adapter text", false,
       [](FirmwareDialog& d) { d.on_fdcanVersionChanged("FD 1.0"); }, "固件版本:\nFD 1.0\n固件名称:\n"},
      {"adapter: chosen firmware", true,
       [](FirmwareDialog& d) {
         d.on_fdcanVersionChanged("FD 1.0");
         d.on_selectedFirmwareVersionChanged("fd.bin");
       },
       "固件版本:\nFD 1.0\n固件名称:\nfd.bin"},
      {"adapter: the application version slot shows the motor text", true,
       [](FirmwareDialog& d) { d.on_appVersionChanged("2.1.0"); },
       "Firmware    REV:2.1.0\nBootloader REV:\n固件版本:\n"},
      {"adapter: the next name brings the adapter text back", true,
       [](FirmwareDialog& d) {
         d.on_appVersionChanged("2.1.0");
         d.on_selectedFirmwareVersionChanged("fd.bin");
       },
       "固件版本:\n\n固件名称:\nfd.bin"},
      {"adapter: finished shows the success mark", true,
       [](FirmwareDialog& d) {
         d.on_fdcanVersionChanged("FD 1.0");
         d.on_selectedFirmwareVersionChanged("fd.bin");
         d.on_fdcanUpgradeFinished();
       },
       "固件版本:\nFD 1.0\n固件名称:[升级成功]\nfd.bin"},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a new dialog so slot calls do not pile up across cases.
    FirmwareDialog dialog(nullptr, c.fdcanMode);
    c.calls(dialog);
    EXPECT_EQ(dialog.infoLabel->text(), c.expected);
  }
}

TEST(FirmwareDialog, TitleButtonsAndSignals) {
  FirmwareDialog motor;
  // The default constructor gives motor mode.
  EXPECT_FALSE(motor.fdcanMode);
  EXPECT_EQ(motor.windowTitle(), QStringLiteral("电机固件升级"));
  FirmwareDialog adapter(nullptr, true);
  EXPECT_EQ(adapter.windowTitle(), QStringLiteral("FDCAN固件升级"));
  EXPECT_EQ(adapter.readVersionButton->text(), QStringLiteral("读版本"));
  EXPECT_EQ(adapter.fileOpenButton->text(), QStringLiteral("固件选择"));
  EXPECT_EQ(adapter.upgradeButton->text(), QStringLiteral("固件升级"));
  EXPECT_FALSE(adapter.fileOpenButton->icon().isNull());
  EXPECT_FALSE(adapter.upgradeButton->icon().isNull());

  ExpectClicksReported(adapter, adapter.readVersionButton, adapter.fileOpenButton, adapter.upgradeButton);

  // The owner disables the button while an upgrade runs; the finished slot gives it back.
  adapter.upgradeButton->setEnabled(false);
  // With the button disabled beforehand, the finished slot must enable it again and add the
  // success mark.
  adapter.on_fdcanUpgradeFinished();
  EXPECT_TRUE(adapter.upgradeButton->isEnabled());
  EXPECT_TRUE(adapter.infoLabel->text().contains(QStringLiteral("[升级成功]")));
}

TEST(FirmwarePanels, ProgressOutsideZeroToHundredShowsZero) {
  const struct {
    int value;
    int shown;
  } kCases[] = {{100, 100}, {-1, 0}, {101, 0}, {0, 0}, {57, 57}};
  FirmwareDialog dialog;
  FirmwareGroupBox box;
  // The panel's progress bar is 15 pixels high.
  EXPECT_EQ(box.progressBar->height(), 15);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // Setting 50 first makes every case start from a non-zero value, so a shown 0 proves the slot
    // reset the bar rather than leaving the value from construction.
    dialog.on_progressBarChanged(50);
    box.on_progressBarChanged(50);
    dialog.on_progressBarChanged(c.value);
    box.on_progressBarChanged(c.value);
    EXPECT_EQ(dialog.progressBar->value(), c.shown);
    EXPECT_EQ(box.progressBar->value(), c.shown);
  }
}

TEST(FirmwareDialog, FixedToItsSizeHintWithoutMaximiseButton) {
  FirmwareDialog dialog(nullptr, true);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  dialog.show();
  // QTRY keeps processing events for up to 5 s until minimum and maximum size agree. Only then are
  // the size and minimum size compared with the size hint.
  QTRY_VERIFY_WITH_TIMEOUT(dialog.minimumSize() == dialog.maximumSize(), 5000);
  EXPECT_EQ(dialog.size(), dialog.sizeHint());
  EXPECT_EQ(dialog.minimumSize(), dialog.sizeHint());
  dialog.on_fdcanVersionChanged("FD 1.0");
  dialog.on_selectedFirmwareVersionChanged("fdcan_app_v2.bin");
  dialog.on_progressBarChanged(40);
  // The grab must match the dialog's size, so the saved picture shows the whole dialog with its
  // texts filled and the bar at 40.
  const QImage shot = widget_test::Grab(&dialog, QStringLiteral("firmware_dialog_adapter"));
  EXPECT_EQ(shot.size(), dialog.size());
}

TEST(FirmwareGroupBox, TextsSlotsAndSignals) {
  FirmwareGroupBox box;
  EXPECT_EQ(box.title(), QStringLiteral("电机固件升级"));
  // The panel keeps two firmware-name pages, and nameStack holds one widget for each.
  EXPECT_EQ(box.pageCount, 2);
  EXPECT_EQ(box.nameStack->count(), 2);
  EXPECT_EQ(box.nameGroupBox->title(), QStringLiteral("固件名称"));
  EXPECT_EQ(box.fwRevLabel->text(), QStringLiteral("FW REV:"));
  EXPECT_EQ(box.blRevLabel->text(), QStringLiteral("BL REV:"));
  EXPECT_EQ(box.btn_readVersion->objectName(), QStringLiteral("btn_readVersion"));
  EXPECT_EQ(box.btn_firmwareFileOpen->objectName(), QStringLiteral("btn_firmwareFileOpen"));
  EXPECT_EQ(box.btn_firmwareUpgrade->objectName(), QStringLiteral("btn_firmwareUpgrade"));
  // Both icon buttons are 24 by 16, and the detect button shows no text.
  EXPECT_EQ(box.upgradeDetectButton->size(), QSize(24, 16));
  EXPECT_EQ(box.repositoryButton->size(), QSize(24, 16));
  EXPECT_TRUE(box.upgradeDetectButton->text().isEmpty());

  box.on_appVersionChanged("2.1.0");
  box.on_loaderVersionChanged("1.3");
  box.on_selectedFirmwareVersionChanged("M60_2.2.bin");
  EXPECT_EQ(box.fwRevValue->text(), QStringLiteral("2.1.0"));
  EXPECT_EQ(box.blRevValue->text(), QStringLiteral("1.3"));
  EXPECT_EQ(box.nameLabels.at(0)->text(), QStringLiteral("M60_2.2.bin"));
  // The name slot fills the current page's label and selectedFirmwareVersion alike.
  EXPECT_EQ(box.selectedFirmwareVersion, QStringLiteral("M60_2.2.bin"));

  // The adapter version is kept but shown nowhere.
  const QImage before = box.grab().toImage();
  box.on_fdcanVersionChanged("FD 9.9");
  EXPECT_EQ(box.fdcanVersion, QStringLiteral("FD 9.9"));
  // Identical grabs before and after the adapter version slot prove that nothing on screen
  // changed.
  EXPECT_EQ(box.grab().toImage(), before);

  // An empty version clears the value label.
  box.on_appVersionChanged(QString());
  EXPECT_TRUE(box.fwRevValue->text().isEmpty());

  ExpectClicksReported(box, box.btn_readVersion, box.btn_firmwareFileOpen, box.btn_firmwareUpgrade);
}

TEST(FirmwareGroupBox, LanguageSwitchRetranslatesTheOpenPanel) {
  FirmwareGroupBox box;
  box.on_selectedFirmwareVersionChanged("M60_2.2.bin");
  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  QCoreApplication::installTranslator(&english);
  // installTranslator posts a LanguageChange event. Sending posted events of that type delivers it
  // now, so the open panel is retranslated before the checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  EXPECT_EQ(box.title(), QStringLiteral("Motor Firmware"));
  EXPECT_EQ(box.btn_readVersion->text(), QStringLiteral("Read Version"));
  EXPECT_EQ(box.btn_firmwareFileOpen->text(), QStringLiteral("Select"));
  EXPECT_EQ(box.btn_firmwareUpgrade->text(), QStringLiteral("Upgrade"));
  EXPECT_EQ(box.nameGroupBox->title(), QStringLiteral("Firmware Name"));
  // The firmware name is data, not a form text, so it stays as given after retranslation.
  EXPECT_EQ(box.nameLabels.at(0)->text(), QStringLiteral("M60_2.2.bin"));
  box.resize(300, 240);
  box.show();
  widget_test::Grab(&box, QStringLiteral("firmware_groupbox_english"));
  FirmwareDialog dialog(nullptr, true);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("FDCAN Firmware Upgrade"));
  EXPECT_EQ(dialog.infoLabel->text(), QStringLiteral("Firmware Version:\n\nFirmware Name:\n"));
  QCoreApplication::removeTranslator(&english);
  // Removing the translator and delivering the change again brings the open panel back to its
  // untranslated title.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  EXPECT_EQ(box.title(), QStringLiteral("电机固件升级"));
}

TEST(FirmwareGroupBox, PageStepKeepsEachSlotsName) {
  FirmwareGroupBox box;
  box.show();
  box.on_selectedFirmwareVersionChanged("X");
  // Pressing and releasing the page button moves the panel to the second page and shows that
  // page's number.
  QTest::mousePress(box.pageButton, Qt::LeftButton);
  QTest::mouseRelease(box.pageButton, Qt::LeftButton);
  EXPECT_EQ(box.nameStack->currentIndex(), 1);
  EXPECT_EQ(box.pageButton->text(), QStringLiteral("2"));
  // The second page has no name yet, so the selected version reads empty until a name is given on
  // that page.
  EXPECT_TRUE(box.selectedFirmwareVersion.isEmpty());  // slot 2 has no name yet
  box.on_selectedFirmwareVersionChanged("Y");
  EXPECT_EQ(box.nameLabels.at(1)->text(), QStringLiteral("Y"));
  QTest::mousePress(box.pageButton, Qt::LeftButton);
  QTest::mouseRelease(box.pageButton, Qt::LeftButton);
  EXPECT_EQ(box.nameStack->currentIndex(), 0);
  // Going back restores page 1 and its name, and each page keeps its own label text.
  EXPECT_EQ(box.selectedFirmwareVersion, QStringLiteral("X"));
  EXPECT_EQ(box.pageButton->text(), QStringLiteral("1"));
  EXPECT_EQ(box.nameLabels.at(0)->text(), QStringLiteral("X"));
  EXPECT_EQ(box.nameLabels.at(1)->text(), QStringLiteral("Y"));
}

TEST(FirmwareGroupBox, IconButtonsFollowTheRightEdge) {
  for (const char* icon : {":/source/download-cloud.png", ":/source/folder-cloud.png", ":/source/install.png",
                           ":/source/folder-upload.png", ":/source/send-plane.png"}) {
    // The icon files must exist in the resources for the buttons to show anything.
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(icon))) << icon;
  }
  FirmwareGroupBox box;
  box.on_appVersionChanged("2.1.0");
  box.on_loaderVersionChanged("1.3");
  box.on_selectedFirmwareVersionChanged("M60_2.2.bin");
  box.on_progressBarChanged(35);
  box.resize(260, 240);
  box.show();
  // At width 260, the detect button sits 24 wide and 6 from the right edge: 260 − 24 − 6 = 230.
  // QTRY waits until the panel has placed it there.
  QTRY_COMPARE_WITH_TIMEOUT(box.upgradeDetectButton->x(), 260 - 24 - 6, 5000);
  const QImage narrow = widget_test::Grab(&box, QStringLiteral("firmware_groupbox_260"));
  const QPoint detect = box.upgradeDetectButton->pos();
  const QPoint repository = box.repositoryButton->pos();
  EXPECT_EQ(detect.y(), 2);
  // The repository button sits one button width plus 6 to the left, at 230 − 30 = 200, and both
  // buttons are at y 2.
  EXPECT_EQ(repository, QPoint(detect.x() - 24 - 6, 2));

  box.resize(300, 240);
  QTRY_COMPARE_WITH_TIMEOUT(box.width(), 300, 5000);
  const QImage wide = widget_test::Grab(&box, QStringLiteral("firmware_groupbox_300"));
  // Widening the panel by 40 pixels moves both buttons by exactly 40, so they follow the right
  // edge.
  EXPECT_EQ(box.upgradeDetectButton->pos(), detect + QPoint(40, 0));
  EXPECT_EQ(box.repositoryButton->pos(), repository + QPoint(40, 0));

  // The picture shows the cloud icons where the buttons are: some blue pixel inside each button.
  auto hasBlue = [](const QImage& image, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = widget_test::Pixel(image, x, y);
        // A pixel counts as blue when blue is above 150 and red is below 100.
        if (c.blue() > 150 && c.red() < 100) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(hasBlue(wide, box.upgradeDetectButton->geometry()));
  // The narrow picture is checked at the position saved before the resize, because the button's
  // geometry now belongs to the wider layout.
  EXPECT_TRUE(hasBlue(narrow, QRect(detect, QSize(24, 16))));

  // The laid-out rows, top to bottom, below the icon buttons.
  const int iconBottom = box.upgradeDetectButton->geometry().bottom();
  // Each laid-out row must start below the one above it: version button, version frame, the file
  // and upgrade pair side by side, the name box, then the progress bar.
  EXPECT_GT(box.btn_readVersion->y(), iconBottom);
  EXPECT_LT(box.btn_readVersion->geometry().bottom(), box.versionFrame->y());
  EXPECT_LT(box.versionFrame->geometry().bottom(), box.btn_firmwareFileOpen->y());
  EXPECT_EQ(box.btn_firmwareFileOpen->y(), box.btn_firmwareUpgrade->y());
  EXPECT_LT(box.btn_firmwareFileOpen->x(), box.btn_firmwareUpgrade->x());
  EXPECT_LT(box.btn_firmwareUpgrade->geometry().bottom(), box.nameGroupBox->y());
  EXPECT_LT(box.nameGroupBox->geometry().bottom(), box.progressBar->y());
  // The page button sits to the left of the progress bar and has the same 15-pixel height.
  EXPECT_LT(box.pageButton->x(), box.progressBar->x());
  EXPECT_EQ(box.pageButton->height(), 15);
}

}  // namespace
