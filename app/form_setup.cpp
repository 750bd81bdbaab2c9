// The constructor's later steps: decoration and wiring of the generated form, the notification
// badges, the network heartbeat, the debug wave range and the CAN data page, and the tool
// windows that closing the window closes.
#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include "app/mainwindow.h"
#include "engine/crc.h"
#include "plot/history_range_slider.h"
#include "services/config.h"
#include "services/networkgateway.h"
#include "services/notificationbadge.h"
#include "transport/customCDC.h"
#include "transport/raii_thread.h"
#include "transport/uiUtils.h"
#include "ui_mainwindow.h"
#include "widgets/customLabel.h"
#include "widgets/firmwareDialog.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"
#include "widgets/tabManager.h"

namespace {

// Period handed to the wave thread below; because waveTick posts nothing while an earlier update
// is still pending, 16 ms bounds the window to about 62 wave updates per second.
constexpr uint32_t kWaveTickMs = 16;
// Shared by the three pull timers: each fires about ten times a second, in the window's thread
// because the timers are parented to the window.
constexpr int kPullIntervalMs = 100;
constexpr int kToolIconSize = 32;
// Byte caps for the two CAN data editors set below: 8 bytes for a classic CAN frame, 64 for a CAN
// FD frame.
constexpr int kClassicCanBytes = 8;
constexpr int kCanFdBytes = 64;

}  // namespace

