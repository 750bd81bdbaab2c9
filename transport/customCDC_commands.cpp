// Transport hub device commands: the serial CAN adapter's raw commands, console commands, motor and CAN id
// commands, the classic-CAN parameter commands on 0x7FF, CANopen commands and the block-wise firmware sender.
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "canopen/EDSParser.h"
#include "canopen/subIndexInfo.h"
#include "engine/canopen_protocol.h"
#include "engine/crc_qt.h"
#include "engine/esc_inf.h"
#include "services/log.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"

namespace {

constexpr int kConsoleStepMs = 20;        // the drive's console needs this long after a mode key
constexpr int kConsoleEntryWaitMs = 100;  // before leaving a console mode that may be busy
// At one frame per 2 ms tick, a direct read steps through identifiers 0 to 40 in 41 ticks, about
// 82 ms. That is well inside the 200 ms read watchdog.
constexpr int kParamTickMs = 2;           // one parameter frame per tick
constexpr int kAutoReadTickMs = 1;
constexpr int kVersionReadGapMs = 1;
// The last identifier the read and write timers step to; the tick after it stops the timer.
constexpr uint32_t kParamLastId = 40;
// The last identifier the store timer saves.
constexpr uint32_t kStoreLastId = 35;
constexpr uint32_t kAutoReadFirstId = 59;
// autoParamRead reads identifiers 59 to 65: seven reads at one per millisecond.
constexpr uint32_t kAutoReadLastId = 65;
constexpr int kEncoderTestPositionId = 80;
constexpr int kEncoderTestVelocityId = 81;
constexpr int kAppVersionId = 14;
constexpr int kLoaderVersionId = 37;
constexpr int kCanPreCalculateId = 91;
constexpr int kCanMotorCalibrationId = 90;
constexpr int kCanOutputCalibrationId = 92;
// More answers than this make a direct read (of 39 identifiers) or write a success.
constexpr int kReadAnswersNeeded = 36;
// A write thus needs at least 10 counted acknowledgements, and a read at least 37 answered flags.
constexpr int kWriteAnswersNeeded = 9;
// The code passed with MessageInfo when a direct read or write ends without enough answers.
constexpr int kTransferErrorMessage = 6;

// The third byte of a parameter frame: read, write or save. paramAnswerReceived looks for the same
// byte in the drive's answer.
constexpr uint8_t kParamRead = 0x33;
constexpr uint8_t kParamWrite = 0x55;
constexpr uint8_t kParamSave = 0xAA;

// Identifiers 0-7, 9, 10 and 21-35: the words a direct CAN write sends (identifiers 0 to 37 only).
constexpr uint64_t kWritableMask = 0xFFFFFFCFFFE006FFull;

constexpr uint8_t kSeqCalMotorSide = 0x5A;
constexpr uint8_t kSeqCalOutputShaft = 0x5C;
constexpr uint8_t kSerialAdapterBaudCommand = 0x05;

constexpr uint16_t kDebugObject = jz::core::CanopenProtocol::kDebugObject;
// CANopen PDO mapping objects: receive PDO n is at 0x1600 + n - 1, transmit PDO n at 0x1A00 + n -
// 1.
constexpr uint16_t kRpdoMappingBase = 0x1600;
constexpr uint16_t kTpdoMappingBase = 0x1A00;
// Firmware packets go out as CAN frames of at most eight bytes each.
constexpr size_t kFirmwarePieceSize = 8;
// Pause after each firmware piece: firmwareGapMode 1 fast, 2 slow (USB adapter only), otherwise the default.
constexpr int kFastGapNs = 400;
constexpr int kSlowGapUs = 800;
constexpr int kDefaultGapUs = 600;
// The pause after the debug record's SDO group and after each step of a PDO mapping.
constexpr int kSdoGapUs = 1000;

// Word of paramValues that holds an identifier: the words follow the record's payload order (identifiers 0 to
// 36, then 39 and 40); -1 for identifiers the record does not carry (37, 38, 41...).
int paramWordOf(int id) {
  // Searches the record's payload order, so an identifier's position in it is its word: 39 gives
  // 37, 40 gives 38, 37 gives -1.
  const auto& order = jz::core::kParamRidOrder;
  const auto it = std::find(order.begin(), order.end(), id);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

void putLittleEndian(QByteArray& bytes, int offset, uint32_t value) {
  // Byte i takes bits 8i to 8i+7: the value 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t readLittleEndian(const QByteArray& bytes, int offset) {
  // The inverse of putLittleEndian. Each byte goes through uint8_t first, so a char above 0x7F
  // does not sign-extend into the higher bits.
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

QByteArray bytesOf(std::initializer_list<uint8_t> list) {
  QByteArray bytes;
  for (uint8_t b : list) bytes.append(static_cast<char>(b));
  return bytes;
}

// The hub's CANopen commands do not wait for the node's answer: a client without a receive store, given no
// time to wait (kNoWait), sends the request and returns at once.
constexpr int kNoWait = 0;
jz::core::CanopenProtocol sendOnlyClient(CustomCDC* hub, uint8_t node) {
  // The null receive store means the client only sends and has nothing to match answers against.
  // Each command builds a fresh client for the node id current at that moment.
  return jz::core::CanopenProtocol(hub, nullptr, node);
}

}  // namespace

void CustomCDC::initDeviceCommands() {
  // Every timer is a child of the hub, so it lives on the hub's thread and its slot runs there.
  auto makeTimer = [this](void (CustomCDC::*slot)(), bool singleShot) {
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);  // 1-2 ms ticks: a coarse timer would drift by up to 5 %
    timer->setSingleShot(singleShot);
    connect(timer, &QTimer::timeout, this, slot);
    return timer;
  };
  readTimer = makeTimer(&CustomCDC::onReadTimerTimeout, false);
  writeTimer = makeTimer(&CustomCDC::onWriteTimerTimeout, false);
  storeTimer = makeTimer(&CustomCDC::onStoreTimerTimeout, false);
  // The watchdog is single-shot: it fires once, the given number of milliseconds after a transfer
  // starts, and then judges the answers.
  canWatchdog = makeTimer(&CustomCDC::onCanWatchdogTimeout, true);
  autoReadTimer = makeTimer(&CustomCDC::onAutoReadTimerTimeout, false);
  // The serial CAN adapter's frames arrive on the splitter thread; the answers are counted on the hub's
  // thread, where the read and write timers run. A saturated bus brings some 21,000 frames a second: they
  // travel in batches, not as one queued call each.
  connect(
      this, &CustomSerialPort::canRecv, this, [this](const CAN_Frame& frame) { queueParamAnswer(frame); },
      Qt::DirectConnection);
}

void CustomCDC::queueParamAnswer(const CAN_Frame& frame) {
  constexpr uint8_t kReceivedOk = 0x11;  // sends, errors and heartbeats answer nothing
  constexpr int kAnswerBytes = 8;        // shorter frames answer nothing either
  // The low six bits of info are the data length. Only a good receive with eight bytes passes,
  // since paramAnswerReceived reads bytes 0 to 7.
  if (frame.status != kReceivedOk || (frame.info & 0x3F) < kAnswerBytes) return;
  // This runs on the splitter thread: the push only stores the frame, and the counting is left to
  // the hub's thread.
  const auto pushed = paramAnswers.push(frame);
  if (pushed.lossBegins) {
    Logger::warning(QStringLiteral("the hub's thread fell behind by %1 received CAN frames: the oldest are dropped")
                        .arg(paramAnswers.capacity()),
                    "CustomCDC::queueParamAnswer");
  }
  // A drain is queued only when the push asks for one, so a burst of frames costs one queued call
  // instead of one per frame.
  if (pushed.postDrain) QMetaObject::invokeMethod(this, &CustomCDC::drainParamAnswers, Qt::QueuedConnection);
}

void CustomCDC::drainParamAnswers() {
  std::vector<CAN_Frame> frames;
  // Takes at most one queue's worth per call; frames pushed meanwhile wait for a later drain.
  paramAnswers.take(&frames, paramAnswers.capacity());
  paramAnswers.takeDropped();  // logged when it began; nothing here counts them
  for (const CAN_Frame& frame : frames) {
    // The copy never reads beyond eight bytes of frame.data, whatever the length code says.
    const int length = std::min<int>(frame.info & 0x3F, 8);
    paramAnswerReceived(frame.id, QByteArray(reinterpret_cast<const char*>(frame.data), length));
  }
}

bool CustomCDC::runOnHubThread(std::function<void()> call) {
  // On the hub's thread this returns false and the caller carries on itself. From any other thread
  // the call is queued to the hub's event loop and returns true, so the caller returns and the
  // same method runs again on the hub's thread.
  if (QThread::currentThread() == thread()) return false;
  // The timers belong to the hub's thread and can be started only there.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  return true;
}

uint32_t CustomCDC::motorCanId() const {
  // Without a settings model the drive's id is taken as 0 before canidConvention applies
  // controlMode.
  const uint32_t canid = canModel != nullptr ? canModel->canid() : 0;
  return canidConvention(canid, controlMode.load());
}

// ---- Serial CAN adapter ----

// On the adapter's line the serial splitter also waits for the rest of a frame however long the line pauses.
void CustomCDC::setSerialCanAdapterOpen(bool open) {
  // Stored for isSerialCanAdapterOpen; the line flag changes how the splitter waits for frames.
  serialCanAdapter = open;
  setSerialCanAdapterLine(open);
}

bool CustomCDC::isSerialCanAdapterOpen() const {
  // All three must hold: the opener's flag, an open port, and no USB adapter, since with one
  // connected CAN frames go to the adapter instead.
  return serialCanAdapter.load() && isSerialPortOpen() && !usbAdapterConnected();
}

bool CustomCDC::BuadSet(int index) {
  if (!isSerialCanAdapterOpen()) {
    // On a drive's console these bytes would be taken as console input.
    Logger::warning(QStringLiteral("bit rate not set: the open device is not the serial CAN adapter"),
                    "CustomCDC::BuadSet");
    return false;
  }
  // The frame is 55 05 <index> AA 55. The index goes out as one byte, so only its low eight bits
  // reach the adapter.
  return SerialPortWrite(bytesOf({0x55, kSerialAdapterBaudCommand, static_cast<uint8_t>(index), 0xAA, 0x55}));
}

// ---- Console commands ----

void CustomCDC::uartSend(QString text) { SerialPortWrite(text.toLocal8Bit()); }

void CustomCDC::uartSendByte(QByteArray bytes) { SerialPortWrite(bytes); }

void CustomCDC::afterConsoleKey(std::function<void()> step) {
  // The 's' key goes out first, and the step runs 20 ms later on the hub's thread.
  uartSend(QStringLiteral("s"));
  QTimer::singleShot(kConsoleStepMs, this, std::move(step));
}

// Leaves the console mode the drive is in, enters command mode with a fresh byte FIFO, then runs `step`.
void CustomCDC::afterConsoleEntry(std::function<void()> step) {
  // Timeline: 100 ms, then motorMode(1) (ESC on the console path), 20 ms, clear the FIFO and send
  // 's', 20 ms, then the step. That is about 140 ms in all.
  QTimer::singleShot(kConsoleEntryWaitMs, this, [this, step = std::move(step)]() mutable {
    motorMode(1, true);
    QTimer::singleShot(kConsoleStepMs, this, [this, step = std::move(step)]() mutable {
      // Cleared after leaving the mode, so output of the mode just left is not read as the answer
      // to the step's command.
      ClearUartBuffer();
      uartSend(QStringLiteral("s"));
      QTimer::singleShot(kConsoleStepMs, this, std::move(step));
    });
  });
}

void CustomCDC::HarmonicAnalysis() {
  afterConsoleKey([this] {
    // Set before the command goes out, so the flag is in place when the drive's output starts
    // arriving.
    harmonicRunning = true;
    SerialPortWrite(QByteArrayLiteral("UT"));
  });
}

void CustomCDC::calibration() {
  afterConsoleKey([this] {
    ClearUartBuffer();
    // Output-shaft mode sends Ul and raises outputCalRequested; otherwise Uc is sent and
    // motorCalRequested is raised for the motor side.
    if (outputShaftMode) {
      outputCalRequested = true;
      SerialPortWrite(QByteArrayLiteral("Ul"));
    } else {
      motorCalRequested = true;
      SerialPortWrite(QByteArrayLiteral("Uc"));
    }
  });
}

void CustomCDC::setChannelTaskStopper(std::function<void(const QString& taskId)> stopper) {
  std::lock_guard lock(deviceCommandMutex);
  // Held under deviceCommandMutex because stopChannelTask reads it on the hub's thread.
  channelTaskStopper = std::move(stopper);
}

void CustomCDC::stopChannelTask(const QString& taskId) {
  std::function<void(const QString&)> stopper;
  {
    std::lock_guard lock(deviceCommandMutex);
    // The hook is copied under the lock and called outside it. A stopper that calls back into the
    // hub therefore cannot block on deviceCommandMutex.
    stopper = channelTaskStopper;
  }
  if (stopper) stopper(taskId);
}

void CustomCDC::setSequenceCalStarter(std::function<void(uint8_t)> starter) {
  std::lock_guard lock(deviceCommandMutex);
  sequenceCalStarter = std::move(starter);
}

void CustomCDC::SequenceCalibration() {
  // Read once, so the starter and the console command use the same side even if outputShaftMode
  // changes during the 20 ms wait.
  const bool outputShaft = outputShaftMode;
  std::function<void(uint8_t)> starter;
  {
    std::lock_guard lock(deviceCommandMutex);
    starter = sequenceCalStarter;
  }
  // The decoder starts before the command is sent, so it is ready for the first calibration bytes:
  // type 0x5C for the output shaft, 0x5A for the motor side.
  if (starter) starter(outputShaft ? kSeqCalOutputShaft : kSeqCalMotorSide);
  afterConsoleKey([this, outputShaft] {
    ClearUartBuffer();
    // Set only after the FIFO is cleared, so leftover console output is not taken for calibration
    // data.
    seqCalReceiving = true;
    SerialPortWrite(outputShaft ? QByteArrayLiteral("Ul") : QByteArrayLiteral("Uc"));
  });
}

void CustomCDC::MPreCalculate() {
  // The console pre-calculate command 55 65 55, sent 20 ms after the 's' key.
  afterConsoleKey([this] { SerialPortWrite(bytesOf({0x55, 0x65, 0x55})); });
}

void CustomCDC::readVersion() {
  if (canMode) {
    // CAN mode reads identifier 14 as a direct read on 0x7FF, then identifier 37 one millisecond
    // later.
    controllerAllParamsCRUFunc(0, kAppVersionId);
    QTimer::singleShot(kVersionReadGapMs, Qt::PreciseTimer, this,
                       [this] { controllerAllParamsCRUFunc(0, kLoaderVersionId); });
    return;
  }
  // Console mode enters command mode first (about 140 ms) and then asks with 55 66 AA.
  afterConsoleEntry([this] { SerialPortWrite(bytesOf({0x55, 0x66, 0xAA})); });
}

void CustomCDC::firmwareUpgrade() {
  if (canMode) {
    const uint32_t canid = canModel != nullptr ? canModel->canid() : 0;
    // The request names the drive in bytes 4 and 5, low byte first: canid 0x0123 gives 55 01 02 AA
    // 23 01 AA AA.
    deviceFrameSend(bytesOf({0x55, 0x01, 0x02, 0xAA, static_cast<uint8_t>(canid),
                             static_cast<uint8_t>(canid >> 8), 0xAA, 0xAA}),
                    kParamRequestId);
    upgradeCanStarted = true;
    return;
  }
  // Console mode starts the upgrade with the single key X.
  SerialPortWrite(QByteArrayLiteral("X"));
  upgradeUartStarted = true;
}

// ---- Motor and identifier commands ----

void CustomCDC::motorMode(int cmd, bool sendModel) {
  using MotorCmd = jz::core::CanopenProtocol::MotorCmd;
  // All three tables are indexed by cmd 0 to 2; any other cmd returns before indexing.
  static constexpr MotorCmd kCanopenCommand[] = {MotorCmd::kEnable, MotorCmd::kDisable, MotorCmd::kSaveZero};
  static constexpr uint8_t kConsoleKey[] = {0x6D, 0x1B, 0x7A};  // 'm', ESC, 'z'
  static constexpr uint8_t kFrameLastByte[] = {0xFC, 0xFD, 0xFE};
  if (cmd < 0 || cmd > 2) return;
  // CANopen mode takes precedence over sendModel, and the command goes to canopenNodeId without
  // waiting for an answer.
  if (canopenMode) {
    sendOnlyClient(this, canopenNodeId).SendMotorCommand(kCanopenCommand[cmd], kNoWait);
  } else if (sendModel) {
    SerialPortWrite(QByteArray(1, static_cast<char>(kConsoleKey[cmd])));
  } else {
    // The drive frame is seven 0xFF bytes and a command byte: cmd 1 gives FF FF FF FF FF FF FF FD,
    // sent to motorCanId().
    QByteArray frame(8, static_cast<char>(0xFF));
    frame[7] = static_cast<char>(kFrameLastByte[cmd]);
    deviceFrameSend(frame, motorCanId());
  }
}

// The identifier read request 55 00 00 AA, sent as a classic frame on 0x7FF.
void CustomCDC::ReadID() { deviceFrameSend(bytesOf({0x55, 0x00, 0x00, 0xAA}), kParamRequestId); }

void CustomCDC::SetID(uint32_t newId, uint32_t masterId) {
  // Only the low byte of each id is sent: newId 0x105 goes out as 05.
  deviceFrameSend(bytesOf({0xAA, static_cast<uint8_t>(newId), static_cast<uint8_t>(masterId), 0x55}),
                  kParamRequestId);
}

void CustomCDC::setDebugFrame(const QByteArray& frame) {
  std::lock_guard lock(deviceCommandMutex);
  // debugFrame hands out a copy taken under the same lock, so a sender never sees a frame half
  // replaced.
  debugFrameBytes = frame;
}

QByteArray CustomCDC::debugFrame() const {
  std::lock_guard lock(deviceCommandMutex);
  return debugFrameBytes;
}

// A user-style send: frameSend applies every option of the CAN send settings to the debug frame.
void CustomCDC::canDebugSend() { frameSend(debugFrame(), motorCanId()); }

// times is passed as -1 to frameSendTimes; the serial path sends once whatever times is.
void CustomCDC::canDebugSendTimes(int interval) { frameSendTimes(debugFrame(), motorCanId(), -1, interval); }

void CustomCDC::canDebugClear() {
  if (canopenMode) {
    sendOnlyClient(this, canopenNodeId)
        .SendMotorCommand(jz::core::CanopenProtocol::MotorCmd::kClearError, kNoWait);
    return;
  }
  // Outside CANopen mode the clear-error frame has motorMode's form: seven 0xFF bytes, here ending
  // in FB.
  deviceFrameSend(bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}), motorCanId());
}

