// Calibration page: starting a calibration, the motor type and the live wave.
#include "app/mainwindow.h"

void MainWindow::on_calibration_statusChanged(bool) {}
