// Tests of the transport hub's device commands: console bytes and their 20 ms steps on a pseudo-terminal, CAN
// frames through a simulated serial CAN adapter, the direct CAN parameter read and write against a simulated
// drive, the firmware sender, and the USB adapter's send records through a fake adapter link.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canopen/subIndexInfo.h"
#include "engine/crc_qt.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/transport/hub_test_support.h"
#include "services/log.h"
#include "transport/customCDC.h"

namespace jz::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks the hub's device commands end to end. Console commands are checked as raw bytes with
// their timing on a pseudo-terminal, and CAN commands as frames decoded by a simulated serial CAN
// adapter. The direct parameter read and write run against a simulated drive answering through
// that adapter, next to the firmware packager and block sender and the USB path through a fake
// link. Commands run on the hub's own thread through OnHub, and the hub's signals are counted on
// the test thread through a context QObject. Parameter frames go to kParamId with the drive
// identifier in bytes 0-1, a command byte (0x33 read, 0x55 write, 0xAA save here) and a parameter
// identifier; answers come back on kMasterId.
constexpr uint32_t kParamId = 0x7FF;
constexpr uint32_t kMasterId = 0x0FE;
// Its low and high bytes, 0x01 and 0x01, are the first two bytes of every parameter frame expected
// below.
constexpr uint32_t kCanId = 0x101;