void CustomCDC::SpecialMPreCalculate() {
  // Sent on 0x7FF with no drive id in it, unlike SpecialCalibration.
  deviceFrameSend(bytesOf({0x01, 0x00, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00}), kParamRequestId);
}

void CustomCDC::SpecialCalibration() {
  const uint32_t canid = canModel != nullptr ? canModel->canid() : 0;
  // The drive id in bytes 0 and 1, low byte first, then command 0x66.
  deviceFrameSend(bytesOf({static_cast<uint8_t>(canid), static_cast<uint8_t>(canid >> 8), 0x66, 0x00, 0x00,
                           0x00, 0x00, 0x00}),
                  kParamRequestId);
}

// A write to identifier 91; controllerAllParamsCRUFunc gives routine identifiers the value 1.
void CustomCDC::CANMPreCalculate() { controllerAllParamsCRUFunc(1, kCanPreCalculateId); }

void CustomCDC::CANCalibration() {
  controllerAllParamsCRUFunc(1, outputShaftMode ? kCanOutputCalibrationId : kCanMotorCalibrationId);
}

// ---- Classic-CAN parameter commands ----

QByteArray CustomCDC::paramFrame(uint8_t command, int id, uint32_t value) const {
  const uint32_t canid = canModel != nullptr ? canModel->canid() : 0;
  QByteArray frame(8, '\0');
  // Layout: bytes 0-1 are the drive id, low byte first; byte 2 the command; byte 3 the identifier;
  // bytes 4-7 the value, low byte first. Drive 0x0102 reading identifier 5 gives 02 01 33 05 00 00
  // 00 00.
  frame[0] = static_cast<char>(canid & 0xFF);
  frame[1] = static_cast<char>((canid >> 8) & 0xFF);
  frame[2] = static_cast<char>(command);
  // Only the identifier's low byte is sent; identifiers up to 92 fit in it.
  frame[3] = static_cast<char>(id & 0xFF);
  putLittleEndian(frame, 4, value);
  return frame;
}

