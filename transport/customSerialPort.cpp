// Serial port object: worker thread, chunk queue and receive splitter.
#include "transport/customSerialPort.h"

#include <QMetaObject>
#include <thread>

#include "engine/data_center.h"
#include "services/log.h"

namespace {
constexpr std::chrono::milliseconds kIdlePoll{10};
}

CustomFIFO<QByteArray> fdcanFIFO(kFdcanFifoCapacity, 0);

CustomSerialPort::CustomSerialPort(QObject* parent) : QObject(parent), chunkQueue(1024) {
  qRegisterMetaType<CAN_Frame>("CAN_Frame");
  qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
  splitterBody = [this] { processRingBuffer(); };
  splitterThread = std::make_unique<fdcan_protocol::raii_thread>(splitterBody, 0);

  workerThread = new QThread(this);
  workerThread->setObjectName(QStringLiteral("serial worker"));
  worker = new SerialPortWorker();
  worker->moveToThread(workerThread);
  // Direct: the chunk goes into the lock-free queue on the worker thread at once, so the receive path does
  // not wait for the event loop of the thread this object lives in.
  connect(
      worker, &SerialPortWorker::readyReadData, this, [this](const QByteArray& chunk) { onChunk(chunk); },
      Qt::DirectConnection);
  connect(
      worker, &SerialPortWorker::portError, this,
      [this](QSerialPort::SerialPortError error) { onPortError(error); }, Qt::DirectConnection);
  workerThread->start();
}

CustomSerialPort::~CustomSerialPort() {
  splitterThread.reset();
  if (workerThread != nullptr) {
    QMetaObject::invokeMethod(
        worker, [this] { worker->close(); }, Qt::BlockingQueuedConnection);
    workerThread->quit();
    workerThread->wait();
    delete worker;
    worker = nullptr;
  }
}

void CustomSerialPort::setPort(const QSerialPortInfo& info) {
  std::lock_guard lock(settingsMutex);
  if (info.portName() == portInfo.portName() && info.description() == portInfo.description() &&
      info.systemLocation() == portInfo.systemLocation() && !openParams.portName.isEmpty()) {
    return;
  }
  portInfo = info;
  openParams.portName = info.systemLocation().isEmpty() ? info.portName() : info.systemLocation();
}

void CustomSerialPort::setPortName(const QString& name) {
  std::lock_guard lock(settingsMutex);
  portInfo = QSerialPortInfo();
  openParams.portName = name;
}

QString CustomSerialPort::portName() const {
  std::lock_guard lock(settingsMutex);
  return openParams.portName;
}

SerialOpenParams CustomSerialPort::openSettings() const {
  std::lock_guard lock(settingsMutex);
  return openParams;
}

void CustomSerialPort::setBaudRate(int baudRate) {
  std::lock_guard lock(settingsMutex);
  openParams.baudRate = baudRate;
}

void CustomSerialPort::setDataBits(QSerialPort::DataBits dataBits) {
  std::lock_guard lock(settingsMutex);
  openParams.dataBits = dataBits;
}

void CustomSerialPort::setParity(QSerialPort::Parity parity) {
  std::lock_guard lock(settingsMutex);
  openParams.parity = parity;
}

void CustomSerialPort::setStopBits(QSerialPort::StopBits stopBits) {
  std::lock_guard lock(settingsMutex);
  openParams.stopBits = stopBits;
}

std::chrono::microseconds CustomSerialPort::SplitHoldTimeFor(int baudRate) {
  if (baudRate <= 0) return kSplitHoldTime;
  // Twice the wire time of a whole 16-byte frame (10 bits a byte), plus the margin for the USB link.
  const auto frameWire = std::chrono::microseconds(int64_t{2} * 16 * 10 * 1000000 / baudRate);
  return std::min<std::chrono::microseconds>(frameWire + kSplitHoldMargin, kSplitHoldTime);
}

bool CustomSerialPort::OpenSerialPort() {
  if (openState.load() == 1) return false;
  SerialOpenParams params;
  {
    std::lock_guard lock(settingsMutex);
    params = openParams;
  }
  loneStartHoldUs.store(SplitHoldTimeFor(params.baudRate).count());
  bool opened = false;
  QMetaObject::invokeMethod(
      worker,
      [&] {
        opened = worker->open(params);
        std::lock_guard lock(settingsMutex);
        openError = worker->lastOpenError();
        // Marked open before the worker returns to its event loop: bytes that were already waiting on the
        // line are read right after the open and must not be dropped as chunks of a closed port.
        if (opened) openState.store(1);
      },
      Qt::BlockingQueuedConnection);
  openState.exchange(opened ? 1 : 0);
  if (opened) {
    std::lock_guard lock(deliveryMutex);
    linkLostPending.store(false);
    lostReason.clear();
    dropLogged.store(false);
    givenUpLogged.store(false);
    for (StoreRef* ref : {&uartStore, &canStore}) {
      if (ref->store == nullptr) continue;
      std::lock_guard guard(ref->guard->mutex);
      if (ref->guard->alive) ref->store->ClearLinkLost();
    }
  }
  return opened;
}

