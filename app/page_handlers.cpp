// Page methods that the shell calls or wires (the task bridge's result handlers, the calibration's live
// wave, the slots of signalsConnect) while their pages are still to come. Each body stays empty until its
// page fills it and moves it to the page's own file.
#include "app/mainwindow.h"

void MainWindow::onSdoReadResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onSdoWriteResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onNmtStateResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onPdoResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onReadParamCanopenResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onWriteParamCanopenResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onCalibrationMotorResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onCalibrationOutputResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onCalibrationTernResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onCalibrationWrenResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onParamCalibrationResult(TaskResult, const jz::core::TaskOutcome&) {}
void MainWindow::onEncoderCalibrationTestResult(TaskResult, const jz::core::TaskOutcome&) {}

void MainWindow::StartCalibrationLiveWave(const std::string&) {}
void MainWindow::onCalibrationLiveWave(const std::string&, const std::vector<jz::core::CalFrame>&) {}
void MainWindow::on_nppChanged(unsigned int) {}

void MainWindow::on_motorTempChanged(int8_t) {}
void MainWindow::on_driverTempChanged(int8_t) {}
void MainWindow::on_motorErrorChanged(uint8_t) {}
void MainWindow::on_debugLabelChanged(float, float, float) {}
void MainWindow::onCANWaveUpdate() {}
void MainWindow::onCANOpenWaveUpdate() {}
void MainWindow::on_VELEdit_VEL_editingFinished() {}
void MainWindow::on_DebugWaveRangeChanged(int, int) {}
void MainWindow::on_slaveStateChanged(uint8_t) {}
void MainWindow::on_sdoRxDataChanged(QString, bool) {}
void MainWindow::recoveryFactory() {}
void MainWindow::saveParam() {}
void MainWindow::on_reqShowCombineResultDialog() {}

void MainWindow::completeAutoStep(const QString&) {}
int MainWindow::autoDebugTask() { return 0; }
void MainWindow::autoUpgradeTask(bool) {}
void MainWindow::autoEncoderUpgradeTask(bool) {}
int MainWindow::autoReadWriteSNCodeTask() { return 0; }
void MainWindow::autoAngleTask(bool) {}
void MainWindow::parseCANOpenReceiveFrame(const jz::core::CanPacket&) {}
