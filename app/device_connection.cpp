// Opening and closing the chosen device, losing it, and the system's device-change notices.
#include "app/mainwindow.h"

void MainWindow::onDeviceDisconnected() {}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  return QMainWindow::nativeEvent(eventType, message, result);
}
