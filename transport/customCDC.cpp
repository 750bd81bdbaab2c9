// Transport hub: link choice, frame building and writing, repetition, receive handling.
#include "transport/customCDC.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <thread>

#include "services/log.h"

namespace {

// A calibration frame read counts as lost once it has not fully arrived within this time, polling
// at the interval below.
constexpr int kCalReadTimeoutMs = 20;
constexpr int kCalReadPollMs = 1;
constexpr size_t kCalFrameSize = 21;
// These are the byte sizes of the short calibration frames, selected by shortCalFrames;
// kCalFrameSize is used otherwise.
constexpr size_t kShortMotorCalFrameSize = 9;
constexpr size_t kShortOutputCalFrameSize = 13;
constexpr int kSequenceCalChunk = 256;
constexpr size_t kMaxCanFdData = 64;
// These are the CAN FD payload lengths above 8 that a length code exists for; a payload is rounded
// up to the next one.
constexpr size_t kCanFdLengths[] = {12, 16, 20, 24, 32, 48, 64};

QByteArray ToByteArray(const uint8_t* data, size_t len) {
  // This constructor copies the bytes, so the caller's buffer may go as soon as it returns.
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
}

// The header fields of a USB adapter send record that every send sets; the increment fields are the
// caller's.
void FillUsbTxHead(const CanFrameOptions& options, uint32_t id, uint8_t dlc, uint32_t times,
                   uint32_t interval, fdcan_protocol::usb_tx_frame_head_t& head) {
  // The identifier is masked to 29 bits, the width of an extended ID. The flag fields take one bit
  // each, and the DLC takes four.
  head.id = id & 0x1FFFFFFF;
  head.remote = options.frameType & 1;
  head.extended = options.idType & 1;
  head.fd = options.fd ? 1 : 0;
  // Bit-rate switching is only set on an FD frame; on a classic frame it stays 0 even when the
  // options ask for it.
  head.brs = options.fd && options.brs ? 1 : 0;
  head.dlc = dlc & 0x0F;
  head.channel = options.channel;
  head.reserved1 = 0;
  head.send_interval = interval;
  head.send_count = times;
}

}  // namespace

UsbAdapterLink UsbAdapterLink::Driver() {
  UsbAdapterLink link;
  // The driver's message text is discarded in every lambda; callers only see the boolean result.
  link.connected = [] { return fdcan_protocol::GetConnect(); };
  link.send = [](fdcan_protocol::usb_tx_frame_t& frame) {
    std::string message;
    return fdcan_protocol::FdcanDeviceSend(frame, message);
  };
  link.stopPeriodicSend = [](uint8_t channel) {
    std::string message;
    fdcan_protocol::USB_CMD_StopPeriodSend(channel, message);
  };
  return link;
}

CustomCDC::CustomCDC(SerialSettingsSource* serialModel, CanSendSettingsSource* canModel, QObject* parent)
    : CustomSerialPort(parent),
      serialModel(serialModel),
      canModel(canModel),
      usbLink(std::make_shared<const UsbAdapterLink>(UsbAdapterLink::Driver())) {
  // The receive thread is created last, once the session and the sink that handleRecData feeds
  // already exist.
  initDeviceCommands();  // timers and answer routing of the device commands (customCDC_commands.cpp)
  periodicSendTimer = new QTimer(this);
  periodicSendTimer->setObjectName(QStringLiteral("periodicSendTimer"));
  connect(periodicSendTimer, &QTimer::timeout, this, &CustomCDC::onPeriodicSendTimerTimeout);
  // Both senders run the same canDebugSend.
  debugFrameSender = [this] { canDebugSend(); };
  debugFrameSenderAlt = [this] { canDebugSend(); };
  initSequenceCalSession();
  receiveThread =
      std::make_unique<fdcan_protocol::raii_thread>([this] { handleRecData(); }, kReceivePeriodMs);
}

CustomCDC::~CustomCDC() {
  // The splitter hands frames to members of this class on its own thread: it delivers nothing more once the
  // members begin to go (a pass under way ends first).
  pauseSplitter();
  // The receive thread goes before repetition stops; the splitter is already paused, so nothing it
  // delivers reaches members being destroyed.
  receiveThread.reset();
  stopRepetition();
}

void CustomCDC::setUsbAdapterLink(UsbAdapterLink replacement) {
  // The new link is built outside the lock. A thread still holding the old shared_ptr keeps it
  // alive until its call ends.
  auto next = std::make_shared<const UsbAdapterLink>(std::move(replacement));
  std::lock_guard lock(usbLinkMutex);
  usbLink = std::move(next);
}