void CustomCDC::controllerAllParamsCRUFunc(int type, int id) {
  uint8_t command = 0x00;
  uint32_t value = 0;
  // Type 0 reads, 1 writes and 2 saves. Any other type sends command byte 0x00 with value 0.
  switch (type) {
    case 0:
      command = kParamRead;
      break;
    case 1: {
      command = kParamWrite;
      const int word = paramWordOf(id);
      // Only these identifiers take their value from paramValues, and for each of them paramWordOf
      // gives a word of 0 or more.
      const bool carriesWord = (id >= 0 && id <= 10) || (id >= 21 && id <= 35) || id == 39 || id == 40;
      if (carriesWord) {
        value = paramValues[word];
      } else if (id == kCanMotorCalibrationId || id == kCanPreCalculateId || id == kCanOutputCalibrationId) {
        value = 1;  // starts the drive's routine
      }
      break;
    }
    case 2:
      command = kParamSave;
      break;
    default:
      break;
  }
  // Every type goes out as one classic frame on 0x7FF through deviceFrameSend.
  deviceFrameSend(paramFrame(command, id, value), kParamRequestId);
}

void CustomCDC::controllerAllParamsCRU(int type) {
  // Timers start only on the hub's thread, so a call from elsewhere is re-posted there and this
  // call returns.
  if (runOnHubThread([this, type] { controllerAllParamsCRU(type); })) return;
  if (!canMode) {
    // Console mode: after the console entry, type 0 asks for the whole record with 55 67 AA, and
    // type 1 sends the record back.
    afterConsoleEntry([this, type] {
      if (type == 0) {
        SerialPortWrite(bytesOf({0x55, 0x67, 0xAA}));
      } else if (type == 1) {
        // The word count follows the last read. It is 32 until a direct CAN read has succeeded, 39
        // when the drive answered 39 and 40, and otherwise 37. With 39 words the block is 3 + 39 ×
        // 4 = 159 bytes.
        int words = 37;
        if (!recordV37) {
          words = 32;
        } else if (paramRecord39) {
          words = kParamWordCount;
        }
        QByteArray block = bytesOf({0x55, 0x67, 0x55});
        for (int i = 0; i < words; ++i) {
          QByteArray word(4, '\0');
          putLittleEndian(word, 0, paramValues[i]);
          block.append(word);
        }
        SerialPortWrite(block);
      }
    });
    return;
  }
  // Both step timers start from identifier 0.
  paramIndex = 0;
  auto startTransfer = [this](uint32_t pending, int watchdogMs, QTimer* stepTimer) {
    // Read and write step through the same paramIndex: a transfer still sending gives way to the new one.
    readTimer->stop();
    writeTimer->stop();
    // The flags are cleared before paramPending is set, so counting for the new transfer starts
    // from zero.
    std::fill(std::begin(paramAnswered), std::end(paramAnswered), 0);
    paramPending = pending;
    // By default the watchdog judges a read after 200 ms and a write after 300 ms.
    canWatchdog->start(watchdogMs);
    stepTimer->start(kParamTickMs);
  };
  switch (type) {
    case 0:
      startTransfer(1, readWatchdogMs.load(), readTimer);
      break;
    case 1:
      startTransfer(2, writeWatchdogMs.load(), writeTimer);
      break;
    case 2:
      // A save here is one frame with identifier 0, not a walk through storeTimer.
      controllerAllParamsCRUFunc(2, 0);
      break;
    default:
      break;
  }
}

