// Calibration page: the calibration data text shown in the terminal.
#include "app/mainwindow.h"

void MainWindow::FlushCalPrintBuffer() {}
