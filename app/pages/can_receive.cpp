// CAN page: the receive path of both adapters into the receive store and the frame table.
#include "app/mainwindow.h"

void MainWindow::canFrameModelInit() {}

void MainWindow::pullDefaultCan() {}

void MainWindow::insert_item(fdcan_protocol::usb_rx_frame_t) {}

void MainWindow::onCanRecvDebugWave(const CAN_Frame&) {}

void MainWindow::on_CANRxVector(QList<CANFrameData>) {}
