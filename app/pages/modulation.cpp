// Test page: the modulation request and the gear ratio.
#include "app/mainwindow.h"

void MainWindow::on_dualSingleModulate_statusChanged(bool) {}