std::shared_ptr<const UsbAdapterLink> CustomCDC::link() const {
  // Callers get a copy and call through it without the lock, so a replacement never pulls a link
  // out from under a send in progress.
  std::lock_guard lock(usbLinkMutex);
  return usbLink;
}

bool CustomCDC::usbAdapterConnected() const {
  const auto current = link();
  // A link with no connected function counts as disconnected.
  return current->connected && current->connected();
}

bool CustomCDC::OpenSerialPort() {
  if (serialModel == nullptr) return false;
  const SerialPortSettings settings = serialModel->snapshot();
  const QSerialPortInfo info = serialModel->getPortInfo(settings.port);
  // A port is refused only when the info is null and has no name as well.
  if (info.isNull() && info.portName().isEmpty()) {
    Logger::warning(QStringLiteral("no serial port at position %1").arg(settings.port),
                    "CustomCDC::OpenSerialPort");
    return false;
  }
  setPort(info);
  setBaudRate(settings.baud);
  setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
  setParity(settings.qtParity());
  setStopBits(settings.qtStopBits());
  // The settings are applied to the port first, and then the base class opens it.
  return CustomSerialPort::OpenSerialPort();
}

// ---- Engine interface ----

void CustomCDC::SendUart(const uint8_t* data, size_t len) {
  if (data == nullptr || len == 0) return;
  SerialPortWrite(ToByteArray(data, len));
}

void CustomCDC::SendUartFrame(const uint8_t* data, size_t len) { SendUart(data, len); }

void CustomCDC::SendCan(jz::core::CanTxPacket packet) {
  // The USB adapter takes priority. Only the serial path takes sendMutex, around the write.
  if (usbAdapterConnected()) {
    fdcanFrameSend(packet);
    return;
  }
  QMutexLocker lock(&sendMutex);
  canFrameSend(packet);
}

void CustomCDC::SendCan(uint32_t id, const uint8_t* data, size_t len) {
  if (data == nullptr || len == 0) return;
  deviceFrameSend(ToByteArray(data, len), id);
}

void CustomCDC::SendCanTimes(jz::core::CanTxPacket, int, uint32_t) {}

void CustomCDC::SendCanTimes(uint32_t id, const uint8_t* data, size_t len, int times, uint32_t interval) {
  if (data == nullptr || len == 0) return;
  const QByteArray bytes = ToByteArray(data, len);
  // The USB adapter repeats the frame itself, from `times` and `interval`. Over serial, a software
  // thread posts each repetition instead.
  if (usbAdapterConnected()) {
    sendFrame(bytes, id, DeviceFrameOptions(id), static_cast<uint32_t>(times), interval);
    return;
  }
  startRepetition(bytes, id, times, interval);
}

bool CustomCDC::stopAdapterPeriodicSend() {
  const auto current = link();
  // Returning false tells the caller that no USB adapter is present, so it falls back to the
  // serial-side stop. Only the panel's channel is stopped.
  if (!current->connected || !current->connected()) return false;
  if (current->stopPeriodicSend) current->stopPeriodicSend(PanelFrameOptions().channel);
  return true;
}

void CustomCDC::StopCanPeriodic() {
  if (!stopAdapterPeriodicSend()) stopRepetition();
}

void CustomCDC::DisableCanSend() {
  if (!stopAdapterPeriodicSend()) disable_can_send();
}

// ---- Own send methods ----

CanFrameOptions CustomCDC::PanelFrameOptions() const {
  // Without a model, default-constructed options are used.
  return canModel != nullptr ? canModel->snapshot().frameOptions() : CanFrameOptions{};
}

CanFrameOptions CustomCDC::DeviceFrameOptions(uint32_t id) const {
  return SingleDataFrameOptions(id, PanelFrameOptions());
}

bool CustomCDC::sendFrame(const QByteArray& bytes, uint32_t id, const CanFrameOptions& options,
                          uint32_t times, uint32_t interval) {
  if (usbAdapterConnected()) {
    fdcan_protocol::usb_tx_frame_t frame =
        MakeUsbTxFrame(options, id, reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()), times, interval, idStep.load(), idStop.load());
    const auto current = link();
    // A link without a send function reports failure rather than sending.
    return current->send && current->send(frame);
  }
  // The serial adapter repeats nothing the hub asks for: one frame, count 1, interval field 1.
  QByteArray frame;
  fillCANFrame(bytes, options, frame, kSerialCanCommandSend, id, 1, 1);
  QMutexLocker lock(&sendMutex);
  return SerialPortWrite(frame);
}

