// The numbered message boxes, the self-closing notice and the confirmation dialogs.
#include "app/mainwindow.h"

void MainWindow::on_MessageInfoRecv(int) {}

void MainWindow::on_autoQuitMessageBoxShow(QString) {}
