// Tests of device discovery and opening with made-up port and adapter lists (the system lists no
// pseudo-terminals), and of the device handler against a pseudo-terminal and a fake adapter driver.
#include "transport/devicemanager.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <atomic>
#include <string_view>

#include "tests/transport/hub_test_support.h"

namespace jz::test {
namespace {

using fdcan_protocol::DeviceType;
using fdcan_protocol::FdcanDeviceInfo;

// systemLocation is built as /dev/ plus the name. The other fields are copied in as given.
SerialPortEntry Port(const char* name, uint16_t vid, uint16_t pid, const char* serial,
                     const char* description) {
  SerialPortEntry entry;
  entry.portName = name;
  entry.systemLocation = QStringLiteral("/dev/") + name;
  entry.vendorId = vid;
  entry.productId = pid;
  entry.serialNumber = serial;
  entry.description = description;
  return entry;
}

FdcanDeviceInfo Adapter(uint16_t vid, uint16_t pid, const char* serial, uint8_t bus, uint8_t address) {
  FdcanDeviceInfo info;
  info.vid = vid;
  info.pid = pid;
  info.serial = serial;
  info.bus = bus;
  info.address = address;
  return info;
}

// The lists a test hands to the manager, and the driver's table of accepted adapters.
struct FakeSystem {
  QList<SerialPortEntry> ports;
  std::vector<FdcanDeviceInfo> adapters;

  DeviceSources sources() {
    DeviceSources s;
    s.ports = [this] { return ports; };
    s.adapters = [this] { return adapters; };
    s.adapterType = [](uint16_t vid, uint16_t pid) { return fdcan_protocol::GetDeviceType(vid, pid); };
    s.isGsUsb = [](const FdcanDeviceInfo& info) { return fdcan_protocol::CheckIsGSCAN(info); };
    return s;
  }
};

// Collects the column-0 display text of each row, top to bottom.
QStringList Texts(QAbstractItemModel* model) {
  QStringList texts;
  for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, 0).data().toString();
  return texts;
}

constexpr uint16_t kVid = fdcan_protocol::kTolvexVendorId;
constexpr uint16_t kPid = fdcan_protocol::kTolvexProductId;
constexpr uint16_t kDualPid = fdcan_protocol::kTolvexDualProductId;

TEST(DeviceManager, MatchesPortsAndAdaptersIntoRows) {
  struct Case {
    std::string_view why;
    QList<SerialPortEntry> ports;
    std::vector<FdcanDeviceInfo> adapters;
    QStringList expected;
  };
  // Each case gives the port and adapter lists and the rows expected. A CAN-FD adapter needs its
  // listed port to make a row. A gs_usb adapter makes a row without one. A port whose description
  // is only spaces makes none. The serial number must match in case for the serial CAN type.
  const Case cases[] = {
      {"adapter and its serial port make one row",
       {Port("ttyACM0", kVid, kPid, "A1", "CDC")},
       {Adapter(kVid, kPid, "A1", 1, 4)},
       {"ttyACM0-Tolvex"}},
      {"dual adapter",
       {Port("ttyACM1", kVid, kDualPid, "D1", "CDC")},
       {Adapter(kVid, kDualPid, "D1", 1, 5)},
       {"ttyACM1-Tolvex[DUAL]"}},
      {"serial CAN adapter by its serial number",
       {Port("ttyUSB0", 0x1A86, 0x7523, "00000000050C", "ch341")},
       {},
       {"ttyUSB0-Marlet"}},
      {"serial number differing in case is a plain port",
       {Port("ttyUSB0", 0x1A86, 0x7523, "00000000050c", "ch341")},
       {},
       {"ttyUSB0-ch341"}},
      {"port with blank description gets no row", {Port("ttyS0", 0, 0, "", "  ")}, {}, {}},
      {"gs_usb adapter without a port", {}, {Adapter(0x1D50, 0x606F, "G", 2, 3)}, {"Tolvex[GSUSB]"}},
      {"CAN-FD adapter whose port is not listed gets no row", {}, {Adapter(kVid, kPid, "A1", 1, 4)}, {}},
      {"empty system", {}, {}, {}},
      {"two ports without identification stay two rows, in list order",
       {Port("ttyS1", 0, 0, "", "Serial B"), Port("ttyS0", 0, 0, "", "Serial A")},
       {},
       {"ttyS1-Serial B", "ttyS0-Serial A"}},
  };
  // SCOPED_TRACE tags failures with the case's reason. A fresh FakeSystem and manager per case
  // keep rows from carrying over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeSystem system{c.ports, c.adapters};
    DeviceManager manager(system.sources());
    manager.matchDevices();
    EXPECT_EQ(Texts(manager.model()), c.expected);
  }
}

