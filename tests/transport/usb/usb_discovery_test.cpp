// Enumeration, description, opening and closing of USB adapters over the emulated bus.
#include "tests/transport/usb/usb_fixture.h"

namespace usb_test {
namespace {

using namespace fdcan_protocol;

// A device with a foreign vendor id is not an adapter: enumeration still succeeds with an empty
// list, and the message that held "stale" comes back empty, so FindFdcanDevices replaces the
// message rather than appending to it.
TEST_F(UsbAdapterTest, EnumeratesNoAdapterAsEmptyListAndEmptyReport) {
  AdapterOptions other = TolvexOptions();
  other.vid = 0x1234;  // some other USB device on the bus
  UsbTestbed::Instance().Add(other);
  InitLibusb();
  std::string message = "stale";
  EXPECT_TRUE(FindFdcanDevices(context_->context, message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(GetDeviceInfoLists().empty());
}

// The description is manufacturer, a space, product and " (S/N: serial)"; the message line adds
// the ids as lowercase hex with 0x. The maker's ids map to the single-channel type, which
// CheckIsGSCAN rejects.
TEST_F(UsbAdapterTest, EnumeratesOneAdapterWithItsStrings) {
  UsbTestbed::Instance().Add(TolvexOptions());
  InitLibusb();
  std::string message;
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));
  const auto list = GetDeviceInfoLists();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].vid, kTolvexVendorId);
  EXPECT_EQ(list[0].pid, kTolvexProductId);
  EXPECT_EQ(list[0].bus, 1);
  EXPECT_EQ(list[0].manufacturer, "Tolvex");
  EXPECT_EQ(list[0].product, "CANFD Adapter");
  EXPECT_EQ(list[0].serial, "TV000001");
  EXPECT_EQ(list[0].description, "Tolvex CANFD Adapter (S/N: TV000001)");
  EXPECT_EQ(message, "Found FDCAN device: Tolvex CANFD Adapter (S/N: TV000001) (VID: 0x34b7, PID: 0x6877)\n");
  EXPECT_EQ(GetDeviceType(list[0].vid, list[0].pid), TOLVEX);
  EXPECT_FALSE(CheckIsGSCAN(list[0]));
  EXPECT_FALSE(CheckIsGSCAN(0));
}

// With no serial the " (S/N: ...)" part is dropped entirely, while with no manufacturer the
// separating space stays, so the description starts with a blank.
TEST_F(UsbAdapterTest, EnumeratesTwoAdaptersAndDescribesMissingStrings) {
  AdapterOptions gs = GsUsbOptions();
  gs.serial = "";  // no serial number string
  UsbTestbed::Instance().Add(gs);
  AdapterOptions dual = TolvexOptions();
  dual.pid = kTolvexDualProductId;
  dual.manufacturer = "";  // no manufacturer string
  UsbTestbed::Instance().Add(dual);
  InitLibusb();
  std::string message;
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));
  auto list = GetDeviceInfoLists();
  ASSERT_EQ(list.size(), 2u);
  // Enumeration order is not fixed, so the records are sorted by address; the test expects the
  // gs_usb adapter, added first, to have the lower one.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  EXPECT_EQ(list[0].description, "bytewerk candleLight USB to CAN adapter");
  EXPECT_EQ(list[1].description, " CANFD Adapter (S/N: TV000001)");
  // The lines may come in either order, so only the gs_usb ids are searched for.
  EXPECT_NE(message.find("(VID: 0x1d50, PID: 0x606f)\n"), std::string::npos) << message;
  EXPECT_TRUE(CheckIsGSCAN(list[0]));
  EXPECT_EQ(GetDeviceType(list[1].vid, list[1].pid), TOLVEX_DUAL);
  // An unknown id pair falls back to the single-channel type rather than to a separate unknown
  // value.
  EXPECT_EQ(GetDeviceType(0x1234, 0x5678), TOLVEX);
  EXPECT_FALSE(CheckIsGSCAN(5));
  EXPECT_FALSE(CheckIsGSCAN(-1));
}

