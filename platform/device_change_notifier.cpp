// Device-change notification: the coalescing notifier and, on Linux, the kernel's uevent socket.
#include "platform/device_change_notifier.h"

#include <QSocketNotifier>
#include <cerrno>
#include <string_view>

#ifdef __linux__
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace jz::platform {

std::optional<DeviceEvent> ParseUevent(std::span<const char> datagram) {
  const std::string_view all(datagram.data(), datagram.size());
  // The header "ACTION@DEVPATH" ends at the first NUL; udev's own messages start with "libudev".
  const size_t header_end = all.find('\0');
  const size_t at_sign = all.find('@');
  if (header_end == std::string_view::npos || at_sign > header_end) return std::nullopt;
  // Example: for "add@/devices/x" followed by a NUL, header_end is 14 and at_sign is 3, so
  // header_path is the 10 characters "/devices/x".
  const std::string_view header_path = all.substr(at_sign + 1, header_end - at_sign - 1);
  std::optional<std::string_view> action, subsystem, devpath, devname;
  // Each step takes one NUL-terminated field. A last field without a trailing NUL ends at the
  // datagram's end, and `at` then passes size() and ends the loop. Fields without '=' are skipped,
  // and a repeated key keeps its last value.
  for (size_t at = header_end + 1; at < all.size();) {
    size_t end = all.find('\0', at);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view field = all.substr(at, end - at);
    const size_t equals = field.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = field.substr(0, equals);
      const std::string_view value = field.substr(equals + 1);
      if (key == "ACTION") action = value;
      if (key == "SUBSYSTEM") subsystem = value;
      if (key == "DEVPATH") devpath = value;
      if (key == "DEVNAME") devname = value;
    }
    at = end + 1;
  }
  if (!action || !subsystem) return std::nullopt;
  if (*subsystem != "tty" && *subsystem != "usb") return std::nullopt;
  DeviceEvent event;
  if (*action == "add") {
    event.action = DeviceEvent::Action::kAdd;
  } else if (*action == "remove") {
    event.action = DeviceEvent::Action::kRemove;
  } else {
    return std::nullopt;
  }
  event.subsystem = std::string(*subsystem);
  // When there is no DEVPATH field, the path from the header is used. DEVNAME falls back to an
  // empty string.
  event.devpath = std::string(devpath.value_or(header_path));
  event.devname = std::string(devname.value_or(std::string_view()));
  return event;
}

DeviceChangeNotifier::DeviceChangeNotifier(QObject* parent) : QObject(parent) {
  // With a single-shot timer, each burst gives one devicesChanged. Example: events at 0, 100 and
  // 250 ms give one signal at 300 ms, and an event at 350 ms starts a new period that ends at 650
  // ms.
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &DeviceChangeNotifier::devicesChanged);
}

void DeviceChangeNotifier::announce() {
  // Not restarted by later events: a device that keeps coming and going is still seen every settle time.
  if (!settle_.isActive()) settle_.start();
}

UeventNotifier::UeventNotifier(int fd, QObject* parent) : DeviceChangeNotifier(parent), fd_(fd) {
  // With a negative fd, no socket notifier is made, so readAll never runs; announce still works.
  if (fd_ < 0) return;
  readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, &UeventNotifier::readAll);
}

UeventNotifier::~UeventNotifier() {
  // The socket notifier is deleted before its descriptor is closed, so it never watches a closed
  // fd.
  delete readable_;
#ifdef __linux__
  if (fd_ >= 0) ::close(fd_);
#endif
}

void UeventNotifier::readAll() {
#ifdef __linux__
  char buffer[8192];
  // The loop drains every queued datagram on each activation. Several counted events only fold
  // into the settle timer that is already running.
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0) {
      // The kernel dropped events while we were busy: some change may be among them.
      if (errno == ENOBUFS) announce();
      if (errno == EINTR || errno == ENOBUFS) continue;
      return;  // EAGAIN: all read
    }
    if (got == 0) return;
    if (ParseUevent(std::span<const char>(buffer, static_cast<size_t>(got)))) announce();
  }
#endif
}

int UeventNotifier::OpenKernelSocket() {
#ifdef __linux__
  // SOCK_NONBLOCK meets the constructor's requirement, and SOCK_CLOEXEC keeps the socket out of
  // child processes.
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;  // the kernel's own events (udev re-broadcasts on group 2)
  // A failed bind closes the descriptor here, so the caller is given either a bound socket or -1
  // and never has to close anything.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
#else
  return -1;
#endif
}

std::unique_ptr<DeviceChangeNotifier> CreateDeviceChangeNotifier(QObject* parent) {
  const int fd = UeventNotifier::OpenKernelSocket();
  // Off Linux, OpenKernelSocket always returns -1, so this always gives null there.
  if (fd < 0) return nullptr;
  return std::make_unique<UeventNotifier>(fd, parent);
}

}  // namespace jz::platform
