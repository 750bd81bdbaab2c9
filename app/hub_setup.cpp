// The transport hub's set-up: the hub gets its own thread, the engine gets the hub as its transmit
// interface and hands the hub its two receive stores, the device tasks are registered, the task bridge
// and the hub's signals are connected, and the window subscribes to the USB adapter's frames and errors.
#include <QThread>
#include <memory>

#include "app/mainwindow.h"
#include "app/usb_callback_guard.h"
#include "engine/task_manager.h"
#include "engine/taskmanager.h"
#include "services/log.h"
#include "tasks/task_registry.h"
#include "transport/customCDC.h"
#include "ui_mainwindow.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

void MainWindow::CustomCDCInit() {
  cdc = QSharedPointer<CustomCDC>(new CustomCDC(serialPortModel, canTxModel));
  cdcThread = new QThread(this);
  cdc->moveToThread(cdcThread);
  cdcThread->start();

  // Engine threads read these while tasks run: every write is atomic.
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  engine.io.store(cdc.data());
  cdc->setReceiveStores(&engine.uart_store, &engine.can_store);
  // While the USB adapter is open the serial link carries only the drive's console. The driver is asked on
  // every call, so the answer follows the adapter's opens and closes.
  engine.SetUartOnlyProvider([] { return fdcan_protocol::GetConnect(); });
  // Written once: no adapter can be open this early, so the engine keeps every task in one resource class.
  engine.no_adapter.exchange(!fdcan_protocol::GetConnect());
  engine.RefreshUartOnly();
  engine.uart_store.mirror_to_display.exchange(serialPassthrough);

  jz::core::RegisterAllTasks(cdc.data());
  // A direct CAN parameter read or write that ends stops its channel task.
  cdc->setChannelTaskStopper([](const QString& taskId) { TaskManager::instance()->stopTask(taskId); });

  InitQtTaskManager();
  InitParamSyncFlow();

  // Their handlers apply the current choices to the hub, which exists only now.
  emit ui->sw_btn_canUart->statusChanged(ui->sw_btn_canUart->checked());
  emit ui->sw_btn_calibration->statusChanged(ui->sw_btn_calibration->checked());

  CustomCDC* hub = cdc.data();
  connect(this, &MainWindow::autoParamRead, hub, &CustomCDC::autoParamRead, Qt::QueuedConnection);
  // Splitter thread: the frame joins the window's waiting frames (one queued call per batch, not per frame),
  // through the guard the destructor closes; the context is the hub, whose splitter sends the signal.
  const std::shared_ptr<UsbCallbackGuard> guard = usbCallbackGuard;
  connect(
      hub, &CustomSerialPort::canRecv, hub,
      [guard](const CAN_Frame& frame) {
        guard->run([&frame](MainWindow* window) { window->queueSerialFrame(frame); });
      },
      Qt::DirectConnection);
  connect(this, &MainWindow::reqMotorEncoderTest, hub, &CustomCDC::on_MotorEncoderTest);
  connect(hub, &CustomSerialPort::deviceDisconnect, this, &MainWindow::onDeviceDisconnected);

  // start_unpack_center empties the subscriber lists: subscribe after it.
  fdcan_protocol::start_unpack_center();
  subscribeUsbAdapter();
}

void MainWindow::subscribeUsbAdapter() {
  const std::shared_ptr<UsbCallbackGuard> guard = usbCallbackGuard;
  // Message-centre thread: copy the record into the window's pending list; the GUI thread takes the list in
  // batches (one queued call per batch, not per record) and emits reqFdcanRxData for each record.
  fdcan_protocol::can_echo_topic_subscribe([guard](fdcan_protocol::usb_rx_frame_t frame) {
    guard->run([&frame](MainWindow* window) { window->queueUsbRecord(frame); });
  });
  // The driver reports lost adapters and non-fatal errors (a failed send, a bad transfer) alike; only a
  // lost adapter has cleared the connected flag by the time it reports.
  fdcan_protocol::usb_err_echo_topic_subscribe([guard] {
    const bool lost = !fdcan_protocol::GetConnect();
    guard->run([lost](MainWindow* window) {
      QMetaObject::invokeMethod(window, [window, lost] { window->onUsbAdapterError(lost); },
                                Qt::QueuedConnection);
    });
  });
}

void MainWindow::onUsbAdapterError(bool lost) {
  if (!lost) {
    Logger::warning(QStringLiteral("USB adapter reported an error; it is still connected"),
                    "MainWindow::onUsbAdapterError");
    return;
  }
  Logger::error(QStringLiteral("USB adapter lost"), "MainWindow::onUsbAdapterError");
  heartbeatThread.reset();
  onDeviceDisconnected();
}
