// Lifetimes of the console road at teardown: the engine's receive stores and the serial port object go
// in either order, at any moment, while the drive floods the line; and a drive that goes away mid-reply
// ends the waiting task at once.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>

#include "tests/support/pty_pair.h"
#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {
namespace {

// Console text with serial CAN adapter frames in it, as a drive and an adapter sharing a line might send.
sim::Bytes FloodChunk() {
  static constexpr uint8_t kFrame[] = {0xAA, 0x11, 0x02, 0x23, 0x01, 0x00, 0x00, 0xC1,
                                       0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55};
  sim::Bytes bytes;
  while (bytes.size() < 16 * 1024) {
    for (const char c : std::string("motor 1 ok\r\n")) bytes.push_back(static_cast<uint8_t>(c));
    bytes.insert(bytes.end(), std::begin(kFrame), std::end(kFrame));
  }
  return bytes;
}

TEST(ConsoleTeardown, StoresAndPortGoInEitherOrderAtAnyMomentWhileTheDriveFloods) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    sim::DriveSimulator drive;
    ASSERT_TRUE(drive.ok());
    auto engine = std::make_unique<TaskManager>();
    auto hub = std::make_unique<CustomCDC>(nullptr, nullptr);
    hub->setPortName(QString::fromStdString(drive.port_name()));
    hub->setBaudRate(kBaud);
    hub->setReceiveStores(&engine->uart_store, &engine->can_store);
    ASSERT_TRUE(hub->CustomSerialPort::OpenSerialPort());
    for (int i = 0; i < 8; ++i) drive.SendRaw(FloodChunk());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    if (round % 2 == 0) {
      engine.reset();  // the stores go while the splitter may be delivering into them
      hub.reset();
    } else {
      hub.reset();
      engine.reset();
    }
  }
}

TEST(ConsoleTeardown, ClosingThePortStopsEveryDeliveryBeforeItReturns) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready());
  for (int i = 0; i < 8; ++i) stack.drive.SendRaw(FloodChunk());
  ASSERT_TRUE(WaitFor([&] { return stack.engine.uart_store.uart_size() > 0; }));
  stack.hub().CloseSerialPort();
  stack.engine.uart_store.DrainUart();
  stack.engine.can_store.DrainCan();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // past any held frame start
  EXPECT_EQ(stack.engine.uart_store.uart_size(), 0u);
  EXPECT_EQ(stack.engine.can_store.can_size(), 0u);
}

// The hub on a bare pseudo-terminal whose far end the test closes: an unplugged drive.
class LostDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    hub.setPortName(pty.slavePath());
    hub.setBaudRate(kBaud);
    hub.setReceiveStores(&engine.uart_store, &engine.can_store);
    ASSERT_TRUE(hub.CustomSerialPort::OpenSerialPort());
    engine.io.store(&hub);
    auto calibration = std::make_shared<ParamCalibrationTask>(UartConfig("param_calibration"));
    engine.RegisterTask(calibration);
    engine.RegisterTask(std::make_shared<ReadVersionTask>(UartConfig("read_version")));
  }
  void TearDown() override { hub.CloseSerialPort(); }

  TaskOutcome RunToEnd(const std::string& id) {
    auto finished = std::make_shared<std::promise<TaskOutcome>>();
    auto outcome = finished->get_future();
    TaskCallbacks callbacks;
    callbacks.on_finished = [finished](const std::string&, const TaskOutcome& result) {
      finished->set_value(result);
    };
    if (!engine.Start(id, callbacks)) return outcome.get();
    return outcome.get();
  }

  jz::test::PtyPair pty;
  CustomCDC hub{nullptr, nullptr};
  TaskManager engine;  // last: its runs end before the hub goes
};

TEST_F(LostDriveTest, ATaskWaitingOnADriveThatGoesAwayEndsAtOnceWithDeviceLost) {
  // The calibration waits 12.7 s for its reply; the drive goes away once the command is out.
  std::future<TaskOutcome> outcome =
      std::async(std::launch::async, [&] { return RunToEnd("param_calibration"); });
  const QByteArray sent = pty.readMaster(3, std::chrono::milliseconds(3000));
  ASSERT_GE(sent.size(), 3);  // ESC, 's' and the command
  const auto lost_at = std::chrono::steady_clock::now();
  pty.closeMaster();
  const TaskOutcome result = outcome.get();
  EXPECT_FALSE(result.success);
  const std::string expected = "device lost: serial port " + pty.slavePath().toStdString() + " disconnected";
  EXPECT_EQ(result.message, expected);
  EXPECT_LT(std::chrono::steady_clock::now() - lost_at, std::chrono::seconds(10));  // not the 12.7 s window
  EXPECT_FALSE(hub.isSerialPortOpen());

  // The next task on the lost link does not wait either.
  const TaskOutcome next = RunToEnd("read_version");
  EXPECT_FALSE(next.success);
  EXPECT_EQ(next.message, expected);
}

}  // namespace
}  // namespace jz::core::console_test