void CustomCDC::onReadTimerTimeout() {
  // Ticks for identifiers 0 to 40 send one read each except 37 and 38, 39 frames in all. The 42nd
  // tick stops the timer.
  if (paramIndex > kParamLastId) {
    readTimer->stop();
    return;
  }
  if (paramIndex != 37 && paramIndex != 38) controllerAllParamsCRUFunc(0, static_cast<int>(paramIndex));
  ++paramIndex;
}

void CustomCDC::onWriteTimerTimeout() {
  if (paramIndex > kParamLastId) {
    writeTimer->stop();
    // After the last write the drive is told once to save: type 2 with identifier 0.
    controllerAllParamsCRUFunc(2, 0);
    return;
  }
  bool write = false;
  if (paramIndex <= 36) {
    // Identifiers 8, 11 to 20 and 36 have clear bits in kWritableMask and are skipped.
    write = (kWritableMask >> paramIndex) & 1u;
  } else if (paramIndex == 39 || paramIndex == 40) {
    write = paramRecord39;  // only a drive that has them; 37 and 38 are not in the record at all
  }
  if (write) controllerAllParamsCRUFunc(1, static_cast<int>(paramIndex));
  ++paramIndex;
}

void CustomCDC::onStoreTimerTimeout() {
  if (paramIndex > kStoreLastId) {
    storeTimer->stop();
    return;
  }
  // Identifiers 8 and 11 to 20 are skipped, the same gaps as in the write mask.
  const bool readOnly = paramIndex == 8 || (paramIndex >= 11 && paramIndex <= 20);
  if (!readOnly) controllerAllParamsCRUFunc(2, static_cast<int>(paramIndex));
  ++paramIndex;
}

