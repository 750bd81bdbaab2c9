// The main window with the emulated USB adapters (real libusb under umockdev): a CAN-FD adapter whose serial
// side is a pseudo-terminal (heartbeat, receiving, the bit-timing read-back mirrored into the window, close,
// a failing close, an unplug under traffic) and a gs_usb adapter.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/task_manager.h"
#include "services/notificationcenter.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tests/app/connection_test_support.h"
#include "tests/support/can_boot_loader_sim.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/tasks/can/can_link_stack.h"
#include "tests/transport/usb/usb_fixture.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/firmwareDialog.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/switchbutton.h"

namespace {

using namespace connection_test;
using usb_test::Bytes;

constexpr uint8_t kHeartbeatOut = 0x01;
constexpr uint8_t kRxIn = 0x81;

class WindowUsbTest : public usb_test::UsbAdapterTest {
 protected:
  void TearDown() override {
    window.reset();
    UsbAdapterTest::TearDown();
  }

  // The window over the emulated adapter, its serial side on `pty` when it has one.
  void MakeWindow(const usb_test::AdapterOptions& options, const jz::test::PtyPair* pty) {
    adapter = &usb_test::UsbTestbed::Instance().Add(options);
    InitLibusb();
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DeviceConnectionTestAccess>(DeviceConnectionTestAccess{*window});
    access->ensureCanTx();
    window->resize(1400, 900);
    window->show();
    if (pty != nullptr) {
      fake.ports = {SerialPortEntry{QStringLiteral("ttyACM0"), pty->slavePath(), QStringLiteral("Tolvex CDC"),
                                    QString::fromStdString(options.serial), options.vid, options.pid}};
    }
    access->manager()->setSources(fake.Sources(DeviceManager::SystemSources(nullptr, context_.get())));
    QTest::mouseClick(access->ui()->btn_comRefreash, Qt::LeftButton);
    ASSERT_EQ(access->ui()->comboCom_Device->count(), 1);
  }
  void Press() { QTest::mouseClick(access->ui()->btn_comSwitch, Qt::LeftButton); }
  void OpenAndWait() {
    Press();
    ASSERT_TRUE(WaitUntil([this] { return DeviceOpen() && !access->session()->busy(); }));
  }
  void CloseAndWait() {
    Press();
    ASSERT_TRUE(WaitUntil([this] { return !DeviceOpen() && !access->session()->busy(); }));
  }
  // Lets every job asked of the session so far finish and their results reach the window.
  void SettleSession() {
    std::atomic<bool> done{false};
    access->session()->post([&done] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    QCoreApplication::processEvents();
  }
  size_t Heartbeats() { return adapter->OutCount(kHeartbeatOut); }

  connection_test::WindowHome home;
  ModalWatcher modals;
  FakePorts fake;
  usb_test::EmulatedAdapter* adapter = nullptr;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DeviceConnectionTestAccess> access;
};

Bytes Timing(uint8_t flag, uint8_t p, uint8_t s1, uint8_t s2, uint8_t dp, uint8_t ds1, uint8_t ds2) {
  return {0, flag, s1, s2, 2, p, ds1, ds2, 2, dp};
}

struct TimingCase {
  const char* why;
  Bytes reply;
  int nominal_index;
  int data_index;
  bool fd;
  int pace;             // the hub's upgrade pacing afterwards (-1: as it was)
  QString label;        // the adapter label's text
  QString sample;       // the panel's sample point text ("" when the preset's own)
  QString custom_item;  // the text of the custom nominal entry
};

TEST_F(WindowUsbTest, ACanFdAdapterOpensRunsAndMirrorsItsBitTiming) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
  adapter->SetReplyPayload(fdcan_protocol::kCmdHello, Bytes{'T', 'V', ' ', 'a', 'p', 'p', 0});
  OpenAndWait();