// Three refreshes over the same lists must give the same rows. Ports keep their list order,
// whether paired or not, and the port-less gs_usb adapter comes after them.
TEST(DeviceManager, RowsKeepTheirOrderAcrossRefreshes) {
  FakeSystem system;
  system.ports = {Port("ttyUSB0", 0x1A86, 0x7523, "", "ch341"), Port("ttyACM0", kVid, kPid, "A1", "CDC"),
                  Port("ttyUSB1", 0x1A86, 0x7523, "", "ch341 second")};
  system.adapters = {Adapter(kVid, kPid, "A1", 1, 4), Adapter(0x1D50, 0x606F, "G", 2, 3)};
  DeviceManager manager(system.sources());
  for (int refresh = 0; refresh < 3; ++refresh) {
    manager.matchDevices();
    EXPECT_EQ(Texts(manager.model()),
              (QStringList{"ttyUSB0-ch341", "ttyACM0-Tolvex", "ttyUSB1-ch341 second", "Tolvex[GSUSB]"}));
  }
}

TEST(DeviceManager, NamesOfRows) {
  FakeSystem system;
  system.ports = {Port("ttyACM0", kVid, kPid, "A1", "CDC"), Port("ttyS0", 0, 0, "", "plain")};
  system.adapters = {Adapter(kVid, kPid, "A1", 1, 4), Adapter(0x1D50, 0x606F, "G", 2, 3)};
  DeviceManager manager(system.sources());
  manager.matchDevices();
  // Row 0 is the paired port and adapter, so both names exist. Row 1 is the plain port, with no
  // adapter name. Row 2 is the gs_usb adapter, with no port name.
  EXPECT_EQ(manager.GetPortName(0), "ttyACM0");
  EXPECT_EQ(manager.GetLibusbName(0), "device:1,4");
  EXPECT_EQ(manager.GetLibusbName(1), "");
  EXPECT_EQ(manager.GetPortName(2), "");
  EXPECT_EQ(manager.GetLibusbName(2), "device:2,3");
  // Out-of-range rows (-1 and 3) give empty names rather than failing.
  EXPECT_EQ(manager.GetPortName(-1), "");
  EXPECT_EQ(manager.GetLibusbName(3), "");
  const Device device = manager.model()->index(0, 0).data(kDeviceRole).value<Device>();
  EXPECT_EQ(device.type, fdcan_protocol::TOLVEX);
  // The key joins vendor id, product id and serial, with the ids in decimal.
  EXPECT_EQ(device.key, QStringLiteral("%1:%2:A1").arg(kVid).arg(kPid));
}

