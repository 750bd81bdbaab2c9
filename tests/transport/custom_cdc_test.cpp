// Tests of the transport hub: the engine interface and the hub's own sends over a simulated serial CAN
// adapter on a pseudo-terminal, software repetition, and the USB adapter's send records (through a fake
// link).
#include "transport/customCDC.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <cstring>
#include <mutex>
#include <string_view>

#include "tests/support/serial_can_adapter_sim.h"
#include "tests/transport/hub_test_support.h"

namespace jz::test {
namespace {

using std::chrono::milliseconds;

// Checks the hub's sends and receive handling over a pseudo-terminal whose master side is read by
// a simulated serial CAN adapter, and its USB path through a fake adapter link that keeps each
// send record. The serial fixtures open the hub through HubHarness on a PtyPair and then attach
// the simulator to the master descriptor, so each check reads what reached the far side rather
// than the hub's own state. Serial checks poll the simulator with timeouts because the hub writes
// from its own thread. USB checks read the records right after the call, since the link's send
// runs inside it. kParamRead is an eight-byte payload with command byte 0x33 at index 2 and
// identifier 0x0E at index 3.
const uint8_t kParamRead[8] = {0x01, 0x00, 0x33, 0x0E, 0, 0, 0, 0};

// Opens the hub on a fresh pseudo-terminal and puts the simulated adapter on its master side. A
// fatal assertion in SetUp keeps the test body from running, so no test runs against a closed
// link.
class HubOnSerialAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    ASSERT_TRUE(harness.open(pty));
    sim = std::make_unique<SerialCanAdapterSim>(pty.masterFd());
  }
  void TearDown() override { sim.reset(); }  // before the pty closes under its reader

  // Members are destroyed in reverse order of declaration, so the harness and its hub go before
  // the pseudo-terminal they write to.
  PtyPair pty;
  HubHarness harness;
  // Held by pointer so that TearDown can destroy the simulator and its reader before the members
  // below it.
  std::unique_ptr<SerialCanAdapterSim> sim;
};

// Frames the hub sends for its own tasks ignore the CAN page: each goes out once, as a
// standard-or-extended data frame with no increments.
TEST_F(HubOnSerialAdapterTest, TaskFramesAreSingleDataFramesWhateverThePanelSays) {
  // The user left the CAN page on remote, extended frames with both increments.
  harness.canModel.setCanFrameType(1);
  harness.canModel.setCanIdType(1);
  harness.canModel.setIdAcc(true);
  harness.canModel.setDataAcc(true);
  // The first frame takes all eight bytes; the second takes only two bytes on an identifier beyond
  // the 11-bit range.
  harness.hub->SendCan(0x7FF, kParamRead, sizeof(kParamRead));
  harness.hub->SendCan(0x1234, kParamRead, 2);
  ASSERT_TRUE(sim->waitForSentFrames(2, milliseconds(2000)));
  const std::vector<SimSentFrame> sent = sim->sentFrames();
  EXPECT_EQ(sent[0].id, 0x7FFu);
  EXPECT_EQ(sent[0].idType, 0);
  EXPECT_EQ(sent[0].frameType, 0);
  EXPECT_EQ(sent[0].idIncrement, 0);
  EXPECT_EQ(sent[0].dataIncrement, 0);
  // A count of 1 shows the frame was not handed to the adapter's own repetition.
  EXPECT_EQ(sent[0].count, 1u);
  EXPECT_EQ(sent[0].data, std::vector<uint8_t>(kParamRead, kParamRead + 8));
  EXPECT_EQ(sent[1].idType, 1);  // an identifier above 0x7FF needs the extended type
  // Zero bad frames shows the simulator could parse every byte the hub wrote as a whole frame.
  EXPECT_EQ(sim->badFrames(), 0);
}

// frameSend is the user's own send, so frame type, identifier type and identifier increment come
// from the panel, and the command field becomes 1.
TEST_F(HubOnSerialAdapterTest, UserSendsHonourThePanel) {
  harness.canModel.setCanFrameType(1);
  harness.canModel.setCanIdType(1);
  harness.canModel.setIdAcc(true);
  ASSERT_TRUE(harness.hub->frameSend(QByteArray("\x01\x02", 2), 0x321));
  ASSERT_TRUE(sim->waitForSentFrames(1, milliseconds(2000)));
  const SimSentFrame sent = sim->sentFrames()[0];
  EXPECT_EQ(sent.command, 1);
  EXPECT_EQ(sent.interval, 10u);  // interval field 1, written times 10
  EXPECT_EQ(sent.idType, 1);
  EXPECT_EQ(sent.frameType, 1);
  EXPECT_EQ(sent.idIncrement, 1);
}