  EXPECT_TRUE(window->qtest_isDeviceOpen());
  EXPECT_TRUE(access->handler()->IsSerialPortOpen());
  EXPECT_TRUE(fdcan_protocol::GetConnect());
  EXPECT_TRUE(access->hub()->getUartOnlyFlag()) << "with an adapter the serial port carries the console only";
  EXPECT_TRUE(access->session()->heartbeatRunningForTest());
  // The heartbeat every 10 ms, seen by the adapter; its two readers wait for frames.
  const size_t first = Heartbeats();
  ASSERT_TRUE(WaitUntil([&] { return Heartbeats() >= first + 10; }));
  EXPECT_TRUE(adapter->WaitPendingIn(kRxIn, 1));
  EXPECT_EQ(access->adapterLabel()->text(), MainWindow::tr("波特率") + ":1M");
  Grab(window.get(), QStringLiteral("usb_canfd_open"));

  ConnectGroupBox* panel = access->ui()->fdcanGroupBox;
  const TimingCase cases[] = {
      {"classic 1M", Timing(0, 2, 29, 10, 2, 5, 2), 0, 0, false, 0, MainWindow::tr("波特率") + ":1M", "", ""},
      {"classic 125k: the slow pace", Timing(0, 8, 69, 10, 2, 5, 2), 4, 0, false, 2,
       MainWindow::tr("波特率") + ":125K", "", ""},
      {"CAN-FD 5M data phase", Timing(1, 2, 29, 10, 2, 5, 2), 0, 0, true, 1,
       MainWindow::tr("数据域波特率") + ":5M", "", ""},
      {"data phase 100k: the eleventh row", Timing(1, 2, 29, 10, 25, 27, 4), 0, 10, true, 1,
       MainWindow::tr("数据域波特率") + ":100K", "", ""},
      {"data phase of no row: the custom entry", Timing(1, 2, 29, 10, 4, 13, 2), 0, 11, true, 1,
       MainWindow::tr("数据域波特率") + ":1.25M", "", ""},
      {"classic custom 500k (10, 13, 2)", Timing(0, 10, 13, 2, 2, 5, 2), 6, 0, false, 1,
       MainWindow::tr("波特率") + ":500K", "87.5", MainWindow::tr("自定义") + "500K"},
      {"classic prescaler 0: rate 0", Timing(0, 0, 13, 2, 2, 5, 2), 6, 0, false, 1,
       MainWindow::tr("波特率") + ":0", "87.5", MainWindow::tr("自定义") + "0"},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.why);
    adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, c.reply);
    emit panel->fdcanConfigChanged();
    SettleSession();
    EXPECT_EQ(panel->ui->id_baud_combox->currentIndex(), c.nominal_index);
    EXPECT_EQ(panel->ui->data_baud_combox->currentIndex(), c.data_index);
    EXPECT_EQ(panel->ui->sw_btn_FDCAN->checked(), c.fd);
    EXPECT_EQ(access->ensureCanTx()->canType() != 0, c.fd);
    EXPECT_EQ(access->ui()->comboFrame_canFrameType->isEnabled(), !c.fd);
    if (c.fd) EXPECT_EQ(access->ui()->comboFrame_canFrameType->currentIndex(), 0);
    EXPECT_EQ(access->ui()->canDataStackedWidget->currentIndex(), c.fd ? 1 : 0);
    EXPECT_EQ(access->hub()->firmwareGapMode.load(), c.pace);
    EXPECT_EQ(access->adapterLabel()->text(), c.label);
    EXPECT_EQ(access->adapterLabel()->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
    if (!c.sample.isEmpty()) {
      EXPECT_EQ(panel->ui->samplePointValueLabel->text(), c.sample);
      EXPECT_TRUE(panel->customBaudValid);
      const std::array<uint8_t, 9> record = panel->customBaud.bytes();
      EXPECT_TRUE(std::equal(record.begin(), record.end(), c.reply.begin() + 1));
    }
    if (!c.custom_item.isEmpty()) EXPECT_EQ(panel->ui->id_baud_combox->itemText(6), c.custom_item);
  }

