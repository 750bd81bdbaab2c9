// CAN page: the transmit panel, its send settings model and the CAN data-list window.
#include "app/mainwindow.h"

void MainWindow::canTxViewModelInit() {}

void MainWindow::canDataList() {}