// Runs in the constructor after the page steps and the clear action and before devicesInit, so the
// hub, the models and the form already exist; each part records a "construct ..." entry through
// traceStep, so lifecycleTrace shows where a failing start-up stopped.
void MainWindow::formDecorationAndWiring() {
  const auto sub = [this](const char* what) {
    traceStep(QStringLiteral("construct %1").arg(QLatin1String(what)));
  };

  sub("hex editors");
  for (CustomPlainTextEdit* edit : {ui->canDataEdit, ui->fdcanDataEdit, ui->canopenDataEdit, ui->sdoTxDataEdit}) {
    edit->hexMode = true;
  }

  sub("version label");
  versionLabel = new QLabel(QStringLiteral("Version: ") + Config::APP_VERSION, this);
  versionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  ui->MenuVerticalLayout->addWidget(versionLabel);

  sub("terminal font");
  QFont terminalFont = ui->comOutput->font();
  terminalFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
  // Console text (ASCII, hexadecimal, short Chinese messages) needs no text shaping, which was some 40 % of
  // laying out a flood of console lines.
  terminalFont.setStyleStrategy(QFont::PreferNoShaping);
  ui->comOutput->setFont(terminalFont);

  sub("feedback labels");
  for (QLabel* label : {ui->parsePOSLabel, ui->parseVELLabel, ui->parseTORLabel}) {
    setLabelTextAndColor(label, Qt::darkGreen, QStringLiteral("Na"));
  }
  setLabelTextAndColor(ui->paramWarningLabel, Qt::red, tr("推荐先读取参数再进行调试"));

  sub("signalsConnect");
  signalsConnect();

  sub("tool button icons");
  const auto toolIcon = [](QToolButton* button, const char* icon, Qt::ToolButtonStyle style) {
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(kToolIconSize, kToolIconSize));
    button->setToolButtonStyle(style);
  };
  toolIcon(ui->ExportParam, ":/source/export.png", Qt::ToolButtonTextUnderIcon);
  toolIcon(ui->ImportParam, ":/source/import.png", Qt::ToolButtonTextUnderIcon);
  toolIcon(ui->ExportAnaysis, ":/source/export.png", Qt::ToolButtonTextBesideIcon);
  toolIcon(ui->ChannelOccupancyRate, ":/source/speed-up.png", Qt::ToolButtonTextBesideIcon);

  sub("button clicks");
  connect(ui->btn_config, &QPushButton::clicked, this, &MainWindow::configDevice);
  connect(ui->btn_fdcanUpdate, &QPushButton::clicked, this, &MainWindow::on_fdcanupdateDialogShow);
  connect(ui->btn_comDataList, &QPushButton::clicked, this, &MainWindow::comDataList);
  connect(ui->btn_canDataList, &QPushButton::clicked, this, &MainWindow::canDataList);
  connect(ui->btn_clear, &QPushButton::clicked, this, &MainWindow::on_actClear_triggered);

  sub("window title and icon");
  ui->tabWidget->setCurrentIndex(0);
  setWindowTitle(tr("JZ调试工具"));
  setWindowIcon(QIcon(QStringLiteral(":/source/send.png")));
  versionLabel->setStyleSheet(
      QStringLiteral("border: 1px solid #999999; padding: 1px; background-color: #f0f0f0;"));
  ui->sw_btn_canAnalysis->hide();

  sub("hidden pages");
  tabManager = std::make_unique<TabManager>(ui->tabWidget);
  tabManager->initHiddenTabs({QStringLiteral("tab_Hidden"), QStringLiteral("tab_Test"),
                              QStringLiteral("tab_HarmonicAnalysis"), QStringLiteral("tab_CANOpen"),
                              QStringLiteral("tab_PDOMappipng"), QStringLiteral("tab_Calibration")});

  sub("wave thread");
  // waveTick runs on this thread every kWaveTickMs; CustomCDCInit has already set cdc, and
  // waveTick still returns early without a hub or while an upgrade is running. The destructor
  // resets this thread before the hub goes.
  waveThread = std::make_unique<fdcan_protocol::raii_thread>([this] { waveTick(); }, kWaveTickMs);

  sub("pull timers");
  // Each timer is parented to the window, so it is deleted with it, and starts at once; the
  // pointer is returned so the caller can keep it in its member.
  const auto makeTimer = [this](void (MainWindow::*slot)()) {
    auto* timer = new QTimer(this);
    timer->setInterval(kPullIntervalMs);
    connect(timer, &QTimer::timeout, this, slot);
    timer->start();
    return timer;
  };
  uartPullTimer = makeTimer(&MainWindow::pullDefaultUart);
  canPullTimer = makeTimer(&MainWindow::pullDefaultCan);
  // The calibration print buffer is flushed on the same 100 ms beat as the two pulls.
  calPrintTimer = makeTimer(&MainWindow::FlushCalPrintBuffer);

  sub("sub version field");
  ui->sub_verEdit->setStyleSheet(QStringLiteral("QLineEdit { background-color: #f0f0f0; color: #808080; }"));

  sub("hex byte limits");
  ui->canDataEdit->byteLimit = kClassicCanBytes;
  ui->fdcanDataEdit->byteLimit = kCanFdBytes;

  sub("feedback format table");
  addTableRow(ui->feedBackFormatTableWidget,
              {"MST_ID", "ERR", "ID", "POS[15:8]", "POS[7:0]", "VEL[11:4]", "VEL[3:0]", "T[11:8]", "T[7:0]", "T_MOS",
               "T_Rotor"});
  QHeaderView* feedbackHeader = ui->feedBackFormatTableWidget->horizontalHeader();
  feedbackHeader->setSectionResizeMode(QHeaderView::Stretch);
  // The per-section mode is set after the stretch-all mode so that only column 0 (MST_ID) sizes to
  // its contents while the ten other columns share the remaining width.
  feedbackHeader->setSectionResizeMode(0, QHeaderView::ResizeToContents);

  sub("picture label");
  ui->picLabel->setPixmap(QPixmap(QStringLiteral(":/source/transparent.png")));
  ui->picLabel->clearSvg();
  ui->picLabel->update();

  sub("format table headers");
  const QString headerStyle = QStringLiteral(
      "QHeaderView::section { background-color: #BCDCF4; color: black; border: 1px solid #CCCCCC; }");
  ui->feedBackFormatTableWidget->horizontalHeader()->setStyleSheet(headerStyle);
  ui->controlFormatTableWidget->horizontalHeader()->setStyleSheet(headerStyle);

  sub("speed label colours");
  for (QLabel* label : {ui->label_6, ui->canDebugDataLabel, ui->label_8, ui->label_9, ui->label_10, ui->RPMLabel,
                        ui->RPMValueLabel, ui->RPMUnitLabel, ui->RPMLabel_2, ui->RPMValueLabel_2, ui->RPMUnitLabel_2,
                        ui->RPMLabel_3, ui->RPMUnitLabel_3, ui->RPMValueLabel_3, ui->RPMUnitLabel_4, ui->RPMLabel_4,
                        ui->RPMValueLabel_4}) {
    label->setStyleSheet(QStringLiteral("color: #4A90E2;"));
  }

  sub("range labels");
  // customSwitchLanguage runs this again after retranslation, which restores the form's default
  // limit texts; here the labels still carry the form's own texts.
  colourLimitLabels();

  sub("range label copies");
  // Runs after colourLimitLabels, the same order customSwitchLanguage keeps, so the copies take
  // the labels as just coloured.
  copyModeDiagrams();

  sub("frame borders");
  ui->groupBox_5->setStyleSheet(QStringLiteral("QGroupBox {border: none;}"));
  for (QFrame* frame : {ui->frame, ui->frame_2, ui->frame_4, ui->frame_5, ui->CORFrame, ui->frame_3, ui->frame_6,
                        ui->PosFrame, ui->VelFrame, ui->TorFrame, ui->frame_POS, ui->frame_VEL, ui->frame_KP,
                        ui->frame_KD, ui->frame_TOR}) {
    frame->setStyleSheet(QStringLiteral("QFrame {border: none;}"));
  }

  sub("about links");
  // A link opens in the desktop's browser; the page itself never navigates away.
  connect(ui->AboutTextBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // An invalid URL is dropped without opening anything; in both cases the browser's source is
    // then reset to an empty URL.
    if (url.isValid()) QDesktopServices::openUrl(url);
    ui->AboutTextBrowser->setSource(QUrl());
  });

  sub("debug wave visible points");
  // Calling the slot directly applies the visible-point count already in the form's field, without
  // waiting for the user to edit it.
  on_DebugWaveVisiblePointsEdit_editingFinished();

  sub("CRC-8 table");
  CRC_8X1_TAB_Creat();

  sub("terminal input");
  connect(this, &MainWindow::comInputChanged, this, &MainWindow::onComInputChanged);
}