bool CustomSerialPort::OpenSerialPort(std::unique_ptr<QSerialPort> port) {
  if (!port) return false;
  {
    std::lock_guard lock(settingsMutex);
    openParams.portName = port->portName();
    openParams.baudRate = port->baudRate();
    openParams.dataBits = port->dataBits();
    openParams.parity = port->parity();
    openParams.stopBits = port->stopBits();
  }
  port->close();
  port.reset();
  return OpenSerialPort();
}

void CustomSerialPort::CloseSerialPort() {
  const bool wasOpen = openState.exchange(0) == 1;
  // After the worker's close no chunk is read any more; what was read but not split is dropped under the
  // delivery lock, so nothing reaches the stores once this returns.
  if (wasOpen) {
    QMetaObject::invokeMethod(
        worker, [this] { worker->close(); }, Qt::BlockingQueuedConnection);
  }
  std::lock_guard lock(deliveryMutex);
  const bool lostPending = linkLostPending.exchange(false);
  discardPendingLocked();
  if (wasOpen || lostPending) {
    // A task still waiting on this link has nothing more to wait for.
    markStoresLostLocked(lostPending ? lostReason : "serial port " + portName().toStdString() + " closed");
  }
}

bool CustomSerialPort::isSerialPortOpen() const { return openState.load() == 1; }

QString CustomSerialPort::lastOpenError() const {
  std::lock_guard lock(settingsMutex);
  return openError;
}

QSerialPort::Parity CustomSerialPort::lineParity() const {
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QMetaObject::invokeMethod(
      worker, [&] { parity = worker->parity(); }, Qt::BlockingQueuedConnection);
  return parity;
}

bool CustomSerialPort::SerialPortWrite(const QByteArray& bytes) {
  const auto handedOver = std::chrono::steady_clock::now();
  bool written = false;
  QMetaObject::invokeMethod(
      worker,
      [&] {
        written = worker->write(bytes);
        if (!written) return;
        // Logged on the worker thread, which writes one sender's bytes at a time: the log keeps the port's order.
        std::lock_guard lock(sendLogMutex);
        if (sentBytes.size() == kSendLogCapacity) sentBytes.pop_front();
        sentBytes.push_back({handedOver, bytes});
      },
      Qt::BlockingQueuedConnection);
  return written;
}

std::vector<CustomSerialPort::SentBytes> CustomSerialPort::sendLog() const {
  std::lock_guard lock(sendLogMutex);
  return {sentBytes.begin(), sentBytes.end()};
}

bool CustomSerialPort::write(QByteArray byteArray) { return SerialPortWrite(byteArray); }

void CustomSerialPort::setUartOnlyFlag(bool flag) {
  uartOnly.store(flag);
  std::lock_guard lock(deliveryMutex);
  if (uartStore.store == nullptr) return;
  std::lock_guard guard(uartStore.guard->mutex);
  if (uartStore.guard->alive) uartStore.store->uart_only.store(flag);
}

bool CustomSerialPort::getUartOnlyFlag() const { return uartOnly.load(); }

void CustomSerialPort::setSerialCanAdapterLine(bool adapter) { adapterLine.store(adapter); }

void CustomSerialPort::setReceiveStores(jz::core::DataCenter* uart, jz::core::DataCenter* can) {
  std::lock_guard lock(deliveryMutex);
  uartStore = StoreRef{uart, uart != nullptr ? uart->writer_guard() : nullptr};
  canStore = StoreRef{can, can != nullptr ? can->writer_guard() : nullptr};
  if (uart != nullptr) uart->uart_only.store(uartOnly.load());
}

void CustomSerialPort::discardPendingLocked() {
  QByteArray chunk;
  while (chunkQueue.try_dequeue(chunk)) {
  }
  queuedBytes.store(0);
  giveUpHeldLocked(false);  // a held frame start belongs to the closed line
  quietAsked = false;
}

