// Debug page: feedback decoding and the motor state display.
#include "app/mainwindow.h"
#include "transport/customCDC.h"

void MainWindow::motorStateInit() {}

void MainWindow::ParseDebugFeedbackFrame(const jz::core::CanPacket& pkt) {
  // In CANopen mode every received frame is the CANopen page's to classify.
  if (cdc && cdc->canopenMode.load()) {
    parseCANOpenReceiveFrame(pkt);
    return;
  }
}