bool CustomCDC::frameSend(QByteArray bytes, uint32_t id) {
  // Without a model the interval is 0.
  const uint32_t interval = canModel != nullptr ? canModel->sendInterval() : 0;
  return sendFrame(bytes, id, PanelFrameOptions(), 1, interval);
}

bool CustomCDC::frameSendTimes(QByteArray bytes, uint32_t id, int times, int interval) {
  return sendFrame(bytes, id, PanelFrameOptions(), static_cast<uint32_t>(times),
                   static_cast<uint32_t>(interval));
}

bool CustomCDC::deviceFrameSend(QByteArray bytes, uint32_t id) {
  // Device commands are sent once, with no interval, using options derived from the target ID.
  return sendFrame(bytes, id, DeviceFrameOptions(id), 1, 0);
}

bool CustomCDC::disable_can_send() {
  // On a drive's console these bytes would be taken as console input.
  if (!isSerialCanAdapterOpen()) return false;
  // Returns false, writing nothing, when no serial CAN adapter is open.
  return SerialPortWrite(
      QByteArray(reinterpret_cast<const char*>(kSerialAdapterStop), sizeof(kSerialAdapterStop)));
}

bool CustomCDC::canFrameSend(QByteArray bytes, uint32_t id, uint8_t command) {
  QByteArray frame;
  fillCANFrame(bytes, canModel, frame, command, id, 1, 1);
  return SerialPortWrite(frame);
}

bool CustomCDC::canFrameSend(const jz::core::CanTxPacket& packet) {
  // The buffer starts zeroed at the serial adapter's fixed frame size before FillCANFrame fills
  // it.
  QByteArray frame(kSerialCanTxFrameSize, '\0');
  jz::core::FillCANFrame(packet, reinterpret_cast<uint8_t*>(frame.data()), 1, 0);
  return SerialPortWrite(frame);
}

bool CustomCDC::fdcanFrameSend(QByteArray bytes, uint32_t id) {
  const uint32_t interval = canModel != nullptr ? canModel->sendInterval() : 0;
  return fdcanFrameSendTimes(bytes, id, 1, static_cast<int>(interval));
}

bool CustomCDC::fdcanFrameSendTimes(QByteArray bytes, uint32_t id, int times, int interval) {
  fdcan_protocol::usb_tx_frame_t frame =
      MakeUsbTxFrame(PanelFrameOptions(), id, reinterpret_cast<const uint8_t*>(bytes.constData()),
                     static_cast<size_t>(bytes.size()), static_cast<uint32_t>(times),
                     static_cast<uint32_t>(interval), idStep.load(), idStop.load());
  const auto current = link();
  return current->send && current->send(frame);
}

bool CustomCDC::fdcanFrameSend(const jz::core::CanTxPacket& packet) {
  fdcan_protocol::usb_tx_frame_t frame = MakeUsbTxFrame(packet);
  const auto current = link();
  return current->send && current->send(frame);
}

void CustomCDC::fillFDCANFrame(const QByteArray& bytes, fdcan_protocol::usb_tx_frame_head_t& head,
                               uint32_t id, uint32_t times, uint32_t interval) {
  // Only the header is kept; the payload that MakeUsbTxFrame copied is dropped.
  head = MakeUsbTxFrame(PanelFrameOptions(), id, reinterpret_cast<const uint8_t*>(bytes.constData()),
                        static_cast<size_t>(bytes.size()), times, interval, idStep.load(), idStop.load())
             .head;
}

void CustomCDC::fillFDCANPackageFrame(fdcan_protocol::usb_tx_frame_head_t& head, uint32_t id, uint8_t dlc,
                                      uint32_t times, uint32_t interval) {
  // This sets only the shared header fields; the increment, step and stop fields keep whatever
  // `head` already held.
  FillUsbTxHead(PanelFrameOptions(), id, dlc, times, interval, head);
}

void CustomCDC::sendPeriodicDebugFrame(QByteArray data, uint32_t canId) { frameSend(data, canId); }

void CustomCDC::onPeriodicSendTimerTimeout() { canDebugSend(); }