// A packet send reads remote, command and data from the packet itself; remote 1 becomes frame type
// 1, and the interval stays 0 because the packet sets none.
TEST_F(HubOnSerialAdapterTest, PacketSendUsesThePacketsOwnFields) {
  jz::core::CanTxPacket packet;
  packet.id = 0x601;
  packet.command = 1;
  packet.data = {0x40, 0x00, 0x10, 0x00};
  packet.remote = 1;
  harness.hub->SendCan(packet);
  ASSERT_TRUE(sim->waitForSentFrames(1, milliseconds(2000)));
  const SimSentFrame sent = sim->sentFrames()[0];
  EXPECT_EQ(sent.id, 0x601u);
  EXPECT_EQ(sent.frameType, 1);
  EXPECT_EQ(sent.interval, 0u);
  EXPECT_EQ(sent.data.size(), 4u);
}

TEST_F(HubOnSerialAdapterTest, AdapterRepliesReachTheCanStore) {
  // The drive answers a parameter read on 0x7FF with its value.
  sim->setResponder([](const SimSentFrame& sent) {
    std::vector<uint8_t> answer = sent.data;
    answer[2] = 0x34;
    // Status 0x11 and identifier 0x7FF; the CAN store is read by that identifier below.
    return std::vector<SimRxFrame>{{0x11, 0x7FF, answer, false, false}};
  });
  // The spy counts canRecv emissions, which here include both the adapter's send confirmation and
  // the drive's answer.
  QSignalSpy spy(harness.hub.get(), &CustomSerialPort::canRecv);
  harness.hub->SendCan(0x7FF, kParamRead, sizeof(kParamRead));
  std::optional<jz::core::CanPacket> answer;
  // The assignment inside the predicate keeps the packet once it has been pulled, because the
  // store hands each packet out only once.
  ASSERT_TRUE(WaitUntil([&] { return (answer = harness.canStore.TryPullCan(0x7FF)).has_value(); }));
  EXPECT_EQ(answer->status, 0x11);
  EXPECT_EQ(answer->data[2], 0x34);
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 2; }));  // the send confirmation and the answer
  EXPECT_FALSE(harness.canStore.TryPullCan().has_value());   // the confirmation is display only
}

// Four threads each send 50 two-byte frames at once, 200 in all, to check that bytes from
// different senders are never interleaved on the link.
TEST_F(HubOnSerialAdapterTest, ConcurrentSendersProduceWholeFrames) {
  constexpr int kThreads = 4;
  constexpr int kFramesEach = 50;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([this, t] {
      for (int i = 0; i < kFramesEach; ++i) {
        const uint8_t data[2] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
        harness.hub->SendCan(0x100 + t, data, 2);
      }
    });
  }
  // Joined before waiting, so every send has been issued when the count is checked.
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(sim->waitForSentFrames(kThreads * kFramesEach, milliseconds(5000)));
  EXPECT_EQ(sim->badFrames(), 0);
  // Stray bytes from a torn frame would show up here as console bytes.
  EXPECT_TRUE(sim->consoleBytes().isEmpty());
}

// Repetition done in software: a count of 3 with interval 0 sends exactly three frames, and
// waiting 100 ms for a fourth must fail.
TEST_F(HubOnSerialAdapterTest, SoftwareRepetitionSendsTheCountAndStops) {
  harness.hub->SendCanTimes(0x201, kParamRead, 8, 3, 0);
  ASSERT_TRUE(sim->waitForSentFrames(3, milliseconds(2000)));
  EXPECT_FALSE(sim->waitForSentFrames(4, milliseconds(100)));

  harness.hub->SendCanTimes(0x202, kParamRead, 8, 0, 2);  // no limit until stopped
  // Eight in all: the three from the first call plus at least five from the unlimited run on
  // 0x202.
  ASSERT_TRUE(sim->waitForSentFrames(8, milliseconds(3000)));
  harness.hub->StopCanPeriodic();
  // Frames already queued on the hub's thread still go out; after that the count stays.
  QThread::msleep(30);
  const size_t after_stop = sim->sentFrames().size();
  // Once the frames still in flight have arrived, no more may follow.
  EXPECT_FALSE(sim->waitForSentFrames(after_stop + 1, milliseconds(100)));
}

