// The main window with the emulated USB adapters (real libusb under umockdev): a CAN-FD adapter whose serial
// side is a pseudo-terminal (heartbeat, receiving, the bit-timing read-back mirrored into the window, close,
// a failing close, an unplug under traffic) and a gs_usb adapter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <atomic>
#include <thread>

#include "tests/app/connection_test_support.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/transport/usb/usb_fixture.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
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

}  // namespace
