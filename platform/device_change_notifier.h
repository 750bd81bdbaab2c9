// Tells the GUI thread that serial ports or USB devices came or went, so that the device list can be
// enumerated again. Linux: the kernel's uevents (netlink) for tty and usb add and remove. Windows: the
// window's device-change messages, which reach the window's native event hook and need no notifier.
// Threads: the notifier lives on the thread that creates it (the GUI thread) and reads its socket there
// without blocking; devicesChanged is emitted on that thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <span>
#include <string>

class QSocketNotifier;

namespace jz::platform {

struct DeviceEvent {
  enum class Action { kAdd, kRemove };
  Action action = Action::kAdd;
  std::string subsystem;  // "tty" or "usb"
  std::string devpath;    // the device's path under /sys
  std::string devname;    // its node under /dev, when it has one
};

// One kernel uevent datagram: "ACTION@DEVPATH", then NUL-separated KEY=VALUE fields. Only the add and
// remove events of the tty and usb subsystems count; anything else, or a datagram without ACTION or
// SUBSYSTEM, gives nothing.
std::optional<DeviceEvent> ParseUevent(std::span<const char> datagram);

class DeviceChangeNotifier : public QObject {
  Q_OBJECT

 public:
  // The device node appears a little after its add event, and one adapter brings several events (its usb
  // device, its interfaces, its tty): events within this time make one devicesChanged, sent when it ends.
  static constexpr int kSettleMs = 300;

  explicit DeviceChangeNotifier(QObject* parent = nullptr);

  // Counts one change; devicesChanged follows once the settle time has passed. Tests call it as the fake
  // kernel; the platform notifiers call it for each event that counts.
  void announce();

 signals:
  void devicesChanged();

 private:
  QTimer settle_;
};

// Reads uevent datagrams from a socket it owns: the kernel's netlink socket, or one end of a socket pair.
class UeventNotifier : public DeviceChangeNotifier {
  Q_OBJECT

 public:
  // Takes ownership of `fd`, which must be non-blocking.
  explicit UeventNotifier(int fd, QObject* parent = nullptr);
  ~UeventNotifier() override;

  // A non-blocking netlink socket bound to the kernel's uevent group; -1 when the system refuses one.
  static int OpenKernelSocket();

 private:
  void readAll();

  int fd_ = -1;
  QSocketNotifier* readable_ = nullptr;
};

// The platform's notifier: on Linux a UeventNotifier on the kernel socket; null when the platform has none
// or refused it (the refresh button still works).
std::unique_ptr<DeviceChangeNotifier> CreateDeviceChangeNotifier(QObject* parent = nullptr);

}  // namespace jz::platform