// Copies the bytes into a QByteArray of the same length; B below converts the other way.
QByteArray Q(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes B(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Runs `call` on the hub's thread and waits for it, as the main window's queued signals reach the hub.
void OnHub(CustomCDC* hub, std::function<void()> call) {
  // BlockingQueuedConnection waits until the call has run on the hub's thread, so it must never be
  // called from that thread itself or it deadlocks.
  QMetaObject::invokeMethod(hub, std::move(call), Qt::BlockingQueuedConnection);
}

// Counts a signal of the hub on the test's thread (queued, so the count never races the hub's thread).
struct SignalLog {
  std::vector<int> values;
  int count = 0;
};

// Builds the eight-byte parameter layout in little-endian order. For example, ParamFrame(0x101,
// 0x55, 39, 0x11223344) gives 01 01 55 27 44 33 22 11.
Bytes ParamFrame(uint32_t canid, uint8_t command, uint8_t rid, uint32_t value) {
  return {static_cast<uint8_t>(canid),
          static_cast<uint8_t>(canid >> 8),
          command,
          rid,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// ---------------------------------------------------------------------------------------------------------------
// Console commands: raw bytes on the pseudo-terminal, with the time each part arrived.

class ConsoleCommandTest : public ::testing::Test {
 protected:
  // Each case reads the master side directly, so no adapter simulator is attached here.
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    ASSERT_TRUE(harness.open(pty));
    harness.canModel.setCanid(kCanId);
  }

  struct Part {
    Bytes bytes;
    int minGapMs;  // sent at least this long after the part before (the first: after the command)
  };

  // Reads the parts and checks their bytes and that none came early. A busy machine delays the reading, never
  // the sending, so only the lower bounds hold: part k arrives no sooner than the sum of the gaps up to it.
  void ExpectParts(const std::vector<Part>& parts, Clock::time_point start) {
    // Works out each part's end offset and earliest arrival as running sums. For the version read,
    // the gaps 100, 20 and 20 give earliest times of 100, 120 and 140 ms.
    Bytes expected;
    std::vector<size_t> ends;
    std::vector<int> earliestMs;
    int due = 0;
    for (const Part& part : parts) {
      expected.insert(expected.end(), part.bytes.begin(), part.bytes.end());
      ends.push_back(expected.size());
      due += part.minGapMs;
      earliestMs.push_back(due);
    }
    Bytes got;
    size_t next = 0;
    const Clock::time_point deadline = Clock::now() + milliseconds(3000);
    // Reads only what is still expected, in 20 ms slices, until everything has come or three
    // seconds have passed.
    while (got.size() < expected.size() && Clock::now() < deadline) {
      const QByteArray chunk = pty.readMaster(expected.size() - got.size(), milliseconds(20));
      got.insert(got.end(), chunk.begin(), chunk.end());
      const auto arrivedMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
      for (; next < ends.size() && got.size() >= ends[next]; ++next) {
        // Every part completed by this read is checked against its earliest time, with 2 ms of
        // slack.
        EXPECT_GE(arrivedMs, earliestMs[next] - 2) << "part " << next << " came early";
      }
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(pty.drainMaster(milliseconds(60)).isEmpty());  // nothing more
  }

  // Runs a command on the hub's thread and checks what it sends, timed from before the call.
  void RunAndExpect(std::function<void()> command, const std::vector<Part>& parts) {
    // Timing starts before the blocking call, so time spent queueing onto the hub's thread counts
    // toward the gaps.
    const Clock::time_point start = Clock::now();
    OnHub(harness.hub.get(), std::move(command));
    ExpectParts(parts, start);
  }

  PtyPair pty;
  HubHarness harness;
};

// Each console command writes its parts with at least the listed gap before each one. Commands
// that first leave the mode send 0x1B and wait 100 ms before the console key.
TEST_F(ConsoleCommandTest, EachCommandSendsItsBytesInTwentyMillisecondSteps) {
  struct Case {
    const char* why;
    std::function<void(CustomCDC&)> command;
    std::vector<Part> parts;
  };
  const std::vector<Case> cases = {
      {"harmonic analysis: console key, then UT",
       [](CustomCDC& hub) { hub.HarmonicAnalysis(); },
       {{{'s'}, 0}, {{0x55, 0x54}, 20}}},
      {"motor-side calibration: console key, then Uc",
       [](CustomCDC& hub) { hub.calibration(); },
       {{{'s'}, 0}, {{0x55, 0x63}, 20}}},
      {"pre-calculation: console key, then 55 65 55",
       [](CustomCDC& hub) { hub.MPreCalculate(); },
       {{{'s'}, 0}, {{0x55, 0x65, 0x55}, 20}}},
      {"version over UART: leave the mode after 100 ms, console key, then 55 66 AA",
       [](CustomCDC& hub) { hub.readVersion(); },
       {{{0x1B}, 100}, {{'s'}, 20}, {{0x55, 0x66, 0xAA}, 20}}},
      {"all parameters over UART: the same entry, then 55 67 AA",
       [](CustomCDC& hub) { hub.controllerAllParamsCRU(0); },
       {{{0x1B}, 100}, {{'s'}, 20}, {{0x55, 0x67, 0xAA}, 20}}},
      {"parameter save type over UART sends only the entry",
       [](CustomCDC& hub) { hub.controllerAllParamsCRU(2); },
       {{{0x1B}, 100}, {{'s'}, 20}}},
      {"firmware upgrade over UART", [](CustomCDC& hub) { hub.firmwareUpgrade(); }, {{{'X'}, 0}}},
      {"enter motor mode", [](CustomCDC& hub) { hub.motorMode(0, true); }, {{{0x6D}, 0}}},
      {"leave motor mode", [](CustomCDC& hub) { hub.motorMode(1, true); }, {{{0x1B}, 0}}},
      {"set zero position", [](CustomCDC& hub) { hub.motorMode(2, true); }, {{{0x7A}, 0}}},
      {"console text",
       [](CustomCDC& hub) { hub.uartSend(QStringLiteral("ab\r\n")); },
       {{{'a', 'b', '\r', '\n'}, 0}}},
      {"console bytes",
       [](CustomCDC& hub) {
         hub.uartSendByte(Q({0x00, 0xFF, 0x55}));
       },
       {{{0x00, 0xFF, 0x55}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CustomCDC* hub = harness.hub.get();
    const Clock::time_point start = Clock::now();
    // Same as RunAndExpect, but the command is a table entry that takes the hub by reference.
    OnHub(hub, [&] { c.command(*hub); });
    ExpectParts(c.parts, start);
  }
}

// Console commands also set the atomic flags the receive side checks. The shaft mode picks
// output-side calibration and its 55 6C bytes; a UART upgrade marks only the UART upgrade as
// started.
TEST_F(ConsoleCommandTest, ConsoleCommandsSetTheirReceiveFlags) {
  CustomCDC* hub = harness.hub.get();
  RunAndExpect([hub] { hub->HarmonicAnalysis(); }, {{{'s'}, 0}, {{0x55, 0x54}, 20}});
  EXPECT_TRUE(hub->harmonicRunning.load());

  hub->outputShaftMode = true;
  RunAndExpect([hub] { hub->calibration(); }, {{{'s'}, 0}, {{0x55, 0x6C}, 20}});
  EXPECT_TRUE(hub->outputCalRequested.load());
  EXPECT_FALSE(hub->motorCalRequested.load());

  RunAndExpect([hub] { hub->firmwareUpgrade(); }, {{{'X'}, 0}});
  EXPECT_TRUE(hub->upgradeUartStarted.load());
  EXPECT_FALSE(hub->upgradeCanStarted.load());
}

// Sequence calibration starts the decoder with type 0x5A on the motor side and 0x5C on the output
// shaft, sending the same bytes as the matching calibration.
TEST_F(ConsoleCommandTest, SequenceCalibrationStartsTheDecoderWithItsType) {
  CustomCDC* hub = harness.hub.get();
  std::vector<int> started;
  std::mutex mutex;
  hub->setSequenceCalStarter([&](uint8_t type) {
    std::lock_guard lock(mutex);
    started.push_back(type);
  });
  RunAndExpect([hub] { hub->SequenceCalibration(); }, {{{'s'}, 0}, {{0x55, 0x63}, 20}});
  hub->outputShaftMode = true;
  RunAndExpect([hub] { hub->SequenceCalibration(); }, {{{'s'}, 0}, {{0x55, 0x6C}, 20}});
  std::lock_guard lock(mutex);
  EXPECT_EQ(started, (std::vector<int>{0x5A, 0x5C}));
  EXPECT_TRUE(hub->seqCalReceiving.load());
  // The sequence decoder reads the UART byte FIFO: the calibration request flags would stop it.
  EXPECT_FALSE(hub->motorCalRequested.load());
  EXPECT_FALSE(hub->outputCalRequested.load());
}

// A UART parameter write sends 55 67 55 followed by the number of words the record version
// carries: 32 by default, 37 with recordV37, and 39 when record 39 is also set.
TEST_F(ConsoleCommandTest, UartParameterWriteSendsTheWordsOfTheRecordVersion) {
  struct Case {
    const char* why;
    bool recordV37;
    bool record39;
    int words;
  };
  const Case cases[] = {
      {"a drive not read over CAN yet: version 32", false, false, 32},
      {"version 37", true, false, 37},
      {"version 39", true, true, 39},
  };
  CustomCDC* hub = harness.hub.get();
  // Every word is distinct and has four different bytes, for example word 0 = 0x01000203, so both
  // the word order and the little-endian byte order are checked.
  for (int i = 0; i < CustomCDC::kParamWordCount; ++i) hub->paramValues[i] = 0x01000000u * (i + 1) + 0x0203u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    hub->recordV37 = c.recordV37;
    hub->paramRecord39 = c.record39;
    Bytes block = {0x55, 0x67, 0x55};
    for (int i = 0; i < c.words; ++i) {
      const uint32_t v = hub->paramValues[i];
      block.insert(block.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                 static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    }
    RunAndExpect([hub] { hub->controllerAllParamsCRU(1); }, {{{0x1B}, 100}, {{'s'}, 20}, {block, 20}});
  }
}

// Raw adapter commands (bit rate, stop sending) go out only when the serial link is the CAN
// adapter and no USB adapter is connected.
TEST_F(ConsoleCommandTest, AdapterRawCommandsReachOnlyTheSerialCanAdapter) {
  struct Case {
    const char* why;
    std::function<bool(CustomCDC&)> command;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"bit rate", [](CustomCDC& hub) { return hub.BuadSet(4); }, {0x55, 0x05, 0x04, 0xAA, 0x55}},
      {"stop sending", [](CustomCDC& hub) { return hub.disable_can_send(); }, {0x55, 0x03, 0xAA, 0x55}},
      {"stop sending through the engine's interface",
       [](CustomCDC& hub) {
         hub.DisableCanSend();
         return true;
       },
       {0x55, 0x03, 0xAA, 0x55}},
  };
  CustomCDC* hub = harness.hub.get();
  // A link that reports itself connected makes the hub treat the serial port as the USB adapter's
  // console side; `none` reports itself not connected, which switches that back.
  UsbAdapterLink usb;
  usb.connected = [] { return true; };
  usb.send = [](fdcan_protocol::usb_tx_frame_t&) { return true; };
  usb.stopPeriodicSend = [](uint8_t) {};
  UsbAdapterLink none;
  none.connected = [] { return false; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A drive's console is open: the adapter's commands would be console input there.
    hub->setSerialCanAdapterOpen(false);
    c.command(*hub);
    EXPECT_TRUE(pty.drainMaster(milliseconds(60)).isEmpty());

    hub->setSerialCanAdapterOpen(true);
    // The command returns true only in the one setting where it writes its bytes.
    RunAndExpect([&] { EXPECT_TRUE(c.command(*hub)); }, {{c.bytes, 0}});

    // With the USB adapter connected the serial link is the adapter's console side.
    hub->setUsbAdapterLink(usb);
    c.command(*hub);
    EXPECT_TRUE(pty.drainMaster(milliseconds(60)).isEmpty());
    hub->setUsbAdapterLink(none);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// CAN frames through the simulated serial CAN adapter.

struct Frame {
  // Only identifier and data are compared; the adapter's other fields are left out.
  uint32_t id;
  Bytes data;
  bool operator==(const Frame& other) const { return id == other.id && data == other.data; }
};

// Google Test calls PrintTo to show a Frame in failure messages: the identifier in hex, then each
// byte.
void PrintTo(const Frame& frame, std::ostream* os) {
  *os << std::hex << "0x" << frame.id << ":";
  for (uint8_t b : frame.data) *os << " " << static_cast<int>(b);
}

class FrameCommandTest : public ::testing::Test {
 protected:
  // Same setup as the serial transport fixture, plus the drive's CAN identifier and master
  // identifier from the CAN page.
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    ASSERT_TRUE(harness.open(pty));
    harness.canModel.setCanid(kCanId);
    harness.canModel.setMasterid(kMasterId);
    sim = std::make_unique<SerialCanAdapterSim>(pty.masterFd());
  }
  void TearDown() override { sim.reset(); }

  std::vector<Frame> Frames(size_t from = 0) const {
    std::vector<Frame> frames;
    const std::vector<SimSentFrame> sent = sim->sentFrames();
    // Keeps only frames from index `from` on, as identifier and data.
    for (size_t i = from; i < sent.size(); ++i) frames.push_back({sent[i].id, sent[i].data});
    return frames;
  }

  // The frames a command sends, once no more come for a while.
  std::vector<Frame> FramesOf(const std::function<void(CustomCDC&)>& command, size_t expected) {
    // Frames already sent are counted first, so only this command's frames are returned. The
    // wait's result is ignored: too few frames show up as a mismatch in the caller's comparison.
    const size_t before = sim->sentFrames().size();
    CustomCDC* hub = harness.hub.get();
    OnHub(hub, [&] { command(*hub); });
    sim->waitForSentFrames(before + expected, milliseconds(2000));
    QThread::msleep(30);  // a frame too many would show up now
    return Frames(before);
  }

  PtyPair pty;
  HubHarness harness;
  std::unique_ptr<SerialCanAdapterSim> sim;
};

// Every CAN-side command sends its exact frames, through the serial adapter simulator, in order.
TEST_F(FrameCommandTest, EachCommandSendsItsFrames) {
  struct Case {
    const char* why;
    std::function<void(CustomCDC&)> command;
    std::vector<Frame> frames;
  };
  const std::vector<Case> cases = {
      {"read of identifier 14 names the drive in bytes 0-1",
       [](CustomCDC& hub) { hub.controllerAllParamsCRUFunc(0, 14); },
       {{kParamId, {0x01, 0x01, 0x33, 0x0E, 0, 0, 0, 0}}}},
      {"write of identifier 39 carries word 37",
       [](CustomCDC& hub) {
         // Identifier 39 reads word 37: identifiers above 36 map two words lower, as the write
         // check computes.
         hub.paramValues[37] = 0x11223344;
         hub.controllerAllParamsCRUFunc(1, 39);
       },
       {{kParamId, {0x01, 0x01, 0x55, 0x27, 0x44, 0x33, 0x22, 0x11}}}},
      {"write of identifier 91 starts the pre-calculation with 1",
       [](CustomCDC& hub) { hub.controllerAllParamsCRUFunc(1, 91); },
       {{kParamId, {0x01, 0x01, 0x55, 0x5B, 1, 0, 0, 0}}}},
      {"write of read-only identifier 15 carries 0",
       [](CustomCDC& hub) {
         // A nonzero word, so the zero in the frame shows the read-only identifier does not send
         // the stored value.
         hub.paramValues[15] = 77;
         hub.controllerAllParamsCRUFunc(1, 15);
       },
       {{kParamId, {0x01, 0x01, 0x55, 0x0F, 0, 0, 0, 0}}}},
      {"save",
       [](CustomCDC& hub) { hub.controllerAllParamsCRUFunc(2, 0); },
       {{kParamId, {0x01, 0x01, 0xAA, 0, 0, 0, 0, 0}}}},
      {"unknown type: command byte 0",
       [](CustomCDC& hub) { hub.controllerAllParamsCRUFunc(7, 5); },
       {{kParamId, {0x01, 0x01, 0x00, 0x05, 0, 0, 0, 0}}}},
      {"save all over CAN",
       [](CustomCDC& hub) {
         // canMode is reset to false before every case, so only cases that set it take the CAN
         // path of mode-switching commands.
         hub.canMode = true;
         hub.controllerAllParamsCRU(2);
       },
       {{kParamId, {0x01, 0x01, 0xAA, 0, 0, 0, 0, 0}}}},
      {"set zero position over CAN to the motor id",
       [](CustomCDC& hub) { hub.motorMode(2, false); },
       {{kCanId, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}}}},
      {"enter motor mode in control mode 2: identifier + 0x200",
       [](CustomCDC& hub) {
         // Control mode 2 moves the identifier from 0x101 to 0x301. It is set back so later cases
         // send to kCanId.
         hub.controlMode = 2;
         hub.motorMode(0, false);
         hub.controlMode = 0;
       },
       {{0x301, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}}}},
      {"leave motor mode over CAN",
       [](CustomCDC& hub) { hub.motorMode(1, false); },
       {{kCanId, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}}}},
      {"clear error over CAN",
       [](CustomCDC& hub) { hub.canDebugClear(); },
       {{kCanId, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}}}},
      {"read id", [](CustomCDC& hub) { hub.ReadID(); }, {{kParamId, {0x55, 0x00, 0x00, 0xAA}}}},
      {"set id: low bytes of the new id and the master id",
       [](CustomCDC& hub) { hub.SetID(0x105, 0x2FE); },
       {{kParamId, {0xAA, 0x05, 0xFE, 0x55}}}},
      {"debug frame once to the motor id",
       [](CustomCDC& hub) {
         hub.setDebugFrame(Q({1, 2, 3, 4, 5, 6, 7, 8}));
         hub.canDebugSend();
       },
       {{kCanId, {1, 2, 3, 4, 5, 6, 7, 8}}}},
      {"repeated debug frame: the serial adapter sends it once",
       [](CustomCDC& hub) {
         // The serial adapter gets one frame even though five repetitions are asked for.
         hub.setDebugFrame(Q({9, 8}));
         hub.canDebugSendTimes(5);
       },
       {{kCanId, {9, 8}}}},
      {"special pre-calculation",
       [](CustomCDC& hub) { hub.SpecialMPreCalculate(); },
       {{kParamId, {0x01, 0x00, 0x99, 0, 0, 0, 0, 0}}}},
      {"special calibration",
       [](CustomCDC& hub) { hub.SpecialCalibration(); },
       {{kParamId, {0x01, 0x01, 0x66, 0, 0, 0, 0, 0}}}},
      {"pre-calculation over CAN: identifier 91",
       [](CustomCDC& hub) { hub.CANMPreCalculate(); },
       {{kParamId, {0x01, 0x01, 0x55, 91, 1, 0, 0, 0}}}},
      {"motor-side calibration over CAN: identifier 90",
       [](CustomCDC& hub) { hub.CANCalibration(); },
       {{kParamId, {0x01, 0x01, 0x55, 90, 1, 0, 0, 0}}}},
      {"output-shaft calibration over CAN: identifier 92",
       [](CustomCDC& hub) {
         // Output-shaft mode picks identifier 92 instead of 90 and is cleared again for later
         // cases.
         hub.outputShaftMode = true;
         hub.CANCalibration();
         hub.outputShaftMode = false;
       },
       {{kParamId, {0x01, 0x01, 0x55, 92, 1, 0, 0, 0}}}},
      {"firmware upgrade over CAN",
       [](CustomCDC& hub) {
         hub.canMode = true;
         hub.firmwareUpgrade();
       },
       {{kParamId, {0x55, 0x01, 0x02, 0xAA, 0x01, 0x01, 0xAA, 0xAA}}}},
      {"version over CAN: identifiers 14 and 37",
       [](CustomCDC& hub) {
         hub.canMode = true;
         // Over CAN the version read asks for two identifiers in turn.
         hub.readVersion();
       },
       {{kParamId, {0x01, 0x01, 0x33, 14, 0, 0, 0, 0}}, {kParamId, {0x01, 0x01, 0x33, 37, 0, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Cleared before each case, since several cases turn it on.
    harness.hub->canMode = false;
    EXPECT_EQ(FramesOf(c.command, c.frames.size()), c.frames);
  }
  // Set by the CAN firmware upgrade case above and still set after the remaining cases.
  EXPECT_TRUE(harness.hub->upgradeCanStarted.load());
  EXPECT_EQ(sim->badFrames(), 0);
}

TEST_F(FrameCommandTest, CanopenCommandsSendSdoAndNmtFrames) {
  // Object 0x2002 entries: sub-index 1 as 16 bits, sub-index 7 as 32 bits, and one typed as a
  // string, which has no bit length.
  SubIndexInfo controlBit;
  controlBit.index_num = 0x2002;
  controlBit.sub_index_num = 1;
  controlBit.data_type = QStringLiteral("uint16");
  SubIndexInfo torque = controlBit;
  torque.sub_index_num = 7;
  torque.data_type = QStringLiteral("uint32");
  SubIndexInfo name = controlBit;
  name.data_type = QStringLiteral("String");

  struct Case {
    const char* why;
    std::function<void(CustomCDC&)> command;
    std::vector<Frame> frames;
  };
  // The SDO request identifier is 0x600 plus node 2. The expedited write specifiers 0x2F, 0x2B,
  // 0x27 and 0x23 carry 1 to 4 bytes, and 0x40 is an upload request, as in CANopen.
  const uint32_t sdo = 0x600 + 2;
  const std::vector<Case> cases = {
      {"enter motor mode: the client's enable command, 4 bytes",
       [](CustomCDC& hub) { hub.motorMode(0); },
       {{sdo, {0x23, 0x02, 0x20, 0x01, 0x01, 0, 0, 0}}}},
      {"leave motor mode: disable",
       [](CustomCDC& hub) { hub.motorMode(1); },
       {{sdo, {0x23, 0x02, 0x20, 0x01, 0x02, 0, 0, 0}}}},
      {"zero position: save zero",
       [](CustomCDC& hub) { hub.motorMode(2, false); },
       {{sdo, {0x23, 0x02, 0x20, 0x01, 0x03, 0, 0, 0}}}},
      {"clear error: 4, not the disable command",
       [](CustomCDC& hub) { hub.canDebugClear(); },
       {{sdo, {0x23, 0x02, 0x20, 0x01, 0x04, 0, 0, 0}}}},
      {"one byte",
       [](CustomCDC& hub) { hub.CANOpenSDOWrite(0x6060, 0, Q({0x08}), 1); },
       {{sdo, {0x2F, 0x60, 0x60, 0x00, 0x08, 0, 0, 0}}}},
      {"two bytes, extra data ignored",
       [](CustomCDC& hub) {
         // The length argument rules: only two of the three bytes are sent.
         hub.CANOpenSDOWrite(0x6040, 0, Q({0x0F, 0x00, 0x77}), 2);
       },
       {{sdo, {0x2B, 0x40, 0x60, 0x00, 0x0F, 0x00, 0, 0}}}},
      {"three bytes, short data padded",
       [](CustomCDC& hub) { hub.CANOpenSDOWrite(0x2000, 3, Q({1}), 3); },
       {{sdo, {0x27, 0x00, 0x20, 0x03, 0x01, 0, 0, 0}}}},
      {"four bytes",
       [](CustomCDC& hub) {
         hub.CANOpenSDOWrite(0x1017, 0, Q({0x88, 0x13, 0, 0}), 4);
       },
       {{sdo, {0x23, 0x17, 0x10, 0x00, 0x88, 0x13, 0, 0}}}},
      {"five bytes are no expedited write",
       [](CustomCDC& hub) {
         // Expedited writes carry 1 to 4 bytes, so five bytes or zero bytes send no frame at all.
         hub.CANOpenSDOWrite(0x1017, 0, Q({1, 2, 3, 4, 5}), 5);
       },
       {}},
      {"zero bytes neither", [](CustomCDC& hub) { hub.CANOpenSDOWrite(0x1017, 0, QByteArray(), 0); }, {}},
      {"read",
       [](CustomCDC& hub) { hub.CANOpenSDORead(0x1018, 1); },
       {{sdo, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0}}}},
      {"NMT start of this node",
       [](CustomCDC& hub) { hub.CANOpenNMTState(0x01, false); },
       {{0x000, {0x01, 0x02}}}},
      {"NMT reset of all nodes",
       [](CustomCDC& hub) { hub.CANOpenNMTState(0x81, true); },
       {{0x000, {0x81, 0x00}}}},
      {"enable transmit PDO 1: its COB-ID 0x182",
       [](CustomCDC& hub) { hub.CANOpenPDOSwitch(1, false, true); },
       {{sdo, {0x23, 0x00, 0x18, 0x01, 0x82, 0x01, 0x00, 0x00}}}},
      {"disable transmit PDO 2",
       [](CustomCDC& hub) { hub.CANOpenPDOSwitch(2, false, false); },
       {{sdo, {0x23, 0x01, 0x18, 0x01, 0x82, 0x02, 0x00, 0x80}}}},
      {"enable receive PDO 1: its own COB-ID 0x202, no remote request",
       [](CustomCDC& hub) { hub.CANOpenPDOSwitch(1, true, true); },
       {{sdo, {0x23, 0x00, 0x14, 0x01, 0x02, 0x02, 0x00, 0x40}}}},
      {"disable receive PDO 1",
       [](CustomCDC& hub) { hub.CANOpenPDOSwitch(1, true, false); },
       {{sdo, {0x23, 0x00, 0x14, 0x01, 0x02, 0x02, 0x00, 0xC0}}}},
      {"PDO 5 does not exist", [](CustomCDC& hub) { hub.CANOpenPDOSwitch(5, true, true); }, {}},
      {"debug values: sub-index 2 as 16 bits, 3 to 7 as 32 bits",
       [](CustomCDC& hub) {
         // Fields left unset stay zero, so sub-indices 4 to 6 go out as zero writes.
         CustomCDC::CANopenDebugParam param;
         param.sub2 = 0x0102;
         param.sub3 = 0x03040506;
         param.sub7 = 0xA0B0C0D0;
         hub.on_CANOpenDebugParamChanged(param);
       },
       {{sdo, {0x2B, 0x02, 0x20, 0x02, 0x02, 0x01, 0, 0}},
        {sdo, {0x23, 0x02, 0x20, 0x03, 0x06, 0x05, 0x04, 0x03}},
        {sdo, {0x23, 0x02, 0x20, 0x04, 0, 0, 0, 0}},
        {sdo, {0x23, 0x02, 0x20, 0x05, 0, 0, 0, 0}},
        {sdo, {0x23, 0x02, 0x20, 0x06, 0, 0, 0, 0}},
        {sdo, {0x23, 0x02, 0x20, 0x07, 0xD0, 0xC0, 0xB0, 0xA0}}}},
      {"receive PDO 2 mapping: count 0, entries with their bit lengths, then the count",
       [&](CustomCDC& hub) {
         // The mapping count goes to 0, then each entry is written as index, sub-index and bit
         // length. For example, 0x2002:1 of 16 bits becomes 10 01 02 20. The count is then set
         // back to the number of entries.
         hub.CANOpenPDOMaping(2, true, {controlBit, torque});
       },
       {{sdo, {0x2F, 0x01, 0x16, 0x00, 0, 0, 0, 0}},
        {sdo, {0x23, 0x01, 0x16, 0x01, 0x10, 0x01, 0x02, 0x20}},
        {sdo, {0x23, 0x01, 0x16, 0x02, 0x20, 0x07, 0x02, 0x20}},
        {sdo, {0x2F, 0x01, 0x16, 0x00, 0x02, 0, 0, 0}}}},
      {"transmit PDO 1 mapped empty",
       [](CustomCDC& hub) { hub.CANOpenPDOMaping(1, false, {}); },
       {{sdo, {0x2F, 0x00, 0x1A, 0x00, 0, 0, 0, 0}}, {sdo, {0x2F, 0x00, 0x1A, 0x00, 0, 0, 0, 0}}}},
      {"a string has no bit length: nothing is mapped",
       [&](CustomCDC& hub) {
         // Because one entry cannot be mapped, not even the count reset is sent.
         hub.CANOpenPDOMaping(1, false, {controlBit, name});
       },
       {}},
  };
  // CANopen mode with node 2 holds for every case, which is what gives the 0x602 identifier.
  harness.hub->canopenMode = true;
  harness.hub->canopenNodeId = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FramesOf(c.command, c.frames.size()), c.frames);
  }
}

// The drive on the other side of the adapter: answers reads with value(rid) and acknowledges writes.
struct SimDrive {
  // Which identifiers the drive answers at all; by default every one.
  std::function<bool(int rid)> answers = [](int) { return true; };
  // The value the drive reports after a write; by default it echoes what was written.
  std::function<uint32_t(int rid, uint32_t written)> stored = [](int, uint32_t written) { return written; };
  uint32_t answerId = kMasterId;

  // A distinct value for each identifier, so each stored word can be traced to the answer that
  // filled it.
  static uint32_t Value(int rid) { return 0x3F800000u + static_cast<uint32_t>(rid); }

  SerialCanAdapterSim::Responder responder() const {
    // Captures a copy of the drive, so later changes to the struct do not affect a responder
    // already set.
    return [*this](const SimSentFrame& sent) {
      std::vector<SimRxFrame> replies;
      // Only full eight-byte frames on the request identifier are answered; anything else gets no
      // reply.
      if (sent.id != kParamId || sent.data.size() != 8) return replies;
      const uint8_t command = sent.data[2];
      const int rid = sent.data[3];
      if (!answers(rid)) return replies;
      if (command == 0x33) {
        replies.push_back({0x11, answerId, ParamFrame(kCanId, 0x33, rid, Value(rid))});
      } else if (command == 0x55) {
        // Rebuilds the written value from bytes 4-7, low byte first.
        const uint32_t written = sent.data[4] | (sent.data[5] << 8) | (sent.data[6] << 16) |
                                 (static_cast<uint32_t>(sent.data[7]) << 24);
        // The acknowledgement carries whatever `stored` returns, so a drive that changes the
        // written value can be simulated.
        replies.push_back({0x11, answerId, ParamFrame(kCanId, 0x55, rid, stored(rid, written))});
      }
      return replies;
    };
  }
};

// Direct parameter transfers over CAN, with the hub's completion, failure and task-stop notices
// recorded.
class ParamTransferTest : public FrameCommandTest {
 protected:
  void SetUp() override {
    FrameCommandTest::SetUp();
    harness.hub->canMode = true;
    // The receiver lives on the test thread and the hub emits on its own, so these counters are
    // updated through queued calls on the test thread.
    QObject::connect(harness.hub.get(), &CustomCDC::canReadComplete, &context, [this] { ++readComplete; });
    QObject::connect(harness.hub.get(), &CustomCDC::canWriteComplete, &context, [this] { ++writeComplete; });
    QObject::connect(harness.hub.get(), &CustomCDC::MessageInfo, &context,
                     [this](int code) { messages.push_back(code); });
    // The stopper is called from the hub's thread, so its list is guarded by a mutex.
    harness.hub->setChannelTaskStopper([this](const QString& id) {
      std::lock_guard lock(stoppedMutex);
      stopped.push_back(id);
    });
  }

  QStringList Stopped() {
    std::lock_guard lock(stoppedMutex);
    return stopped;
  }

  int AnsweredCount() {
    int answered = 0;
    CustomCDC* hub = harness.hub.get();
    // isParamAnswered is asked on the hub's thread, where the answers are recorded.
    OnHub(hub, [&] {
      for (int rid = 0; rid < CustomCDC::kParamIdCount; ++rid) answered += hub->isParamAnswered(rid) ? 1 : 0;
    });
    return answered;
  }

  // Tests that need every answer give the drive far longer than the protocol's 200 and 300 ms, so that a
  // busy machine's late answer is never taken for a missing one.
  static constexpr int kPatientWatchdogMs = 1500;
  // Sets both the read and the write watchdog.
  void GiveTheDriveTime() { harness.hub->setParamWatchdogLimits(kPatientWatchdogMs, kPatientWatchdogMs); }

  // Waits for the direct read or write to end; true when it completed.
  bool WaitForTransfer(const int& completions, int expected) {
    // Ends early on any failure message, so a failed transfer does not wait out the whole timeout.
    WaitUntil([&] { return completions == expected || !messages.empty(); },
              milliseconds(kPatientWatchdogMs + 3000));
    return completions == expected;
  }

  // Returns the parameter identifiers, in order, of frames to kParamId that carry the given
  // command byte.
  std::vector<int> Ids(const std::vector<Frame>& frames, uint8_t command) const {
    std::vector<int> ids;
    for (const Frame& f : frames)
      if (f.id == kParamId && f.data.size() == 8 && f.data[2] == command) ids.push_back(f.data[3]);
    return ids;
  }

  QObject context;  // lives on the test's thread: the hub's signals are counted here
  std::mutex stoppedMutex;
  QStringList stopped;  // channel tasks the watchdog stopped
  int readComplete = 0;
  int writeComplete = 0;
  std::vector<int> messages;
};

// Both ends included: Range(59, 65) gives seven identifiers.
std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

// Identifiers 0-36, 39 and 40 are read, and 37 and 38 are never sent. Answers to 39 and 40 fill
// words 37 and 38 and mark the record as version 37 with identifiers 39 and 40.
TEST_F(ParamTransferTest, ReadStoresEveryAnsweredValue) {
  SimDrive drive;
  sim->setResponder(drive.responder());
  CustomCDC* hub = harness.hub.get();
  const Clock::time_point start = Clock::now();
  GiveTheDriveTime();
  hub->controllerAllParamsCRU(0);  // from the test's thread: the hub moves it to its own
  ASSERT_TRUE(WaitForTransfer(readComplete, 1)) << "read not completed";
  const auto doneMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  // The read has no count of outstanding answers; it completes when the watchdog expires.
  EXPECT_GE(doneMs, kPatientWatchdogMs - 5);  // the watchdog ends the read
  EXPECT_TRUE(messages.empty());

  std::vector<int> expected = Range(0, 36);
  expected.push_back(39);
  expected.push_back(40);
  EXPECT_EQ(Ids(Frames(), 0x33), expected);
  for (int rid : expected) EXPECT_TRUE(hub->isParamAnswered(rid)) << rid;
  for (int word = 0; word <= 36; ++word) EXPECT_EQ(hub->paramValues[word], SimDrive::Value(word));
  EXPECT_EQ(hub->paramValues[37], SimDrive::Value(39));
  EXPECT_EQ(hub->paramValues[38], SimDrive::Value(40));
  EXPECT_TRUE(hub->paramRecord39.load());
  EXPECT_TRUE(hub->recordV37.load());
  // Ending the read also stops the read_param channel task, once.
  EXPECT_EQ(Stopped(), QStringList{QStringLiteral("read_param")});
}

TEST_F(ParamTransferTest, ReadFramesFollowEachOtherTwoMillisecondsApart) {
  CustomCDC* hub = harness.hub.get();
  const Clock::time_point start = Clock::now();
  hub->controllerAllParamsCRU(0);
  ASSERT_TRUE(sim->waitForSentFrames(39, milliseconds(2000)));
  const auto lastMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  // One identifier per 2 ms tick: identifier 40 goes out on the 41st tick (37 and 38 take a tick each,
  // unsent).
  EXPECT_GE(lastMs, 80);
  ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }));  // nobody answered
  // Message code 6 is what every failed transfer here reports.
  EXPECT_EQ(messages[0], 6);
  EXPECT_EQ(readComplete, 0);
}

// With no answers, each transfer fails no sooner than its default watchdog and stops its own
// channel task.
TEST_F(ParamTransferTest, TheProtocolsWatchdogsEndUnansweredTransfersNoSooner) {
  struct Case {
    const char* why;
    uint8_t type;
    int watchdogMs;
    QString stoppedTask;
  };
  const Case cases[] = {
      {"read", 0, CustomCDC::kDefaultReadWatchdogMs, QStringLiteral("read_param")},
      {"write", 1, CustomCDC::kDefaultWriteWatchdogMs, QStringLiteral("write_param")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    messages.clear();
    const Clock::time_point start = Clock::now();
    harness.hub->controllerAllParamsCRU(c.type);
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }));  // nobody answers
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), c.watchdogMs - 5);
    EXPECT_EQ(messages[0], 6);
    EXPECT_TRUE(Stopped().contains(c.stoppedTask));
  }
  EXPECT_EQ(readComplete + writeComplete, 0);
}

