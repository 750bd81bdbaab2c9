// The USB adapter's bit rate and the drive's CAN bit-rate controls.
#include "app/mainwindow.h"

void MainWindow::canBaudInit() {}