// An edit-role write reports success but leaves the row text as it was. Display-role writes are
// refused. The flags carry no editable bit. A row past the end yields an invalid variant.
TEST(DeviceListModel, EditRoleStoresNothingAndOtherRolesAreRefused) {
  DeviceListModel model;
  Device device;
  device.type = fdcan_protocol::SERIAL_PORT;
  device.port = Port("ttyS0", 0, 0, "", "plain");
  model.addDevice(std::move(device));
  EXPECT_TRUE(model.setData(model.index(0), QStringLiteral("other"), Qt::EditRole));
  EXPECT_EQ(model.index(0).data().toString(), "ttyS0-plain");
  EXPECT_FALSE(model.setData(model.index(0), QStringLiteral("other"), Qt::DisplayRole));
  EXPECT_EQ(model.flags(model.index(0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  EXPECT_FALSE(model.index(5).data().isValid());
}

// ---- DeviceHandler ----

struct FakeDriver {
  bool open_result = true;
  int opens = 0;
  int closes = 0;
  bool connected = false;

  AdapterDriver driver() {
    AdapterDriver d;
    d.open = [this](const FdcanDeviceInfo&, std::string&) {
      ++opens;
      connected = open_result;
      return open_result;
    };
    d.close = [this] {
      ++closes;
      connected = false;
      return true;
    };
    d.activeHandle = [] { return std::shared_ptr<fdcan_protocol::raii_libusb_device_handle>(); };
    d.connected = [this] { return connected; };
    return d;
  }
};

// One FakeDriver serves every handler, so opens and closes accumulate across the steps. The plain
// port step checks that the driver was never opened.
TEST(DeviceHandler, OpensAndClosesByType) {
  PtyPair pty;
  HubHarness harness;
  Device serial;
  serial.type = fdcan_protocol::SERIAL_PORT;
  serial.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
  FakeDriver fake;
  DeviceHandler handler(&harness.serialModel, serial, harness.hub.get(), fake.driver());
  EXPECT_TRUE(handler.OpenDevice());
  EXPECT_TRUE(handler.IsSerialPortOpen());
  EXPECT_EQ(fake.opens, 0);
  EXPECT_TRUE(handler.CloseDevice());
  EXPECT_FALSE(handler.IsSerialPortOpen());

  Device paired = serial;
  paired.type = fdcan_protocol::TOLVEX;
  paired.adapter = Adapter(kVid, kPid, "A1", 1, 4);
  // With the adapter open failing, the handler does not try the serial port at all.
  fake.open_result = false;
  DeviceHandler failing(&harness.serialModel, paired, harness.hub.get(), fake.driver());
  EXPECT_FALSE(failing.OpenDevice());
  EXPECT_FALSE(failing.IsSerialPortOpen());  // the serial port is not tried when the adapter fails

  fake.open_result = true;
  DeviceHandler both(&harness.serialModel, paired, harness.hub.get(), fake.driver());
  EXPECT_TRUE(both.OpenDevice());
  EXPECT_TRUE(both.IsSerialPortOpen());
  EXPECT_TRUE(both.IsLibusbOpen());
  EXPECT_FALSE(both.IsGSUSB());
  EXPECT_TRUE(both.CloseDevice());
  EXPECT_FALSE(both.IsSerialPortOpen());
  EXPECT_FALSE(both.IsLibusbOpen());

  Device gsusb;
  gsusb.type = fdcan_protocol::TOLVEX_GSUSB;
  gsusb.adapter = Adapter(0x1D50, 0x606F, "G", 2, 3);
  DeviceHandler adapterOnly(&harness.serialModel, gsusb, harness.hub.get(), fake.driver());
  EXPECT_TRUE(adapterOnly.IsGSUSB());
  EXPECT_TRUE(adapterOnly.OpenDevice());
  EXPECT_FALSE(adapterOnly.IsSerialPortOpen());
  EXPECT_TRUE(adapterOnly.CloseDevice());

  Device unknown;
  // A type cast from 9, with no port, no adapter and a null hub. The handler refuses both open and
  // close.
  unknown.type = static_cast<DeviceType>(9);
  DeviceHandler none(&harness.serialModel, unknown, nullptr, fake.driver());
  EXPECT_FALSE(none.OpenDevice());
  EXPECT_FALSE(none.CloseDevice());
  EXPECT_FALSE(none.IsSerialPortOpen());
}

// The hub's flag is true only while the serial CAN type is open, and it is cleared by close in
// both cases.
TEST(DeviceHandler, TellsTheHubWhetherTheSerialCanAdapterIsTheOpenDevice) {
  PtyPair pty;
  HubHarness harness;
  FakeDriver fake;
  struct Case {
    const char* why;
    DeviceType type;
    bool adapterCommandsAllowed;
  };
  const Case cases[] = {
      {"the serial CAN adapter: its bit-rate and stop commands may go out", fdcan_protocol::MARLET, true},
      {"a drive's console port: those bytes would reach the console", fdcan_protocol::SERIAL_PORT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Device device;
    device.type = c.type;
    device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
    DeviceHandler handler(&harness.serialModel, device, harness.hub.get(), fake.driver());
    ASSERT_TRUE(handler.OpenDevice());
    EXPECT_EQ(harness.hub->isSerialCanAdapterOpen(), c.adapterCommandsAllowed);
    EXPECT_TRUE(handler.CloseDevice());
    EXPECT_FALSE(harness.hub->isSerialCanAdapterOpen());
  }
}

TEST(DeviceHandler, AppliesTheSerialSettingsIncludingParity) {
  PtyPair pty;
  HubHarness harness;
  // Settings come from row 0 of the serial model. Baud and parity are given as text, stop bits as
  // a number.
  harness.serialModel.setData(harness.serialModel.index(0, SerialPortModel::kBaud), "115200");
  harness.serialModel.setData(harness.serialModel.index(0, SerialPortModel::kParity), "Odd");
  harness.serialModel.setData(harness.serialModel.index(0, SerialPortModel::kStopBits), 1.5);
  Device serial;
  serial.type = fdcan_protocol::SERIAL_PORT;
  serial.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
  FakeDriver fake;
  DeviceHandler handler(&harness.serialModel, serial, harness.hub.get(), fake.driver());
  handler.OpenDevice();  // 1.5 stop bits do not exist on this platform: the open may fail, the settings stand
  // openSettings holds what the handler asked for, even if the port refused it.
  const SerialOpenParams used = harness.hub->openSettings();
  EXPECT_EQ(used.baudRate, 115200);
  EXPECT_EQ(used.parity, QSerialPort::OddParity);
  EXPECT_EQ(used.stopBits, QSerialPort::OneAndHalfStop);
  EXPECT_EQ(used.portName, pty.slavePath());

  handler.CloseDevice();
  // One stop bit lets the reopen succeed, so the parity can be read back from the live line.
  harness.serialModel.setData(harness.serialModel.index(0, SerialPortModel::kStopBits), 1.0);
  ASSERT_TRUE(handler.OpenDevice());
  EXPECT_EQ(harness.hub->lineParity(), QSerialPort::OddParity);  // ptys keep no parity bits to read back
}

// Records the thread that doWork ran on. The field is atomic because the worker thread writes it
// while the test thread polls it.
class RecordingWorker : public WorkerBase {
 public:
  void doWork() override { ranOn.store(QThread::currentThread()); }
  void stopWork() override {}
  std::atomic<QThread*> ranOn{nullptr};
};

TEST(Controller, RunsItsWorkerOnItsOwnThreadAndJoinsIt) {
  // Raw new: the controller takes the worker over. The QPointer turns null once the worker is
  // deleted.
  auto* worker = new RecordingWorker();
  QPointer<QObject> alive(worker);
  auto controller = std::make_unique<Controller>(worker);
  QThread* thread = controller->workThread();
  ASSERT_TRUE(thread->isRunning());
  // A queued call runs doWork on the thread the worker lives on, not on the test thread.
  QMetaObject::invokeMethod(worker, "doWork", Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&] { return worker->ranOn.load() != nullptr; }));
  EXPECT_EQ(worker->ranOn.load(), thread);
  QSignalSpy finished(thread, &QThread::finished);
  controller.reset();  // asks the worker to stop, joins the thread, deletes both
  // Exactly one finished signal shows the thread stopped once during reset.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(alive.isNull());
}

// Works on a global map, so it is cleared before and after to keep other tests unaffected. Lookups
// go both ways, and missing keys give empty strings.
TEST(MatchUtility, LookupsOverTheMap) {
  Qserialport2LibusbMap.clear();
  Qserialport2LibusbMap.insert("ttyACM1", "device:1,5");
  Qserialport2LibusbMap.insert("ttyACM0", "device:1,4");
  EXPECT_EQ(Qserialport2Libusb("ttyACM0"), "device:1,4");
  EXPECT_EQ(Qserialport2Libusb("ttyACM9"), "");
  EXPECT_EQ(Libusb2Qserialport("device:1,5"), "ttyACM1");
  EXPECT_EQ(Libusb2Qserialport("device:9,9"), "");
  Qserialport2LibusbMap.clear();
}

}  // namespace
}  // namespace jz::test
