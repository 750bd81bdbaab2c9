// Page methods that the shell calls or wires (the task bridge's result handlers, the calibration's live
// wave, the slots of signalsConnect) while their pages are still to come. Each body stays empty until its
// page fills it and moves it to the page's own file.
#include "app/mainwindow.h"

void MainWindow::onReadVersionResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onReadVersionCanResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onFirmwareUpgradeUartResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onFirmwareUpgradeCanResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onDeviceInfoV0Result(TaskResult, const jz::core::TaskOutcome&) {}

void MainWindow::recoveryFactory() {}
void MainWindow::saveParam() {}
void MainWindow::on_upgradeDetect_clicked() {}
void MainWindow::FirmwareRepositoryShow() {}
void MainWindow::on_readVersionClicked() {}
void MainWindow::on_firmwareFileOpenClicked() {}
void MainWindow::on_firmwareUpgradeClicked() {}

void MainWindow::RunFirmwareTaskFlow(jz::flow::FirmwareFlowType, const QString&) {}
bool MainWindow::RunFirmwareUpgradeSync() { return false; }
int MainWindow::autoMotorUpgradeDetect() { return 0; }
