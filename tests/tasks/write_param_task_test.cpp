// "write_param" end to end: engine, transport hub, serial port on a pseudo-terminal, simulated drive.
#include "tasks/write_param_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {
namespace {

TEST(WriteParamTask, SendsTheWholeRecordOfEachVersionAndTheDriveKeepsIt) {
  struct Case {
    ParamVersion version;
    size_t frame_bytes;  // 'U' 'g' 'U' and four bytes per carried word
  };
  const Case cases[] = {{ParamVersion::kV32, 131}, {ParamVersion::kV37, 151}, {ParamVersion::kV39, 159}};
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  auto& task = stack.task<WriteParamTask>("write_param");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    stack.drive.SetRecord(sim::SampleRecord(c.version));  // the drive takes its own version's length
    stack.drive.ClearLog();
    EscInf record = sim::SampleRecord(c.version);
    record.words[8] = 0x23;  // ESC_ID
    task.esc_inf = record;

    const RunResult run = stack.Run("write_param");

    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_TRUE(task.written);
    const sim::Bytes sent = stack.drive.received_bytes();
    ASSERT_EQ(sent.size(), 2 + c.frame_bytes);
    EXPECT_EQ(sim::Bytes(sent.begin(), sent.begin() + 5), Opened({'U', 'g', 'U'}));
    EXPECT_EQ(stack.drive.last_payload(sim::kWriteParam), record.SerializePayload());
    EXPECT_EQ(stack.drive.record().words, record.words);
    EXPECT_EQ(task.esc_inf.words, record.words);  // the run leaves the record alone
    EXPECT_GE(run.elapsed.count(), 40 + 100);     // opening, then the pause after the drive's answer
  }
}

TEST(WriteParamTask, RefusesARecordOfNoKnownVersionWithoutSendingAByte) {
  struct Case {
    const char* why;
    EscInf record;
    const char* message;
  };
  EscInf v38;  // only a parse of a 152-byte payload makes one
  const std::vector<uint8_t> payload(152, 1);
  ASSERT_TRUE(v38.ParsePayload(payload.data(), payload.size(), static_cast<ParamVersion>(38)));
  const Case cases[] = {
      {"nothing read yet", EscInf{}, "write param: unknown version, read params first"},
      {"a version between the known ones would send the header alone", v38,
       "write param: unsupported version 38"},
  };
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  auto& task = stack.task<WriteParamTask>("write_param");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    task.esc_inf = c.record;
    const RunResult run = stack.Run("write_param");
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_FALSE(task.written);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // anything sent would have arrived
  EXPECT_TRUE(stack.drive.received().empty());
}

TEST(WriteParamTask, ARejectedWriteFailsAndClearsAnEarlierSuccess) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  auto& task = stack.task<WriteParamTask>("write_param");
  task.esc_inf = sim::SampleRecord(ParamVersion::kV39);
  ASSERT_TRUE(stack.Run("write_param").outcome.success);
  ASSERT_TRUE(task.written);

  stack.drive.SetWriteVerdict('Z');
  const RunResult run = stack.Run("write_param");

  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "write param rejected by device (0x5A)");
  EXPECT_FALSE(task.written);
}

TEST(WriteParamTask, FailsAsATimeoutWhenTheVerdictNeverComes) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  auto& task = stack.task<WriteParamTask>("write_param");
  task.esc_inf = sim::SampleRecord(ParamVersion::kV39);
  // "UgX" is no verdict: the reply description skips it and the wait runs out.
  stack.drive.SetBehaviour(sim::kWriteParam, {.bytes = sim::Bytes{'U', 'g', 'X'}});

  const RunResult run = stack.Run("write_param");

  EXPECT_EQ(run.outcome.message, "write param timeout");
  EXPECT_FALSE(task.written);
  EXPECT_GE(run.elapsed.count(), 3000);
}

}  // namespace
}  // namespace jz::core::console_test