// The packet overload of SendCanTimes writes nothing on the serial adapter, not even one frame.
TEST_F(HubOnSerialAdapterTest, PacketRepetitionSendsNothing) {
  jz::core::CanTxPacket packet;
  packet.id = 1;
  packet.data = {1};
  harness.hub->SendCanTimes(packet, 5, 1);
  EXPECT_FALSE(sim->waitForSentFrames(1, milliseconds(50)));
}

TEST_F(HubOnSerialAdapterTest, DisableCanSendWritesTheAdaptersStopCommand) {
  harness.hub->setSerialCanAdapterOpen(true);  // the device opening says what it opened
  harness.hub->DisableCanSend();
  ASSERT_TRUE(sim->waitForConsoleBytes(4, milliseconds(2000)));
  // These are the same four bytes that the command checks expect from disable_can_send.
  EXPECT_EQ(sim->consoleBytes(), QByteArray::fromHex("5503AA55"));
}

// A null buffer and a zero-length CAN payload produce no output, so exactly the four UART bytes
// arrive and no frame at all.
TEST_F(HubOnSerialAdapterTest, UartSendsArriveByteExactAndEmptySendsSendNothing) {
  const uint8_t esc = 0x1B;
  harness.hub->SendUart(&esc, 1);
  harness.hub->SendUartFrame(reinterpret_cast<const uint8_t*>("\x55\x67\xAA"), 3);
  harness.hub->SendUart(nullptr, 5);
  harness.hub->SendCan(0x7FF, kParamRead, 0);
  ASSERT_TRUE(sim->waitForConsoleBytes(4, milliseconds(2000)));
  // A fifth byte within 50 ms would mean one of the empty sends wrote something.
  EXPECT_FALSE(sim->waitForConsoleBytes(5, milliseconds(50)));
  EXPECT_EQ(sim->consoleBytes(), QByteArray("\x1B\x55\x67\xAA"));
  EXPECT_TRUE(sim->sentFrames().empty());
}

// The debug frame goes to the panel's identifier masked to 11 bits and moved by the control mode,
// whether it is sent directly, through the alternate sender, or from the periodic timer.
TEST_F(HubOnSerialAdapterTest, DebugFrameGoesToTheControlIdentifierFromTimerAndSenders) {
  const QByteArray frame = QByteArray::fromHex("7FFF7FF0000007FF");
  harness.hub->setDebugFrame(frame);
  harness.canModel.setCanid(0x805);
  harness.hub->controlMode = 2;
  harness.hub->debugFrameSender();
  harness.hub->debugFrameSenderAlt();
  ASSERT_TRUE(sim->waitForSentFrames(2, milliseconds(2000)));
  // The timer is found by its object name among the hub's children.
  auto* timer = harness.hub->findChild<QTimer*>(QStringLiteral("periodicSendTimer"));
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());  // nothing starts it by itself
  // A QTimer has to be started and stopped on its own thread, so both calls are queued to the
  // hub's thread and block until they have run.
  QMetaObject::invokeMethod(
      timer, [timer] { timer->start(5); }, Qt::BlockingQueuedConnection);
  // Four frames: the two direct sends plus at least two timer ticks at 5 ms.
  ASSERT_TRUE(sim->waitForSentFrames(4, milliseconds(2000)));
  QMetaObject::invokeMethod(
      timer, [timer] { timer->stop(); }, Qt::BlockingQueuedConnection);
  for (const SimSentFrame& sent : sim->sentFrames()) {
    EXPECT_EQ(sent.id, 0x205u);  // (0x805 & 0x7FF) + 0x100 * mode 2
    // Every copy carries the eight frame bytes unchanged, whichever path sent it.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sent.data.data()), 8), frame);
  }
}

// ---- Receive handling (10 ms thread) ----

class HubReceiveHandlingTest : public ::testing::Test {
 protected:
  // No simulator here: the test writes raw bytes into the master side and watches the hub's
  // buffers and FIFOs.
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    ASSERT_TRUE(harness.open(pty));
  }
  CustomCDC& hub() { return *harness.hub; }

  PtyPair pty;
  HubHarness harness;
};

