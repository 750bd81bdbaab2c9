// Motor commands on a test engine with the recording transmit interface: frames, identifiers and
// refusals, the UART variant, and the way through the periodic sender's queue.
#include "tasks/motor_command_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/motor_debug_task.h"
#include "tasks/task_registry.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/task_run.h"

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;
// The periodic sender's id; a motor command started while it runs goes out on its thread between
// debug frames.
constexpr const char* kSender = "motor_debug_send";
const Bytes kDebugFrame = {0x7F, 0xFF, 0x7F, 0xF0, 0x00, 0x00, 0x07, 0xFF};

// An 8-byte command frame: seven 0xFF bytes followed by the command's code.
Bytes CommandFrame(uint8_t code) { return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, code}; }

class MotorCommandTaskTest : public ::testing::Test {
 protected:
  // Registers every task on the recording interface and gives the sender a frame and CAN id 0x01,
  // so StartSender needs no further setup.
  void SetUp() override {
    RegisterAllTasks(engine, &io);
    sender = std::dynamic_pointer_cast<MotorDebugTask>(engine.GetTask(kSender));
    sender->SetDebugFrame(kDebugFrame.data(), kDebugFrame.size());
    sender->SetCanParams(0x01, 0, 0);
  }
  // Stops every task a test started and waits for their threads, so no task thread outlives io or
  // engine.
  void TearDown() override {
    engine.StopAll();
    EXPECT_TRUE(task_test::WaitFor([&] { return engine.active_threads() == 0; }));
  }

  // Counts exact byte matches among all sends, whatever their identifier.
  size_t CountFrames(const Bytes& data) const {
    size_t count = 0;
    for (const auto& send : io.sends()) count += send.data == data ? 1 : 0;
    return count;
  }

  void StartSender() {
    ASSERT_TRUE(engine.Start(kSender, {}));
    // Two debug frames show that the sender's loop is running, not merely started.
    ASSERT_TRUE(task_test::WaitFor([&] { return CountFrames(kDebugFrame) >= 2; }));
  }

  TaskManager engine;
  test::RecordingIo io;
  std::shared_ptr<MotorDebugTask> sender;
};

// One command run: the parameters set on the task, then either the expected identifier and code or
// the refusal message.
struct CommandCase {
  const char* id;
  uint32_t can_id;
  uint32_t mode;
  uint32_t identifier;  // ignored when refused
  uint8_t code;
  const char* refusal;  // nullptr: sent
};

TEST_F(MotorCommandTaskTest, FrameAndIdentifierOfEachCommandOrItsRefusal) {
  // In these cases modes 0 to 6 give (can_id & 0x7FF) + mode * 0x100: 0x923 in mode 0 gives 0x123
  // and 0x1FF in mode 6 gives 0x7FF, while mode 7 keeps 0x923; a result beyond 0x7FF is refused.
  const CommandCase cases[] = {
      {"motor_enable", 0x123, 2, 0x323, 0xFC, nullptr},
      {"motor_disable", 0x923, 0, 0x123, 0xFD, nullptr},
      {"motor_save_zero", 0x923, 7, 0x923, 0xFE, nullptr},
      {"motor_clear_error", 0x01, 0, 0x001, 0xFB, nullptr},
      {"motor_enable", 0x1FF, 6, 0x7FF, 0xFC, nullptr},
      // (0x7FF & 0x7FF) + 0x100 would be 0x8FF: an extended frame no drive reads.
      {"motor_enable", 0x7FF, 1, 0, 0xFC, "can id out of range"},
      {"motor_clear_error", 0x200, 6, 0, 0xFB, "can id out of range"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " 0x" << std::hex << c.can_id << " mode " << c.mode);
    // Clears earlier sends so each case sees only its own frame.
    io.Clear();
    engine.GetTask(c.id)->SetCanParams(c.can_id, 0, c.mode);
    const auto result = task_test::RunTask(engine, c.id);
    if (c.refusal != nullptr) {
      EXPECT_EQ(result.outcome.final_state, TaskState::Failed);
      EXPECT_EQ(result.outcome.message, c.refusal);
      EXPECT_EQ(io.send_count(), 0u);
      continue;
    }
    EXPECT_EQ(result.outcome.final_state, TaskState::Done);
    const auto sends = io.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].kind, test::RecordingIo::Kind::kCan);
    EXPECT_EQ(sends[0].id, c.identifier);
    EXPECT_EQ(sends[0].data, CommandFrame(c.code));
  }
}

