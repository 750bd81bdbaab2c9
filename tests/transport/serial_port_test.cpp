// Tests of the serial port object on pseudo-terminals: the receive splitter filling the two stores, UART-only
// mode, open and close, writes, the blocking readers' byte FIFO, and a device that goes away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <QSignalSpy>
#include <atomic>

#include "engine/task_protocols.h"
#include "services/log.h"
#include "tests/support/no_dac_override.h"
#include "tests/support/pty_pair.h"
#include "tests/transport/hub_test_support.h"
#include "transport/devicemanager.h"

namespace jz::test {
namespace {

using std::chrono::milliseconds;

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

const QByteArray kReceived = Hex("AA 11 02 23 01 00 00 C1 C2 00 00 00 00 00 00 55");     // status 0x11
const QByteArray kSentConfirm = Hex("AA 12 01 45 00 00 00 7E 00 00 00 00 00 00 00 55");  // status 0x12

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    ASSERT_TRUE(harness.open(pty));
  }
  PtyPair pty;
  HubHarness harness;
};

TEST_F(SerialPortTest, ConsoleBytesAndFramesSplitAtEveryOffsetReachTheirStores) {
  const QByteArray text1 = "param 14 = 1.5\r\n";
  const QByteArray text2 = Hex("55 67 AA");  // a console reply that ends in the frame start byte
  const QByteArray stream = text1 + kReceived + text2 + kSentConfirm + "ok\r\n";
  for (int cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(pty.writeMaster(stream.left(cut)));
    QThread::usleep(1500);  // only makes two reads likely; the result must not depend on it
    ASSERT_TRUE(pty.writeMaster(stream.mid(cut)));
    QByteArray uart;
    ASSERT_TRUE(WaitUntil([&] {
      uart += harness.takeUart();
      return uart.size() >= text1.size() + text2.size() + 4 && harness.canStore.display_can_size() >= 2;
    }));
    EXPECT_EQ(uart, text1 + text2 + "ok\r\n");
    const std::vector<jz::core::CanPacket> shown = harness.canStore.PullAllDisplayCan();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, 0x123u);
    EXPECT_EQ(shown[1].status, 0x12);
    // Tasks see the received frame only, not the send confirmation.
    const auto task = harness.canStore.TryPullCan();
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->id, 0x123u);
    EXPECT_EQ(task->length, 2);
    EXPECT_FALSE(harness.canStore.TryPullCan().has_value());
  }
}

