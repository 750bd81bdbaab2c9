// Device-change notification: the uevent parser, and the notifier reading datagrams from a socket pair in
// place of the kernel's netlink socket.
#include "platform/device_change_notifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <string>
#include <string_view>

namespace {

using jz::platform::DeviceEvent;
using jz::platform::ParseUevent;

// A datagram as the kernel sends it: the header, then each field, all NUL-terminated.
std::string Uevent(std::string_view action, std::string_view devpath, std::string_view subsystem,
                   std::string_view devname = {}) {
  // The header is "action@devpath" and a NUL, as the kernel sends it; ParseUevent falls back on it
  // when the DEVPATH field is missing, which a later test checks.
  std::string text = std::string(action) + "@" + std::string(devpath) + '\0';
  text += "ACTION=" + std::string(action) + '\0';
  text += "DEVPATH=" + std::string(devpath) + '\0';
  text += "SUBSYSTEM=" + std::string(subsystem) + '\0';
  // DEVNAME is added only when one is given, so a case built without it must expect an empty
  // devname from the parser.
  if (!devname.empty()) text += "DEVNAME=" + std::string(devname) + '\0';
  // The closing NUL is appended as a separate char because a "\0" written inside a string literal
  // would end the literal there and add nothing.
  text += "SEQNUM=4711";
  text += '\0';
  return text;
}

// An empty action means ParseUevent must return no event; subsystem and devname are compared only
// when an event is expected.
struct ParseCase {
  std::string_view why;
  std::string datagram;
  std::optional<DeviceEvent::Action> action;
  std::string_view subsystem;
  std::string_view devname;
};

const std::string kTtyPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0";

TEST(ParseUevent, KeepsOnlyAddAndRemoveOfTtyAndUsb) {
  // Only add and remove of the tty and usb subsystems give an event. Bind, change and other
  // subsystems give none, and so do the malformed datagrams. The std::string(pointer, count) form
  // keeps the embedded NULs, which a plain literal conversion would cut at the first one.
  const ParseCase cases[] = {
      {"a serial port appears", Uevent("add", kTtyPath, "tty", "ttyACM0"), DeviceEvent::Action::kAdd, "tty",
       "ttyACM0"},
      {"a USB device goes", Uevent("remove", "/devices/pci0000:00/usb1/1-2", "usb", "bus/usb/001/004"),
       DeviceEvent::Action::kRemove, "usb", "bus/usb/001/004"},
      {"bind of a driver is no add", Uevent("bind", "/devices/pci0000:00/usb1/1-2", "usb"), std::nullopt, "",
       ""},
      {"change of a tty is no add", Uevent("change", kTtyPath, "tty"), std::nullopt, "", ""},
      {"another subsystem", Uevent("add", "/devices/virtual/net/eth0", "net"), std::nullopt, "", ""},
      {"udev's own message", std::string("libudev\0\xfe\xed\xca\xfe", 12), std::nullopt, "", ""},
      {"no SUBSYSTEM field", std::string("add@/x\0ACTION=add\0", 19), std::nullopt, "", ""},
      {"no NUL at all", "add@/devices/x", std::nullopt, "", ""},
      {"empty", "", std::nullopt, "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.why);
    // ParseUevent takes a span of chars rather than a C string, so the embedded NULs reach it.
    const auto event = ParseUevent(std::span<const char>(c.datagram.data(), c.datagram.size()));
    // ASSERT rather than EXPECT, so a missing event ends the case before event is dereferenced.
    ASSERT_EQ(event.has_value(), c.action.has_value());
    if (!event) continue;
    EXPECT_EQ(event->action, *c.action);
    EXPECT_EQ(event->subsystem, c.subsystem);
    EXPECT_EQ(event->devname, c.devname);
  }
}

TEST(ParseUevent, TakesTheDevicePathFromTheHeaderWhenTheFieldIsMissing) {
  // The count keeps every NUL-separated field; the datagram has ACTION and SUBSYSTEM but no
  // DEVPATH field.
  const std::string datagram = std::string("add@/devices/a/tty/ttyUSB0\0ACTION=add\0SUBSYSTEM=tty\0", 53);
  const auto event = ParseUevent(std::span<const char>(datagram.data(), datagram.size()));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->devpath, "/devices/a/tty/ttyUSB0");
}

class UeventNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2] = {-1, -1};
    // SOCK_DGRAM keeps each send as one message, as netlink does, and SOCK_NONBLOCK makes a read
    // on an empty socket return at once instead of waiting.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    kernel_ = fds[0];
    // The test writes to fds[0] as the kernel would, and the notifier reads fds[1].
    notifier_ = std::make_unique<jz::platform::UeventNotifier>(fds[1]);
  }
  void TearDown() override {
    // The notifier goes before the kernel end is closed.
    notifier_.reset();
    ::close(kernel_);
  }
  void Send(const std::string& datagram) {
    // A short send would hand the parser a cut datagram, so the full size is asserted.
    ASSERT_EQ(::send(kernel_, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
  }

  int kernel_ = -1;
  std::unique_ptr<jz::platform::UeventNotifier> notifier_;
};

TEST_F(UeventNotifierTest, APlugInBurstBecomesOneChange) {
  // The spy listens on the base class's signal, so UeventNotifier reports through
  // DeviceChangeNotifier::devicesChanged.
  QSignalSpy changed(notifier_.get(), &jz::platform::DeviceChangeNotifier::devicesChanged);
  // What plugging a USB serial adapter brings: the usb device, its interface, its tty, a driver bind.
  Send(Uevent("add", "/devices/usb1/1-2", "usb", "bus/usb/001/005"));
  Send(Uevent("add", "/devices/usb1/1-2/1-2:1.0", "usb"));
  Send(Uevent("bind", "/devices/usb1/1-2/1-2:1.0", "usb"));
  Send(Uevent("add", kTtyPath, "tty", "ttyACM0"));
  // All four sends fall within one settle window and give a single signal; the 5000 ms only bounds
  // the wait.
  QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);

  // Events that do not count start nothing; the next one that counts gives exactly one more.
  Send(Uevent("add", "/devices/virtual/net/tun0", "net"));
  Send(Uevent("change", kTtyPath, "tty"));
  // Of the three, only this remove counts, and it starts a second settle round.
  Send(Uevent("remove", kTtyPath, "tty", "ttyACM0"));
  QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
  // Waiting past kSettleMs with a margin shows that no late extra signal follows.
  QTest::qWait(jz::platform::DeviceChangeNotifier::kSettleMs + 50);
  EXPECT_EQ(changed.count(), 2);
}

TEST(DeviceChangeNotifier, AnnouncementsCoalesceLikeKernelEvents) {
  jz::platform::DeviceChangeNotifier fake;
  QSignalSpy changed(&fake, &jz::platform::DeviceChangeNotifier::devicesChanged);
  // Two announcements in a row merge into one signal, as a burst of kernel events does.
  fake.announce();
  fake.announce();
  QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
  // An announcement after the first signal has settled gives a second one.
  fake.announce();
  QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
}

}  // namespace