// Without answers for 39 and 40 the read still completes, but record 39 stays off.
TEST_F(ParamTransferTest, ReadWithoutIdentifiers39And40LeavesThemUnanswered) {
  SimDrive drive;
  drive.answers = [](int rid) { return rid != 39 && rid != 40; };  // an older drive
  sim->setResponder(drive.responder());
  CustomCDC* hub = harness.hub.get();
  hub->paramValues[37] = 0xDEADBEEF;
  hub->paramValues[38] = 0xFEEDF00D;
  GiveTheDriveTime();
  hub->controllerAllParamsCRU(0);
  ASSERT_TRUE(WaitForTransfer(readComplete, 1)) << "read not completed";
  EXPECT_FALSE(hub->paramRecord39.load());
  EXPECT_FALSE(hub->isParamAnswered(39));
  EXPECT_FALSE(hub->isParamAnswered(40));
  // No invented values: the words keep what they held, and the record is read without them.
  EXPECT_EQ(hub->paramValues[37], 0xDEADBEEFu);
  EXPECT_EQ(hub->paramValues[38], 0xFEEDF00Du);
  EXPECT_EQ(hub->paramValues[36], SimDrive::Value(36));
}

// Only answers on the configured master identifier count. Another drive's answers, and frames on
// the request identifier itself, leave identifier 0 unanswered and the read fails.
TEST_F(ParamTransferTest, AnswersFromElsewhereDoNotCount) {
  struct Case {
    const char* why;
    uint32_t masterId;
    uint32_t answerId;
  };
  const Case cases[] = {
      {"another drive's master id", kMasterId, kMasterId + 1},
      {"frames on the request identifier, our own requests among them", kParamId, kParamId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    messages.clear();
    // In the second case the master identifier is the request identifier, so the hub's own
    // requests would also look like answers.
    harness.canModel.setMasterid(c.masterId);
    SimDrive drive;
    drive.answerId = c.answerId;
    sim->setResponder(drive.responder());
    harness.hub->controllerAllParamsCRU(0);
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], 6);
    EXPECT_FALSE(harness.hub->isParamAnswered(0));
  }
  EXPECT_EQ(readComplete, 0);
}

