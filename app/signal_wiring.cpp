// The connections between the window's signals, the form's panels and the page slots, made once by the
// constructor. Member-function pointers throughout, so a renamed slot fails the build, not the wiring.
// Queued where the sender is another thread (the wave tick, the USB adapter) or where the handler must run
// only after the emitter has returned (canidChanged).
#include "app/mainwindow.h"

#include <QPushButton>

#include "plot/concurrent_queue_plot.h"
#include "plot/history_range_slider.h"
#include "ui_mainwindow.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/firmwareGroupBox.h"

void MainWindow::signalsConnect() {
  // Terminal and messages
  connect(this, &MainWindow::MessageInfo, this, &MainWindow::on_MessageInfoRecv);
  connect(this, &MainWindow::autoQuitMessageBoxShow, this, &MainWindow::on_autoQuitMessageBoxShow);

  // Parameters, feedback and debug plots
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque})
    connect(plot, &ConcurrentQueuePlot::rangeChanged, slider, &HistoryRangeSlider::on_rangeChanged);

  // CAN traffic, counters and CANopen
  connect(this, &MainWindow::CANRxVector, this, &MainWindow::on_CANRxVector);
  connect(this, &MainWindow::TxCntChanged, this, &MainWindow::on_TxCntChanged);
  connect(this, &MainWindow::RxCntChanged, this, &MainWindow::on_RxCntChanged);
  connect(this, &MainWindow::TxErrorCntChanged, this, &MainWindow::on_TxErrorCntChanged);
  connect(this, &MainWindow::RxErrorCntChanged, this, &MainWindow::on_RxErrorCntChanged);
  connect(this, &MainWindow::ErrorCntChanged, this, &MainWindow::on_ErrorCntChanged);
  connect(this, &MainWindow::reqFdcanRxData, this, &MainWindow::insert_item, Qt::QueuedConnection);

  // Adapter panel
  ConnectGroupBox* adapter = ui->fdcanGroupBox;
  connect(adapter, &ConnectGroupBox::MessageInfo, this, &MainWindow::on_MessageInfoRecv);

  // Firmware panel and automation
  FirmwareGroupBox* firmware = ui->upgradeGroupBox;
  connect(this, &MainWindow::appVersionChanged, firmware, &FirmwareGroupBox::on_appVersionChanged);
  connect(this, &MainWindow::loaderVersionChanged, firmware, &FirmwareGroupBox::on_loaderVersionChanged);
  connect(this, &MainWindow::selectedFirmwareVersionChanged, firmware,
          &FirmwareGroupBox::on_selectedFirmwareVersionChanged);
}
