// The CANopen page over the emulated USB adapter (real libusb under umockdev): an SDO read, an NMT command and
// the node's heartbeat travel through the adapter's data endpoints and the window's receive path.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <libusb.h>

#include <memory>
#include <string>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/task_manager.h"
#include "tests/app/window_home.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/canopen_sdo_server.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_stack.h"
#include "tests/transport/usb/usb_fixture.h"
#include "transport/customCDC.h"
#include "transport/fdcan_protocol_format.h"

// Reads the window's ui, the CustomCDC hub and the last SDO reply bytes by member name; it holds a
// reference, so it is usable only while that window lives.
struct CanopenPageTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  QByteArray rxBytes() const { return window.sdoRxBytes; }
};

namespace {

using jz::core::can_test::FrameOfSendRecord;
using jz::core::can_test::ReceiveRecordOf;
using usb_test::Bytes;

// An IN endpoint by USB addressing (bit 7 set): the host's pending reads wait here, and the bus's
// replies are pushed here.
constexpr uint8_t kReceivedEndpoint = 0x81;
constexpr int kWaitMs = 10000;  // a bound against a hang, not a speed limit

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

class CanopenUsbTest : public WindowTest {
 protected:
  void SetUp() override {
    // The emulated adapter is registered before libusb is initialised and scanned, so the scan
    // below finds it as the single device the list must hold.
    adapter = &usb_test::UsbTestbed::Instance().Add(usb_test::TolvexOptions());
    window = std::make_unique<MainWindow>();
    access = std::make_unique<CanopenPageTestAccess>(CanopenPageTestAccess{*window});
    libusb_context* raw = nullptr;
    ASSERT_EQ(libusb_init(&raw), 0);
    context = std::make_unique<fdcan_protocol::raii_libusb_context>(raw);
    std::string message;
    ASSERT_TRUE(fdcan_protocol::FindFdcanDevices(context->context, message)) << message;
    const auto list = fdcan_protocol::GetDeviceInfoLists();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(fdcan_protocol::OpenFdcanDevice(list[0], message)) << message;
    fdcan_protocol::start_receive();
    // Waits until the host has a read pending on the IN endpoint; frames pushed before that would
    // have no transfer to complete.
    ASSERT_TRUE(adapter->WaitPendingIn(kReceivedEndpoint, 1));

    auto& drive = bus.AddDrive({1, 0}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    node = std::make_shared<jz::sim::CanopenSdoServer>(static_cast<uint8_t>(1), &drive.params());
    drive.AddHandler(node);
    // Host writes on the data OUT endpoint become frames on the simulated bus, and the bus's
    // answers come back as receive records on the IN endpoint, closing the loop through the
    // adapter.
    adapter->SetDataOutListener([this](const Bytes& record) { bus.Deliver(FrameOfSendRecord(record)); });
    usb_test::EmulatedAdapter* in = adapter;
    bus.SetSink([in](const jz::sim::CanFrame& frame) { in->PushIn(kReceivedEndpoint, ReceiveRecordOf(frame)); });
    access->ui()->CANOpenCheckBox->setChecked(true);
  }

  void TearDown() override {
    // Tasks are stopped and drained before the listener and sink are cleared, so no frame is in
    // flight toward a detached endpoint.
    Engine().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, kWaitMs));
    adapter->SetDataOutListener({});
    bus.SetSink({});
    bus.WaitIdle();
    fdcan_protocol::stop_receive();
    std::string message;
    if (fdcan_protocol::get_active_device_handle()) fdcan_protocol::CloseFdcanDevice(message);
    window.reset();
    usb_test::UsbTestbed::Instance().RemoveAll();
    std::string ignored;
    // Rescans with the adapters removed; the outcome is ignored because no device should be found,
    // and the context is released only after this last use.
    fdcan_protocol::FindFdcanDevices(context->context, ignored);
    context.reset();
  }

  usb_test::EmulatedAdapter* adapter = nullptr;
  std::unique_ptr<fdcan_protocol::raii_libusb_context> context;
  jz::sim::SimulatedCanBus bus;
  std::shared_ptr<jz::sim::CanopenSdoServer> node;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CanopenPageTestAccess> access;
};

TEST_F(CanopenUsbTest, SdoReadNmtAndHeartbeatTravelThroughTheAdapter) {
  Ui_MainWindow* ui = access->ui();
  ASSERT_TRUE(access->hub()->usbAdapterConnected());
  QSignalSpy shown(window.get(), &MainWindow::sdoRxDataChanged);
  ui->sdoIndexEdit->setText(QStringLiteral("2000"));
  ui->sdoSubIndexEdit->setText(QStringLiteral("1A"));
  QTest::mouseClick(ui->btn_CANOpenSDORead, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, kWaitMs));
  // The server's stored object 0x2000:1A; only its first 4 bytes are compared with what the window
  // received.
  const Bytes value = node->Value(0x2000, 0x1A).value();
  EXPECT_EQ(access->rxBytes(), QByteArray(reinterpret_cast<const char*>(value.data()), 4));
  EXPECT_EQ(ui->sdoRxDataEdit->text(), access->rxBytes().toHex(' ').toUpper());
  // The SDO task must finish before the NMT click, so the two commands do not share the engine.
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, kWaitMs));

  QTest::mouseClick(ui->btn_NMT_OP, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !node->nmt().empty(); }, kWaitMs));
  // In CANopen NMT, 0x01 is the start command and the second byte addresses node 1.
  EXPECT_EQ(node->nmt().back(), (Bytes{0x01, 0x01}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->currentStateLineEdit->text() == QStringLiteral("OP"); }, kWaitMs));
  // A heartbeat from node 1 (0x700 plus the node id) carrying state 0x04, stopped in CANopen, must
  // turn the shown state from OP to STOP.
  bus.SendFromDrive({0x701, {0x04}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return ui->currentStateLineEdit->text() == QStringLiteral("STOP"); }, kWaitMs));
}

}  // namespace