// An adapter that libusb cannot open is skipped without failing the enumeration: only the openable
// one is listed and reported.
TEST_F(UsbAdapterTest, AdapterThatCannotBeOpenedIsLeftOutAndRefusesToOpen) {
  AdapterOptions held = TolvexOptions();
  held.serial = "TV000002";
  EmulatedAdapter& unopenable = UsbTestbed::Instance().Add(held);
  unopenable.MakeUnopenable();
  UsbTestbed::Instance().Add(TolvexOptions());
  InitLibusb();
  std::string message;
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));
  ASSERT_EQ(GetDeviceInfoLists().size(), 1u);
  EXPECT_EQ(GetDeviceInfoLists()[0].serial, "TV000001");
  EXPECT_EQ(message, "Found FDCAN device: Tolvex CANFD Adapter (S/N: TV000001) (VID: 0x34b7, PID: 0x6877)\n");

  // Described directly: the ids, place and device reference are filled, the strings stay as they were.
  libusb_device** list = nullptr;
  // The raw list is fetched directly so the unopenable device can be picked out by its bus
  // address, which the emulation reports as devnum.
  const ssize_t count = libusb_get_device_list(context_->context, &list);
  ASSERT_GE(count, 2);
  FdcanDeviceInfo info;
  info.product = "kept";
  bool seen = false;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_device_address(list[i]) != unopenable.devnum()) continue;
    seen = true;
    EXPECT_FALSE(GetDeviceInfo(list[i], info));
  }
  // Passing 1 drops the list's own references; info.device was filled before this and is still
  // inspected below.
  libusb_free_device_list(list, 1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(info.vid, kTolvexVendorId);
  EXPECT_EQ(info.pid, kTolvexProductId);
  EXPECT_EQ(info.address, unopenable.devnum());
  ASSERT_TRUE(info.device);
  EXPECT_NE(info.device->dev, nullptr);
  EXPECT_EQ(info.product, "kept");
  EXPECT_EQ(info.serial, "");

  // Opening it fails at the first step and leaves nothing behind.
  info.description = "Tolvex CANFD Adapter (S/N: TV000002)";
  std::string report;
  // The report holds only the libusb error line, without the failed-open line that carries the
  // description.
  EXPECT_FALSE(OpenFdcanDevice(info, report));
  EXPECT_EQ(report, "Error opening device: LIBUSB_ERROR_IO\n");
  ExpectNothingLeftOpen(unopenable);
}

// Once a second FindFdcanDevices replaces the list, a weak pointer to the first record's device
// expires, so nothing else in the test holds that reference; the fixture's TearDown relies on this
// to release devices before their context.
TEST_F(UsbAdapterTest, DeviceReferencesAreReleasedWithTheList) {
  UsbTestbed::Instance().Add(TolvexOptions());
  InitLibusb();
  std::string message;
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));
  std::weak_ptr<raii_libusb_device> first = GetDeviceInfoLists()[0].device;
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));  // a second enumeration replaces the list
  EXPECT_TRUE(first.expired());
}

// Opening the maker's adapter claims interfaces 0, 1 and 2 and writes exactly one command frame to
// endpoint 0x02; closing releases them all and writes one more, the stop-capture frame.
TEST_F(UsbAdapterTest, OpenAndCloseReportTheirLinesAndSetTheFlag) {
  std::string report;
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions(), &report);
  EXPECT_EQ(report, "Successfully opened FDCAN device: Tolvex CANFD Adapter (S/N: TV000001)\n");
  EXPECT_TRUE(GetConnect());
  EXPECT_EQ(adapter.ClaimedInterfaces(), (std::set<int>{0, 1, 2}));
  // The start-capture command for channel 0, exactly its 8 bytes.
  const auto commands = adapter.OutTransfers(0x02);
  ASSERT_EQ(commands.size(), 1u);
  const uint8_t channel = 0;
  // The expected bytes come from BuildCommandFrame with kCmdStartCap and the one-byte payload 0,
  // so the test follows the protocol's own frame layout.
  EXPECT_EQ(commands[0], BuildCommandFrame(kCmdStartCap, &channel, 1));

  std::string close_report;
  EXPECT_TRUE(CloseFdcanDevice(close_report));
  EXPECT_EQ(close_report, "Successfully closed FDCAN device!\n");
  EXPECT_FALSE(GetConnect());
  EXPECT_FALSE(get_active_device_handle());
  EXPECT_TRUE(adapter.ClaimedInterfaces().empty());
  ASSERT_EQ(adapter.OutCount(0x02), 2u);
  EXPECT_EQ(adapter.OutTransfers(0x02)[1][1], 0x01);  // stop capture
}

}  // namespace
}  // namespace usb_test