size_t CustomCDC::CanFdPaddedLength(size_t len) {
  // Up to 8 bytes the length is its own code. From 9 to 64 it rounds up: 33 becomes 48. Anything
  // above 64 returns 64, though MakeUsbTxFrame has already clamped the payload.
  if (len <= 8) return len;
  for (size_t valid : kCanFdLengths) {
    if (len <= valid) return valid;
  }
  return kMaxCanFdData;
}

fdcan_protocol::usb_tx_frame_t CustomCDC::MakeUsbTxFrame(const CanFrameOptions& options, uint32_t id,
                                                         const uint8_t* data, size_t len, uint32_t times,
                                                         uint32_t interval, uint16_t step, uint32_t stop) {
  fdcan_protocol::usb_tx_frame_t frame;
  // Zeroing the whole frame makes the padding bytes zero, because only `carried` bytes are copied
  // in.
  std::memset(&frame, 0, sizeof(frame));
  // Null data sends an empty frame. A payload over 64 bytes is cut to its first 64.
  const size_t carried = data == nullptr ? 0 : std::min(len, kMaxCanFdData);
  if (carried > 0) std::memcpy(frame.data, data, carried);
  // A payload of, say, 10 bytes has no length code; it goes out as 12 bytes, the last two zero.
  const size_t padded = CanFdPaddedLength(carried);
  auto& head = frame.head;
  FillUsbTxHead(options, id, static_cast<uint8_t>(fdcan_protocol::GetDlcFromLen(static_cast<int>(padded))),
                times, interval, head);
  head.id_increment = options.idIncrement & 1;
  head.data_increment = options.dataIncrement & 1;
  head.id_step = step;
  head.id_stop = stop;
  return frame;
}

fdcan_protocol::usb_tx_frame_t CustomCDC::MakeUsbTxFrame(const jz::core::CanTxPacket& packet) {
  CanFrameOptions options;
  options.idType = packet.extended != 0 ? 1 : 0;
  options.frameType = packet.remote != 0 ? 1 : 0;
  options.idIncrement = packet.id_increment;
  options.dataIncrement = packet.data_increment;
  options.fd = packet.kind != 0;
  // Kind 0 is classic CAN, any other kind is FD, and kind 2 also switches the bit rate.
  options.brs = packet.kind == 2;
  options.channel = packet.channel;
  return MakeUsbTxFrame(options, packet.id, packet.data.data(), packet.data.size(), 1, 0, packet.id_step,
                        packet.id_stop);
}

// ---- Software repetition (serial path) ----