// A write sends the storable identifiers: 0-7, 9, 10 and 21-35, which is 25 of them, plus 39 and
// 40 when record 39 is set. A single save follows.
TEST_F(ParamTransferTest, WriteSendsOnlyWhatTheRecordCarries) {
  struct Case {
    const char* why;
    bool record39;
    std::vector<int> written;
  };
  std::vector<int> base = Range(0, 7);
  for (int rid : {9, 10}) base.push_back(rid);
  for (int rid : Range(21, 35)) base.push_back(rid);
  std::vector<int> with39 = base;
  with39.push_back(39);
  with39.push_back(40);
  const Case cases[] = {
      {"a record without identifiers 39 and 40", false, base},
      {"a record with them", true, with39},
  };
  SimDrive drive;
  sim->setResponder(drive.responder());
  CustomCDC* hub = harness.hub.get();
  // Word i holds 1000 + i, so each frame's value shows which word it came from.
  for (int i = 0; i < CustomCDC::kParamWordCount; ++i) hub->paramValues[i] = 1000u + static_cast<uint32_t>(i);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const size_t before = sim->sentFrames().size();
    const int completed = writeComplete;
    hub->paramRecord39 = c.record39;
    const Clock::time_point start = Clock::now();
    GiveTheDriveTime();
    hub->controllerAllParamsCRU(1);
    ASSERT_TRUE(WaitForTransfer(writeComplete, completed + 1)) << "write not completed";
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), kPatientWatchdogMs - 5);
    const std::vector<Frame> frames = Frames(before);
    EXPECT_EQ(Ids(frames, 0x55), c.written);            // never 37 or 38
    EXPECT_EQ(Ids(frames, 0xAA), std::vector<int>{0});  // one save after the last write
    for (const Frame& f : frames) {
      if (f.data[2] != 0x55) continue;
      // Identifiers 39 and 40 take words 37 and 38.
      const int word = f.data[3] <= 36 ? f.data[3] : f.data[3] - 2;
      EXPECT_EQ(f.data, ParamFrame(kCanId, 0x55, f.data[3], hub->paramValues[word]));
    }
    EXPECT_TRUE(hub->isParamAnswered(0));
  }
  EXPECT_TRUE(messages.empty());
}

