// CAN page: bus load and frame rate.
#include "app/mainwindow.h"

void MainWindow::updateFPS() {}