TEST(SerialSplitHold, LoneStartByteIsHeldForTheWireTimeOfAFramePlusTheUsbMargin) {
  struct Case {
    const char* why;
    int baud;
    std::chrono::microseconds expected;
  };
  const Case cases[] = {
      {"4 Mbaud: 80 us on the wire, twice, plus 10 ms", 4000000, std::chrono::microseconds(10080)},
      {"921600: a parameter reply's closing 0xAA waits about 10 ms, not 50", 921600,
       std::chrono::microseconds(10347)},
      {"9600: 33 ms of wire time plus the margin", 9600, std::chrono::microseconds(43333)},
      {"4800: capped at the worst-case hold", 4800, std::chrono::microseconds(50000)},
      {"unknown rate: the worst-case hold", 0, std::chrono::microseconds(50000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CustomSerialPort::SplitHoldTimeFor(c.baud), c.expected);
  }
}

// ---- A frame start held across a pause of the line ----

const QByteArray kFrameB = Hex("AA 11 08 45 02 00 00 B1 B2 B3 B4 B5 B6 B7 B8 55");  // id 0x245, 8 data bytes

// The identifiers of the frames emitted so far, in order.
std::vector<uint32_t> EmittedIds(const QSignalSpy& spy) {
  std::vector<uint32_t> ids;
  for (const QList<QVariant>& args : spy) ids.push_back(uint32_t{args.at(0).value<CAN_Frame>().id});
  return ids;
}

// Frame A and the first bytes of frame B come, the line pauses, then the rest of B and frame C: on the serial
// CAN adapter's line B arrives whole between its neighbours, however long the pause, and nothing of it
// reaches the console. Only the order of what the program emits is asserted, never its timing.
TEST(SerialCanAdapterLine, AFramePausedAfterItsFirstBytesArrivesWholeBetweenItsNeighbours) {
  struct Case {
    int held;  // bytes of B before the pause: the lone start byte, or half the frame
    int pauseMs;
  };
  const Case cases[] = {{1, 12}, {1, 60}, {1, 300}, {8, 12}, {8, 60}, {8, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " bytes held, " << c.pauseMs << " ms pause");
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    HubHarness harness;
    ASSERT_TRUE(harness.open(pty, 921600));
    harness.hub->setSerialCanAdapterOpen(true);  // as the device opening says for the adapter
    QSignalSpy spy(harness.hub.get(), &CustomSerialPort::canRecv);
    ASSERT_TRUE(pty.writeMaster(kReceived + kFrameB.left(c.held)));
    ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }, milliseconds(10000)));
    QThread::msleep(static_cast<unsigned long>(c.pauseMs));
    ASSERT_TRUE(pty.writeMaster(kFrameB.mid(c.held) + kSentConfirm));
    ASSERT_TRUE(WaitUntil([&] { return spy.count() == 3; }, milliseconds(10000)))
        << "frames emitted: " << spy.count();
    EXPECT_EQ(EmittedIds(spy), (std::vector<uint32_t>{0x123, 0x245, 0x45}));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(spy.at(1).at(0).value<CAN_Frame>().data), 8),
              kFrameB.mid(7, 8));
    const std::vector<jz::core::CanPacket> shown = harness.canStore.PullAllDisplayCan();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].id, 0x245u);
    EXPECT_EQ(harness.takeUart(), QByteArray()) << "no byte of B taken for console text";
    EXPECT_EQ(harness.hub->givenUpFrameStarts(), 0u);
  }
}

// On a console line (no serial CAN adapter) a reply that ends in the frame start byte reaches the console
// once the line is quiet: the byte is not held for a frame that does not come.
TEST_F(SerialPortTest, AStartByteEndingConsoleTextReachesTheConsoleWhenTheLineGoesQuiet) {
  const QByteArray reply = "param 3 = 7\r\n" + Hex("AA");
  ASSERT_TRUE(pty.writeMaster(reply));
  QByteArray uart;
  ASSERT_TRUE(WaitUntil(
      [&] {
        uart += harness.takeUart();
        return uart.size() >= reply.size();
      },
      milliseconds(10000)));
  EXPECT_EQ(uart, reply);
  EXPECT_EQ(harness.hub->givenUpFrameStarts(), 0u) << "console text is no lost frame";
}

// A reader that has not run yet has not read what came: the rest of a frame waiting unread on the line keeps
// its start held, even on a console line, past the time a start is held for.
TEST_F(SerialPortTest, AFrameStartIsHeldWhileTheRestOfItsFrameWaitsUnreadOnTheLine) {
  QSignalSpy spy(harness.hub.get(), &CustomSerialPort::canRecv);
  ASSERT_TRUE(pty.writeMaster(kReceived + kFrameB.left(1)));
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }, milliseconds(10000)));
  // The port's reading thread is kept busy for a while, as a loaded machine may leave it unscheduled.
  auto* reader = harness.hub->findChild<QThread*>(QStringLiteral("serial worker"));
  ASSERT_NE(reader, nullptr);
  std::atomic<bool> busy{false};
  auto* work = new QObject;
  work->moveToThread(reader);
  QMetaObject::invokeMethod(
      work,
      [&busy, work] {
        busy.store(true);
        QThread::msleep(300);
        work->deleteLater();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&] { return busy.load(); }, milliseconds(10000)));
  ASSERT_TRUE(pty.writeMaster(kFrameB.mid(1) + kSentConfirm));
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 3; }, milliseconds(10000)))
      << "frames emitted: " << spy.count();
  EXPECT_EQ(EmittedIds(spy), (std::vector<uint32_t>{0x123, 0x245, 0x45}));
  EXPECT_EQ(harness.takeUart(), QByteArray());
}