void CustomCDC::autoParamRead() {
  if (runOnHubThread([this] { autoParamRead(); })) return;
  // Restarts from 59 even while an earlier auto read runs; the 1 ms timer then sends 59 to 65.
  autoReadIndex = kAutoReadFirstId;
  autoReadTimer->start(kAutoReadTickMs);
}

void CustomCDC::onAutoReadTimerTimeout() {
  // Outside 59 to 65 the timer stops, so the tick after 65 ends it.
  if (autoReadIndex < kAutoReadFirstId || autoReadIndex > kAutoReadLastId) {
    autoReadTimer->stop();
    return;
  }
  const uint32_t id = autoReadIndex++;
  controllerAllParamsCRUFunc(0, static_cast<int>(id));
}

void CustomCDC::paramAnswerReceived(uint32_t id, QByteArray data) {
  // The self-test reads of autoParamRead are answered the way the direct reads are: by the drive's master id.
  if (data.size() >= 8 && canModel != nullptr && id == canModel->masterid() && id != kParamRequestId &&
      static_cast<uint8_t>(data[2]) == kParamRead) {
    // Self-test answers are taken even with no direct transfer pending, and they never touch
    // paramAnswered.
    const int rid = static_cast<uint8_t>(data[3]);
    if (rid >= static_cast<int>(kAutoReadFirstId) && rid <= static_cast<int>(kAutoReadLastId)) {
      emit selfTestParamAnswered(rid, readLittleEndian(data, 4));
      return;
    }
  }
  // Past the self-test answers, only a pending direct read or write counts answers, and only
  // eight-byte ones.
  if (paramPending == 0 || data.size() < 8 || canModel == nullptr) return;
  // The drive answers on its master id; our own requests on 0x7FF never count as answers.
  if (id != canModel->masterid() || id == kParamRequestId) return;
  const uint8_t command = static_cast<uint8_t>(data[2]);
  const int rid = static_cast<uint8_t>(data[3]);
  // Identifiers the record does not carry (37, 38 and above 40) are ignored, so they never set an
  // answered flag.
  const int word = paramWordOf(rid);
  if (word < 0) return;
  const uint32_t value = readLittleEndian(data, 4);
  // A read answer stores its value and marks its identifier; a write needs a matching
  // acknowledgement instead.
  if (paramPending == 1 && command == kParamRead) {
    paramValues[word] = value;
    paramAnswered[rid] = 1;
  } else if (paramPending == 2 && command == kParamWrite) {
    // An acknowledgement names this drive and carries the value as stored: it must be the one written.
    const uint32_t canid = canModel->canid();
    const bool thisDrive = static_cast<uint8_t>(data[0]) == (canid & 0xFF) &&
                           static_cast<uint8_t>(data[1]) == ((canid >> 8) & 0xFF);
    // For example, after writing 1000 to identifier 3, only an acknowledgement carrying this
    // drive's id and 1000 marks identifier 3.
    if (thisDrive && value == paramValues[word]) paramAnswered[rid] = 1;
  }
}