TEST(MotorCommandTask, CodesNamesAndTheUartVariant) {
  struct Case {
    MotorCommand command;
    uint8_t code;
    const char* name;
    int uart_byte;  // -1: refused over the UART
  };
  // The last case casts an out-of-range value: it reports code 0x00 and the name unknown, yet its
  // UART run still succeeds and sends the single byte 0x00.
  const Case cases[] = {
      {MotorCommand::kEnable, 0xFC, "motor_enable", 0x6D},
      {MotorCommand::kDisable, 0xFD, "motor_disable", 0x1B},
      {MotorCommand::kSaveZero, 0xFE, "motor_save_zero", 0x7A},
      {MotorCommand::kClearError, 0xFB, "motor_clear_error", -1},
      {static_cast<MotorCommand>(9), 0x00, "unknown", 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskManager engine;
    test::RecordingIo io;
    engine.io.store(&io);
    TaskConfig config;
    config.id = "uart_command";
    config.channel = Channel::Uart;
    // Built directly on Channel::Uart rather than through the registry, so the command goes out as
    // one UART byte.
    auto task = std::make_shared<MotorCommandTask>(config, c.command, &engine);
    ASSERT_TRUE(engine.RegisterTask(task));
    EXPECT_EQ(MotorCommandTask::CanCode(c.command), c.code);
    EXPECT_STREQ(task->CommandName(), c.name);
    const auto result = task_test::RunTask(engine, "uart_command");
    if (c.uart_byte < 0) {
      EXPECT_EQ(result.outcome.message, "clear error not supported over uart");
      EXPECT_EQ(io.send_count(), 0u);
    } else {
      EXPECT_TRUE(result.outcome.success);
      ASSERT_EQ(io.send_count(), 1u);
      EXPECT_EQ(io.sends()[0].kind, test::RecordingIo::Kind::kUart);
      EXPECT_EQ(io.sends()[0].data, Bytes{static_cast<uint8_t>(c.uart_byte)});
    }
  }
}

TEST_F(MotorCommandTaskTest, WithoutATransmitInterfaceEveryCommandFails) {
  // Clears the stored interface after setup, so every command finds it missing.
  engine.io.store(nullptr);
  for (const char* id : {"motor_enable", "motor_disable", "motor_save_zero", "motor_clear_error"})
    EXPECT_EQ(task_test::RunTask(engine, id).outcome.message, "io not bound") << id;
}

TEST_F(MotorCommandTaskTest, BesideARunningSenderTheCommandLeavesBetweenDebugFrames) {
  StartSender();
  // Another CAN task does not run beside the sender; a motor command does.
  std::string refusal;
  TaskCallbacks callbacks;
  callbacks.on_finished = [&refusal](const std::string&, const TaskOutcome& outcome) {
    refusal = outcome.message;
  };
  // A second CAN task is refused at Start while the sender runs; on_finished still reports the
  // reason.
  EXPECT_FALSE(engine.Start("read_param_can", callbacks));
  EXPECT_EQ(refusal.rfind("resource busy: ", 0), 0u) << refusal;

  engine.GetTask("motor_enable")->SetCanParams(0x01, 0, 0);
  const TaskOutcome result = engine.StartAndWait("motor_enable", 3000);
  EXPECT_TRUE(result.success) << result.message;
  const size_t before = CountFrames(kDebugFrame);
  // Waits for two more debug frames so that at least one follows the command frame.
  ASSERT_TRUE(task_test::WaitFor([&] { return CountFrames(kDebugFrame) >= before + 2; }));

  const auto sends = io.sends();
  size_t at = sends.size();
  // Keeps the last command frame's index; at stays at sends.size() if none was sent.
  for (size_t i = 0; i < sends.size(); ++i)
    if (sends[i].data == CommandFrame(0xFC)) at = i;
  ASSERT_LT(at, sends.size());
  EXPECT_EQ(CountFrames(CommandFrame(0xFC)), 1u);
  EXPECT_GT(at, 0u);
  EXPECT_EQ(sends[at - 1].data, kDebugFrame);
  ASSERT_LT(at + 1, sends.size());
  EXPECT_EQ(sends[at + 1].data, kDebugFrame);
}

TEST_F(MotorCommandTaskTest, ACommandTheSuspendedSenderDidNotTakeIsNeverSent) {
  StartSender();
  engine.Suspend(kSender);
  // Waits until the sender is paused, so it cannot take the command queued next.
  ASSERT_TRUE(engine.WaitPaused(kSender, 2000));
  const auto begin = std::chrono::steady_clock::now();
  // The command waits at least kQueueWaitMs for the queue to drain, then fails.
  const TaskOutcome result = engine.StartAndWait("motor_save_zero", 3000);
  EXPECT_EQ(result.final_state, TaskState::Failed);
  EXPECT_EQ(result.message, "tx queue not drained");
  EXPECT_GE(std::chrono::steady_clock::now() - begin,
            std::chrono::milliseconds(MotorCommandTask::kQueueWaitMs));

  // Not after Resume ...
  engine.Resume(kSender);
  size_t before = CountFrames(kDebugFrame);
  // Three more debug frames give the resumed sender time to send anything still queued.
  ASSERT_TRUE(task_test::WaitFor([&] { return CountFrames(kDebugFrame) >= before + 3; }));
  EXPECT_EQ(CountFrames(CommandFrame(0xFE)), 0u);

  // ... nor in the next run.
  engine.Stop(kSender);
  ASSERT_TRUE(task_test::WaitFor([&] { return engine.active_threads() == 0; }));
  StartSender();
  before = CountFrames(kDebugFrame);
  ASSERT_TRUE(task_test::WaitFor([&] { return CountFrames(kDebugFrame) >= before + 3; }));
  EXPECT_EQ(CountFrames(CommandFrame(0xFE)), 0u);
}

}  // namespace
}  // namespace jz::core
