// The constructor's later steps: decoration and wiring of the generated form (step 5), the notification
// badges, the network heartbeat, the debug wave range and the CAN data page (steps 8 to 11), and the tool
// windows that closing the window closes.
#include <QDesktopServices>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include "app/mainwindow.h"
#include "engine/crc.h"
#include "services/config.h"
#include "services/networkgateway.h"
#include "services/notificationbadge.h"
#include "transport/customCDC.h"
#include "transport/raii_thread.h"
#include "transport/uiUtils.h"
#include "ui_mainwindow.h"
#include "widgets/tabManager.h"

namespace {

constexpr uint32_t kWaveTickMs = 16;
constexpr int kPullIntervalMs = 100;
constexpr int kToolIconSize = 32;

}  // namespace

void MainWindow::formDecorationAndWiring() {
  const auto sub = [this](int number, const char* what) {
    traceStep(QStringLiteral("construct 5.%1 %2").arg(number).arg(QLatin1String(what)));
  };

  sub(1, "hex editors");
  sub(2, "version label");
  versionLabel = new QLabel(QStringLiteral("Version: ") + Config::APP_VERSION, this);
  versionLabel->setAlignment(Qt::AlignCenter);

  sub(3, "terminal font");
  sub(4, "feedback labels");
  sub(5, "signalsConnect");
  signalsConnect();

  sub(6, "tool button icons");
  sub(7, "button clicks");
  sub(8, "window title and icon");
  setWindowTitle(tr("JZ调试工具"));
  setWindowIcon(QIcon(QStringLiteral(":/source/send.png")));
  versionLabel->setStyleSheet(
      QStringLiteral("border: 1px solid #999999; padding: 1px; background-color: #f0f0f0;"));

  sub(9, "hidden pages");
  tabManager = std::make_unique<TabManager>(ui->tabWidget);
  tabManager->initHiddenTabs({QStringLiteral("tab_Hidden"), QStringLiteral("tab_Test"),
                              QStringLiteral("tab_HarmonicAnalysis"), QStringLiteral("tab_CANOpen"),
                              QStringLiteral("tab_PDOMappipng"), QStringLiteral("tab_Calibration")});

  sub(10, "wave thread");
  waveThread = std::make_unique<fdcan_protocol::raii_thread>([this] { waveTick(); }, kWaveTickMs);

  sub(11, "pull timers");
  const auto makeTimer = [this](void (MainWindow::*slot)()) {
    auto* timer = new QTimer(this);
    timer->setInterval(kPullIntervalMs);
    connect(timer, &QTimer::timeout, this, slot);
    timer->start();
    return timer;
  };
  uartPullTimer = makeTimer(&MainWindow::pullDefaultUart);
  canPullTimer = makeTimer(&MainWindow::pullDefaultCan);
  calPrintTimer = makeTimer(&MainWindow::FlushCalPrintBuffer);

  sub(12, "sub version field");
  sub(13, "hex byte limits");
  sub(14, "feedback format table");
  sub(15, "picture label");
  sub(16, "format table headers");
  sub(17, "speed label colours");
  sub(18, "range labels");
  sub(19, "range label copies");
  sub(20, "frame borders");
  sub(21, "about links");
  sub(22, "debug wave visible points");
  on_DebugWaveVisiblePointsEdit_editingFinished();

  sub(23, "CRC-8 table");
  CRC_8X1_TAB_Creat();

  sub(24, "terminal input");
  connect(this, &MainWindow::comInputChanged, this, &MainWindow::onComInputChanged);
}

void MainWindow::notificationBadgesInit() {}

void MainWindow::startNetworkHeartbeat() { NetworkGateway::instance()->startHeartbeat(); }

void MainWindow::debugWaveRangeInit() {}

void MainWindow::showCanDataPage() {}

void MainWindow::closeToolWindows() {
  for (QWidget* window : {static_cast<QWidget*>(deviceConfigWindow.data()),
                          static_cast<QWidget*>(uartDataListDialog), static_cast<QWidget*>(canDataListDialog),
                          busLoadWindow.data(), sequenceCalDialog.data()}) {
    if (window != nullptr) window->close();
  }
}
