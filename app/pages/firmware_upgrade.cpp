// Firmware: the drive's firmware upgrade and the adapter's upgrade window.
#include "app/mainwindow.h"

void MainWindow::on_fdcanupdateDialogShow() {}
