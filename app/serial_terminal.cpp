// The serial terminal: received console text, the input line, ASCII/hex views and the CAN/UART switch.
#include "app/mainwindow.h"

void MainWindow::pullDefaultUart() {}

void MainWindow::onComInputChanged(QString) {}

void MainWindow::on_canUart_statusChanged(bool) {}

void MainWindow::on_ASCIIHex_statusChanged(bool) {}

void MainWindow::on_ASCIIHex_3_statusChanged(bool) {}

void MainWindow::onNewProtoToggled(bool) {}