TEST_F(SerialPortTest, EveryFrameIsEmittedAsCanRecv) {
  QSignalSpy spy(harness.hub.get(), &CustomSerialPort::canRecv);
  ASSERT_TRUE(pty.writeMaster("text" + kReceived + kSentConfirm));
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 2; }));
  const CAN_Frame first = spy.at(0).at(0).value<CAN_Frame>();
  EXPECT_EQ(first.status, 0x11);
  EXPECT_EQ(uint32_t{first.id}, 0x123u);
  EXPECT_EQ(spy.at(1).at(0).value<CAN_Frame>().status, 0x12);
  // The same frames wait in the frame FIFO for its readers; a read asks for no more than are there.
  EXPECT_EQ(harness.hub->GetCanBufferLen(), 2);
  EXPECT_TRUE(harness.hub->CanBufferRead(3).empty());
  const std::vector<CAN_Frame> read = harness.hub->CanBufferRead(2);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(uint32_t{read[0].id}, 0x123u);
  EXPECT_EQ(read[1].status, 0x12);
  EXPECT_EQ(harness.hub->GetCanBufferLen(), 0);
}

TEST_F(SerialPortTest, WithoutStoresFramesAreStillEmittedAndConsoleBytesStayInTheFifoOnly) {
  harness.hub->setReceiveStores(nullptr, nullptr);
  harness.hub->ClearUartBuffer();
  QSignalSpy spy(harness.hub.get(), &CustomSerialPort::canRecv);
  ASSERT_TRUE(pty.writeMaster("early" + kReceived));
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }));
  EXPECT_EQ(harness.uartStore.uart_size(), 0u);
  EXPECT_EQ(harness.canStore.display_can_size(), 0u);
  std::vector<char> text;
  EXPECT_EQ(harness.hub->UartBufferReadAll(text), 5);
  EXPECT_EQ(QByteArray(text.data(), 5), "early");
}

TEST_F(SerialPortTest, UartOnlyModePassesFramesAsConsoleBytes) {
  QSignalSpy spy(harness.hub.get(), &CustomSerialPort::canRecv);
  harness.hub->setUartOnlyFlag(true);
  EXPECT_TRUE(harness.uartStore.uart_only.load());
  const QByteArray stream = "a" + kReceived + "b";
  ASSERT_TRUE(pty.writeMaster(stream));
  QByteArray uart;
  ASSERT_TRUE(WaitUntil([&] {
    uart += harness.takeUart();
    return uart.size() >= stream.size();
  }));
  EXPECT_EQ(uart, stream);
  EXPECT_EQ(harness.canStore.display_can_size(), 0u);
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(SerialPortTest, AllByteValuesArriveAt4MbaudBothWays) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  harness.hub->setUartOnlyFlag(true);
  ASSERT_TRUE(pty.writeMaster(all));
  QByteArray uart;
  ASSERT_TRUE(WaitUntil([&] {
    uart += harness.takeUart();
    return uart.size() >= all.size();
  }));
  EXPECT_EQ(uart, all);
  EXPECT_TRUE(harness.hub->SerialPortWrite(all));
  EXPECT_EQ(pty.readMaster(256, milliseconds(2000)), all);
}

TEST(SerialPortOpen, BytesWaitingOnTheLineAtOpenAreKept) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    PtyPair pty;
    ASSERT_TRUE(pty.valid());
    ASSERT_TRUE(pty.writeMaster("boot banner\r\n"));  // the drive spoke before the port was opened
    HubHarness harness;
    ASSERT_TRUE(harness.open(pty));
    QByteArray uart;
    ASSERT_TRUE(WaitUntil(
        [&] {
          uart += harness.takeUart();
          return uart.size() >= 13;
        },
        milliseconds(1000)));
    EXPECT_EQ(uart, "boot banner\r\n");
  }
}

