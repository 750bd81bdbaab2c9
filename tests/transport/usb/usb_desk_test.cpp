// The adapter on a Linux desk: a gs_usb adapter the kernel's own driver holds, and a device node the
// user may not open.
#include "tests/support/no_dac_override.h"
#include "tests/transport/usb/usb_fixture.h"
#include "transport/devicemanager.h"

namespace usb_test {
namespace {

using namespace fdcan_protocol;

// Options for a gs_usb adapter whose interface 0 is bound to the kernel's gs_usb driver.
AdapterOptions HeldByTheKernel() {
  AdapterOptions options = GsUsbOptions();
  options.kernel_drivers = {{0, "gs_usb"}};
  return options;
}

// Opening detaches the kernel driver from the claimed interface only, and closing binds it back.
TEST_F(UsbAdapterTest, AGsUsbAdapterHeldByTheKernelOpensAndIsGivenBackOnClose) {
  std::string report;
  EmulatedAdapter& adapter = AddAndOpen(HeldByTheKernel(), &report);
  EXPECT_EQ(report,
            "Successfully opened FDCAN device: bytewerk candleLight USB to CAN adapter (S/N: 0038003B)\n");
  EXPECT_EQ(adapter.KernelDriverCalls(),
            std::vector<std::string>{"disconnect 0"});  // exactly the claimed one
  EXPECT_TRUE(adapter.BoundKernelDrivers().empty());
  EXPECT_EQ(adapter.ClaimedInterfaces(), (std::set<int>{0}));

  std::string close_report;
  EXPECT_TRUE(CloseFdcanDevice(close_report));
  EXPECT_EQ(close_report, "Successfully closed FDCAN device!\n");
  EXPECT_EQ(adapter.KernelDriverCalls(), (std::vector<std::string>{"disconnect 0", "connect 0"}));
  EXPECT_EQ(adapter.BoundKernelDrivers(), (std::map<int, std::string>{{0, "gs_usb"}}));
}

TEST_F(UsbAdapterTest, InterfacesThatAreNotClaimedKeepTheirKernelDrivers) {
  // The maker's adapter: interface 0 carries the endpoints; a driver on interface 2 (its serial side,
  // served by the kernel as a tty) is never touched, and that interface's claim simply fails.
  AdapterOptions options = TolvexOptions();
  options.kernel_drivers = {{2, "cdc_acm"}};
  std::string report;
  EmulatedAdapter& adapter = AddAndOpen(options, &report);
  EXPECT_EQ(report,
            "Error claiming interface {2}: LIBUSB_ERROR_BUSY\n"
            "Successfully opened FDCAN device: Tolvex CANFD Adapter (S/N: TV000001)\n");
  // No detach is attempted on interface 2. Its failed claim is reported, but the open still
  // succeeds through interface 0.
  EXPECT_TRUE(adapter.KernelDriverCalls().empty());
  EXPECT_EQ(adapter.BoundKernelDrivers(), (std::map<int, std::string>{{2, "cdc_acm"}}));
}

// If the kernel driver cannot be detached, the open fails. Nothing is left claimed or open, and
// the driver stays bound.
TEST_F(UsbAdapterTest, AKernelDriverThatRefusesToLetGoFailsTheOpenClearly) {
  AdapterOptions options = HeldByTheKernel();
  options.undetachable_interfaces = {0};
  // Only added, not opened, because the open is expected to fail.
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(options);
  std::string report;
  EXPECT_FALSE(EnumerateAndOpen(report));
  EXPECT_EQ(report,
            "Error detaching the kernel driver from interface {0}: LIBUSB_ERROR_OTHER\n"
            "Failed to open FDCAN device: bytewerk candleLight USB to CAN adapter (S/N: 0038003B)\n");
  ExpectNothingLeftOpen(adapter);
  EXPECT_EQ(adapter.BoundKernelDrivers(), (std::map<int, std::string>{{0, "gs_usb"}}));
}

TEST_F(UsbAdapterTest, ANodeTheUserMayNotOpenGivesThePermissionMessage) {
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(TolvexOptions());
  InitLibusb();
  std::string message;
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));
  ASSERT_EQ(GetDeviceInfoLists().size(), 1u);
  // The device node is given mode 0, and the open below runs inside the ScopedNoDacOverride scope.
  adapter.SetNodeMode(0);
  Device device;
  device.adapter = GetDeviceInfoLists()[0];
  // This type opens the adapter through libusb alone.
  device.type = TOLVEX_GSUSB;  // an adapter opened through libusb alone
  DeviceHandler handler(nullptr, device, nullptr);
  bool opened = true;
  {
    jz::test::ScopedNoDacOverride asAnOrdinaryUser;
    opened = handler.OpenDevice();
  }
  // The mode is restored at once, so the later open and the following tests find a readable node.
  adapter.SetNodeMode(0644);
  EXPECT_FALSE(opened);
  // DeviceHandler turns the access failure into kNoPermissionText.
  EXPECT_EQ(handler.lastError().toStdString(), kNoPermissionText);
  EXPECT_FALSE(GetConnect());
  std::string report;
  {
    jz::test::ScopedNoDacOverride asAnOrdinaryUser;
    adapter.SetNodeMode(0);
    EXPECT_FALSE(OpenFdcanDevice(GetDeviceInfoLists()[0], report));
    adapter.SetNodeMode(0644);
  }
  // The plain open reports the libusb error line, followed by the same permission text.
  EXPECT_EQ(report, std::string("Error opening device: LIBUSB_ERROR_ACCESS\n") + kNoPermissionText + "\n");
}

}  // namespace
}  // namespace usb_test
