// "param_calibration" end to end: engine, transport hub, serial port on a pseudo-terminal, simulated drive.
#include "tasks/param_calibration_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {
namespace {

using ::testing::ElementsAre;

TEST(ParamCalibrationTask, ReturnsTheFiveIdentifiedValues) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // The five values the simulated drive answers with, in the order the task's fields are checked
  // below: resistance, inductance, flux, damping, inertia.
  stack.drive.SetMotorParameter({0.123456f, 0.000089f, 0.0071f, 0.002f, 0.0003f});

  const RunResult run = stack.Run("param_calibration");

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const auto& task = stack.task<ParamCalibrationTask>("param_calibration");
  EXPECT_TRUE(task.motor_param_valid);
  EXPECT_FLOAT_EQ(task.motor_param.resistance, 0.123456f);
  EXPECT_FLOAT_EQ(task.motor_param.inductance, 0.000089f);
  EXPECT_FLOAT_EQ(task.motor_param.flux, 0.0071f);
  EXPECT_FLOAT_EQ(task.motor_param.damping, 0.002f);
  EXPECT_FLOAT_EQ(task.motor_param.inertia, 0.0003f);
  // The single progress line reports only resistance and inductance, each printed with six
  // decimals.
  EXPECT_THAT(run.progress, ElementsAre("param cal ok: Rs=0.123456 Ls=0.000089"));
  // The drive sees the console opening and this one command group, and nothing else.
  EXPECT_EQ(stack.drive.received_bytes(), Opened({0x55, 0x65, 0x55}));
  // The pause before sending (100 ms) and the opening (40 ms) together put a floor of 140 ms under
  // the run time.
  EXPECT_GE(run.elapsed.count(), 100 + 40);  // the settling pause, then the opening
}

TEST(ParamCalibrationTask, AFailedRunLeavesNoResultOfAnEarlierOne) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  auto& task = stack.task<ParamCalibrationTask>("param_calibration");
  task.reply_timeout_ms = 300;  // the drive's 12.7 s would only slow the test down
  // Each case is one way for the reply to go missing, judged against the shortened 300 ms wait.
  for (const MissingReply& c : MissingReplies(std::chrono::milliseconds(task.reply_timeout_ms))) {
    SCOPED_TRACE(c.why);
    // A clean run first leaves a valid result, so the failing run that follows must be the one
    // that clears it.
    stack.drive.SetBehaviour(sim::kParamCalibration, {});
    ASSERT_TRUE(stack.Run("param_calibration").outcome.success);
    stack.drive.SetBehaviour(sim::kParamCalibration, c.behaviour);

    const RunResult run = stack.Run("param_calibration");

    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, "precalculate timeout");  // the page looks for "timeout"
    EXPECT_FALSE(task.motor_param_valid);
    EXPECT_EQ(task.motor_param.resistance, 0.0f);
    // A late reply still on its way would otherwise land during the next case's clean run.
    if (c.behaviour.delay.count() > 0) std::this_thread::sleep_for(c.behaviour.delay);  // let it land
  }
}

// Replies that the reply description never lets through, given to the decoder directly.
TEST(ParamCalibrationTask, RefusesRepliesOfTheWrongSizeOrHead) {
  struct Case {
    sim::Bytes frame;
    const char* message;
  };
  // The reply is correctly sized (21 bytes, as the expected message shows), so only the changed
  // head byte makes it wrong.
  sim::Bytes wrong_head = sim::PreCalculateReply({});
  wrong_head[0] = 'f';
  const Case cases[] = {
      {sim::Bytes(20, 'e'), "invalid frame head, size=20"},
      {sim::Bytes(22, 'e'), "invalid frame head, size=22"},
      {wrong_head, "invalid frame head, size=21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ParamCalibrationTask task(UartConfig("param_calibration"));
    // ParseReply is called on a task that has never run, so no earlier result exists to keep or
    // clear.
    EXPECT_FALSE(task.ParseReply(c.frame));
    EXPECT_EQ(task.outcome().message, c.message);
    EXPECT_FALSE(task.motor_param_valid);
  }
}

}  // namespace
}  // namespace jz::core::console_test
