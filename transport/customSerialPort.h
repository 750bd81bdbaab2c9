// CustomSerialPort: the serial port object, a blocking API in front of its threads. The worker thread owns
// the QSerialPort (open, close and write are blocking queued calls into it); the splitter thread cuts the
// serial CAN adapter's receive frames out of the read chunks and fills the engine's UART and CAN receive
// stores. Threads: every public method may be called from any thread except the worker thread; canRecv is
// emitted on the splitter thread (connect it queued); deviceDisconnect on the worker thread.
#pragma once

#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/customFIFO.h"
#include "transport/protocolFormat.h"
#include "transport/raii_thread.h"
#include "transport/serialPortWorker.h"

namespace jz::core {
class DataCenter;
}

// A process-wide frame queue of the CAN-FD adapter's raw chunks (capacity 0x200000 chunks). Nothing reads or
// writes it at present. Its room is allocated as it fills instead of 55 MB up front.
inline constexpr uint64_t kFdcanFifoCapacity = 0x200000;
extern CustomFIFO<QByteArray> fdcanFIFO;

class CustomSerialPort : public QObject {
  Q_OBJECT

 public:
  // How long the splitter holds back the start of a receive frame at the end of a read before it gives up and
  // hands those bytes on as console bytes. A tail that already shows a frame's status byte is held for the
  // worst case. A lone start byte 0xAA is held only for the wire time of a frame plus a margin for the USB
  // link: every console parameter reply ends in 0xAA, and holding it for the worst case would add that much
  // to every read.
  static constexpr std::chrono::milliseconds kSplitHoldTime{50};
  static constexpr std::chrono::milliseconds kSplitHoldMargin{10};
  static std::chrono::microseconds SplitHoldTimeFor(int baudRate);  // the hold of a lone start byte
  static constexpr size_t kUartFifoCapacity = 10000;
  static constexpr size_t kCanFifoCapacity = 20000;

  explicit CustomSerialPort(QObject* parent = nullptr);
  ~CustomSerialPort() override;

  // The port to open next: a system port, or any port by name or path (a pseudo-terminal, for instance).
  void setPort(const QSerialPortInfo& info);
  void setPortName(const QString& name);
  QString portName() const;
  SerialOpenParams openSettings() const;  // what the next open uses
  void setBaudRate(int baudRate);
  void setDataBits(QSerialPort::DataBits dataBits);
  void setParity(QSerialPort::Parity parity);
  void setStopBits(QSerialPort::StopBits stopBits);

  // False when already open (nothing changes) or when the worker cannot open the port.
  bool OpenSerialPort();
  bool OpenSerialPort(std::unique_ptr<QSerialPort> port);
  void CloseSerialPort();
  bool isSerialPortOpen() const;
  // The parity the open port runs with (asked of the worker).
  QSerialPort::Parity lineParity() const;
  // Blocks until the worker has handed the bytes to the port; false (and logged) when no port is open.
  bool SerialPortWrite(const QByteArray& bytes);

  // While a USB adapter is connected the serial link carries console bytes only.
  void setUartOnlyFlag(bool uartOnly);
  bool getUartOnlyFlag() const;
  // The engine's two receive stores (not owned); null until the main window hands them over.
  void setReceiveStores(jz::core::DataCenter* uartStore, jz::core::DataCenter* canStore);

  // Console bytes are also kept in uartFifo (the newest kUartFifoCapacity bytes) for the hub's blocking
  // reads, and the adapter's receive frames in canFifo (the newest kCanFifoCapacity frames).
  int UartBufferRead(char* buf, int n);
  int UartBufferReadAll(std::vector<char>& out);
  int UartBufferReadAll(char* buf, int& n);
  int GetUartBufferLen() const;
  int GetCanBufferLen() const;
  std::vector<CAN_Frame> CanBufferRead(int n);
  void ClearUartBuffer();

 public slots:
  bool write(QByteArray byteArray);

 signals:
  void canRecv(CAN_Frame frame);
  // The open port reported that the device went away; the port stays marked open until it is closed.
  void deviceDisconnect();

 protected:
  // One pass of the splitter thread.
  void processRingBuffer();

 private:
  void onChunk(const QByteArray& chunk);
  void onPortError(QSerialPort::SerialPortError error);
  void deliver(const SerialCanSplit& split);
  void pushConsole(const uint8_t* data, size_t len);

  std::atomic<int32_t> openState{0};
  QThread* workerThread = nullptr;
  SerialPortWorker* worker = nullptr;
  moodycamel::ConcurrentQueue<QByteArray> chunkQueue;
  moodycamel::LightweightSemaphore chunkQueued;  // wakes the idle splitter when a chunk is queued
  CustomFIFO<char> uartFifo{kUartFifoCapacity};
  CustomFIFO<CAN_Frame> canFifo{kCanFifoCapacity};

  mutable std::mutex settingsMutex;  // the next open's settings; set from the GUI thread, read by openers
  SerialOpenParams openParams;
  QSerialPortInfo portInfo;

  std::atomic<bool> uartOnly{false};
  std::atomic<jz::core::DataCenter*> uartStore{nullptr};
  std::atomic<jz::core::DataCenter*> canStore{nullptr};

  // Splitter thread only.
  SerialCanSplitter splitter;
  SerialCanSplit split;
  std::vector<QByteArray> taken;
  std::chrono::steady_clock::time_point lastChunkTime;
  std::atomic<int64_t> loneStartHoldUs{std::chrono::microseconds(kSplitHoldTime).count()};

  // Declared last: stopped and joined first, before the queues and the splitter state go away.
  std::function<void()> splitterBody;
  std::unique_ptr<fdcan_protocol::raii_thread> splitterThread;
};
