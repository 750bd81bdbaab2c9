// Opening a device as the window's own, the way the connection panel does, for the page tests and benchmarks
// that talk to a simulated drive or adapter.
#pragma once

#include <QString>
#include <string>

#include "app/mainwindow.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/serialPortModel.h"

struct WindowDeviceTestAccess {
  // Opens `device`; the window owns the handler from here on and drops the one it had.
  static bool Open(MainWindow& window, const Device& device) {
    delete window.deviceHandler;
    window.deviceHandler = new DeviceHandler(window.serialPortModel, device, window.cdc.data());
    return window.deviceHandler->OpenDevice();
  }
  static void Close(MainWindow& window) {
    if (window.deviceHandler != nullptr) window.deviceHandler->CloseDevice();
  }
  // The drive's console on the serial port (a pseudo-terminal) at `port`.
  static Device ConsolePort(const std::string& port) {
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString(port), QString(), "pty", "", 0, 0};
    return device;
  }
  // The serial CAN adapter on the pseudo-terminal at `path`.
  static Device SerialCanAdapter(const QString& path) {
    Device device;
    device.type = fdcan_protocol::MARLET;
    SerialPortEntry port;
    port.portName = path;
    port.systemLocation = path;
    device.port = port;
    return device;
  }
};