// Two badges parented to the window, so they live as long as it: one on the firmware panel's name
// box for the "motorUpgrade" topic, and one on the panel itself, with a count of 1 from the start,
// for "motorUpgradeDetect".
void MainWindow::notificationBadgesInit() {
  auto* latestFirmware = new NotificationBadge(this);
  latestFirmware->setText(tr("查找到最新电机固件！\n特殊固件请忽略！"));
  latestFirmware->registerTopic(QStringLiteral("motorUpgrade"));
  latestFirmware->attachTo(ui->upgradeGroupBox->nameGroupBox);

  auto* checkForUpdates = new NotificationBadge(this);
  checkForUpdates->setText(tr("点击查看电机固件是否有更新"));
  checkForUpdates->setCount(1);
  checkForUpdates->registerTopic(QStringLiteral("motorUpgradeDetect"));
  checkForUpdates->attachTo(ui->upgradeGroupBox);
}

// Runs as a constructor step after LoadSettings; the heartbeat belongs to the NetworkGateway
// singleton, not to the window.
void MainWindow::startNetworkHeartbeat() { NetworkGateway::instance()->startHeartbeat(); }

// Opens the debug wave's history selection to the slider's full extent. With minValue 0 and
// maxValue 1000, the handles go to 0 and 1000, the slider repaints, and rangeChanged(0, 1000) is
// emitted by hand, because assigning the fields emits nothing; connected views therefore start
// from the whole range.
void MainWindow::debugWaveRangeInit() {
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  slider->leftValue = slider->minValue;
  slider->rightValue = slider->maxValue;
  slider->update();
  emit slider->rangeChanged(slider->leftValue, slider->rightValue);
}

// Last constructor step: the CAN data stack opens on its data page, whatever page the form left
// current.
void MainWindow::showCanDataPage() { ui->canDataStackedWidget->setCurrentWidget(ui->canDataPage); }

// Called from closeEvent after SaveSettings. Each pointer is cast to QWidget* so the braced list
// has a single element type; a null entry is skipped.
void MainWindow::closeToolWindows() {
  // The adapter panel's firmware window first: it is a top-level window of its own, which would otherwise
  // stay on screen after the main window has gone.
  for (QWidget* window : {static_cast<QWidget*>(ui->fdcanGroupBox->firmwareDialog),
                          static_cast<QWidget*>(deviceConfigWindow.data()),
                          static_cast<QWidget*>(uartDataListDialog), static_cast<QWidget*>(canDataListDialog),
                          busLoadWindow.data(), sequenceCalDialog.data()}) {
    if (window != nullptr) window->close();
  }
}

void MainWindow::colourLimitLabels() {
  for (QLabel* label :
       {ui->POS_MAXLabel, ui->POS_MINLabel, ui->VEL_MAXLabel, ui->VEL_MINLabel, ui->KP_MAXLabel, ui->KP_MINLabel,
        ui->KD_MAXLabel, ui->KD_MINLabel, ui->TOR_MAXLabel, ui->TOR_MINLabel, ui->POS_MINLabel_T, ui->POS_MAXLabel_T,
        ui->VEL_MINLabel_T, ui->VEL_MAXLabel_T, ui->TOR_MINLabel_T, ui->TOR_MAXLabel_T, ui->POS_MINLabel_2,
        ui->POS_MAXLabel_2, ui->VEL_MINLabel_2, ui->VEL_MAXLabel_2, ui->I_MINLabel, ui->I_MAXLabel}) {
    // The label's own current text is passed back in, so this must run while the labels hold their
    // limit texts; re-running it on the same text is how the language switch restores the
    // colouring.
    setLabelSplitColor(label, label->text());
  }
}

// Copies TemplateWidget into each of the five mode-diagram widgets in turn; customSwitchLanguage
// runs it again after the limit labels are recoloured.
void MainWindow::copyModeDiagrams() {
  for (QWidget* target : {ui->POSWidget, ui->VELWidget, ui->POSWidget_2, ui->VELWidget_2, ui->TORWidget_PERI}) {
    copyWidgetContents(ui->TemplateWidget, target);
  }
}