// An acknowledgement has to echo the written value; a changed value fails the write and stops its
// task.
TEST_F(ParamTransferTest, WriteAcknowledgedWithOtherValuesFails) {
  SimDrive drive;
  drive.stored = [](int, uint32_t written) { return written + 1; };  // the drive clamped every value
  sim->setResponder(drive.responder());
  harness.hub->controllerAllParamsCRU(1);
  ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0], 6);
  EXPECT_EQ(writeComplete, 0);
  EXPECT_EQ(Stopped(), QStringList{QStringLiteral("write_param")});
}

TEST_F(ParamTransferTest, ANewTransferReplacesOneStillSending) {
  CustomCDC* hub = harness.hub.get();
  hub->controllerAllParamsCRU(1);
  // The write has sent its first three frames by now.
  ASSERT_TRUE(sim->waitForSentFrames(3, milliseconds(2000)));
  hub->controllerAllParamsCRU(0);  // both step through one index: the write must stop here
  ASSERT_TRUE(WaitUntil([&] { return Ids(Frames(), 0x33).size() >= 39; }));
  QThread::msleep(30);
  const std::vector<Frame> frames = Frames();
  std::vector<int> reads = Range(0, 36);
  reads.push_back(39);
  reads.push_back(40);
  EXPECT_EQ(Ids(frames, 0x33), reads);
  EXPECT_TRUE(Ids(frames, 0xAA).empty());  // the write never reached its save
  bool readStarted = false;
  for (const Frame& f : frames) {
    // Once any read frame has been seen, no later frame may be a write.
    readStarted = readStarted || f.data[2] == 0x33;
    EXPECT_FALSE(readStarted && f.data[2] == 0x55) << "a write frame after the read started";
  }
  ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }));  // nobody answered the read
  EXPECT_EQ(writeComplete + readComplete, 0);
}