void CustomCDC::setParamWatchdogLimits(int readMs, int writeMs) {
  // Zero or negative limits select the defaults of 200 and 300 ms.
  readWatchdogMs.store(readMs > 0 ? readMs : kDefaultReadWatchdogMs);
  writeWatchdogMs.store(writeMs > 0 ? writeMs : kDefaultWriteWatchdogMs);
}

bool CustomCDC::isParamAnswered(int id) const {
  // Out-of-range identifiers read as unanswered instead of indexing past the 41 flags.
  return id >= 0 && id < kParamIdCount && paramAnswered[id] != 0;
}

void CustomCDC::onCanWatchdogTimeout() {
  // A timeout with no transfer pending does nothing.
  if (paramPending != 1 && paramPending != 2) return;
  // Counts all 41 flags. 37 and 38 are never set, so a full read reaches 39, and a write of every
  // masked identifier reaches at most 27.
  const int answered = static_cast<int>(std::count(std::begin(paramAnswered), std::end(paramAnswered), 1));
  if (paramPending == 1) {
    stopChannelTask(QStringLiteral("read_param"));
    // More than 36 means at least 37 of the 39 possible read answers.
    if (answered > kReadAnswersNeeded) {
      // Identifiers 39 and 40 exist only on newer drives: without both answers the record has no place for
      // them, and their words keep whatever they held (isParamAnswered tells).
      paramRecord39 = paramAnswered[39] != 0 && paramAnswered[40] != 0;
      if (!paramRecord39) {
        Logger::info(QStringLiteral("parameters 39 and 40 not answered: record read without them"),
                     "CustomCDC::onCanWatchdogTimeout");
      }
      // Marks that a CAN read has filled the record, which lets the console write send 37 or 39
      // words.
      recordV37 = true;
      paramPending = 0;
      emit canReadComplete();
      return;
    }
  } else {
    stopChannelTask(QStringLiteral("write_param"));
    if (answered > kWriteAnswersNeeded) {
      paramPending = 0;
      emit canWriteComplete();
      return;
    }
  }
  // Too few answers: code 6 is reported and paramPending keeps its value.
  emit MessageInfo(kTransferErrorMessage);
}

