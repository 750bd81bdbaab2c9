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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/data_center.h"
#include "transport/customFIFO.h"
#include "transport/protocolFormat.h"
#include "transport/raii_thread.h"
#include "transport/serialPortWorker.h"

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
  // Why the last open failed, for the user (see SerialPortWorker::lastOpenError); empty after a good one.
  QString lastOpenError() const;
  // The parity the open port runs with (asked of the worker).
  QSerialPort::Parity lineParity() const;
  // Blocks until the worker has handed the bytes to the port; false (and logged) when no port is open.
  bool SerialPortWrite(const QByteArray& bytes);

  // The send log: the last kSendLogCapacity writes that reached the port, oldest first, each with the time
  // its sender handed it over. It tells what the program sent and when by its own clock; whatever reads the
  // other end of the line may see a backlog arrive at once.
  struct SentBytes {
    std::chrono::steady_clock::time_point at;
    QByteArray bytes;
  };
  static constexpr size_t kSendLogCapacity = 2048;
  std::vector<SentBytes> sendLog() const;

  // While a USB adapter is connected the serial link carries console bytes only.
  void setUartOnlyFlag(bool uartOnly);
  bool getUartOnlyFlag() const;
  // The open port is the serial CAN adapter: its line carries the adapter's frames, so a frame start held
  // at the end of a read waits for the bytes after it however long the line pauses, and is given up only
  // when those bytes show it starts no frame or the line ends. On any other line a held start is given up
  // as console bytes once its hold time has passed and the port has no bytes waiting.
  void setSerialCanAdapterLine(bool adapterLine);
  // Frame starts held back and then given up while the adapter's line was set: each is one frame lost.
  // Logged once per episode (until a whole frame comes again, or the next open).
  uint64_t givenUpFrameStarts() const { return givenUpStarts.load(); }
  // The engine's two receive stores (not owned); null until the main window hands them over, and null
  // again to detach them. Once this returns, no byte reaches the stores given before. A store destroyed
  // while still attached is let go on its own: nothing is written into it after its destruction began.
  void setReceiveStores(jz::core::DataCenter* uartStore, jz::core::DataCenter* canStore);

  // Chunks read but not yet split are bounded like the receive stores: past this many bytes the oldest
  // chunks are dropped (counted, and logged once per open).
  static constexpr size_t kChunkQueueCapacity = 4u * 1024u * 1024u;
  uint64_t droppedChunkBytes() const { return droppedBytes.load(); }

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
  // The open port reported that the device went away (unplugged, or the other end closed). The port is
  // closed already, and the stores are marked lost once the bytes read before are in, so a task waiting
  // on them ends at once (the console tasks with their timeout text, logging "device lost" and why).
  void deviceDisconnect();

 protected:
  // One pass of the splitter thread.
  void processRingBuffer();
  // Queues one read chunk for the splitter, dropping the oldest past kChunkQueueCapacity.
  void queueChunk(const QByteArray& chunk);
  // Holds the splitter between passes (tests fill the chunk queue with it held).
  void pauseSplitter();
  void resumeSplitter();

 private:
  void onChunk(const QByteArray& chunk);
  void onPortError(QSerialPort::SerialPortError error);
  // Under deliveryMutex.
  void deliver(const SerialCanSplit& split);
  void pushConsole(const uint8_t* data, size_t len);
  void discardPendingLocked();
  // Under deliveryMutex: the held frame start goes to the console (or nowhere, with a closed line).
  void giveUpHeldLocked(bool deliverAsConsole);
  // Splitter thread, under deliveryMutex: true once the worker has answered that no bytes wait on the line.
  bool lineQuietLocked();
  void markStoresLostLocked(const std::string& reason);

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
  QString openError;  // under settingsMutex

  std::atomic<bool> uartOnly{false};
  std::atomic<bool> adapterLine{false};
  std::atomic<uint64_t> givenUpStarts{0};
  std::atomic<bool> givenUpLogged{false};
  mutable std::mutex sendLogMutex;
  std::deque<SentBytes> sentBytes;  // under sendLogMutex
  std::atomic<size_t> queuedBytes{0};
  std::atomic<uint64_t> droppedBytes{0};
  std::atomic<bool> dropLogged{false};
  std::atomic<bool> linkLostPending{false};  // set on the worker thread, handled by the splitter
  std::atomic<bool> splitterHeld{false};     // read under deliveryMutex
  std::string lostReason;                    // under deliveryMutex

  // Held by the splitter for a whole pass (taking chunks and delivering them) and by whoever attaches or
  // detaches the stores or closes the port: when either of those returns, no delivery is under way.
  std::mutex deliveryMutex;
  struct StoreRef {
    jz::core::DataCenter* store = nullptr;
    std::shared_ptr<jz::core::DataCenter::WriterGuard> guard;
  };
  StoreRef uartStore;  // under deliveryMutex
  StoreRef canStore;   // under deliveryMutex

  // Splitter thread, under deliveryMutex.
  SerialCanSplitter splitter;
  SerialCanSplit split;
  std::vector<QByteArray> taken;
  std::chrono::steady_clock::time_point lastChunkTime;
  // Asking the worker whether bytes wait on the line: the splitter's clock alone does not say the line is
  // quiet, since a worker that has not run yet has not read what came. Asked and answered by number.
  bool quietAsked = false;
  uint64_t quietQuestion = 0;
  std::atomic<uint64_t> quietAnswer{0};
  std::atomic<bool> quietAnswerBusy{false};
  std::atomic<int64_t> loneStartHoldUs{std::chrono::microseconds(kSplitHoldTime).count()};

  // Declared last: stopped and joined first, before the queues and the splitter state go away.
  std::function<void()> splitterBody;
  std::unique_ptr<fdcan_protocol::raii_thread> splitterThread;
};
