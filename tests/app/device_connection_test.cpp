// Connecting a device as the user does, on the real window offscreen: the serial CAN adapter and a drive's
// plain console port on pseudo-terminals, open and close, the other end going away, reopening, the
// refusals, the serial CAN adapter's bit-rate button and the system's device-change notices.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/app/connection_test_support.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/uiUtils.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"

namespace {

using namespace connection_test;

// Both lamp styles are compared with EXPECT_EQ against the whole style sheet, so any change in
// spacing or colour wording in the window breaks these tests.
const QString kLampOpen = QStringLiteral("background-color: green; border-radius: 6px;");
const QString kLampClosed = QStringLiteral("background-color: red; border-radius: 6px;");

class DeviceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DeviceConnectionTestAccess>(DeviceConnectionTestAccess{*window});
    window->resize(1400, 900);
    window->show();
    access->manager()->setSources(fake.Sources());
    // Records every MessageInfo signal from the window. Its first argument is the code that
    // MessageCodes collects.
    messages = std::make_unique<QSignalSpy>(window.get(), &MainWindow::MessageInfo);
  }
  // The window is destroyed before the check, so closing the window must leave no device open,
  // even when a test ends with one still open.
  void TearDown() override {
    window.reset();
    EXPECT_FALSE(DeviceOpen());
  }

  void Refresh() { QTest::mouseClick(access->ui()->btn_comRefreash, Qt::LeftButton); }
  void Press() { QTest::mouseClick(access->ui()->btn_comSwitch, Qt::LeftButton); }
  // Requires the session to be idle as soon as the device reports open, so an open counts as
  // finished only when no session job is left.
  void OpenAndWait() {
    Press();
    ASSERT_TRUE(WaitUntil([] { return DeviceOpen(); }));
    ASSERT_FALSE(access->session()->busy());
  }
  // Waits for both the device to close and the session to go idle, so the next step never overlaps
  // a close that is still in progress.
  void CloseAndWait() {
    Press();
    ASSERT_TRUE(WaitUntil([this] { return !DeviceOpen() && !access->session()->busy(); }));
  }
  // These are the controls that must be disabled while a device is open and enabled again once it
  // is closed.
  QList<QWidget*> SettingsControls() const {
    Ui_MainWindow* ui = access->ui();
    return {ui->comboCom_Device,   ui->comboCom_Baud,    ui->comboCom_DataBit,
            ui->comboCom_CheckBit, ui->comboCom_StopBit, ui->btn_comRefreash};
  }
  // Returns the codes in the order they were emitted. For example, a refused open followed by a
  // port that fails to open gives {1, 1}. An empty list means no message was emitted.
  QList<int> MessageCodes() const {
    QList<int> codes;
    for (const QList<QVariant>& call : *messages) codes << call.at(0).toInt();
    return codes;
  }
  void ExpectOpenLook() {
    Ui_MainWindow* ui = access->ui();
    EXPECT_EQ(ui->btn_comSwitch->text(), MainWindow::tr("关闭设备"));
    EXPECT_TRUE(ui->btn_comSwitch->styleSheet().contains("lightgreen"));
    EXPECT_EQ(access->lamp()->styleSheet(), kLampOpen);
    for (QWidget* control : SettingsControls())
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(ui->fdcanGroupBox->ui->refresh_usb_btn->isEnabled());
    EXPECT_TRUE(window->qtest_isDeviceOpen());
  }
  // The closed look also resets the adapter label to "Marlet" and the motor bit-rate label to its
  // not-identified text. It also disables the close action.
  void ExpectClosedLook() {
    Ui_MainWindow* ui = access->ui();
    EXPECT_EQ(ui->btn_comSwitch->text(), MainWindow::tr("打开设备"));
    EXPECT_TRUE(ui->btn_comSwitch->styleSheet().isEmpty());
    EXPECT_EQ(access->lamp()->styleSheet(), kLampClosed);
    for (QWidget* control : SettingsControls())
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(ui->actCom_Close->isEnabled());
    EXPECT_EQ(access->adapterLabel()->text(), "Marlet");
    EXPECT_EQ(access->motorBaudLabel()->text(), MainWindow::tr("电机波特率未识别"));
    EXPECT_FALSE(window->qtest_isDeviceOpen());
  }

  connection_test::WindowHome home;
  ModalWatcher modals;
  FakePorts fake;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DeviceConnectionTestAccess> access;
  std::unique_ptr<QSignalSpy> messages;
};

// why labels the trace, entry builds a port entry for a pseudo-terminal path, and row_text is the
// text the device list must show for it.
struct PortCase {
  const char* why;
  SerialPortEntry (*entry)(const QString& path);
  const char* row_text;
};