  // A custom nominal timing with a data phase: the custom entry's text and the nominal label stay.
  panel->ui->id_baud_combox->setItemText(6, MainWindow::tr("自定义"));
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(1, 10, 13, 2, 2, 5, 2));
  emit panel->fdcanConfigChanged();
  SettleSession();
  EXPECT_EQ(panel->ui->id_baud_combox->currentIndex(), 6);
  EXPECT_EQ(panel->ui->id_baud_combox->itemText(6), MainWindow::tr("自定义"));
  EXPECT_EQ(access->adapterLabel()->text(), MainWindow::tr("数据域波特率") + ":5M");

  // A reply shorter than the record is no reply: nothing changes.
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Bytes{0, 0, 29, 10, 2, 8, 5, 2, 2});
  emit panel->fdcanConfigChanged();
  SettleSession();
  EXPECT_EQ(access->adapterLabel()->text(), MainWindow::tr("数据域波特率") + ":5M");
  EXPECT_TRUE(panel->ui->sw_btn_FDCAN->checked());

  CloseAndWait();
  EXPECT_FALSE(fdcan_protocol::GetConnect());
  EXPECT_FALSE(access->handler()->IsSerialPortOpen());
  EXPECT_FALSE(access->session()->heartbeatRunningForTest());
  const size_t after = Heartbeats();
  QTest::qWait(100);
  EXPECT_EQ(Heartbeats(), after) << "the heartbeat stops with the close";
  EXPECT_EQ(access->adapterLabel()->text(), "Marlet");
}

// The adapter panel says whether the adapter took its bit timing: the window keeps that word, shows it on the
// "FDCAN" action's icon and opens the firmware dialog of its firmware action for the adapter while it holds.
TEST_F(WindowUsbTest, TheAdapterTakingItsTimingMarksItConfiguredUntilARefusalOrTheClose) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
  ConnectGroupBox* panel = access->ui()->fdcanGroupBox;
  QAction* icon = access->ui()->actFDCAN_Config;
  ASSERT_TRUE(QFile::exists(QStringLiteral(":/source/deviceFull.png")));
  ASSERT_TRUE(QFile::exists(QStringLiteral(":/source/deviceEmpty.png")));
  const auto shows = [icon](const char* path) {
    return icon->icon().pixmap(32, 32).toImage() == QIcon(QString::fromLatin1(path)).pixmap(32, 32).toImage();
  };
  // The firmware action's dialog, looked at and closed: its title and whether it is the adapter's.
  const auto firmwareDialog = [this] {
    std::optional<std::pair<bool, QString>> seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&seen] {
      auto* dialog = qobject_cast<FirmwareDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || seen) return;
      seen = std::make_pair(dialog->fdcanMode, dialog->windowTitle());
      dialog->reject();
    });
    look.start(5);
    access->ui()->actFirmwareUpdate->trigger();  // returns when the dialog closes
    return seen;
  };
  const auto motorDialog = std::make_optional(std::make_pair(false, QString::fromUtf8("电机固件升级")));
  const auto adapterDialog = std::make_optional(std::make_pair(true, QString::fromUtf8("FDCAN固件升级")));
  EXPECT_TRUE(shows(":/source/deviceEmpty.png"));
  EXPECT_EQ(firmwareDialog(), motorDialog);

  OpenAndWait();
  QSignalSpy flags(panel, &ConnectGroupBox::FDCANConfigFlagChanged);
  const auto configure = [&] {
    const qsizetype before = flags.size();
    QTest::mouseClick(panel->ui->config_btn, Qt::LeftButton);
    return WaitUntil([&] { return flags.size() > before; }) ? flags.last().at(0).toBool() : false;
  };
  EXPECT_TRUE(configure()) << "the adapter acknowledged the timing";
  EXPECT_TRUE(shows(":/source/deviceFull.png"));
  EXPECT_EQ(firmwareDialog(), adapterDialog);

  // The adapter refuses the next timing.
  adapter->SetResponder([](uint8_t command, const Bytes&) -> std::optional<Bytes> {
    return usb_test::BuildAck(command, command == fdcan_protocol::kCmdSetupBaud ? 1 : 0, {});
  });
  EXPECT_FALSE(configure());
  EXPECT_TRUE(shows(":/source/deviceEmpty.png"));
  EXPECT_EQ(firmwareDialog(), motorDialog);

  adapter->SetResponder({});
  EXPECT_TRUE(configure());
  EXPECT_TRUE(shows(":/source/deviceFull.png"));
  SettleSession();
  CloseAndWait();
  EXPECT_TRUE(shows(":/source/deviceEmpty.png")) << "the timing went with the adapter";
  EXPECT_EQ(firmwareDialog(), motorDialog);
  const QStringList expected = {"true", "false", "true"};
  QStringList said;
  for (const QList<QVariant>& flag : flags) said << flag.at(0).toString();
  EXPECT_EQ(said, expected) << "one word for each timing command";
}