// Calibration frames of `size` bytes numbered by their first byte after the 0x89 start.
QByteArray CalFrames(int count, int size) {
  // Each frame is filled with 0x10 + n and then gets 0x89 as its first byte. For example,
  // CalFrames(2, 9) gives 89 10 10 10 10 10 10 10 10 89 11 11 11 11 11 11 11 11.
  QByteArray bytes;
  for (int n = 0; n < count; ++n) {
    QByteArray frame(size, char(0x10 + n));
    frame[0] = char(0x89);
    bytes += frame;
  }
  return bytes;
}

// For each side and frame size, calibration frames pile up in calFifo while the receiving flag is
// set and move to normalFifo once it is cleared.
TEST_F(HubReceiveHandlingTest, CalibrationFramesAreCollectedThenHandedOn) {
  struct Case {
    std::string_view why;
    bool motorSide;
    bool shortFrames;
    int size;
  };
  const Case cases[] = {
      {"motor side", true, false, 21},
      {"motor side, short frames", true, true, 9},
      {"output shaft", false, false, 21},
      {"output shaft, short frames", false, true, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The short-frames flag changes the frame size the hub cuts the byte stream into: 9 or 13
    // bytes instead of 21, depending on the side.
    hub().shortCalFrames = c.shortFrames;
    (c.motorSide ? hub().motorCalReceiving : hub().outputCalReceiving) = true;
    ASSERT_TRUE(pty.writeMaster(CalFrames(3, c.size)));
    ASSERT_TRUE(WaitUntil([&] { return hub().calFifo.size() == 3; }));
    EXPECT_EQ(hub().normalFifo.size(), 0u);  // nothing is handed on while frames are being received
    (c.motorSide ? hub().motorCalReceiving : hub().outputCalReceiving) = false;
    // Clearing the flag makes the receive thread move every collected frame over, leaving calFifo
    // empty.
    ASSERT_TRUE(WaitUntil([&] { return hub().normalFifo.size() == 3 && hub().calFifo.size() == 0; }));
    std::vector<char> block;
    for (int n = 0; n < 3; ++n) {
      // Dequeued in arrival order: the n-th block must equal frame n.
      ASSERT_TRUE(hub().normalFifo.queue.try_dequeue(block));
      ASSERT_EQ(block.size(), static_cast<size_t>(c.size));
      // The last c.size bytes of CalFrames(n + 1, size) are exactly frame n.
      EXPECT_EQ(QByteArray(block.data(), c.size), CalFrames(n + 1, c.size).right(c.size));
    }
  }
}

// While calTransferPause is set, the receive thread leaves the 21 bytes in the UART buffer. With
// the port closed, the thread stops moving blocks at all.
TEST_F(HubReceiveHandlingTest, PauseFlagsAndAClosedPortStopTheHandling) {
  hub().calTransferPause = true;
  hub().motorCalReceiving = true;
  ASSERT_TRUE(pty.writeMaster(CalFrames(1, 21)));
  ASSERT_TRUE(WaitUntil([&] { return hub().GetUartBufferLen() == 21; }));
  QThread::msleep(40);  // four passes of the receive thread
  EXPECT_EQ(hub().GetUartBufferLen(), 21);
  EXPECT_EQ(hub().calFifo.size(), 0u);
  // Lifting the pause lets the waiting frame through into calFifo.
  hub().calTransferPause = false;
  ASSERT_TRUE(WaitUntil([&] { return hub().calFifo.size() == 1; }));

  hub().CloseSerialPort();
  hub().motorCalReceiving = false;
  std::vector<char> block{'x'};
  // One block is pushed by hand, so calFifo holds the earlier frame plus this one; a running
  // handler would have moved both, because the receiving flag is now off.
  hub().calFifo.pushBounded(&block, 1);
  QThread::msleep(40);
  EXPECT_EQ(hub().calFifo.size(), 2u);  // with the port closed nothing moves
}

TEST_F(HubReceiveHandlingTest, SequenceCalibrationBytesReachTheDecoderInOrder) {
  std::mutex mutex;
  QByteArray decoded;
  // The sink runs on the hub's receive thread, so the collected bytes are guarded by a mutex.
  hub().setSequenceCalSink([&](const char* data, size_t len) {
    std::lock_guard lock(mutex);
    decoded.append(data, static_cast<qsizetype>(len));
  });
  QByteArray stream;
  // Seven letters repeated over 700 bytes, so any dropped or reordered chunk changes the
  // comparison.
  for (int i = 0; i < 700; ++i) stream.append(char('J' + i % 7));  // more than one 256-byte read
  hub().seqCalReceiving = true;
  ASSERT_TRUE(pty.writeMaster(stream));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return decoded.size() >= stream.size();
  }));
  hub().seqCalReceiving = false;
  // The lock is kept through the final comparison, so the sink cannot append during it.
  std::lock_guard lock(mutex);
  EXPECT_EQ(decoded, stream);
}