// The automatic read asks for identifiers 59-65 once each, one per 1 ms tick, then stops its timer
// and can be started again.
TEST_F(ParamTransferTest, AutomaticReadAsksForIdentifiers59To65Once) {
  const Clock::time_point start = Clock::now();
  harness.hub->autoParamRead();
  ASSERT_TRUE(sim->waitForSentFrames(7, milliseconds(2000)));
  // One identifier per 1 ms tick: the seventh goes out on the seventh tick at the earliest.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(), 6500);
  QThread::msleep(50);  // the timer has stopped: nothing follows
  EXPECT_EQ(Ids(Frames(), 0x33), Range(59, 65));
  EXPECT_EQ(Frames().size(), 7u);
  harness.hub->autoParamRead();  // and it can run again
  ASSERT_TRUE(sim->waitForSentFrames(14, milliseconds(2000)));
  QThread::msleep(50);
  EXPECT_EQ(Ids(Frames(7), 0x33), Range(59, 65));
  EXPECT_EQ(Frames().size(), 14u);
}

// The hub's thread held by other work while the adapter forwards a busy bus: the frames that may answer a
// parameter command wait for it within a bound of 65,536 (as many as the engine's CAN receive queue holds);
// past that the oldest go, and the log says so once per episode. When the thread runs again it takes the
// newest, each once and in order. The frames here answer the self-test reads, whose signal carries the
// frame's number (bytes 4..7).
TEST_F(ParamTransferTest, AnswersWaitingForAHeldHubKeepTheNewestWithinTheirBoundAndLogEachEpisodeOnce) {
  constexpr size_t kBound = 65536;
  // Only the speed of the simulated stream, so that 65,536 frames and more arrive in well under a
  // second.
  constexpr int kStreamRate = 400000;  // frames a second: the pseudo-terminal's pace, not the bus's
  constexpr auto kHangBound = milliseconds(180000);  // against a hang only
  CustomCDC* hub = harness.hub.get();
  std::mutex mutex;  // guards the three below, written on the splitter's and the hub's threads
  QStringList lossLines;
  std::vector<quint32> answered;
  size_t handedOn = 0;
  QObject context;
  QObject::connect(
      Logger::instance(), &Logger::logWrite, &context,
      [&](const QString& line) {
        std::lock_guard lock(mutex);
        // Only the log lines written by the answer queue count as loss reports.
        if (line.contains(QStringLiteral("CustomCDC::queueParamAnswer"))) lossLines << line;
      },
      Qt::DirectConnection);
  QObject::connect(
      hub, &CustomCDC::selfTestParamAnswered, &context,
      [&](int rid, quint32 value) {
        std::lock_guard lock(mutex);
        // Only identifier 59 is recorded; its value is the frame number the simulator writes into
        // bytes 4..7.
        if (rid == 59) answered.push_back(value);
      },
      Qt::DirectConnection);
  // Counted on the splitter thread after the hub's own receiver (connected first) has taken the frame.
  QObject::connect(
      hub, &CustomSerialPort::canRecv, &context,
      [&](CAN_Frame) {
        std::lock_guard lock(mutex);
        ++handedOn;
      },
      Qt::DirectConnection);
  // Runs `read` under the mutex and returns its result.
  const auto locked = [&](auto read) {
    std::lock_guard lock(mutex);
    return read();
  };

  // The self-test read answer for identifier 59 from the drive, on the master identifier; bytes
  // 4..7 are left for the stream's frame numbers.
  const jz::test::SimRxFrame answer{
      0x11, kMasterId, {kCanId & 0xFF, kCanId >> 8, 0x33, 59, 0, 0, 0, 0}, false, false};
  // 65,536 + 1000 frames and then 65,536 + 37 frames. The kept answers should start at number 1000
  // and number 37.
  const size_t beyondBound[] = {1000, 37};  // two episodes: the second after the hub has caught up
  for (size_t e = 0; e < std::size(beyondBound); ++e) {
    SCOPED_TRACE(e == 0 ? "first episode" : "second episode");
    const size_t sent = kBound + beyondBound[e];
    const size_t handedBefore = locked([&] { return handedOn; });
    locked([&] {
      answered.clear();
      return 0;
    });

    // Held by other work until every frame has been handed on.
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool held = false;
    bool release = false;
    // Queued onto the hub's thread, this blocks it on the condition variable until `release`, so
    // every incoming frame must wait.
    QMetaObject::invokeMethod(
        hub,
        [&] {
          std::unique_lock lock(holdMutex);
          held = true;
          holdChanged.notify_all();
          holdChanged.wait(lock, [&] { return release; });
        },
        Qt::QueuedConnection);
    {
      std::unique_lock lock(holdMutex);
      // Streaming starts only once the hub's thread is really held.
      ASSERT_TRUE(holdChanged.wait_for(lock, kHangBound, [&] { return held; }));
    }
    ASSERT_EQ(sim->stream(answer, kStreamRate, sent), sent);
    const bool allHandedOn =
        WaitUntil([&] { return locked([&] { return handedOn; }) >= handedBefore + sent; }, kHangBound);
    EXPECT_TRUE(locked([&] { return answered.empty(); })) << "the hub has taken nothing while held";
    {
      std::lock_guard lock(holdMutex);
      release = true;
    }
    holdChanged.notify_all();
    ASSERT_TRUE(allHandedOn);

    // The newest frames, numbered from the first one kept, each once and in order.
    ASSERT_TRUE(WaitUntil([&] { return locked([&] { return answered.size(); }) >= kBound; }, kHangBound));
    OnHub(hub, [] {});  // a drain still under way has ended
    const std::vector<quint32> values = locked([&] { return answered; });
    ASSERT_EQ(values.size(), kBound) << "what waited stayed within the bound";
    // For the first episode the values run from 1000 to 66,535, each once and in order.
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(values[i], beyondBound[e] + i) << "answer " << i;
    const QStringList lines = locked([&] { return lossLines; });
    // One loss line per episode: one after the first episode, two after the second.
    EXPECT_EQ(lines.size(), static_cast<qsizetype>(e + 1)) << lines.join(QLatin1Char('\n')).toStdString();
  }
}