void CustomCDC::startRepetition(QByteArray bytes, uint32_t id, int times, uint32_t interval) {
  auto work = [this, bytes, id, times, interval](std::atomic<bool>& stop) {
    // If times is below 1, the loop repeats until stop is set. The bytes are captured by value, so
    // the caller's array can change freely.
    for (int i = 0; !stop.load() && (times < 1 || i < times); ++i) {
      // Frames leave from the hub's thread, in its event order, not from this thread.
      QMetaObject::invokeMethod(
          this, [this, bytes, id] { deviceFrameSend(bytes, id); }, Qt::QueuedConnection);
      // With interval 0 there is no pause, and frames are posted as fast as the loop runs.
      if (interval != 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
  };
  auto next = std::make_unique<fdcan_protocol::io_thread>(std::move(work));
  std::unique_ptr<fdcan_protocol::io_thread> previous;
  {
    std::lock_guard lock(periodicMutex);
    // Starting a repetition replaces the one running, so at most one software repetition exists at
    // a time.
    previous = std::exchange(periodicSender, std::move(next));
  }
  previous.reset();  // stopped and joined outside the lock
}

void CustomCDC::stopRepetition() {
  std::unique_ptr<fdcan_protocol::io_thread> previous;
  {
    std::lock_guard lock(periodicMutex);
    // With no sender running, this resets a null pointer and does nothing.
    previous = std::move(periodicSender);
  }
  previous.reset();
}

// ---- Receive handling ----

void CustomCDC::setSequenceCalSink(std::function<void(const char*, size_t)> sink) {
  std::lock_guard lock(sinkMutex);
  // on_SequenceCalRecv calls the sink while holding this same mutex, so a replacement waits for a
  // delivery in progress to end.
  sequenceCalSink = std::move(sink);
}

void CustomCDC::initSequenceCalSession() {
  // The session is parented to this hub, and the hub's destruction deletes it.
  seqCalSession = new SequenceCalSession(this);
  connect(seqCalSession, &SequenceCalSession::dataActivity, this, &CustomCDC::sequenceCalDataActivity);
  connect(seqCalSession, &SequenceCalSession::sessionComplete, this, &CustomCDC::sequenceCalComplete);
  connect(seqCalSession, &SequenceCalSession::sessionFailed, this, &CustomCDC::sequenceCalFailed);
  // Bytes arrive on the receive thread; the searcher hands the frames to the session queued.
  setSequenceCalSink([session = seqCalSession](const char* data, size_t len) { session->append(data, len); });
  // start runs on the session's thread, ahead of any frame of the new run in its event queue.
  setSequenceCalStarter([session = seqCalSession](uint8_t calType) {
    QMetaObject::invokeMethod(session, [session, calType] { session->start(calType); });
  });
}

void CustomCDC::handleRecData() {
  if (!isSerialPortOpen()) return;
  // While any of these flags is set, nothing is read, and the bytes stay in the port buffer for
  // later.
  if (harmonicRunning || outputCalRequested || motorCalRequested || compTablePending || calTransferPause ||
      outCalViewPause) {
    return;
  }
  // Only one receive mode is served per pass, in this priority: motor side, output shaft,
  // sequence.
  if (motorCalReceiving) {
    on_MotorSideCalRecv();
  } else if (outputCalReceiving) {
    on_OutputShaftCalRecv();
  } else if (seqCalReceiving) {
    on_SequenceCalRecv();
  } else {
    std::vector<char> block;
    while (calFifo.queue.try_dequeue(block)) normalFifo.pushBounded(&block, 1);
  }
}

void CustomCDC::receiveCalibrationFrames(size_t frameSize) {
  std::vector<char> buffer;
  // Whole frames are read until one fails to arrive within 20 ms. The bytes of an unfinished frame
  // go with the local buffer.
  while (
      readExactWithTimeout(buffer, static_cast<int>(frameSize), kCalReadTimeoutMs, kCalReadPollMs, nullptr)) {
    // Exactly frameSize bytes are copied, so each queued block is a single frame.
    std::vector<char> block(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frameSize));
    calFifo.pushBounded(&block, 1);
    buffer.clear();
  }
}

void CustomCDC::on_MotorSideCalRecv() {
  // shortCalFrames selects 9 bytes instead of 21.
  receiveCalibrationFrames(shortCalFrames ? kShortMotorCalFrameSize : kCalFrameSize);
}

void CustomCDC::on_OutputShaftCalRecv() {
  receiveCalibrationFrames(shortCalFrames ? kShortOutputCalFrameSize : kCalFrameSize);
}

void CustomCDC::on_SequenceCalRecv() {
  char chunk[kSequenceCalChunk];
  // The loop reads 256-byte chunks until a read returns nothing, so the sink may get a frame split
  // across two calls.
  for (int n = UartBufferRead(chunk, kSequenceCalChunk); n > 0;
       n = UartBufferRead(chunk, kSequenceCalChunk)) {
    std::lock_guard lock(sinkMutex);
    if (sequenceCalSink) sequenceCalSink(chunk, static_cast<size_t>(n));
  }
}

void CustomCDC::on_normalDataRecv() {
  std::vector<char> block;
  // Normal data goes to the queue as one block holding everything buffered; nothing is queued when
  // nothing is buffered.
  if (UartBufferReadAll(block) > 0) normalFifo.pushBounded(&block, 1);
}

bool CustomCDC::readExactWithTimeout(std::vector<char>& out, int size, int timeoutMs, int intervalMs,
                                     std::function<void()> onTimeout) {
  // A size of 0 or below succeeds at once and reads nothing.
  if (size <= 0) return true;
  const size_t wanted = static_cast<size_t>(size);
  int spentMs = 0;
  for (;;) {
    // Bytes already in `out` count towards `size`, so a frame started in an earlier call is
    // completed rather than restarted.
    if (out.size() >= wanted) return true;
    const size_t missing = wanted - out.size();
    const size_t before = out.size();
    // The vector is grown to full size to give the read room, then shrunk back to what actually
    // arrived.
    out.resize(wanted);
    const int got = UartBufferRead(out.data() + before, static_cast<int>(missing));
    out.resize(before + static_cast<size_t>(got));
    if (out.size() >= wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    // Each poll counts at least 1 ms, so an interval of 0 still reaches the timeout; 20 ms at 1 ms
    // means about 20 polls.
    spentMs += std::max(intervalMs, 1);
    if (spentMs >= timeoutMs) {
      // onTimeout runs only on failure, just before false is returned.
      if (onTimeout) onTimeout();
      return false;
    }
  }
}