void CustomCDC::on_MotorEncoderTest(bool state) {
  // Moved out first, so encoderTest is empty when state is false. The old thread is joined only
  // after any new one is in place.
  std::shared_ptr<fdcan_protocol::raii_thread> previous = std::move(encoderTest);
  if (state) {
    encoderTest = std::make_shared<fdcan_protocol::raii_thread>(
        [this] {
          // Reads identifiers 80 and 81 one millisecond apart, sent from the test's own thread
          // rather than the hub's.
          controllerAllParamsCRUFunc(0, kEncoderTestPositionId);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          controllerAllParamsCRUFunc(0, kEncoderTestVelocityId);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        0);
  }
  previous.reset();  // the old sender stops and is joined
}

// ---- CANopen commands ----

void CustomCDC::CANOpenSDOWrite(uint16_t index, uint8_t sub, QByteArray data, int len) {
  if (len < 1 || len > 4) {
    Logger::warning(QStringLiteral("SDO write of %1 bytes refused: expedited writes carry 1 to 4").arg(len),
                    "CustomCDC::CANOpenSDOWrite");
    return;
  }
  data = data.left(len);
  // data is cut or zero-padded to exactly len bytes: two bytes with len 4 gain two zero bytes.
  if (data.size() < len) data.append(QByteArray(len - data.size(), '\0'));
  sendOnlyClient(this, canopenNodeId)
      .SdoWrite(index, sub, reinterpret_cast<const uint8_t*>(data.constData()), len, kNoWait);
}

void CustomCDC::CANOpenSDORead(uint16_t index, uint8_t sub) {
  // The read request goes out with nowhere to put the answer; nothing here waits for it.
  sendOnlyClient(this, canopenNodeId).SdoRead(index, sub, nullptr, nullptr, kNoWait);
}

void CustomCDC::CANOpenNMTState(uint8_t state, bool all) {
  sendOnlyClient(this, canopenNodeId).NmtState(state, all);
}

void CustomCDC::on_CANOpenDebugParamChanged(CustomCDC::CANopenDebugParam param) {
  // Sub-index 2 is 16 bits, low byte first, and sub-indexes 3 to 7 are 32 bits each: six writes in
  // all.
  QByteArray sub2(2, '\0');
  sub2[0] = static_cast<char>(param.sub2 & 0xFF);
  sub2[1] = static_cast<char>(param.sub2 >> 8);
  CANOpenSDOWrite(kDebugObject, 2, sub2, 2);
  const uint32_t words[] = {param.sub3, param.sub4, param.sub5, param.sub6, param.sub7};
  uint8_t sub = 3;
  for (uint32_t word : words) {
    QByteArray bytes(4, '\0');
    putLittleEndian(bytes, 0, word);
    CANOpenSDOWrite(kDebugObject, sub++, bytes, 4);
  }
  // One 1 ms pause after the whole group, not between its writes.
  delayMicroseconds(kSdoGapUs);
}

void CustomCDC::CANOpenPDOSwitch(uint8_t pdo, bool receive, bool enable) {
  // A failed switch is logged only when pdo lies outside 1 to the predefined count; other failures
  // are not logged.
  if (!sendOnlyClient(this, canopenNodeId).PdoSwitch(pdo, receive, enable, kNoWait) &&
      (pdo < 1 || pdo > jz::core::canopen::kPredefinedPdoCount)) {
    Logger::warning(QStringLiteral("PDO %1 is not one of the node's four PDOs").arg(pdo),
                    "CustomCDC::CANOpenPDOSwitch");
  }
}

void CustomCDC::CANOpenPDOMaping(uint8_t pdo, bool receive, QList<SubIndexInfo> entries) {
  // PDO numbers start at 1; pdo 0 would address an object below the base.
  if (pdo < 1) return;
  QList<uint32_t> values;
  for (const SubIndexInfo& entry : entries) {
    const int bytes = parseDataTypeDLC(entry.data_type);
    if (bytes <= 0) {
      // A string or an unknown type has no bit length: mapping it would put garbage into the PDO.
      Logger::warning(QStringLiteral("PDO mapping refused: %1 has no fixed size").arg(entry.data_type),
                      "CustomCDC::CANOpenPDOMaping");
      return;
    }
    // A mapping entry holds the index in bits 16-31, the sub-index in bits 8-15 and the bit length
    // in bits 0-7. A 2-byte entry at 0x6040 sub 0 gives 0x60400010.
    const uint32_t bitLength = static_cast<uint32_t>(bytes * 8) & 0xFF;
    values.append((static_cast<uint32_t>(entry.index_num) << 16) |
                  ((static_cast<uint32_t>(entry.sub_index_num) & 0xFF) << 8) | bitLength);
  }
  // Receive PDO 2 maps at 0x1601, and transmit PDO 1 at 0x1A00.
  const uint16_t object = (receive ? kRpdoMappingBase : kTpdoMappingBase) + (pdo - 1);
  // CANopen mapping order: setting sub 0 to 0 disables the mapping, the entries go to subs 1 to n,
  // and then sub 0 takes the count.
  CANOpenSDOWrite(object, 0, QByteArray(1, '\0'), 1);
  delayMicroseconds(kSdoGapUs);
  uint8_t sub = 1;
  for (uint32_t value : values) {
    QByteArray bytes(4, '\0');
    putLittleEndian(bytes, 0, value);
    CANOpenSDOWrite(object, sub++, bytes, 4);
    delayMicroseconds(kSdoGapUs);
  }
  CANOpenSDOWrite(object, 0, QByteArray(1, static_cast<char>(values.size())), 1);
  delayMicroseconds(kSdoGapUs);
}

// ---- Block-wise firmware sender ----

QByteArray CustomCDC::package(QByteArray data, uint8_t cmd) {
  const int length = static_cast<int>(data.size());
  // The header is # cmd # and the data length, low byte first. An 8192-byte block gives length
  // bytes 00 20, and the packet ends with the data's CRC_8: 8198 bytes in all.
  QByteArray packet = bytesOf(
      {'#', cmd, '#', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF)});
  packet.append(data);
  packet.append(static_cast<char>(CRC_8(data, length)));
  return packet;
}

