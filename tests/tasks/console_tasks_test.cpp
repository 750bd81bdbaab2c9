// What every UART console task does alike: no transmit interface, or a channel other than UART.
#include <gtest/gtest.h>

#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {
namespace {

// The four tasks that ConsoleStack registers.
const char* const kConsoleTaskIds[] = {"read_version", "read_param", "write_param", "param_calibration"};

TEST(ConsoleTasks, FailWithoutATransmitInterfaceAndSendNothing) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // write_param gets a full record, so the only input missing is the transmit interface.
  stack.task<WriteParamTask>("write_param").esc_inf = sim::SampleRecord(ParamVersion::kV39);
  auto& calibration = stack.task<ParamCalibrationTask>("param_calibration");
  calibration.motor_param_valid = true;  // as an earlier successful run leaves it
  calibration.motor_param.resistance = 1.5f;
  // The port stays open on the simulator, so anything a task did send would show in
  // drive.received().
  stack.engine.io.store(nullptr);
  for (const char* id : kConsoleTaskIds) {
    SCOPED_TRACE(id);
    const RunResult run = stack.Run(id);
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, "io not bound");
  }
  // The earlier result set above is cleared although the run never reached the drive.
  EXPECT_FALSE(calibration.motor_param_valid);  // a failed run leaves no earlier result
  EXPECT_EQ(calibration.motor_param.resistance, 0.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // anything sent would have arrived
  EXPECT_TRUE(stack.drive.received().empty());
}

TEST(ConsoleTasks, FailOnAnyChannelButUart) {
  struct Case {
    std::string id;
    std::function<std::shared_ptr<TaskBase>(const TaskConfig&)> make;
  };
  const Case cases[] = {
      {"read_param", [](const TaskConfig& c) { return std::make_shared<ReadParamTask>(c); }},
      {"write_param",
       [](const TaskConfig& c) {
         return std::make_shared<WriteParamTask>(c, sim::SampleRecord(ParamVersion::kV39));
       }},
      {"param_calibration", [](const TaskConfig& c) { return std::make_shared<ParamCalibrationTask>(c); }},
  };
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TaskConfig config = UartConfig(c.id + "_on_can");
    // Same ids with a suffix, so they never clash with the four already registered; only the
    // channel and uart_only differ from the console setup.
    config.channel = Channel::Can;
    config.uart_only = false;
    stack.engine.RegisterTask(c.make(config));
    EXPECT_EQ(stack.Run(config.id).outcome.message, "can channel not implemented yet");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(stack.drive.received().empty());
}

TEST(ConsoleTasks, AnswerAStopOnlyWhenTheReplyWindowEnds) {
  struct Case {
    const char* id;
    const char* command;
    int window_ms;
  };
  const Case cases[] = {
      {"read_version", sim::kReadVersion, 500},
      {"read_param", sim::kReadParam, 500},
      {"param_calibration", sim::kParamCalibration, 300},  // shortened from the drive's 12.7 s
  };
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // Matches the 300 ms window of the calibration case, so the wait stays short.
  stack.task<ParamCalibrationTask>("param_calibration").reply_timeout_ms = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Clearing the log makes WaitForCommand count only this case's command.
    stack.drive.ClearLog();
    stack.drive.SetBehaviour(c.command, {.kind = sim::ReplyKind::kSilent});
    std::thread stopper([&] {
      // The stop is sent only once the drive has seen the command, so it falls inside the reply
      // window.
      if (stack.drive.WaitForCommand(c.command, 1)) stack.engine.Stop(c.id);
    });

    const RunResult run = stack.Run(c.id);
    stopper.join();

    EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
    EXPECT_EQ(run.outcome.cancelled, 1);
    EXPECT_EQ(run.outcome.message, "stop requested");
    // For read_version this is at least 40 + 500 = 540 ms.
    EXPECT_GE(run.elapsed.count(), 40 + c.window_ms);  // the wait is not cut short
  }
}

}  // namespace
}  // namespace jz::core::console_test
