// "read_param" end to end: engine, transport hub, serial port on a pseudo-terminal, simulated drive.
#include "tasks/read_param_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {
namespace {

using ::testing::ElementsAre;

TEST(ReadParamTask, ReadsEachRecordVersionIntoTheRecord) {
  struct Case {
    ParamVersion version;
    bool new_format;
    const char* progress;
  };
  // Longest first: each shorter record must also clear what the one before it had filled.
  const Case cases[] = {
      {ParamVersion::kV39, true, "read_param ok, version=39"},   // 158 bytes, RIDs 39 and 40 too
      {ParamVersion::kV37, false, "read_param ok, version=37"},  // 150 bytes, RIDs 37 to 40 zero
      {ParamVersion::kV32, false, "read_param ok, version=32"},  // 130 bytes, ended by silence
  };
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    const EscInf expected = sim::SampleRecord(c.version);
    stack.drive.SetRecord(expected);
    stack.drive.ClearLog();

    const RunResult run = stack.Run("read_param");

    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    const auto& task = stack.task<ReadParamTask>("read_param");
    EXPECT_EQ(task.esc_inf.version, c.version);
    EXPECT_EQ(task.esc_inf.words, expected.words);
    const size_t first_unfilled = c.version == ParamVersion::kV32   ? 32
                                  : c.version == ParamVersion::kV37 ? 37
                                                                    : 41;
    for (size_t rid = first_unfilled; rid < task.esc_inf.words.size(); ++rid)
      EXPECT_EQ(task.esc_inf.words[rid], 0u) << "RID " << rid;
    EXPECT_EQ(task.new_format, c.new_format);
    EXPECT_THAT(run.progress, ElementsAre(c.progress));
    EXPECT_EQ(stack.drive.received_bytes(), Opened({0x55, 0x67, 0xAA}));
  }
}

TEST(ReadParamTask, KeepsALongRecordWholeWhenAShorterEndByteArrivesFirst) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // Reply byte 129 is the low byte of payload word 32 (RID 32): 0xAA there looks like the end of a
  // version-32 reply, ahead of the record's own end byte. The drive writes the reply whole in one write: no
  // quiet spell of the read can fall inside it, however late a loaded machine runs any thread. (How a
  // reply that arrives in pieces is waited for is the reply extractor's own test.)
  EscInf record = sim::SampleRecord(ParamVersion::kV39);
  record.words[32] = 0x110000AAu;
  stack.drive.SetRecord(record);

  const RunResult run = stack.Run("read_param");

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const auto& task = stack.task<ReadParamTask>("read_param");
  EXPECT_EQ(task.esc_inf.version, ParamVersion::kV39);
  EXPECT_EQ(task.esc_inf.words, record.words);
}

TEST(ReadParamTask, TakesTheReplyAmongConsoleTextAndDropsStaleBytes) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetRecord(sim::SampleRecord(ParamVersion::kV37));
  // An old version-39 reply is already in the store when the task starts: the drain must drop it.
  stack.drive.SendRaw(sim::ReadParamReply(sim::SampleRecord(ParamVersion::kV39)));
  ASSERT_TRUE(WaitFor([&] { return stack.engine.uart_store.uart_size() >= 158; }));
  stack.drive.SetBehaviour(sim::kReadParam, {.before = {'>', ' ', 'g', '\r', '\n'}});

  const RunResult run = stack.Run("read_param");

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(stack.task<ReadParamTask>("read_param").esc_inf.version, ParamVersion::kV37);
}

TEST(ReadParamTask, EachMissingReplyFailsAsATimeoutAndKeepsTheLastRecord) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const EscInf first = sim::SampleRecord(ParamVersion::kV37);
  stack.drive.SetRecord(first);
  ASSERT_TRUE(stack.Run("read_param").outcome.success);
  stack.drive.SetRecord(sim::SampleRecord(ParamVersion::kV39));
  const auto& task = stack.task<ReadParamTask>("read_param");
  for (const MissingReply& c : MissingReplies(std::chrono::milliseconds(500))) {
    SCOPED_TRACE(c.why);
    stack.drive.SetBehaviour(sim::kReadParam, c.behaviour);
    const RunResult run = stack.Run("read_param");
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, "read param timeout");
    EXPECT_EQ(task.esc_inf.version, ParamVersion::kV37);
    EXPECT_EQ(task.esc_inf.words, first.words);
    EXPECT_FALSE(task.new_format);
    if (c.behaviour.delay.count() > 0) std::this_thread::sleep_for(c.behaviour.delay);  // let it land
  }
}

// Frames that the reply description never lets through, given to the decoder directly.
TEST(ReadParamTask, RefusesMalformedFramesWithTheReason) {
  struct Case {
    const char* why;
    sim::Bytes frame;
    const char* message;
  };
  sim::Bytes bad_tail = sim::ReadParamReply(sim::SampleRecord(ParamVersion::kV39));
  bad_tail.back() = 0x55;
  sim::Bytes odd_length{'g'};
  odd_length.resize(141, 0);
  odd_length.push_back(0xAA);
  const Case cases[] = {
      {"too short for anything", {'g'}, "invalid frame head/tail, size=1"},
      {"five bytes not starting with 'g'", {'x', 1, 2, 3, 0xAA}, "invalid frame head/tail, size=5"},
      {"wrong end byte", bad_tail, "invalid frame head/tail, size=158"},
      {"no record has 140 payload bytes", odd_length, "unexpected payload len=140"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ReadParamTask task(UartConfig("read_param"));
    task.esc_inf = sim::SampleRecord(ParamVersion::kV32);
    EXPECT_FALSE(task.ParseReply(c.frame));
    EXPECT_EQ(task.outcome().message, c.message);
    EXPECT_EQ(task.esc_inf.version, ParamVersion::kV32);  // unchanged
  }
}

}  // namespace
}  // namespace jz::core::console_test