TEST(SerialPortOpen, APortTheUserMayNotOpenNamesThePortAndTheUsualFix) {
  PtyPair pty;
  ASSERT_TRUE(pty.valid());
  ASSERT_EQ(chmod(pty.slavePath().toLocal8Bit().constData(), 0), 0);
  std::unique_ptr<CustomSerialPort> port;
  {
    ScopedNoDacOverride asAnOrdinaryUser;
    port = std::make_unique<CustomSerialPort>();  // its worker thread starts without the overrides
  }
  Device device;
  device.type = fdcan_protocol::SERIAL_PORT;
  device.port = SerialPortEntry{};
  device.port->portName = pty.slavePath();
  DeviceHandler handler(nullptr, device, port.get());
  EXPECT_FALSE(handler.OpenDevice());
  const QString expected =
      "no permission to open serial port " + pty.slavePath() +
      ": add your user to the dialout group (sudo usermod -aG dialout $USER), then log out "
      "and in again";
  EXPECT_EQ(handler.lastError(), expected);
  EXPECT_EQ(port->lastOpenError(), expected);
}

TEST_F(SerialPortTest, OpenTwiceFailsAndKeepsThePortOpen) {
  EXPECT_FALSE(harness.hub->CustomSerialPort::OpenSerialPort());
  EXPECT_TRUE(harness.hub->isSerialPortOpen());
  harness.hub->CloseSerialPort();
  EXPECT_FALSE(harness.hub->isSerialPortOpen());
  harness.hub->CloseSerialPort();  // closing a closed port does nothing
  EXPECT_FALSE(harness.hub->isSerialPortOpen());
}

TEST_F(SerialPortTest, WriteToAClosedPortIsReportedAsFailed) {
  harness.hub->CloseSerialPort();
  EXPECT_FALSE(harness.hub->SerialPortWrite("lost"));
  EXPECT_FALSE(harness.hub->frameSend(Hex("01"), 0x100));
}

TEST_F(SerialPortTest, OpeningAMissingPortFails) {
  harness.hub->CloseSerialPort();
  harness.hub->setPortName(QStringLiteral("/dev/pts/no-such-port"));
  EXPECT_FALSE(harness.hub->CustomSerialPort::OpenSerialPort());
  EXPECT_FALSE(harness.hub->isSerialPortOpen());
}

TEST_F(SerialPortTest, ParityAndStopBitsReachTheLine) {
  harness.hub->CloseSerialPort();
  harness.hub->setParity(QSerialPort::OddParity);
  harness.hub->setStopBits(QSerialPort::TwoStop);
  ASSERT_TRUE(harness.hub->CustomSerialPort::OpenSerialPort());
  // A pseudo-terminal keeps no parity bits in its line settings (the kernel forces 8 bits, no parity), so
  // the port's own setting is what can be checked here; the stop bits do reach the line.
  EXPECT_EQ(harness.hub->lineParity(), QSerialPort::OddParity);
  termios line{};
  ASSERT_EQ(tcgetattr(pty.slaveFd(), &line), 0);
  EXPECT_TRUE(line.c_cflag & CSTOPB);
}

TEST_F(SerialPortTest, ConsoleBytesFillTheUartFifoForBlockingReaders) {
  harness.hub->ClearUartBuffer();
  ASSERT_TRUE(pty.writeMaster("SN12345678"));
  std::vector<char> out;
  ASSERT_TRUE(harness.hub->readExactWithTimeout(out, 9, 2000, 10, nullptr));
  EXPECT_EQ(QByteArray(out.data(), 9), "SN1234567");
  char rest[8] = {};
  ASSERT_TRUE(WaitUntil([&] { return harness.hub->GetUartBufferLen() == 1; }));
  EXPECT_EQ(harness.hub->UartBufferRead(rest, 8), 1);
  EXPECT_EQ(rest[0], '8');
}

TEST_F(SerialPortTest, ReadExactTimesOutOnceWithoutBytes) {
  harness.hub->ClearUartBuffer();
  std::vector<char> out;
  int timeouts = 0;
  EXPECT_FALSE(harness.hub->readExactWithTimeout(out, 9, 50, 10, [&] { ++timeouts; }));
  EXPECT_EQ(timeouts, 1);
  EXPECT_TRUE(harness.hub->readExactWithTimeout(out, 0, 50, 10, nullptr));
}