// ---- USB adapter path ----

class HubOnUsbAdapterTest : public ::testing::Test {
 protected:
  // USB fixture with no pseudo-terminal: the link reports itself connected and records each send
  // record and each stop request under one mutex. Every send returns true.
  void SetUp() override {
    UsbAdapterLink link;
    link.connected = [] { return true; };
    link.send = [this](fdcan_protocol::usb_tx_frame_t& frame) {
      std::lock_guard lock(mutex);
      records.push_back(frame);
      return true;
    };
    link.stopPeriodicSend = [this](uint8_t channel) {
      std::lock_guard lock(mutex);
      stopped_channels.push_back(channel);
    };
    harness.hub->setUsbAdapterLink(link);
  }
  // Returns a copy taken under the lock, so checks never read the vector while the link appends to
  // it.
  std::vector<fdcan_protocol::usb_tx_frame_t> taken() {
    std::lock_guard lock(mutex);
    return records;
  }

  HubHarness harness;
  std::mutex mutex;
  std::vector<fdcan_protocol::usb_tx_frame_t> records;
  std::vector<uint8_t> stopped_channels;
};

// Payload lengths map onto CAN-FD DLC codes. Lengths between the FD steps are zero-padded up to
// the next step, for example 10 to 12 (code 9) and 33 to 48 (code 14). Anything longer than 64
// bytes is cut to 64 (code 15).
TEST_F(HubOnUsbAdapterTest, PayloadLengthsBecomeCanFdLengths) {
  struct Case {
    std::string_view why;
    size_t length;
    int expected_dlc;
  };
  const Case cases[] = {
      {"classic 8 bytes", 8, 8},
      {"12 bytes is a CAN-FD length", 12, 9},
      {"10 bytes is padded to 12 instead of being sent empty", 10, 9},
      {"33 bytes padded to 48", 33, 14},
      {"more than 64 bytes cut to 64", 70, 15},
  };
  std::vector<uint8_t> payload(70);
  // Bytes 1..70 rather than zeros, so padding can be told apart from carried data.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    records.clear();
    harness.hub->SendCan(0x100, payload.data(), c.length);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].head.dlc, c.expected_dlc);
    EXPECT_EQ(uint32_t{sent[0].head.send_count}, 1u);
    const size_t carried = std::min<size_t>(c.length, 64);
    // Every byte past the carried length must be zero padding.
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(sent[0].data[i], i < carried ? payload[i] : 0) << i;
  }
}

// Task frames keep the panel's CAN-FD, bit-rate switch and channel settings but drop remote and
// the increments; frameSend takes the whole panel.
TEST_F(HubOnUsbAdapterTest, TaskFramesKeepChannelAndCanFdButNothingElse) {
  harness.canModel.setCANType(true);
  harness.canModel.setDataSectionAcc(true);
  harness.canModel.setChannel(true);
  harness.canModel.setCanFrameType(1);
  harness.canModel.setIdAcc(true);
  harness.hub->SendCan(0x7FF, kParamRead, 8);
  harness.hub->frameSend(QByteArray(8, '\0'), 0x7FF);
  const auto sent = taken();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].head.fd, 1);
  EXPECT_EQ(sent[0].head.brs, 1);
  EXPECT_EQ(sent[0].head.channel, 1);
  EXPECT_EQ(sent[0].head.remote, 0);
  EXPECT_EQ(sent[0].head.id_increment, 0);
  EXPECT_EQ(sent[1].head.remote, 1);  // the user's own send takes the whole panel
  EXPECT_EQ(sent[1].head.id_increment, 1);
  EXPECT_EQ(sent[1].head.id_step, 1);
  // With the identifier increment on, the record's stop identifier is the frame's own 0x7FF and
  // the step is 1.
  EXPECT_EQ(sent[1].head.id_stop, 0x7FFu);
}