TEST_F(WindowUsbTest, AShortBitTimingReplyNamesTheAdapterByItsVersion) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Bytes{0, 0, 29});
  adapter->SetReplyPayload(fdcan_protocol::kCmdHello,
                           Bytes{'s', 'l', 'c', 'a', 'n', ' ', 'g', 's', 'c', 'a', 'n', 0, 'x'});
  OpenAndWait();
  EXPECT_EQ(access->adapterLabel()->text(), "SLCAN");  // "slcan" wins over "gscan"
  CloseAndWait();
}

TEST_F(WindowUsbTest, AFailingCloseKeepsTheAdapterOpenAndTheNextPressRetries) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
  std::atomic<int> refusals{1};
  access->setAdapterDriver([&refusals] {
    AdapterDriver driver = AdapterDriver::Driver();
    const auto close = driver.close;
    driver.close = [close, &refusals] {
      if (refusals.fetch_sub(1) > 0) return false;
      return close();
    };
    return driver;
  });
  OpenAndWait();

  Press();
  ASSERT_TRUE(WaitUntil([&] { return refusals.load() == 0 && !access->session()->busy(); }));
  EXPECT_TRUE(DeviceOpen());
  EXPECT_TRUE(window->qtest_isDeviceOpen());
  EXPECT_TRUE(access->handler()->IsSerialPortOpen());
  EXPECT_TRUE(access->session()->heartbeatRunningForTest()) << "heartbeat and readers restored";
  const size_t before = Heartbeats();
  ASSERT_TRUE(WaitUntil([&] { return Heartbeats() > before + 3; }));

  CloseAndWait();
  EXPECT_FALSE(fdcan_protocol::GetConnect());
  EXPECT_FALSE(access->session()->heartbeatRunningForTest());
}

TEST_F(WindowUsbTest, AnUnplugUnderTrafficClosesEverything) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(1, 2, 29, 10, 2, 5, 2));
  OpenAndWait();
  int frames = 0;  // counted on the GUI thread, where the window's receivers take them
  QObject::connect(
      window.get(), &MainWindow::reqFdcanRxData, window.get(), [&frames] { ++frames; }, Qt::QueuedConnection);

  std::atomic<bool> stop{false};
  std::thread traffic([&] {
    for (uint32_t i = 0; !stop; ++i) {
      adapter->PushIn(kRxIn, usb_test::RxRecord(0x100 + (i & 0xFF), 8));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return frames > 20; }));
  adapter->Unplug();
  const bool closed = WaitUntil([&] { return !DeviceOpen() && !access->session()->busy(); });
  stop = true;
  traffic.join();
  ASSERT_TRUE(closed);
  ASSERT_TRUE(WaitUntil([&] { return access->ui()->comboCom_Device->isEnabled(); }));
  SettleSession();

  EXPECT_TRUE(access->deviceLost());
  EXPECT_EQ(access->ui()->btn_comSwitch->text(), MainWindow::tr("打开设备"));
  EXPECT_FALSE(fdcan_protocol::GetConnect());
  EXPECT_FALSE(access->session()->heartbeatRunningForTest());
  EXPECT_FALSE(access->handler()->IsSerialPortOpen()) << "the serial side goes with the adapter";
  EXPECT_FALSE(access->hub()->getUartOnlyFlag() && access->hub()->isSerialPortOpen());
}

