// The main window's start-up order and teardown: the constructor runs every initialisation step in its fixed
// order, closeEvent closes the tool windows and saves the settings, the destructor stops the threads and
// releases the devices before the hub and the form go. Each step is traced (lifecycleTrace and the log).
#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "app/usb_callback_guard.h"
#include "engine/proto_parser.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "services/log.h"
#include "tasks/firmware_task_flow.h"
#include "tasks/task_log.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/raii_thread.h"
#include "ui_mainwindow.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/connectGroupBoxForm.h"
#include "widgets/serialPortDelegate.h"
#include "widgets/serialPortModel.h"
#include "widgets/tabManager.h"

namespace {

QString DesktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

}  // namespace

QStringList& MainWindow::lifecycleTrace() {
  static QStringList trace;
  return trace;
}

void MainWindow::traceStep(const QString& entry) {
  lifecycleTrace().append(entry);
  Logger::info(entry, "MainWindow");
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      firmwareFileDir(DesktopFolder()),
      ruleFileDir(DesktopFolder()),
      usbCallbackGuard(std::make_shared<UsbCallbackGuard>(this)) {
  lifecycleTrace().clear();
  // The tasks' warnings belong in the program's log; the flows' results cross to this thread queued.
  jz::core::SetTaskLogSink(
      [](const std::string& line) { Logger::warning(QString::fromStdString(line), "TaskLog"); });
  jz::flow::RegisterFirmwareFlowMetaType();
  ui = new Ui_MainWindow;
  ui->setupUi(this);

  // Later steps rely on what earlier ones made: the hub needs both settings models, the state store's
  // ranges are the members' values, the clear action empties what the page steps built.
  const auto step = [this](const char* name, void (MainWindow::*init)()) {
    traceStep(QStringLiteral("construct %1").arg(QLatin1String(name)));
    (this->*init)();
  };
  step("SwBtnInit", &MainWindow::SwBtnInit);
  step("WaveFormInit", &MainWindow::WaveFormInit);
  step("serialPortViewModelInit", &MainWindow::serialPortViewModelInit);
  step("canTxViewModelInit", &MainWindow::canTxViewModelInit);
  step("canFrameModelInit", &MainWindow::canFrameModelInit);
  step("CustomCDCInit", &MainWindow::CustomCDCInit);
  step("stateStoreInit", &MainWindow::stateStoreInit);
  step("sliderBindingInit", &MainWindow::sliderBindingInit);
  step("ctrModeInit", &MainWindow::ctrModeInit);
  step("canBaudInit", &MainWindow::canBaudInit);
  step("motorStateInit", &MainWindow::motorStateInit);
  step("statusInit", &MainWindow::statusInit);
  step("shortCutKeysInit", &MainWindow::shortCutKeysInit);
  step("CANOpenInit", &MainWindow::CANOpenInit);
  step("EDSTreeViewInit", &MainWindow::EDSTreeViewInit);
  step("HarmonicAnalysisInit", &MainWindow::HarmonicAnalysisInit);
  step("on_actClear_triggered", &MainWindow::on_actClear_triggered);
  formDecorationAndWiring();  // traces its own parts
  step("devices", &MainWindow::devicesInit);
  step("LoadSettings", &MainWindow::LoadSettings);
  step("notification badges", &MainWindow::notificationBadgesInit);
  step("network heartbeat", &MainWindow::startNetworkHeartbeat);
  step("debug wave range", &MainWindow::debugWaveRangeInit);
  step("CAN data page", &MainWindow::showCanDataPage);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  stopQualityAnalysis();
  requestRoundsStop();  // a running production run ends at its next wait
  traceStep(QStringLiteral("close protocol parser"));
  delete protoParser;
  protoParser = nullptr;
  traceStep(QStringLiteral("close SaveSettings"));
  SaveSettings();
  traceStep(QStringLiteral("close tool windows"));
  closeToolWindows();
  traceStep(QStringLiteral("close motor table dialog"));
  if (QPointer<QDialog> dialog = motorLutDialog) {
    dialog->close();  // its own clean-up may release the slot already
    if (dialog) dialog->deleteLater();
    motorLutDialog = nullptr;
    for (ConcurrentQueuePlot*& plot : motorLutPlots) {
      delete plot;
      plot = nullptr;
    }
  }
  traceStep(QStringLiteral("close output table dialog"));
  if (QPointer<QDialog> dialog = outputLutDialog) {
    dialog->close();
    if (dialog) dialog->deleteLater();
    outputLutDialog = nullptr;
    delete outputLutPlot;
    outputLutPlot = nullptr;
  }
  traceStep(QStringLiteral("close result dialogs"));
  for (QPointer<QDialog>* dialog : {&debugResultDialog, &paramCaliResultDialog, &combineResultDialog}) {
    if (*dialog) {
      (*dialog)->close();
      (*dialog)->deleteLater();
      *dialog = nullptr;
    }
  }
  if (repositoryWindow) {
    repositoryWindow->close();
    repositoryWindow->deleteLater();
    repositoryWindow = nullptr;
  }
  traceStep(QStringLiteral("close accept"));
  event->accept();
}

MainWindow::~MainWindow() {
  // The adapter's threads must not reach a window that is going away; a callback inside the guard is
  // waited for.
  traceStep(QStringLiteral("destroy adapter callbacks closed"));
  usbCallbackGuard->close();
  // A production run's worker still uses the hub and the window: it ends (and is joined) before both go.
  stopRoundsForTeardown();
  stopSerialNumberWork();

  traceStep(QStringLiteral("destroy wave thread"));
  waveThread.reset();
  stopQualityAnalysis();

  traceStep(QStringLiteral("destroy serial port"));
  // Open, close and the adapter's heartbeat run on the device session's thread: it ends first (waiting for
  // a running job), so that nothing below is used by it.
  deviceSession.reset();
  if (cdc && cdc->isSerialPortOpen()) cdc->CloseSerialPort();

  traceStep(QStringLiteral("destroy USB adapter"));
  if (fdcan_protocol::GetConnect()) {
    heartbeatThread.reset();
    fdcan_protocol::stop_receive();
    std::string error;
    fdcan_protocol::CloseFdcanDevice(error);
  }

  traceStep(QStringLiteral("destroy adapter unpack threads"));
  fdcan_protocol::stop_unpack_center();

  traceStep(QStringLiteral("destroy device handler"));
  delete deviceHandler;
  deviceHandler = nullptr;

  traceStep(QStringLiteral("destroy device manager"));
  deviceManager.reset();

  traceStep(QStringLiteral("destroy libusb"));
  libusbContext.reset();

  // The engine and its tasks outlive the window, but the tasks send through the hub: none may still run,
  // nor start later, when the hub is deleted below.
  traceStep(QStringLiteral("destroy engine tasks"));
  stopEngineTasks();

  traceStep(QStringLiteral("destroy hub thread"));
  if (cdcThread) {
    cdcThread->exit(0);
    cdcThread->wait();
  }

  traceStep(QStringLiteral("destroy form"));
  delete ui;
  ui = nullptr;

  traceStep(QStringLiteral("destroy members"));
  jz::core::SetTaskLogSink({});
  for (ConcurrentQueuePlot*& plot : motorLutPlots) delete plot;
  delete outputLutPlot;
  delete protoParser;
  delete serialPortDelegate;
  delete serialPortModel;
}

void MainWindow::stopEngineTasks() {
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  engine.StopAll();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(engine.stop_grace_ms());
  while (engine.active_threads() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (cdc) {
    jz::core::IoInterface* hub = cdc.data();
    engine.io.compare_exchange_strong(hub, nullptr);
  }
  if (engine.active_threads() > 0 && cdc) {
    // A task that ignores its stop still holds the hub: keep the hub for the rest of the process rather
    // than delete it under the task.
    Logger::error(QStringLiteral("engine tasks still running at close; the transport hub is kept"),
                  "MainWindow::stopEngineTasks");
    new QSharedPointer<CustomCDC>(cdc);
    // The hub reads the CAN send settings on every frame it builds: they stay with it, not with the window.
    if (canTxModel != nullptr) canTxModel->setParent(nullptr);
  }
}

void MainWindow::devicesInit() {
  libusb_context* context = nullptr;
  const int rc = libusb_init(&context);
  if (rc != 0) {
    // Serial devices still work; the adapter list stays empty.
    Logger::error(QStringLiteral("libusb could not be initialised (%1); USB adapters are not available")
                      .arg(QString::fromUtf8(libusb_error_name(rc))),
                  "MainWindow::devicesInit");
    context = nullptr;
  }
  libusbContext = std::make_unique<fdcan_protocol::raii_libusb_context>(context);
  deviceManager = std::make_unique<DeviceManager>(serialPortModel, libusbContext.get());
  ui->comboCom_Device->setModel(deviceManager->model());
  deviceManager->FindPortDevices();
  if (context != nullptr) deviceManager->FindLibusbDevices();
  deviceManager->matchDevices();
  ui->comboCom_Port->setEnabled(false);
  ui->fdcanGroupBox->ui->usb_device_comboBox->setEnabled(false);
}

void MainWindow::waveTick() {
  if (!cdc || cdc->upgradeUartStarted.load() || cdc->upgradeCanStarted.load()) return;
  // One update pending at most: while the window has not run the last one, the tick posts nothing more.
  if (waveUpdatePending.exchange(true)) return;
  if (cdc->canopenMode.load()) {
    emit canopenWaveUpdate();
  } else {
    emit canWaveUpdate();
  }
}