void CustomSerialPort::giveUpHeldLocked(bool deliverAsConsole) {
  if (splitter.pending() == 0) return;
  if (adapterLine.load()) {
    givenUpStarts.fetch_add(1);
    if (!givenUpLogged.exchange(true)) {
      Logger::warning(QStringLiteral("serial CAN adapter: a frame start of %1 bytes was given up without the "
                                     "rest of its frame; counted as dropped")
                          .arg(splitter.pending()),
                      "CustomSerialPort::giveUpHeldLocked");
    }
  }
  split.clear();
  splitter.Flush(&split);
  if (deliverAsConsole) deliver(split);
  split.clear();
}

bool CustomSerialPort::lineQuietLocked() {
  if (quietAsked && quietAnswer.load() == quietQuestion) {
    quietAsked = false;
    if (!quietAnswerBusy.load()) return true;
    // Bytes wait to be read: they may be the rest of the frame. Held on from now.
    lastChunkTime = std::chrono::steady_clock::now();
    return false;
  }
  if (!quietAsked) {
    quietAsked = true;
    const uint64_t question = ++quietQuestion;
    // Answered on the worker thread between its reads: when the answer comes, whatever the worker read
    // before is in the chunk queue already.
    QMetaObject::invokeMethod(
        worker,
        [this, question] {
          quietAnswerBusy.store(worker->bytesWaiting() > 0);
          quietAnswer.store(question);
          chunkQueued.signal();
        },
        Qt::QueuedConnection);
  }
  return false;
}

void CustomSerialPort::markStoresLostLocked(const std::string& reason) {
  for (StoreRef* ref : {&uartStore, &canStore}) {
    if (ref->store == nullptr) continue;
    std::lock_guard guard(ref->guard->mutex);
    if (ref->guard->alive) ref->store->SetLinkLost(reason);
  }
}

void CustomSerialPort::pauseSplitter() {
  splitterHeld.store(true);
  std::lock_guard lock(deliveryMutex);  // a pass already under way ends before this returns
}

void CustomSerialPort::resumeSplitter() {
  splitterHeld.store(false);
  chunkQueued.signal();
}

int CustomSerialPort::UartBufferRead(char* buf, int n) {
  if (n <= 0 || buf == nullptr) return 0;
  return static_cast<int>(uartFifo.pop(buf, static_cast<size_t>(n)));
}

int CustomSerialPort::UartBufferReadAll(std::vector<char>& out) {
  const size_t count = uartFifo.size();
  if (count == 0) return 0;
  out.resize(count);
  const size_t taken_count = uartFifo.pop(out.data(), count);
  out.resize(taken_count);
  return static_cast<int>(taken_count);
}

int CustomSerialPort::UartBufferReadAll(char* buf, int& n) {
  n = static_cast<int>(uartFifo.size());
  if (buf == nullptr) return 0;
  return UartBufferRead(buf, n);
}

int CustomSerialPort::GetUartBufferLen() const { return static_cast<int>(uartFifo.size()); }

int CustomSerialPort::GetCanBufferLen() const { return static_cast<int>(canFifo.size()); }

std::vector<CAN_Frame> CustomSerialPort::CanBufferRead(int n) {
  if (n <= 0 || canFifo.size() < static_cast<size_t>(n)) return {};
  std::vector<CAN_Frame> frames(static_cast<size_t>(n));
  frames.resize(canFifo.pop(frames.data(), frames.size()));
  return frames;
}

void CustomSerialPort::ClearUartBuffer() { uartFifo.clear(); }

void CustomSerialPort::onChunk(const QByteArray& chunk) {
  if (openState.load() != 1) return;  // a late chunk of a port being closed reaches no store
  queueChunk(chunk);
}

void CustomSerialPort::queueChunk(const QByteArray& chunk) {
  // Counted before it is queued, so the splitter never takes more than was counted.
  size_t total = queuedBytes.fetch_add(static_cast<size_t>(chunk.size())) + static_cast<size_t>(chunk.size());
  chunkQueue.enqueue(chunk);
  // The splitter cannot keep up (an unpaced flood): the oldest bytes go, as in the receive stores.
  while (total > kChunkQueueCapacity) {
    QByteArray oldest;
    if (!chunkQueue.try_dequeue(oldest)) break;
    const auto size = static_cast<size_t>(oldest.size());
    droppedBytes.fetch_add(size);
    total = queuedBytes.fetch_sub(size) - size;
    if (!dropLogged.exchange(true)) {
      Logger::warning(QStringLiteral("serial receive queue full (%1 bytes): oldest chunks dropped")
                          .arg(kChunkQueueCapacity),
                      "queueChunk");
    }
  }
  chunkQueued.signal();
}