// Errors the driver survives (a send that fails, a transfer that comes back broken) are reported on the same
// topic as a lost adapter. The device stays open through them and still closes when the adapter goes.
class WindowUsbErrorTest : public WindowUsbTest {
 protected:
  void OpenWithErrorCount() {
    MakeWindow(usb_test::TolvexOptions(), &pty);
    adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
    OpenAndWait();
    // Subscribed after the window: called after its handler has queued its work.
    fdcan_protocol::usb_err_echo_topic_subscribe([reported = reported] { reported->fetch_add(1); });
  }
  void ExpectOpenAfterTheReport() {
    ASSERT_TRUE(WaitUntil([this] { return reported->load() >= 1; }));
    QCoreApplication::sendPostedEvents();  // the window's handler
    SettleSession();
    EXPECT_TRUE(DeviceOpen());
    EXPECT_TRUE(fdcan_protocol::GetConnect());
    EXPECT_TRUE(access->handler()->IsSerialPortOpen());
    EXPECT_TRUE(access->session()->heartbeatRunningForTest());
    const size_t beats = Heartbeats();
    EXPECT_TRUE(WaitUntil([&] { return Heartbeats() > beats + 3; })) << "the heartbeat goes on";
    EXPECT_EQ(access->ui()->btn_comSwitch->text(), MainWindow::tr("关闭设备"));

    adapter->Unplug();
    ASSERT_TRUE(WaitUntil([this] { return !DeviceOpen() && !access->session()->busy(); }));
    EXPECT_FALSE(fdcan_protocol::GetConnect());
    EXPECT_FALSE(access->session()->heartbeatRunningForTest());
  }

  jz::test::PtyPair pty;
  std::shared_ptr<std::atomic<int>> reported = std::make_shared<std::atomic<int>>(0);
};

TEST_F(WindowUsbErrorTest, AFailedSendKeepsTheDeviceOpen) {
  OpenWithErrorCount();
  const uint64_t failed = fdcan_protocol::GetFailedSendCount();
  adapter->Stall(0x03);
  Ui_MainWindow* ui = access->ui();
  ui->canIdEdit->setText(QStringLiteral("123"));
  ui->canDataLenEdit->setText(QStringLiteral("1"));
  ui->canDataEdit->setPlainText(QStringLiteral("01"));
  ui->sendTimesEdit->setText(QStringLiteral("1"));
  ui->sendIntervalEdit->setText(QStringLiteral("10"));
  QTest::mouseClick(ui->btn_CANSend, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return fdcan_protocol::GetFailedSendCount() > failed; }));
  ExpectOpenAfterTheReport();
}

TEST_F(WindowUsbErrorTest, ABadTransferKeepsTheDeviceOpen) {
  OpenWithErrorCount();
  ASSERT_TRUE(adapter->WaitPendingIn(kRxIn, 1));
  adapter->PushInFailure(kRxIn, -EOVERFLOW);
  ExpectOpenAfterTheReport();
}

