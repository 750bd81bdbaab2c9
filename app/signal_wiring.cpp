// The connections between the window's signals, the form's panels and the page slots, made once by the
// constructor. Member-function pointers throughout, so a renamed slot fails the build, not the wiring.
// Queued where the sender is another thread (the wave tick, the USB adapter) or where the handler must run
// only after the emitter has returned (canidChanged).
#include "app/mainwindow.h"

#include <QLineEdit>
#include <QPushButton>

#include "plot/concurrent_queue_plot.h"
#include "plot/history_range_slider.h"
#include "ui_mainwindow.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/firmwareGroupBox.h"

void MainWindow::signalsConnect() {
  // Terminal and messages
  connect(this, &MainWindow::uartMsg, this, &MainWindow::on_uartMsg);
  connect(this, &MainWindow::uartByteMsg, this, &MainWindow::on_uartByteMsg);
  connect(this, &MainWindow::MessageInfo, this, &MainWindow::on_MessageInfoRecv);
  connect(this, &MainWindow::autoQuitMessageBoxShow, this, &MainWindow::on_autoQuitMessageBoxShow);
  connect(ui->comInput, &CustomPlainTextEdit::returnPressed, this, &MainWindow::on_retrunPressed);
  connect(ui->comInput, &CustomPlainTextEdit::shiftReturnPressed, this, &MainWindow::on_shiftReturnPressed);

  // Parameters, feedback and debug plots
  connect(this, &MainWindow::ParametersChanged, this, &MainWindow::on_ParametersChanged);
  connect(this, &MainWindow::MotorParametersChanged, this, &MainWindow::on_MotorParametersChanged);
  connect(this, &MainWindow::canidChanged, this, &MainWindow::on_canidChanged, Qt::QueuedConnection);
  connect(this, &MainWindow::masteridChanged, this, &MainWindow::on_masteridChanged);
  connect(this, &MainWindow::motorTempChanged, this, &MainWindow::on_motorTempChanged);
  connect(this, &MainWindow::driverTempChanged, this, &MainWindow::on_driverTempChanged);
  connect(this, &MainWindow::motorErrorChanged, this, &MainWindow::on_motorErrorChanged);
  connect(this, &MainWindow::debugLabelChanged, this, &MainWindow::on_debugLabelChanged);
  connect(this, &MainWindow::canWaveUpdate, this, &MainWindow::onCANWaveUpdate, Qt::QueuedConnection);
  connect(this, &MainWindow::canopenWaveUpdate, this, &MainWindow::onCANOpenWaveUpdate, Qt::QueuedConnection);
  connect(ui->VELEdit, &QLineEdit::editingFinished, this, &MainWindow::on_VELEdit_VEL_editingFinished);
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  connect(slider, &HistoryRangeSlider::rangeChanged, this, &MainWindow::on_DebugWaveRangeChanged);
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque})
    connect(plot, &ConcurrentQueuePlot::rangeChanged, slider, &HistoryRangeSlider::on_rangeChanged);

  // CAN traffic, counters and CANopen
  connect(this, &MainWindow::CANRxVector, this, &MainWindow::on_CANRxVector);
  connect(this, &MainWindow::TxCntChanged, this, &MainWindow::on_TxCntChanged);
  connect(this, &MainWindow::RxCntChanged, this, &MainWindow::on_RxCntChanged);
  connect(this, &MainWindow::TxErrorCntChanged, this, &MainWindow::on_TxErrorCntChanged);
  connect(this, &MainWindow::RxErrorCntChanged, this, &MainWindow::on_RxErrorCntChanged);
  connect(this, &MainWindow::ErrorCntChanged, this, &MainWindow::on_ErrorCntChanged);
  // Queued from the adapter's threads; direct when the window drains its batch of records on its own thread.
  connect(this, &MainWindow::reqFdcanRxData, this, &MainWindow::insert_item);
  connect(this, &MainWindow::slaveStateChanged, this, &MainWindow::on_slaveStateChanged);
  connect(this, &MainWindow::sdoRxDataChanged, this, &MainWindow::on_sdoRxDataChanged);

  // Adapter panel
  ConnectGroupBox* adapter = ui->fdcanGroupBox;
  connect(adapter, &ConnectGroupBox::MessageInfo, this, &MainWindow::on_MessageInfoRecv);
  connect(adapter, &ConnectGroupBox::fdcanConfigChanged, this, &MainWindow::on_fdcanConfigChanged);
  connect(adapter, &ConnectGroupBox::FDCANConfigFlagChanged, this, &MainWindow::on_FDCANConfigFlagChanged);
  connect(adapter, &ConnectGroupBox::reqRecoveryFactory, this, &MainWindow::recoveryFactory);
  connect(adapter, &ConnectGroupBox::reqSaveParam, this, &MainWindow::saveParam);

  // Firmware panel and automation
  FirmwareGroupBox* firmware = ui->upgradeGroupBox;
  connect(firmware->upgradeDetectButton, &QPushButton::clicked, this, &MainWindow::on_upgradeDetect_clicked);
  connect(firmware->repositoryButton, &QPushButton::clicked, this, &MainWindow::FirmwareRepositoryShow);
  connect(firmware, &FirmwareGroupBox::readVersionClicked, this, &MainWindow::on_readVersionClicked);
  connect(firmware, &FirmwareGroupBox::firmwareFileOpenClicked, this, &MainWindow::on_firmwareFileOpenClicked);
  connect(firmware, &FirmwareGroupBox::firmwareUpgradeClicked, this, &MainWindow::on_firmwareUpgradeClicked);
  connect(this, &MainWindow::appVersionChanged, firmware, &FirmwareGroupBox::on_appVersionChanged);
  connect(this, &MainWindow::loaderVersionChanged, firmware, &FirmwareGroupBox::on_loaderVersionChanged);
  connect(this, &MainWindow::selectedFirmwareVersionChanged, firmware,
          &FirmwareGroupBox::on_selectedFirmwareVersionChanged);
  connect(this, &MainWindow::reqShowCombineResultDialog, this, &MainWindow::on_reqShowCombineResultDialog);
  productionControlsInit();
}