// Packet kind 2 turns on both FD and bit-rate switching; three data bytes give DLC 3, and one send
// with no interval.
TEST_F(HubOnUsbAdapterTest, PacketFieldsMapOntoTheRecord) {
  jz::core::CanTxPacket packet;
  packet.id = 0x1ABCDEF;
  packet.kind = 2;
  packet.remote = 1;
  packet.extended = 1;
  packet.channel = 1;
  packet.id_step = 3;
  packet.id_stop = 0x200;
  packet.data = {1, 2, 3};
  harness.hub->SendCan(packet);
  const auto sent = taken();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].head.id, 0x1ABCDEFu);
  EXPECT_EQ(sent[0].head.fd, 1);
  EXPECT_EQ(sent[0].head.brs, 1);
  EXPECT_EQ(sent[0].head.remote, 1);
  EXPECT_EQ(sent[0].head.extended, 1);
  EXPECT_EQ(sent[0].head.dlc, 3);
  EXPECT_EQ(sent[0].head.id_step, 3);
  EXPECT_EQ(uint32_t{sent[0].head.id_stop}, 0x200u);
  EXPECT_EQ(uint32_t{sent[0].head.send_interval}, 0u);
  EXPECT_EQ(uint32_t{sent[0].head.send_count}, 1u);
}

// The arguments are the identifier, DLC, send count and interval. An identifier of 0xFFFFFFFF is
// cut to 29 bits (0x1FFFFFFF). The header is zeroed first so untouched fields read 0, and id_step
// and id_stop are preset to show they survive.
TEST_F(HubOnUsbAdapterTest, PackageHeaderTakesTheCallersLengthCodeAndKeepsTheIncrementFields) {
  harness.canModel.setCANType(true);
  harness.canModel.setDataSectionAcc(true);
  harness.canModel.setChannel(true);
  harness.canModel.setCanIdType(1);
  harness.canModel.setIdAcc(true);
  fdcan_protocol::usb_tx_frame_head_t head;
  std::memset(&head, 0, sizeof(head));
  head.id_step = 7;
  head.id_stop = 0x123;
  harness.hub->fillFDCANPackageFrame(head, 0xFFFFFFFF, 15, 4, 9);
  EXPECT_EQ(head.id, 0x1FFFFFFFu);
  EXPECT_EQ(head.reserved0, 0u);
  EXPECT_EQ(head.extended, 1u);
  EXPECT_EQ(head.remote, 0u);
  EXPECT_EQ(head.fd, 1);
  EXPECT_EQ(head.brs, 1);
  EXPECT_EQ(head.dlc, 15);
  EXPECT_EQ(head.channel, 1);
  EXPECT_EQ(uint32_t{head.send_count}, 4u);
  EXPECT_EQ(uint32_t{head.send_interval}, 9u);
  EXPECT_EQ(head.id_increment, 0);  // the package header leaves the increments alone
  EXPECT_EQ(head.id_step, 7);
  EXPECT_EQ(uint32_t{head.id_stop}, 0x123u);
}

// On the USB adapter the count and interval go into the record for the adapter to repeat.
// StopCanPeriodic and DisableCanSend each ask the link to stop channel 1, the panel's channel.
TEST_F(HubOnUsbAdapterTest, RepetitionAndStopGoToTheAdapter) {
  harness.canModel.setChannel(true);
  harness.hub->SendCanTimes(0x55, kParamRead, 8, 100, 10);
  harness.hub->frameSendTimes(QByteArray(2, '\x01'), 0x56, 7, 20);
  harness.hub->StopCanPeriodic();
  harness.hub->DisableCanSend();
  const auto sent = taken();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(uint32_t{sent[0].head.send_count}, 100u);
  EXPECT_EQ(uint32_t{sent[0].head.send_interval}, 10u);
  EXPECT_EQ(sent[1].head.send_count, 7u);
  EXPECT_EQ(sent[1].head.send_interval, 20u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(stopped_channels, (std::vector<uint8_t>{1, 1}));
}

}  // namespace
}  // namespace jz::test