void CustomCDC::sendFirmwarePieces(const QByteArray& packet) {
  // The pieces go to the drive's own id, cut to 11 bits.
  const uint32_t id = (canModel != nullptr ? canModel->canid() : 0) & 0x7FF;
  const bool usb = usbAdapterConnected();
  // Gap modes apply only with the USB adapter; the serial path always pauses for the default 600
  // µs.
  const int gapMode = usb ? firmwareGapMode.load() : 0;
  for (qsizetype offset = 0; offset < packet.size(); offset += kFirmwarePieceSize) {
    // An 8198-byte packet becomes 1025 pieces, the last one 6 bytes long.
    const QByteArray piece = packet.mid(offset, kFirmwarePieceSize);
    if (usb) {
      deviceFrameSend(piece, id);
    } else {
      QByteArray frame;
      // The serial path builds the adapter's frame itself and holds sendMutex for the write, as
      // the serial path requires.
      fillCANFrame(piece, DeviceFrameOptions(id), frame, kSerialCanCommandFirmware, id, 1, 1);
      QMutexLocker lock(&sendMutex);
      SerialPortWrite(frame);
    }
    // At 600 µs per piece, a full block spends about 0.6 s in pauses alone.
    if (gapMode == 1) {
      delayNanoseconds(kFastGapNs);
    } else {
      delayMicroseconds(gapMode == 2 ? kSlowGapUs : kDefaultGapUs);
    }
  }
}

void CustomCDC::sendNextFrame() {
  // Nothing is sent unless a transfer is active and not done; each call sends one block.
  if (firmwareDone || !firmwareActive) return;
  const int length = std::min<int>(firmwareLength, static_cast<int>(firmwareImage.size()));
  // An empty image or a block count of zero ends the transfer at once.
  if (length <= 0 || firmwareBlocks <= 0) {
    Logger::warning(QStringLiteral("firmware image is empty: nothing sent"), "sendNextFrame");
    firmwareActive = false;
    firmwareDone = true;
    return;
  }
  // Block numbers run from 1 to firmwareBlocks; a number out of range is pulled back into that
  // range before any offset is taken.
  const int n = std::clamp(firmwareBlock, 1, firmwareBlocks);  // blocks are counted from 1
  const int offset = (n - 1) * kFirmwareBlockSize;
  // For a 20000-byte image in 3 blocks, block 3 starts at 16384 and holds 3616 bytes.
  const QByteArray block = firmwareImage.mid(offset, std::clamp(length - offset, 0, kFirmwareBlockSize));
  // The command byte is the number of blocks still to come, so the last block carries 0.
  const QByteArray packet = package(block, static_cast<uint8_t>(firmwareBlocks - n));  // blocks still to come

  // Only the paths without the USB adapter are timed and logged.
  if (canMode && usbAdapterConnected()) {
    sendFirmwarePieces(packet);
  } else {
    QElapsedTimer elapsed;
    elapsed.start();
    if (canMode) {
      sendFirmwarePieces(packet);
    } else {
      // Console mode writes the whole packet at once.
      SerialPortWrite(packet);
    }
    Logger::info(QStringLiteral("end:%1").arg(elapsed.nsecsElapsed()), "sendNextFrame");
  }

  // Progress in percent, computed in 64 bits: block 2 of 3 gives 66. The last block gives 100,
  // which is shown and then reset to 0.
  firmwareProgress = static_cast<int>(static_cast<int64_t>(n) * 100 / firmwareBlocks);
  emit progressBarChanged(firmwareProgress);
  if (firmwareProgress == 100) {
    firmwareProgress = 0;
    emit progressBarChanged(0);
  }
  // The next call sends the next block. After the last block the transfer is done and the block
  // number returns to 1.
  if (n < firmwareBlocks) {
    firmwareBlock = n + 1;
  } else {
    firmwareDone = true;
    firmwareActive = false;
    firmwareBlock = 1;
  }
}