TEST_F(DeviceConnectionTest, OpensAndClosesSerialDevicesWithTheirLook) {
  const PortCase cases[] = {
      {"the serial CAN adapter (type 0)", &MarletPort, "ttyMarlet-Marlet"},
      {"a drive's plain console port (type 5)", &ConsolePort, "ttyDrive-Drive console"},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a new terminal pair, so the second case sees only its own port.
    jz::test::PtyPair pty;
    ASSERT_TRUE(pty.valid());
    fake.ports = {c.entry(pty.slavePath())};
    Refresh();
    ASSERT_EQ(access->ui()->comboCom_Device->count(), 1);
    EXPECT_EQ(access->ui()->comboCom_Device->currentText(), c.row_text);
    EXPECT_TRUE(access->ui()->btn_comSwitch->isEnabled());
    // The label shows the entry's portName, not the row text.
    EXPECT_EQ(access->ui()->portDeviceLabel->text(), c.entry(pty.slavePath()).portName);

    OpenAndWait();
    ExpectOpenLook();
    ASSERT_NE(access->handler(), nullptr);
    EXPECT_TRUE(access->handler()->IsSerialPortOpen());
    // A serial device has no heartbeat and no adapter receiving; the adapter label keeps its closed text.
    EXPECT_FALSE(access->session()->heartbeatRunningForTest());
    EXPECT_FALSE(access->hub()->getUartOnlyFlag());
    EXPECT_EQ(access->adapterLabel()->text(), "Marlet");
    EXPECT_EQ(access->adapterLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // row_text[3] picks the screenshot name. In "ttyMarlet-Marlet" index 3 is 'M', which gives
    // "marlet". In "ttyDrive-Drive console" it is 'D', which gives "console".
    Grab(window.get(), QStringLiteral("device_open_%1").arg(c.row_text[3] == 'M' ? "marlet" : "console"));

    CloseAndWait();
    ExpectClosedLook();
    EXPECT_FALSE(access->handler()->IsSerialPortOpen());
  }
  // Neither case emits any MessageInfo on a successful open or close.
  EXPECT_TRUE(MessageCodes().isEmpty());
}

TEST_F(DeviceConnectionTest, TheOtherEndGoingAwayClosesTheDeviceAndRefreshesTheList) {
  auto pty = std::make_unique<jz::test::PtyPair>();
  fake.ports = {MarletPort(pty->slavePath())};
  Refresh();
  OpenAndWait();
  // The refresh count is recorded here so the wait below can tell that losing the device caused a
  // new refresh.
  const int refreshes = fake.refreshes;

  // Closing the master side hangs up the slave the window holds open. The window must notice this
  // on its own, close the device and refresh the list.
  pty->closeMaster();
  ASSERT_TRUE(WaitUntil([&] { return !DeviceOpen() && fake.refreshes > refreshes; }));
  ExpectClosedLook();
  EXPECT_TRUE(access->deviceLost());
  EXPECT_FALSE(access->handler()->IsSerialPortOpen());
  EXPECT_FALSE(access->hub()->isSerialPortOpen());

  // The adapter comes back on another terminal: the user picks it and opens it again.
  pty = std::make_unique<jz::test::PtyPair>();
  fake.ports = {MarletPort(pty->slavePath())};
  Refresh();
  OpenAndWait();
  ExpectOpenLook();
  // A successful reopen clears the lost flag that the hang-up set.
  EXPECT_FALSE(access->deviceLost());
  CloseAndWait();
  EXPECT_TRUE(MessageCodes().isEmpty());
}

// With no ports the selection is -1 and the button is disabled. The test therefore calls the
// switch action directly to reach the refusal path.
TEST_F(DeviceConnectionTest, OpeningWithNoDeviceChosenRefusesLikeAFailedOpen) {
  fake.ports = {};
  Refresh();
  ASSERT_EQ(access->ui()->comboCom_Device->currentIndex(), -1);
  EXPECT_FALSE(access->ui()->btn_comSwitch->isEnabled());
  access->switchDevice();  // the action stays enabled when the button is not
  EXPECT_EQ(MessageCodes(), QList<int>{1});
  EXPECT_EQ(access->handler(), nullptr);
  EXPECT_FALSE(DeviceOpen());

  // A port that cannot be opened: code 1 as well, the controls stay closed.
  fake.ports = {ConsolePort(QStringLiteral("/nonexistent/ttyGone"))};
  Refresh();
  Press();
  // The failed open is reported only after the open attempt, so the test waits for the second
  // message instead of checking at once.
  ASSERT_TRUE(WaitUntil([&] { return messages->count() == 2; }));
  EXPECT_EQ(MessageCodes(), (QList<int>{1, 1}));
  EXPECT_FALSE(DeviceOpen());
  EXPECT_EQ(access->ui()->btn_comSwitch->text(), MainWindow::tr("打开设备"));
  EXPECT_EQ(access->lamp()->styleSheet(), kLampClosed);
  EXPECT_TRUE(access->ui()->comboCom_Device->isEnabled());
  EXPECT_FALSE(access->handler()->IsSerialPortOpen());
}

TEST_F(DeviceConnectionTest, ASecondPressWhileAnOpenIsUnderWayIsRefused) {
  jz::test::PtyPair pty;
  fake.ports = {ConsolePort(pty.slavePath())};
  Refresh();
  // The session is held by a job of its own, so the open stays under way while the test presses again.
  std::atomic<bool> release{false};
  // This job keeps the session busy until release is set, so the open queued behind it cannot
  // finish while the test presses again.
  access->session()->post([&release] {
    while (!release) QThread::msleep(1);
  });
  access->switchDevice();
  DeviceHandler* first = access->handler();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(access->session()->busy());
  EXPECT_FALSE(access->ui()->btn_comSwitch->isEnabled());
  // Both extra presses arrive while busy is true and must leave the first handler in place.
  access->switchDevice();
  access->switchDevice();
  EXPECT_EQ(access->handler(), first);  // no second handler, no second open
  release = true;
  ASSERT_TRUE(WaitUntil([] { return DeviceOpen(); }));
  EXPECT_TRUE(access->ui()->btn_comSwitch->isEnabled());
  CloseAndWait();
}

// Without an open device the button only emits code 0. With the adapter open it writes a five-byte
// command instead.
TEST_F(DeviceConnectionTest, TheBitRateButtonSendsTheAdapterCommandOrAsksForADevice) {
  access->ensureCanTx();
  QTest::mouseClick(access->ui()->btn_BaudSet, Qt::LeftButton);
  EXPECT_EQ(MessageCodes(), QList<int>{0});

  jz::test::PtyPair pty;
  jz::test::SerialCanAdapterSim adapter(pty.masterFd());
  fake.ports = {MarletPort(pty.slavePath())};
  Refresh();
  OpenAndWait();
  const int kbps = access->ensureCanTx()->CANBaud();
  QTest::mouseClick(access->ui()->btn_BaudSet, Qt::LeftButton);
  ASSERT_TRUE(adapter.waitForConsoleBytes(5, std::chrono::seconds(5)));
  // The command is 55 05, the low byte of the bit rate, then aa 55. For example, CANBaud() of 500
  // gives 500 & 0xFF = 0xF4, so the bytes are 55 05 F4 AA 55.
  const QByteArray expected = QByteArray::fromHex("5505") + QByteArray(1, static_cast<char>(kbps & 0xFF)) +
                              QByteArray::fromHex("aa55");
  EXPECT_EQ(adapter.consoleBytes(), expected);
  EXPECT_EQ(adapter.badFrames(), 0);
  CloseAndWait();
  // The only code is the one from the first click, so sending the command to an open device emits
  // no message.
  EXPECT_EQ(MessageCodes(), QList<int>{0});
}

TEST_F(DeviceConnectionTest, DeviceChangeNoticesRefreshTheListOnlyWhileNoPortIsOpen) {
  // The fake notifier lets the test fire device-change notices on demand instead of waiting for
  // real system events.
  jz::platform::DeviceChangeNotifier* notifier = access->useFakeNotifier();
  jz::test::PtyPair pty;
  fake.ports = {ConsolePort(pty.slavePath())};
  int before = fake.refreshes;
  notifier->announce();
  ASSERT_TRUE(WaitUntil([&] { return fake.refreshes == before + 1; }));
  EXPECT_EQ(access->ui()->comboCom_Device->count(), 1);

  OpenAndWait();
  before = fake.refreshes;
  fake.ports.append(ConsolePort(QStringLiteral("/dev/ttyOther")));
  // The spy confirms the notice was delivered. Only then does an unchanged refresh count show that
  // the window ignored it on purpose.
  QSignalSpy changed(notifier, &jz::platform::DeviceChangeNotifier::devicesChanged);
  notifier->announce();
  ASSERT_TRUE(changed.wait(kWaitBoundMs));
  EXPECT_EQ(fake.refreshes, before);  // the open device's list stays as it is
  EXPECT_EQ(access->ui()->comboCom_Device->count(), 1);

  CloseAndWait();
  notifier->announce();
  ASSERT_TRUE(WaitUntil([&] { return fake.refreshes == before + 1; }));
  // After closing, the next notice refreshes the list, which now shows both ports, including the
  // one added while the device was open.
  EXPECT_EQ(access->ui()->comboCom_Device->count(), 2);
}

}  // namespace