TEST_F(WindowUsbTest, AGsUsbAdapterGetsNoHeartbeatAndIsLabelledGsusb) {
  MakeWindow(usb_test::GsUsbOptions(), nullptr);
  EXPECT_TRUE(access->ui()->comboCom_Device->currentText().contains("GSUSB"));
  OpenAndWait();
  EXPECT_TRUE(fdcan_protocol::GetConnect());
  EXPECT_FALSE(access->session()->heartbeatRunningForTest());
  EXPECT_EQ(access->adapterLabel()->text(), "GSUSB");
  EXPECT_EQ(access->adapterLabel()->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
  QTest::qWait(50);
  EXPECT_EQ(Heartbeats(), 0u);
  CloseAndWait();
  EXPECT_FALSE(fdcan_protocol::GetConnect());
}

// ---- The parameter page over the adapter ----

// A drive on the adapter's bus: the page's read and its write with read-back leave as send records and their
// answers come back through the adapter's receive path into the engine's CAN store.
TEST_F(WindowUsbTest, TheParameterPageReadsAndWritesADriveBehindTheAdapter) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
  jz::sim::SimulatedCanBus bus;
  // The drive's own record names its ids, which the page takes up for the write's read-back.
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV39);
  record.words[7] = 0x11;  // MST_ID
  record.words[8] = 0x21;  // ESC_ID
  jz::sim::SimulatedCanDrive& drive = bus.AddDrive({0x21, 0x11}, record);
  adapter->SetDataOutListener(
      [&bus](const Bytes& sent) { bus.Deliver(jz::core::can_test::FrameOfSendRecord(sent)); });
  usb_test::EmulatedAdapter* in = adapter;
  bus.SetSink([in](const jz::sim::CanFrame& frame) {
    in->PushIn(kRxIn, jz::core::can_test::ReceiveRecordOf(frame));
  });
  OpenAndWait();
  access->ui()->sw_btn_canUart->setChecked(true);
  access->setCanIds(0x21, 0x11);
  QCoreApplication::processEvents();
  QStringList notices;
  QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                   [&notices](const QString& text) { notices << text; });

  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("ReadAllParam")), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return access->lastEscInf().version == record.version || !notices.isEmpty(); }));
  ASSERT_TRUE(notices.isEmpty()) << notices.first().toStdString();
  EXPECT_EQ(access->lastEscInf().words, record.words);

  access->ui()->paramWriteVerifyCheckBox->setChecked(true);
  access->ui()->KI_APREdit->setText(QStringLiteral("0.5"));
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("WriteAllParam")), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !notices.isEmpty(); }));
  EXPECT_EQ(notices.first().toStdString(), "参数同步完成：写入成功，回读比对通过");
  float written = 0.0f;
  std::memcpy(&written, &drive.params().record().words[28], sizeof written);
  EXPECT_EQ(written, 0.5f);
  EXPECT_EQ(drive.params().record().words[27], record.words[27]) << "untouched words keep their bits";
  EXPECT_TRUE(modals.boxes().isEmpty());

  adapter->SetDataOutListener({});
  bus.SetSink({});
}

// ---- The CAN and debug pages' adapter commands ----

// Commands the adapter saw: the command byte and the first payload byte (the channel).
class SeenCommands {
 public:
  // A silent adapter: nothing is answered, so every command waits out its whole limit where it is sent.
  usb_test::EmulatedAdapter::Responder Silent() {
    return [this](uint8_t command, const Bytes& payload) -> std::optional<Bytes> {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(command, payload.empty() ? uint8_t{0xFF} : payload[0]);
      return std::nullopt;
    };
  }
  std::vector<std::pair<uint8_t, uint8_t>> list() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<uint8_t, uint8_t>> seen_;
};

// The capture switch and the stop reach the adapter with their channels; an adapter that never answers
// holds the adapter worker, not the window: each click returns long before one command's 1000 ms limit.
TEST_F(WindowUsbTest, TheCanPagesChannelSwitchAndStopReachTheAdapterWithoutHoldingTheWindow) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
  OpenAndWait();
  SeenCommands commands;
  adapter->SetResponder(commands.Silent());

  QComboBox* channel = access->ui()->comboFrame_channel;
  const int second = channel->findData(1);
  ASSERT_GE(second, 0);
  QElapsedTimer clock;
  clock.start();
  channel->setCurrentIndex(second);
  const qint64 switchMs = clock.restart();
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_CANStop")), Qt::LeftButton);
  const qint64 stopMs = clock.elapsed();
  EXPECT_LT(switchMs, 1000);
  EXPECT_LT(stopMs, 1000);

  ASSERT_TRUE(WaitUntil([&] { return commands.list().size() >= 3; }, 10000));
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {{fdcan_protocol::kCmdStopCap, 0},
                                                             {fdcan_protocol::kCmdStartCap, 1},
                                                             {fdcan_protocol::kCmdStopPeriodSend, 1}};
  EXPECT_EQ(commands.list(), expected);
  SettleSession();
  adapter->SetResponder({});
}