void CustomSerialPort::onPortError(QSerialPort::SerialPortError error) {
  if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
  // The worker closes the port right after this report; it is closed here too, once.
  if (openState.exchange(0) != 1) return;
  const std::string reason = "serial port " + portName().toStdString() + " disconnected";
  {
    std::lock_guard lock(deliveryMutex);
    lostReason = reason;
  }
  // The splitter marks the stores lost once the chunks read before the loss are delivered.
  linkLostPending.store(true);
  chunkQueued.signal();
  Logger::warning(QStringLiteral("%1 (error %2)").arg(QString::fromStdString(reason)).arg(int(error)),
                  "onPortError");
  emit deviceDisconnect();
}

void CustomSerialPort::pushConsole(const uint8_t* data, size_t len) {
  if (len == 0) return;
  if (uartStore.store != nullptr) {
    std::lock_guard guard(uartStore.guard->mutex);
    if (uartStore.guard->alive) uartStore.store->PushUart(data, len);
  }
  uartFifo.pushBounded(reinterpret_cast<const char*>(data), len);
}

void CustomSerialPort::deliver(const SerialCanSplit& result) {
  pushConsole(result.console.data(), result.console.size());
  if (result.frames.empty()) return;
  givenUpLogged.store(false);  // whole frames come again: a later loss is a new episode
  std::unique_lock<std::mutex> guard;
  jz::core::DataCenter* store = nullptr;
  if (canStore.store != nullptr) {
    guard = std::unique_lock(canStore.guard->mutex);
    if (canStore.guard->alive) store = canStore.store;
  }
  for (const auto& bytes : result.frames) {
    if (store != nullptr) {
      const jz::core::CanPacket packet = SerialCanRxToPacket(bytes.data());
      if (IsSerialCanTaskStatus(packet.status)) store->PushCan(packet);
      store->PushDisplayCan(packet);
    }
    const CAN_Frame frame = SerialCanRxToFrame(bytes.data());
    canFifo.pushBounded(&frame, 1);
    emit canRecv(frame);
  }
}

void CustomSerialPort::processRingBuffer() {
  std::unique_lock lock(deliveryMutex);
  if (splitterHeld.load()) {
    lock.unlock();
    chunkQueued.wait(std::chrono::microseconds(kIdlePoll).count());
    return;
  }
  // Read before the queue: the worker queues a port's last chunks before it reports the loss.
  const bool lostPending = linkLostPending.load();
  const size_t waiting = chunkQueue.size_approx();
  if (waiting == 0 && lostPending) {
    linkLostPending.store(false);
    giveUpHeldLocked(true);  // no rest of that frame will come
    markStoresLostLocked(lostReason);
    return;
  }
  if (waiting == 0) {
    // Idle: sleep up to 10 ms, but wake as soon as a chunk is queued, and no later than the moment a held
    // frame start may be given up; a reply must not wait for the next idle tick. On the serial CAN
    // adapter's line a held start waits for the bytes after it.
    std::chrono::microseconds wait = kIdlePoll;
    if (splitter.pending() > 0 && !adapterLine.load()) {
      const std::chrono::microseconds hold =
          splitter.pending() == 1 ? std::chrono::microseconds(loneStartHoldUs.load()) : kSplitHoldTime;
      const auto held = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - lastChunkTime);
      if (held < hold) {
        wait = std::min(wait, hold - held);
      } else if (lineQuietLocked()) {
        giveUpHeldLocked(true);
        return;
      }
    }
    lock.unlock();
    chunkQueued.wait(wait.count());
    return;
  }
  taken.resize(waiting);
  taken.resize(chunkQueue.try_dequeue_bulk(taken.begin(), waiting));
  lastChunkTime = std::chrono::steady_clock::now();
  quietAsked = false;  // an answer asked before these bytes came says nothing about the line now
  for (const QByteArray& chunk : taken) {
    queuedBytes.fetch_sub(static_cast<size_t>(chunk.size()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.constData());
    split.clear();
    if (uartOnly.load()) {
      giveUpHeldLocked(true);  // a frame start held from before the switch is console text now
      split.clear();
      split.console.insert(split.console.end(), bytes, bytes + chunk.size());
    } else {
      splitter.Feed(bytes, static_cast<size_t>(chunk.size()), &split);
    }
    deliver(split);
  }
  taken.clear();
}
