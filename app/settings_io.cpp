// Loading the persistent settings into the widgets at start-up and saving them at close.
#include "app/mainwindow.h"

void MainWindow::LoadSettings() {}

void MainWindow::SaveSettings() {}