// The debug page's periodic sending over the adapter: stopping it empties the interval and tells the adapter
// to stop its own periodic sending.
TEST_F(WindowUsbTest, StoppingTheDebugSenderStopsTheAdaptersPeriodicSending) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(0, 2, 29, 10, 2, 5, 2));
  OpenAndWait();
  access->setCanIds(0x01, 0xFD);
  const size_t before = adapter->OutCount(0x03);
  access->ui()->periodicSend->setChecked(true);
  access->ui()->sendIntervalEdit_2->setText(QStringLiteral("10"));
  QTest::mouseClick(access->ui()->btn_canDebugSend, Qt::LeftButton);
  ASSERT_TRUE(adapter->WaitOutCount(0x03, before + 3)) << "the debug frames leave on the data endpoint";

  SeenCommands commands;
  adapter->SetResponder(commands.Silent());
  QTest::mouseClick(access->ui()->btn_canDebugSend, Qt::LeftButton);
  EXPECT_EQ(access->ui()->sendIntervalEdit->text(), QStringLiteral("0"));
  EXPECT_EQ(access->ui()->btn_canDebugSend->text(), QStringLiteral("发送"));
  ASSERT_TRUE(WaitUntil([&] { return !commands.list().empty(); }, 10000));
  EXPECT_EQ(commands.list().front(), std::make_pair(fdcan_protocol::kCmdStopPeriodSend, uint8_t{0}));
  SettleSession();
  adapter->SetResponder({});
}

// A 64-byte CAN FD frame with the bit-rate switch, sent once from the CAN page: the adapter reads it as one send
// record, its header flags and length code set and all 64 bytes after the 22-byte header.
TEST_F(WindowUsbTest, AnFdFrameWithBitRateSwitchLeavesAsItsSendRecord) {
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(1, 2, 29, 10, 2, 5, 2));
  OpenAndWait();
  Ui_MainWindow* ui = access->ui();
  access->canTx()->setCANType(true);
  access->canTx()->setDataSectionAcc(true);
  ui->canIdEdit->setText(QStringLiteral("123"));
  ui->fdcanDataLenEdit->setText(QStringLiteral("64"));
  QStringList bytes;
  for (int i = 0; i < 64; ++i) bytes << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
  ui->fdcanDataEdit->setPlainText(bytes.join(QLatin1Char(' ')));
  ui->sendTimesEdit->setText(QStringLiteral("1"));
  ui->sendIntervalEdit->setText(QStringLiteral("10"));
  const size_t before = adapter->OutCount(0x03);
  QTest::mouseClick(ui->btn_CANSend, Qt::LeftButton);
  ASSERT_TRUE(adapter->WaitOutCount(0x03, before + 1));

  const Bytes record = adapter->OutTransfers(0x03).back();
  ASSERT_EQ(record.size(), 22u + 64u);
  const uint32_t word = record[0] | (record[1] << 8) | (record[2] << 16) | (static_cast<uint32_t>(record[3]) << 24);
  EXPECT_EQ(word & 0x1FFFFFFFu, 0x123u);
  EXPECT_EQ((word >> 30) & 3u, 0u) << "standard data frame";
  EXPECT_EQ(record[4] & 0x03, 0x03) << "FD with the bit-rate switch";
  EXPECT_EQ(record[4] >> 4, 15) << "length code of 64 bytes";
  for (int i = 0; i < 64; ++i) EXPECT_EQ(record[22 + static_cast<size_t>(i)], i) << i;
}

}  // namespace

// ---- The drive's firmware upgrade over the adapter ----

