// Lifetimes of the console road at teardown: the engine's receive stores and the serial port object go
// in either order, at any moment, while the drive floods the line; and a drive that goes away mid-reply
// ends the waiting task at once.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/tasks/console_task_fixture.h"
#include "tests/tasks/task_log_lines.h"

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
class LostDrive {
 public:
  LostDrive() {
    hub.setPortName(pty.slavePath());
    hub.setBaudRate(kBaud);
    hub.setReceiveStores(&engine.uart_store, &engine.can_store);
    opened_ = pty.valid() && hub.CustomSerialPort::OpenSerialPort();
    engine.io.store(&hub);
    engine.RegisterTask(std::make_shared<ReadVersionTask>(UartConfig("read_version")));
    engine.RegisterTask(std::make_shared<ReadParamTask>(UartConfig("read_param")));
    engine.RegisterTask(
        std::make_shared<WriteParamTask>(UartConfig("write_param"), sim::SampleRecord(ParamVersion::kV39)));
    engine.RegisterTask(std::make_shared<ParamCalibrationTask>(UartConfig("param_calibration")));
  }
  ~LostDrive() { hub.CloseSerialPort(); }

  bool ready() const { return opened_; }

  jz::test::PtyPair pty;
  CustomCDC hub{nullptr, nullptr};
  TaskManager engine;  // last: its runs end before the hub goes

 private:
  bool opened_ = false;
};

// A console task whose wait the loss cuts short fails with its own timeout text (the pages tell a timeout
// from other failures by it) and the log names the loss; every console task started on the lost link ends
// the same way without waiting. The cut waits are the long ones (3 s for the write, 12.7 s for the
// pre-calculation): a loss that reaches the store later than a 500 ms window would pass for a timeout.
TEST(LostDriveTest, ATaskWaitingOnADriveThatGoesAwayEndsAtOnceWithItsTimeoutTextAndLogsWhy) {
  const std::vector<std::pair<std::string, std::string>> texts = {{"read_version", "read version timeout"},
                                                                  {"read_param", "read param timeout"},
                                                                  {"write_param", "write param timeout"},
                                                                  {"param_calibration", "precalculate timeout"}};
  const struct {
    const char* id;
    size_t sent;  // ESC, 's' and the command group
    const char* message;
  } cases[] = {
      {"write_param", 2 + 3 + 156, "write param timeout"},
      {"param_calibration", 2 + 3, "precalculate timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    LostDrive drive;
    ASSERT_TRUE(drive.ready());
    task_test::TaskLogLines log;
    // The run's limit is below the pre-calculation's reply window: only the loss ends that wait in time.
    const RunResult run = task_test::RunTask(drive.engine, c.id, std::chrono::seconds(8), [&] {
      ASSERT_EQ(drive.pty.readMaster(c.sent, std::chrono::milliseconds(3000)).size(), c.sent);
      drive.pty.closeMaster();
    });
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    const std::string lost =
        "device lost: serial port " + drive.pty.slavePath().toStdString() + " disconnected";
    std::vector<std::string> logged = {std::string(c.id) + ": " + c.message + ", " + lost};
    EXPECT_EQ(log.lines(), logged);
    EXPECT_FALSE(drive.hub.isSerialPortOpen());

    for (const auto& [id, message] : texts) {
      SCOPED_TRACE("then " + id);
      const RunResult next = task_test::RunTask(drive.engine, id);
      EXPECT_EQ(next.outcome.final_state, TaskState::Failed);
      EXPECT_EQ(next.outcome.message, message);
      logged.push_back(id + ": " + message + ", " + lost);
    }
    EXPECT_EQ(log.lines(), logged);
  }
}

}  // namespace
}  // namespace jz::core::console_test
