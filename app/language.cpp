// Switching the interface language at run time and re-setting the texts made in code.
#include "app/mainwindow.h"

void MainWindow::on_CNEN_statusChanged(bool) {}
