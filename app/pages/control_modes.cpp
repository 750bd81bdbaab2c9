// Debug page: the control modes and their command payloads.
#include "app/mainwindow.h"

void MainWindow::ctrModeInit() {}