// Forty store ticks are invoked through the slot's name. The save frames that reach the adapter
// are exactly the 25 storable identifiers, in order.
TEST_F(ParamTransferTest, StoreStepSavesTheStorableIdentifiers) {
  CustomCDC* hub = harness.hub.get();
  for (int tick = 0; tick < 40; ++tick)
    QMetaObject::invokeMethod(hub, "onStoreTimerTimeout", Qt::BlockingQueuedConnection);
  std::vector<int> expected = Range(0, 7);
  for (int rid : {9, 10}) expected.push_back(rid);
  for (int rid : Range(21, 35)) expected.push_back(rid);
  ASSERT_TRUE(sim->waitForSentFrames(expected.size(), milliseconds(2000)));
  QThread::msleep(30);
  EXPECT_EQ(Ids(Frames(), 0xAA), expected);
}

// The encoder check reads identifiers 80 and 81 in turn until it is switched off, then sends
// nothing more.
TEST_F(ParamTransferTest, EncoderTestReadsPositionAndVelocityUntilStopped) {
  CustomCDC* hub = harness.hub.get();
  OnHub(hub, [hub] { hub->on_MotorEncoderTest(true); });
  ASSERT_TRUE(sim->waitForSentFrames(6, milliseconds(2000)));
  OnHub(hub, [hub] { hub->on_MotorEncoderTest(false); });
  QThread::msleep(30);  // frames still on their way
  // Counted after the frames still in flight have arrived; the count must not grow afterwards.
  const size_t stopped = sim->sentFrames().size();
  QThread::msleep(50);
  EXPECT_EQ(sim->sentFrames().size(), stopped);
  const std::vector<int> ids = Ids(Frames(), 0x33);
  ASSERT_GE(ids.size(), 6u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i % 2 == 0 ? 80 : 81) << i;
}

// The encoder sender is still running when the fixture is destroyed.
TEST_F(ParamTransferTest, EncoderTestStillRunningStopsWithTheHub) {
  CustomCDC* hub = harness.hub.get();
  OnHub(hub, [hub] { hub->on_MotorEncoderTest(true); });
  ASSERT_TRUE(sim->waitForSentFrames(2, milliseconds(2000)));
  // The fixture now destroys the hub while its encoder test sends: the sender is stopped and joined first.
}

// ---------------------------------------------------------------------------------------------------------------
// The block-wise firmware sender.

TEST(FirmwarePackage, FramesDataWithLengthAndCrc) {
  const QByteArray three = Q({0x10, 0x20, 0x30});
  // Layout: 0x23, the block argument, 0x23, the length low byte first, the data, then CRC-8 over
  // the data. Three data bytes give nine bytes in all.
  const QByteArray packet = CustomCDC::package(three, 0x07);
  EXPECT_EQ(B(packet), (Bytes{0x23, 0x07, 0x23, 0x03, 0x00, 0x10, 0x20, 0x30,
                              static_cast<uint8_t>(CRC_8(three, three.size()))}));
  // CRC-8/MAXIM-DOW catalogue check value over "123456789".
  const QByteArray check = CustomCDC::package(QByteArrayLiteral("123456789"), 0);
  // Nine data bytes plus six framing bytes.
  EXPECT_EQ(check.size(), 15);
  EXPECT_EQ(static_cast<uint8_t>(check.back()), 0xA1);
  // An empty block still gets the five header bytes and a CRC byte of 0x00.
  EXPECT_EQ(B(CustomCDC::package(QByteArray(), 1)), (Bytes{0x23, 0x01, 0x23, 0x00, 0x00, 0x00}));
}

class FirmwareSenderTest : public ConsoleCommandTest {
 protected:
  void SetUp() override {
    ConsoleCommandTest::SetUp();
    // Progress is emitted on the hub's thread and recorded here through a queued call.
    QObject::connect(harness.hub.get(), &CustomCDC::progressBarChanged, &context,
                     [this](int value) { progress.push_back(value); });
  }

  // Sets the sender's state the way a selected image would, with block count rounded up. An image
  // of 3 blocks + 100 bytes gives 4 blocks.
  void Select(const QByteArray& image) {
    CustomCDC* hub = harness.hub.get();
    hub->firmwareImage = image;
    hub->firmwareLength = static_cast<int>(image.size());
    hub->firmwareBlocks =
        static_cast<int>((image.size() + CustomCDC::kFirmwareBlockSize - 1) / CustomCDC::kFirmwareBlockSize);
    hub->firmwareBlock = 1;
    hub->firmwareDone = false;
    hub->firmwareActive = true;
  }

  QObject context;
  std::vector<int> progress;
};

// Each call sends one block packaged with a counting-down argument: 3, 2, 1, then 0. Progress
// reports 25, 50, 75 and 100, then 0, and the sender ends done, inactive and back at block 1.
TEST_F(FirmwareSenderTest, SendsOneBlockPerCallWithItsProgress) {
  QByteArray image(3 * CustomCDC::kFirmwareBlockSize + 100, '\0');
  for (qsizetype i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  Select(image);
  CustomCDC* hub = harness.hub.get();
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    OnHub(hub, [hub] { hub->sendNextFrame(); });
    const QByteArray block =
        image.mid((n - 1) * CustomCDC::kFirmwareBlockSize, CustomCDC::kFirmwareBlockSize);
    const QByteArray expected = CustomCDC::package(block, static_cast<uint8_t>(4 - n));
    EXPECT_EQ(pty.readMaster(expected.size(), milliseconds(2000)), expected);
  }
  ASSERT_TRUE(WaitUntil([&] { return progress.size() == 5; }));
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 0}));
  EXPECT_TRUE(hub->firmwareDone);
  EXPECT_FALSE(hub->firmwareActive);
  EXPECT_EQ(hub->firmwareBlock, 1);
  OnHub(hub, [hub] { hub->sendNextFrame(); });  // done: nothing more
  EXPECT_TRUE(pty.drainMaster(milliseconds(60)).isEmpty());
}

// With zero blocks nothing is sent, the sender turns itself off and reports no progress.
TEST_F(FirmwareSenderTest, RefusesAnEmptyImage) {
  Select(QByteArray());
  CustomCDC* hub = harness.hub.get();
  OnHub(hub, [hub] { hub->sendNextFrame(); });
  EXPECT_TRUE(pty.drainMaster(milliseconds(60)).isEmpty());
  EXPECT_FALSE(hub->firmwareActive);
  // Delivers any queued progress signal before checking that there was none.
  QCoreApplication::processEvents();
  EXPECT_TRUE(progress.empty());
}

TEST_F(FirmwareSenderTest, SendsNothingUntilActive) {
  Select(QByteArray(10, 'x'));
  harness.hub->firmwareActive = false;
  CustomCDC* hub = harness.hub.get();
  OnHub(hub, [hub] { hub->sendNextFrame(); });
  EXPECT_TRUE(pty.drainMaster(milliseconds(60)).isEmpty());
}

// Through the serial adapter a 20-byte image packs to 26 bytes. That goes out as pieces of 8, 8, 8
// and 2 bytes, each with command 3 to the motor identifier.
TEST_F(FrameCommandTest, FirmwareOverTheSerialAdapterGoesInEightBytePiecesWithCommand3) {
  const QByteArray image = QByteArray(20, '\x5A');
  CustomCDC* hub = harness.hub.get();
  hub->canMode = true;
  hub->firmwareImage = image;
  hub->firmwareLength = 20;
  hub->firmwareBlocks = 1;
  hub->firmwareDone = false;
  hub->firmwareActive = true;
  OnHub(hub, [hub] { hub->sendNextFrame(); });
  const QByteArray packet = CustomCDC::package(image, 0);  // 26 bytes: 4 pieces
  ASSERT_TRUE(sim->waitForSentFrames(4, milliseconds(2000)));
  const std::vector<SimSentFrame> sent = sim->sentFrames();
  ASSERT_EQ(sent.size(), 4u);
  QByteArray joined;
  for (const SimSentFrame& piece : sent) {
    EXPECT_EQ(piece.command, 3);
    EXPECT_EQ(piece.id, kCanId);
    joined.append(Q(piece.data));
  }
  EXPECT_EQ(sent.back().data.size(), 2u);
  EXPECT_EQ(joined, packet);
}

