// Tests of the firmware upgrade dialog: its texts in both modes, the progress bar's range, and the
// upgrade state its owner sets.
#include "widgets/firmwareDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Values below 0 or above 100 show as 0 rather than being clamped to the nearest end, so 101 shows
// 0, not 100.
TEST(FirmwareDialog, ProgressOutsideZeroToHundredShowsZero) {
  FirmwareDialog dialog(nullptr, true);
  const struct {
    int value;
    int shown;
  } cases[] = {{100, 100}, {-1, 0}, {101, 0}, {42, 42}};
  for (const auto& c : cases) {
    dialog.on_progressBarChanged(c.value);
    EXPECT_EQ(dialog.progressBar->value(), c.shown) << c.value;
  }
}

// In adapter mode, the application version slot switches the label to the motor frame. The next
// firmware name brings the adapter frame back with the version given earlier. Finished adds the
// success mark after the name heading, and failed drops it and appends the reason on a new line.
TEST(FirmwareDialog, AdapterModeShowsTheAdapterTextAgainAfterAMotorSlot) {
  FirmwareDialog dialog(nullptr, true);
  EXPECT_EQ(dialog.windowTitle(), "FDCAN固件升级");
  EXPECT_EQ(dialog.infoLabel->text(), "固件版本:\n\n固件名称:\n");
  dialog.on_fdcanVersionChanged("1.2(X)");
  dialog.on_appVersionChanged("A1");
  EXPECT_EQ(dialog.infoLabel->text(), "Firmware    REV:A1\nBootloader REV:\n固件版本:\n");
  dialog.on_selectedFirmwareVersionChanged("fw");
  EXPECT_EQ(dialog.infoLabel->text(), "固件版本:\n1.2(X)\n固件名称:\nfw");
  dialog.on_fdcanUpgradeFinished();
  EXPECT_EQ(dialog.infoLabel->text(), "固件版本:\n1.2(X)\n固件名称:[升级成功]\nfw");
  dialog.on_fdcanUpgradeFailed("packet 3");
  EXPECT_EQ(dialog.infoLabel->text(), "固件版本:\n1.2(X)\n固件名称:\nfw\n升级失败：packet 3");
}

TEST(FirmwareDialog, MotorModeAndButtons) {
  FirmwareDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "电机固件升级");
  EXPECT_EQ(dialog.infoLabel->text(), "Firmware    REV:\nBootloader REV:\n固件版本:\n");
  QSignalSpy read(&dialog, &FirmwareDialog::readVersionClicked);
  QSignalSpy file(&dialog, &FirmwareDialog::firmwareFileOpenClicked);
  QSignalSpy upgrade(&dialog, &FirmwareDialog::firmwareUpgradeClicked);
  dialog.readVersionButton->click();
  dialog.fileOpenButton->click();
  dialog.upgradeButton->click();
  EXPECT_EQ(read.count() + file.count() + upgrade.count(), 3);
  // While the upgrade runs, all three buttons are disabled; false enables all three again.
  dialog.setUpgradeRunning(true);
  EXPECT_FALSE(dialog.readVersionButton->isEnabled() || dialog.fileOpenButton->isEnabled() ||
               dialog.upgradeButton->isEnabled());
  dialog.setUpgradeRunning(false);
  EXPECT_TRUE(dialog.readVersionButton->isEnabled() && dialog.fileOpenButton->isEnabled() &&
              dialog.upgradeButton->isEnabled());
}

}  // namespace
