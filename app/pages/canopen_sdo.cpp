// CANopen page: the SDO panel and the data display switches.
#include "app/mainwindow.h"

void MainWindow::on_typeHEX_statusChanged(bool) {}

void MainWindow::on_BigSmallEndianStorage_statusChanged(bool) {}