// ---------------------------------------------------------------------------------------------------------------
// The USB adapter's send records, through a fake adapter link.

class UsbDeviceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.canModel.setCanid(kCanId);
    harness.canModel.setMasterid(kMasterId);
    UsbAdapterLink usb;
    usb.connected = [] { return true; };
    // The callback is copied under the lock and run outside it, so the link's mutex is never held
    // while the simulated bus works.
    usb.send = [this](fdcan_protocol::usb_tx_frame_t& frame) {
      std::function<void(const fdcan_protocol::usb_tx_frame_t&)> bus;
      {
        std::lock_guard lock(mutex);
        records.push_back(frame);
        bus = onBus;
      }
      if (bus) bus(frame);
      return true;
    };
    harness.hub->setUsbAdapterLink(usb);
  }

  std::vector<fdcan_protocol::usb_tx_frame_t> Records() {
    std::lock_guard lock(mutex);
    return records;
  }

  // Copies the first `len` payload bytes of a record.
  static Bytes Data(const fdcan_protocol::usb_tx_frame_t& record, size_t len) {
    return Bytes(record.data, record.data + len);
  }

  HubHarness harness;
  std::mutex mutex;
  std::vector<fdcan_protocol::usb_tx_frame_t> records;
  std::function<void(const fdcan_protocol::usb_tx_frame_t&)> onBus;  // what the bus does with a record
};

// Each command becomes one record sent once. Running all three in one blocking call means every
// record exists when it returns.
TEST_F(UsbDeviceCommandTest, CommandsBecomeSingleDataRecords) {
  CustomCDC* hub = harness.hub.get();
  OnHub(hub, [hub] {
    hub->motorMode(2, false);
    hub->controllerAllParamsCRUFunc(0, 14);
    hub->ReadID();
  });
  const auto sent = Records();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(static_cast<uint32_t>(sent[0].head.id), kCanId);
  EXPECT_EQ(static_cast<int>(sent[0].head.dlc), 8);
  EXPECT_EQ(uint32_t{sent[0].head.send_count}, 1u);
  EXPECT_EQ(Data(sent[0], 8), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(static_cast<uint32_t>(sent[1].head.id), kParamId);
  EXPECT_EQ(Data(sent[1], 8), (Bytes{0x01, 0x01, 0x33, 0x0E, 0, 0, 0, 0}));
  EXPECT_EQ(static_cast<int>(sent[2].head.dlc), 4);
  EXPECT_EQ(Data(sent[2], 4), (Bytes{0x55, 0x00, 0x00, 0xAA}));
}

// On USB a repeated debug frame is handed over once, with count 0xFFFFFFFF and the repetition as
// its interval.
TEST_F(UsbDeviceCommandTest, RepeatedDebugFrameLeavesTheRepetitionToTheAdapter) {
  CustomCDC* hub = harness.hub.get();
  hub->setDebugFrame(Q({1, 2, 3}));
  OnHub(hub, [hub] { hub->canDebugSendTimes(5); });
  const auto sent = Records();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(uint32_t{sent[0].head.send_count}, 0xFFFFFFFFu);  // until stopped
  EXPECT_EQ(uint32_t{sent[0].head.send_interval}, 5u);
  EXPECT_EQ(Data(sent[0], 3), (Bytes{1, 2, 3}));
}

// A 17-byte packet goes out in 8, 8 and 1 byte pieces. The identifier is masked to 11 bits, which
// leaves 0x101 unchanged.
TEST_F(UsbDeviceCommandTest, FirmwarePiecesGoToTheAdapter) {
  CustomCDC* hub = harness.hub.get();
  hub->canMode = true;
  hub->firmwareGapMode = 1;
  hub->firmwareImage = QByteArray(11, '\x01');
  hub->firmwareLength = 11;
  hub->firmwareBlocks = 1;
  hub->firmwareDone = false;
  hub->firmwareActive = true;
  OnHub(hub, [hub] { hub->sendNextFrame(); });
  const QByteArray packet = CustomCDC::package(QByteArray(11, '\x01'), 0);  // 17 bytes: 8, 8, 1
  const auto sent = Records();
  ASSERT_EQ(sent.size(), 3u);
  QByteArray joined;
  const size_t lengths[] = {8, 8, 1};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(static_cast<uint32_t>(sent[i].head.id), kCanId & 0x7FF);
    joined.append(Q(Data(sent[i], lengths[i])));
  }
  EXPECT_EQ(joined, packet);
}

TEST_F(UsbDeviceCommandTest, PausesFollowEachFrameOfTheBlockingCommands) {
  SubIndexInfo entry;
  entry.index_num = 0x6040;
  entry.data_type = QStringLiteral("uint16");
  struct Case {
    const char* why;
    std::function<void(CustomCDC&)> command;
    size_t records;
    int minMicroseconds;
  };
  // Builds a firmware send of one 11-byte block under the given gap mode.
  auto firmware = [](int gapMode) {
    return [gapMode](CustomCDC& hub) {
      hub.canMode = true;
      hub.firmwareGapMode = gapMode;
      hub.firmwareImage = QByteArray(11, '\x01');  // a 17-byte packet: three pieces
      hub.firmwareLength = 11;
      hub.firmwareBlocks = 1;
      hub.firmwareBlock = 1;
      hub.firmwareDone = false;
      hub.firmwareActive = true;
      hub.sendNextFrame();
    };
  };
  const std::vector<Case> cases = {
      {"firmware pieces, slow gap: 800 us after each", firmware(2), 3, 3 * 800},
      {"firmware pieces, default gap: 600 us after each", firmware(0), 3, 3 * 600},
      {"PDO mapping: 1 ms after each of its four writes",
       [entry](CustomCDC& hub) {
         // Two entries give four writes: count 0, two entries, count 2.
         hub.CANOpenPDOMaping(1, true, {entry, entry});
       },
       4, 4000},
      {"debug values: 1 ms after the six writes",
       [](CustomCDC& hub) { hub.on_CANOpenDebugParamChanged(CustomCDC::CANopenDebugParam{}); }, 6, 1000},
  };
  CustomCDC* hub = harness.hub.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const size_t before = Records().size();
    const Clock::time_point start = Clock::now();
    OnHub(hub, [&] { c.command(*hub); });
    // Lower bounds only: each case lasts at least its pauses, measured from before the blocking
    // call.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(),
              c.minMicroseconds);
    EXPECT_EQ(Records().size() - before, c.records);
  }
}

// Answers the hub receives from the USB adapter path complete a read. An older drive answers
// identifiers 0-36 with 5 + identifier, so word 20 becomes 25 and record 39 stays off.
TEST_F(UsbDeviceCommandTest, AnswersPassedInFromTheAdapterCompleteARead) {
  CustomCDC* hub = harness.hub.get();
  int completed = 0;
  int failed = 0;
  QObject context;
  QObject::connect(hub, &CustomCDC::canReadComplete, &context, [&] { ++completed; });
  QObject::connect(hub, &CustomCDC::MessageInfo, &context, [&](int) { ++failed; });
  {
    // An older drive answers every read but those of identifiers 39 and 40; the main window's receive path
    // hands the adapter's frames to the hub.
    std::lock_guard lock(mutex);
    onBus = [hub](const fdcan_protocol::usb_tx_frame_t& request) {
      const uint8_t rid = request.data[3];
      // Answers only read requests for identifiers up to 36.
      if (request.head.id != kParamId || request.data[2] != 0x33 || rid > 36) return;
      const QByteArray answer = Q(ParamFrame(kCanId, 0x33, rid, 5u + rid));
      // Queued to the hub's thread, the way the main window's receive path hands answers over.
      QMetaObject::invokeMethod(
          hub, [hub, answer] { hub->paramAnswerReceived(kMasterId, answer); }, Qt::QueuedConnection);
    };
  }
  hub->canMode = true;
  // The requests go out one per 2 ms tick; a starved hub thread must not lose the read to the 200 ms
  // watchdog.
  hub->setParamWatchdogLimits(1500, 1500);
  hub->controllerAllParamsCRU(0);
  ASSERT_TRUE(WaitUntil([&] { return completed == 1 || failed == 1; }, std::chrono::milliseconds(5000)));
  ASSERT_EQ(failed, 0) << "read not completed";
  EXPECT_EQ(hub->paramValues[20], 25u);
  EXPECT_FALSE(hub->paramRecord39.load());
}

}  // namespace
}  // namespace jz::test
