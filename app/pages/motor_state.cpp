// Debug page: feedback decoding and the motor state display.
#include "app/mainwindow.h"

void MainWindow::motorStateInit() {}
