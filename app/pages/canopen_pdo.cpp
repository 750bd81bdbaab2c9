// CANopen page: NMT state commands, PDO switching and mapping.
#include "app/mainwindow.h"

void MainWindow::on_RTPDO_statusChanged(bool) {}