TEST_F(SerialPortTest, DeviceThatGoesAwayIsReportedAndAnotherCanBeOpened) {
  QSignalSpy disconnected(harness.hub.get(), &CustomSerialPort::deviceDisconnect);
  pty.closeMaster();
  ASSERT_TRUE(WaitUntil([&] { return disconnected.count() >= 1 && harness.uartStore.link_lost(); }));
  // The lost port is closed and the stores say why, so no task waits out its window on them.
  EXPECT_FALSE(harness.hub->isSerialPortOpen());
  EXPECT_TRUE(harness.canStore.link_lost());
  const std::string reason = "serial port " + pty.slavePath().toStdString() + " disconnected";
  EXPECT_EQ(harness.uartStore.link_lost_reason(), reason);
  std::vector<uint8_t> frame;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(harness.uartStore.PullFrame(jz::core::proto::MakeWriteParamSpec(), &frame, 60000, nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the 60 s window
  EXPECT_FALSE(harness.hub->SerialPortWrite("x"));
  harness.hub->CloseSerialPort();
  EXPECT_EQ(disconnected.count(), 1);
  EXPECT_EQ(harness.uartStore.link_lost_reason(), reason);  // closing the lost port keeps the reason

  PtyPair replugged;
  ASSERT_TRUE(harness.open(replugged));
  ASSERT_TRUE(replugged.writeMaster("back" + kReceived));
  QByteArray uart;
  ASSERT_TRUE(WaitUntil([&] {
    uart += harness.takeUart();
    return uart == "back" && harness.canStore.can_size() == 1;
  }));
  harness.hub->SendUart(reinterpret_cast<const uint8_t*>("hi"), 2);
  EXPECT_EQ(replugged.readMaster(2, milliseconds(2000)), "hi");
  EXPECT_FALSE(harness.uartStore.link_lost());  // a new open clears the loss
}

TEST_F(SerialPortTest, ClosingThePortEndsWaitingPullsAndLeavesNothingToDeliver) {
  // A frame start held back at the end of a read is dropped with the line, not delivered later.
  ASSERT_TRUE(pty.writeMaster("before close" + Hex("AA 11")));
  ASSERT_TRUE(WaitUntil([&] { return harness.uartStore.uart_size() == 12; }));
  harness.hub->CloseSerialPort();
  EXPECT_EQ(harness.takeUart(), "before close");
  EXPECT_TRUE(harness.uartStore.link_lost());
  EXPECT_EQ(harness.uartStore.link_lost_reason(), "serial port " + pty.slavePath().toStdString() + " closed");
  QThread::msleep(60);  // longer than any hold of a frame start
  EXPECT_EQ(harness.uartStore.uart_size(), 0u);
  EXPECT_EQ(harness.canStore.can_size(), 0u);
}

// The serial port object with its splitter held, so that a test can fill its chunk queue.
class HeldSplitterPort : public CustomSerialPort {
 public:
  using CustomSerialPort::pauseSplitter;
  using CustomSerialPort::queueChunk;
  using CustomSerialPort::resumeSplitter;
};

TEST(SerialChunkQueue, AFloodBeyondTheBoundDropsTheOldestChunksAndCountsThem) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr size_t kOver = 16;
  const size_t chunks = CustomSerialPort::kChunkQueueCapacity / kChunk + kOver;
  jz::core::DataCenter uart(2 * CustomSerialPort::kChunkQueueCapacity);
  jz::core::DataCenter can;
  HeldSplitterPort port;
  port.setUartOnlyFlag(true);  // every byte is console text
  port.setReceiveStores(&uart, &can);
  port.pauseSplitter();
  for (size_t i = 0; i < chunks; ++i) port.queueChunk(QByteArray(kChunk, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(port.droppedChunkBytes(), kOver * kChunk);
  EXPECT_EQ(uart.uart_size(), 0u);
  port.resumeSplitter();
  ASSERT_TRUE(WaitUntil([&] { return uart.uart_size() == CustomSerialPort::kChunkQueueCapacity; },
                        std::chrono::seconds(60)));
  const std::vector<uint8_t> bytes = uart.PullAllUart();
  EXPECT_EQ(bytes.front(), 'a' + kOver % 26);  // the newest chunks stay, in order
  EXPECT_EQ(bytes.back(), 'a' + (chunks - 1) % 26);
  port.setReceiveStores(nullptr, nullptr);
}

// On the adapter's line a frame start given up without its rest is a lost frame: counted every time, and
// logged once per episode; an episode ends when whole frames come again. Chunks are queued as the reader
// queues them, so that a test knows which bytes the splitter holds.
TEST(SerialCanAdapterLine, AFrameStartGivenUpIsCountedAndLoggedOncePerEpisode) {
  QStringList lines;
  QObject reader;
  QObject::connect(
      Logger::instance(), &Logger::logWrite, &reader,
      [&lines](const QString& line) {
        if (line.contains(QStringLiteral("given up"))) lines << line;
      },
      Qt::QueuedConnection);
  jz::core::DataCenter uart;
  jz::core::DataCenter can;
  HeldSplitterPort port;
  port.setReceiveStores(&uart, &can);
  port.setSerialCanAdapterLine(true);
  QSignalSpy spy(&port, &CustomSerialPort::canRecv);
  const auto consoleBytes = [&](qsizetype count) {
    return WaitUntil([&] { return uart.uart_size() == static_cast<size_t>(count); }, milliseconds(10000));
  };

  port.queueChunk(kReceived + kFrameB.left(8));  // B's start is held once A is out
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }, milliseconds(10000)));
  port.setUartOnlyFlag(true);  // a USB adapter came: the held start is console text now
  port.queueChunk("x");
  ASSERT_TRUE(consoleBytes(9));
  EXPECT_EQ(port.givenUpFrameStarts(), 1u);

  port.setUartOnlyFlag(false);
  port.queueChunk("y" + kFrameB.left(3));  // held once "y" is out
  ASSERT_TRUE(consoleBytes(10));
  port.setUartOnlyFlag(true);
  port.queueChunk("z");
  ASSERT_TRUE(consoleBytes(14));
  EXPECT_EQ(port.givenUpFrameStarts(), 2u);

  port.setUartOnlyFlag(false);
  port.queueChunk(kReceived + kFrameB.left(5));  // whole frames again: the next loss is a new episode
  ASSERT_TRUE(WaitUntil([&] { return spy.count() == 2; }, milliseconds(10000)));
  port.CloseSerialPort();  // the line ends: the start goes with it
  EXPECT_EQ(port.givenUpFrameStarts(), 3u);
  EXPECT_EQ(uart.uart_size(), 14u) << "nothing of a closed line reaches the console";
  ASSERT_TRUE(WaitUntil([&] { return lines.size() >= 2; }, milliseconds(10000)));
  QCoreApplication::processEvents();
  EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("8 bytes"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("5 bytes"))) << lines[1].toStdString();
  port.setReceiveStores(nullptr, nullptr);
}

TEST(SerialStoreLifetime, AStoreDestroyedWhileAttachedIsNeverWrittenAgain) {
  PtyPair pty;
  ASSERT_TRUE(pty.valid());
  CustomSerialPort port;
  auto uart = std::make_unique<jz::core::DataCenter>();
  jz::core::DataCenter can;
  port.setReceiveStores(uart.get(), &can);
  port.setPortName(pty.slavePath());
  ASSERT_TRUE(port.OpenSerialPort());
  ASSERT_TRUE(pty.writeMaster("first"));
  ASSERT_TRUE(WaitUntil([&] { return uart->uart_size() == 5; }));
  const auto guard = uart->writer_guard();
  uart.reset();
  EXPECT_FALSE(guard->alive);
  // The port goes on reading into its own FIFO; the freed store is left alone.
  ASSERT_TRUE(pty.writeMaster("second"));
  ASSERT_TRUE(WaitUntil([&] { return port.GetUartBufferLen() == 11; }));
  port.CloseSerialPort();
}

}  // namespace
}  // namespace jz::test
