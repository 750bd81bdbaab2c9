// What the connection, terminal and hook tests of the main window share: the members they reach, a private
// home for the window's settings, device lists made of pseudo-terminals, bounded waits and screenshots.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "services/statestore.h"
#include "transport/customCDC.h"
#include "transport/device_session.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "window_home.h"

// The window's members these tests look at or replace.
struct DeviceConnectionTestAccess {
  MainWindow& window;

  Ui_MainWindow* ui() const { return window.ui; }
  DeviceManager* manager() const { return window.deviceManager.get(); }
  DeviceHandler* handler() const { return window.deviceHandler; }
  DeviceSession* session() const { return window.deviceSession.get(); }
  CustomCDC* hub() const { return window.cdc.data(); }
  jz::core::EscInf lastEscInf() const { return window.lastEscInf; }
  void setCanIds(uint32_t canId, uint32_t masterId) const {
    emit window.canidChanged(canId);
    emit window.masteridChanged(masterId);
    window.canTxModel->setMasterid(masterId);
  }
  CANTxModel* canTx() const { return window.canTxModel; }
  // The CAN transmit page makes the model at start-up; where it has not, the test gives the window one.
  CANTxModel* ensureCanTx() {
    if (window.canTxModel == nullptr) window.canTxModel = new CANTxModel(&window);
    return window.canTxModel;
  }
  QLabel* lamp() const { return window.deviceLamp; }
  QLabel* adapterLabel() const { return window.adapterLabel; }
  QLabel* motorBaudLabel() const { return window.motorBaudLabel; }
  bool deviceLost() const { return window.deviceLost; }
  void setAdapterDriver(std::function<AdapterDriver()> make) {
    window.handlerAdapterDriver = std::move(make);
  }
  void switchDevice() { window.on_actCom_Switch_triggered(); }
  // A notifier the test announces changes on, in place of the kernel's.
  jz::platform::DeviceChangeNotifier* useFakeNotifier() {
    window.deviceChangeNotifier = std::make_unique<jz::platform::DeviceChangeNotifier>();
    QObject::connect(window.deviceChangeNotifier.get(), &jz::platform::DeviceChangeNotifier::devicesChanged,
                     &window, &MainWindow::onDevicesChanged);
    return window.deviceChangeNotifier.get();
  }
};

namespace connection_test {

constexpr int kWaitBoundMs = 10000;  // a bound against a hang, not a speed limit

template <typename Pred>
bool WaitUntil(Pred pred, int timeout_ms = kWaitBoundMs) {
  QDeadlineTimer deadline(timeout_ms);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

inline bool DeviceOpen() { return StateStore::instance()->get<bool>(QStringLiteral("device.isOpen")); }

// Home, settings and application data of the tests' windows in a folder of their own.
using WindowHome = ::WindowHome;

// A device list the test controls: its ports (pseudo-terminals) beside the adapters of `adapters`.
struct FakePorts {
  QList<SerialPortEntry> ports;
  int refreshes = 0;

  DeviceSources Sources(DeviceSources adapters = {}) {
    DeviceSources sources = std::move(adapters);
    sources.refreshPorts = [this] { ++refreshes; };
    sources.ports = [this] { return ports; };
    if (!sources.adapters) sources.adapters = [] { return std::vector<fdcan_protocol::FdcanDeviceInfo>{}; };
    if (!sources.adapterType)
      sources.adapterType = [](uint16_t vid, uint16_t pid) {
        return fdcan_protocol::GetDeviceType(vid, pid);
      };
    if (!sources.isGsUsb) sources.isGsUsb = [](const fdcan_protocol::FdcanDeviceInfo&) { return false; };
    return sources;
  }
};

// The serial CAN adapter's port (its USB serial number makes it one) and a drive's plain console port.
inline SerialPortEntry MarletPort(const QString& path) {
  return SerialPortEntry{QStringLiteral("ttyMarlet"),
                         path,
                         QStringLiteral("USB Serial"),
                         QString::fromLatin1(kMarletSerialNumber),
                         0x0483,
                         0x5740};
}
inline SerialPortEntry ConsolePort(const QString& path) {
  return SerialPortEntry{QStringLiteral("ttyDrive"), path, QStringLiteral("Drive console"), QString(), 0, 0};
}

inline QString ArtifactPath(const QString& name) {
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts/app");
  QDir().mkpath(dir);
  return QDir(dir).absoluteFilePath(name + QStringLiteral(".png"));
}

inline void Grab(QWidget* widget, const QString& name) { widget->grab().save(ArtifactPath(name)); }

}  // namespace connection_test