// The adapter runs CAN-FD: the upgrade's frames leave as FD records one microsecond apart, the drive's boot
// loader on the adapter's bus takes the whole image, and the panel reports it as the serial CAN link does.
TEST_F(WindowUsbTest, AFirmwareUpgradeInCanFdModeFlashesTheDriveBehindTheAdapter) {
  constexpr uint32_t kDrive = 0x31;
  jz::test::PtyPair pty;
  MakeWindow(usb_test::TolvexOptions(), &pty);
  adapter->SetReplyPayload(fdcan_protocol::kCmdGetBaudRate, Timing(1, 2, 29, 10, 2, 5, 2));  // data phase 5M
  jz::sim::SimulatedCanBus bus;
  jz::sim::SimulatedCanDrive& drive = bus.AddDrive({kDrive, 0}, jz::sim::SampleRecord(jz::core::ParamVersion::kV39));
  auto boot = std::make_shared<jz::sim::CanBootLoaderHandler>();
  drive.AddHandlerFirst(boot);
  adapter->SetDataOutListener(
      [&bus](const Bytes& sent) { bus.Deliver(jz::core::can_test::FrameOfSendRecord(sent)); });
  usb_test::EmulatedAdapter* in = adapter;
  bus.SetSink([in](const jz::sim::CanFrame& frame) { in->PushIn(kRxIn, jz::core::can_test::ReceiveRecordOf(frame)); });
  OpenAndWait();
  access->hub()->setUsbAdapterLink(jz::core::can_test::PatientDriverLink());
  ASSERT_TRUE(WaitUntil([&] { return access->hub()->firmwareGapMode.load() == 1; }));
  access->ui()->sw_btn_canUart->setChecked(true);
  access->ui()->firmwareVerificationCheckBox->setChecked(false);
  access->setCanIds(kDrive, 0);
  access->ensureCanTx()->setCanid(kDrive);

  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("APP_FD_0500_01.bin"));
  QByteArray image(8192 + 500, Qt::Uninitialized);
  for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 31 + (i >> 9)) & 0xFF);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
  }
  window->qtest_loadFirmwareFile(path);
  FirmwareGroupBox* panel = access->ui()->upgradeGroupBox;
  QList<int> bar;
  QStringList notices;
  QList<std::pair<bool, QString>> ends;
  QObject::connect(panel->progressBar, &QProgressBar::valueChanged, window.get(), [&](int value) { bar << value; });
  QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                   [&](const QString& text) { notices << text; });
  QObject::connect(window.get(), &MainWindow::firmwareUpgradeFinished, window.get(),
                   [&](bool ok, const QString& reason) { ends.append({ok, reason}); });
  NotificationCenter::instance()->push(QStringLiteral("motorUpgrade"));
  const size_t sentBefore = adapter->OutCount(0x03);

  QTest::mouseClick(panel->btn_firmwareUpgrade, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !ends.isEmpty(); }, 60000));
  QCoreApplication::processEvents();
  ASSERT_EQ(ends.size(), 1);
  EXPECT_TRUE(ends.first().first) << ends.first().second.toStdString();
  const Bytes flash = boot->flash();
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flash.data()), static_cast<qsizetype>(flash.size())), image);
  auto task = std::dynamic_pointer_cast<jz::core::FirmwareUpgradeCanTask>(
      jz::core::TaskManager::instance().GetTask("firmware_upgrade_can"));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->frame_gap_us(), 1u);
  EXPECT_EQ(task->can_id(), kDrive);
  EXPECT_EQ(notices, QStringList{QString::fromUtf8("固件升级完成")});
  EXPECT_EQ(NotificationCenter::instance()->count(QStringLiteral("motorUpgrade")), 0);
  EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int value) { return value > 0; }));
  EXPECT_EQ(panel->progressBar->value(), 0);
  // Every image frame went out as an FD record of at most eight data bytes.
  const std::vector<Bytes> sent = adapter->OutTransfers(0x03);
  int imageFrames = 0;
  for (size_t i = sentBefore; i < sent.size(); ++i) {
    const jz::sim::CanFrame frame = jz::core::can_test::FrameOfSendRecord(sent[i]);
    if (frame.id != kDrive) continue;
    ++imageFrames;
    EXPECT_NE(sent[i][4] & 1, 0) << "frame " << i << " is not an FD frame";
    EXPECT_LE(frame.data.size(), 8u);
  }
  EXPECT_GE(imageFrames, static_cast<int>(image.size() / 8));

  adapter->SetDataOutListener({});
  bus.SetSink({});
  bus.WaitIdle();
}
