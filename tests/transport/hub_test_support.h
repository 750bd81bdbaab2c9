// Shared pieces of the transport tests: a transport hub living on its own thread (as the main window keeps
// it) with its settings models and the engine's two receive stores, opened on a pseudo-terminal.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>

#include "engine/data_center.h"
#include "tests/support/pty_pair.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"

namespace jz::test {

// Waits for a condition with a bounded deadline, delivering the calling thread's events meanwhile.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::msleep(1);
  }
  return true;
}

struct HubHarness {
  SerialPortModel serialModel;
  CANTxModel canModel;
  jz::core::DataCenter uartStore;
  jz::core::DataCenter canStore;
  QThread hubThread;
  std::unique_ptr<CustomCDC> hub;

  HubHarness() : hub(std::make_unique<CustomCDC>(&serialModel, &canModel)) {
    // No USB adapter in these tests unless a test installs a fake one.
    UsbAdapterLink none;
    none.connected = [] { return false; };
    hub->setUsbAdapterLink(none);
    hub->setReceiveStores(&uartStore, &canStore);
    hub->moveToThread(&hubThread);
    hubThread.start();
  }

  ~HubHarness() {
    hubThread.quit();
    hubThread.wait();
    hub.reset();
  }

  bool open(const PtyPair& pty, int baud = 4000000) { return open(pty.slavePath(), baud); }
  bool open(const QString& path, int baud = 4000000) {
    hub->setPortName(path);
    hub->setBaudRate(baud);
    hub->setDataBits(QSerialPort::Data8);
    hub->setStopBits(QSerialPort::OneStop);
    return hub->CustomSerialPort::OpenSerialPort();
  }

  // Everything the UART store's task queue holds, in order.
  QByteArray takeUart() {
    const std::vector<uint8_t> bytes = uartStore.PullAllUart();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
};

}  // namespace jz::test
