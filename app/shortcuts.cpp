// Keyboard shortcuts and the tool windows (device configuration, UART data list).
#include "app/mainwindow.h"

void MainWindow::shortCutKeysInit() {}

void MainWindow::configDevice() {}

void MainWindow::comDataList() {}

void MainWindow::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }
