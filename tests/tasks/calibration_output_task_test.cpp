// "calibration_output" end to end: engine, transport hub, serial port on a pseudo-terminal, simulated
// drive streaming golden inputs; the table the drive receives is compared with the golden vectors.
#include "tasks/calibration_output_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/tasks/cal_golden_loader.h"
#include "tests/tasks/cal_task_fixture.h"

namespace jz::core::console_test {
namespace {

using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

constexpr char kId[] = "calibration_output";

// The 137 packets the drive must receive for a table: 30 entries in each of the first 136 (count
// byte 0x1E), the last 16 in the 137th (count byte 0x10).
std::vector<sim::Bytes> OutputPacketsOf(const std::vector<uint64_t>& table) {
  // Each packet is 64 bytes: 'U','M', then 30 two-byte slots (bytes 2..61), the entry count at 62
  // and the packet index at 63. 136 × 30 + 16 = 4096 table entries; the last packet's unused slots
  // stay zero.
  std::vector<sim::Bytes> packets;
  for (size_t i = 0; i < 137; ++i) {
    sim::Bytes p(64, 0);
    p[0] = 'U';
    p[1] = 'M';
    const size_t count = i < 136 ? 30 : 16;
    for (size_t e = 0; e < count; ++e) {
      // Only the low 16 bits of each table value go out, low byte first. For example, packet 136
      // slot 0 carries table[4080].
      p[2 + 2 * e] = static_cast<uint8_t>(table[30 * i + e]);
      p[3 + 2 * e] = static_cast<uint8_t>(table[30 * i + e] >> 8);
    }
    p[62] = static_cast<uint8_t>(count);
    p[63] = static_cast<uint8_t>(i);
    packets.push_back(p);
  }
  return packets;
}

// Puts all four waits to the same value so that a failure case ends after `ms` instead of the
// task's own waits.
void ShortenWaits(CalibrationOutputTask& task, int ms) {
  task.judge_timeout_ms = ms;
  task.collect_timeout_ms = ms;
  task.table_timeout_ms = ms;
  task.ack_timeout_ms = ms;
}

// An old stream of gear ratio 1 whose table is the identity.
sim::Bytes PlainOldStream(bool with_info = true, size_t samples = 4096) {
  // Error and position samples are all zero. With `with_info` false the motor information frame is
  // left out, which the failure test expects to give gr=0.
  return OutputOldStreamOf(21, 1, std::vector<float>(samples, 0.0f), std::vector<float>(samples, 0.0f),
                           with_info);
}

TEST(CalibrationOutputTask, WithoutATransportFailsAndKeepsNothingOfAnEarlierRun) {
  CalibrationOutputTask task(UartConfig(kId));
  // Leftovers as from an earlier run, so the test can show that Run clears them before it fails
  // for want of a transport.
  task.gear_ratio = 6;
  task.err_values.resize(3);
  // Called directly, with no engine and no hub bound.
  task.Run();
  EXPECT_EQ(task.outcome().message, "io not bound");
  EXPECT_EQ(task.gear_ratio, 0u);
  EXPECT_TRUE(task.err_values.empty());
}

TEST(CalibrationOutputTask, OldStreamWritesTheGoldenTableBack) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const cal_golden::GoldenCase golden = cal_golden::FindGolden("out_cal.golden", "gear1_rotated");
  sim::Bytes stream = OutputOldStreamOf(21, 1, golden.floats("err"), golden.floats("real"));
  // A frame with a broken CRC and line noise after the motor information: both are skipped.
  sim::Bytes broken = sim::OutOldSample('H', 9.0f, 9.0f, 9.0f, 9, 9);
  // Flipping one byte inside the frame breaks its CRC while its length stays right.
  broken[20] ^= 0xFF;
  const size_t after_info = 2 * 21;
  // Both inserts use the same offset, so the ten 0xEE noise bytes end up in front of the broken
  // frame.
  stream.insert(stream.begin() + after_info, broken.begin(), broken.end());
  stream.insert(stream.begin() + after_info, 10, 0xEE);
  stack.drive.SetOutputCalibration(OutputWriteBack(stream));

  const RunResult run = stack.Run(kId, 20s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const std::vector<sim::Bytes> expected = OutputPacketsOf(golden.at("expect.table"));
  EXPECT_EQ(stack.drive.written_packets(), expected);
  // The start command, then the 137 packets of 64 bytes each: 8768 table bytes after it.
  sim::Bytes sent = Opened({0x55, 0x6C});  // no 's' before the table, unlike the motor side
  for (const auto& p : expected) sent.insert(sent.end(), p.begin(), p.end());
  EXPECT_EQ(stack.drive.received_bytes(), sent);
  std::vector<std::string> progress = {"out cal start", "out cal: old", "out cal start, npp=21 gr=1"};
  // One progress line per 200 collected samples. With 4096 samples the last one is "out collect
  // 4000", 20 lines in all.
  for (int n = 200; n <= 4000; n += 200) progress.push_back("out collect " + std::to_string(n));
  progress.push_back("out cal done");
  EXPECT_THAT(run.progress, ElementsAreArray(progress));
  const CalibrationOutputTask& task = stack.output();
  EXPECT_EQ(task.protocol, 1);
  EXPECT_EQ(task.gear_ratio, 1u);
  ASSERT_EQ(task.frames.size(), 4097u);  // the display sample first, then the 4096 that count
  // The display sample's ad_h1 is its raw value over 800: 0x0101 = 257 gives 0.32125.
  EXPECT_EQ(task.frames[0].ad_h1, 0x0101 / 800.0f);
  EXPECT_EQ(task.err_values.size(), 4096u);
  cal_golden::ExpectSameBits("values", task.out_result.values, golden.floats("expect.values"));
  cal_golden::ExpectSameBits("mapped", task.out_result.mapped, golden.floats("expect.mapped"));
}

TEST(CalibrationOutputTask, NewStreamKeepsTheDrivesTableAndWritesNothing) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const sim::Bytes table = sim::CompTableFrame('H', 3);
  stack.drive.SetOutputCalibration({.stream = OutputNewStreamOf(450, table)});

  const RunResult run = stack.Run(kId, 10s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const CalibrationOutputTask& task = stack.output();
  EXPECT_EQ(task.protocol, 2);
  // Compares only the frame's length of bytes; `comp_table.bytes` may be longer.
  EXPECT_TRUE(std::equal(table.begin(), table.end(), task.comp_table.bytes.begin()));
  ASSERT_EQ(task.frames.size(), 450u);  // the judgement's 13 bytes are the first sample
  EXPECT_EQ(task.frames[0].ad_h1, 1.0f);
  // Sample 449's second channel is 1600 + 449 = 2049 raw, 2049 / 800 = 2.56125.
  EXPECT_EQ(task.frames[449].ad_h2, (1600 + 449) / 800.0f);
  EXPECT_FALSE(task.out_result.ok);
  EXPECT_TRUE(stack.drive.written_packets().empty());
  EXPECT_THAT(run.progress, ElementsAreArray({"out cal start", "out cal: new", "out collect 200",
                                              "out collect 400", "out cal done"}));
}

TEST(CalibrationOutputTask, EveryFailureSaysWhy) {
  sim::Bytes no_end = PlainOldStream();
  // Cutting the final 21 bytes removes the stream's end, so collection waits until its timeout.
  no_end.resize(no_end.size() - 21);
  // A new-protocol stream whose table is empty, so the wait for the drive's table runs out.
  sim::Bytes no_table = OutputNewStreamOf(20, {});
  sim::CalibrationScript wrong_ack = OutputWriteBack(PlainOldStream());
  wrong_ack.wrong_ack_at = 5;
  sim::CalibrationScript no_ack = OutputWriteBack(PlainOldStream());
  // Index 136 is the 137th and last packet.
  no_ack.silent_ack_at = 136;
  const std::vector<CalFailureCase> cases = {
      {"silent drive", {}, "out cal judge timeout"},
      {"old stream without its end", {.stream = no_end}, "out cal collect timeout"},
      {"new stream without the drive's table", {.stream = no_table}, "out cal comp table timeout"},
      {"no motor information frame", OutputWriteBack(PlainOldStream(false)), "out cal result invalid: gr=0"},
      {"too few samples for the gear ratio",
       OutputWriteBack(
           OutputOldStreamOf(21, 6, std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f))),
       "out cal result invalid: 100 samples for gr=6, need 24571"},
      {"packet 5 acknowledged as 6", wrong_ack, "send out calibrate data failed"},
      {"the last packet not acknowledged", no_ack, "send out calibrate data failed"},
  };
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // The stack is reused for every case, so each run must also start from what the previous case
  // left.
  ShortenWaits(stack.output(), 300);
  for (const CalFailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    stack.drive.SetOutputCalibration(c.script);

    const RunResult run = stack.Run(kId, 20s);

    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    // An invalid result must fail before any table packet is written.
    if (c.message.rfind("out cal result invalid", 0) == 0) {
      EXPECT_TRUE(stack.drive.written_packets().empty());
    }
  }
}

TEST(CalibrationOutputTask, AStopEndsAWaitOnlyWhenItTimesOut) {
  constexpr int kWaitMs = 400;
  sim::Bytes no_end = PlainOldStream(true, 10);
  no_end.resize(no_end.size() - 21);
  const std::vector<CalFailureCase> cases = {
      {"judgement", {}, "out cal judge timeout"},
      {"samples", {.stream = no_end}, "out cal collect timeout"},
      {"drive's table", {.stream = OutputNewStreamOf(20, {})}, "out cal comp table timeout"},
  };
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  for (const CalFailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Every wait is long (5 s) except the one under test (400 ms), so the elapsed time shows which
    // wait ended the run.
    ShortenWaits(stack.output(), 5000);
    CalibrationOutputTask& task = stack.output();
    const std::string why = c.why;
    if (why == "judgement") task.judge_timeout_ms = kWaitMs;
    if (why == "samples") task.collect_timeout_ms = kWaitMs;
    if (why == "drive's table") task.table_timeout_ms = kWaitMs;
    stack.drive.SetOutputCalibration(c.script);
    // Clears the drive's log so that `command_count` sees only this run's start command.
    stack.drive.ClearLog();
    const auto started = std::chrono::steady_clock::now();

    // The stop comes as soon as the start command reaches the drive, well before 400 ms.
    const RunResult run =
        RunAndStop(stack, kId, [&] { return stack.drive.command_count(sim::kCalibrationOutput) >= 1; });

    EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
    EXPECT_EQ(run.outcome.message, c.message);
    // The run lasts the full wait: the stop does not cut the wait short, yet the final state is
    // Cancelled with the timeout's message.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kWaitMs));
  }
}

TEST(CalibrationOutputTask, AStopDuringTheWriteBackLetsTheWholeTableThrough) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetOutputCalibration(OutputWriteBack(PlainOldStream()));

  // The stop arrives after 10 packets. The write-back still sends all 137 and the run succeeds.
  const RunResult run = RunAndStop(stack, kId, [&] { return stack.drive.written_packets().size() >= 10; });

  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(stack.drive.written_packets().size(), 137u);
}

TEST(CalibrationOutputTask, ARunAfterOneThatFailedMidFrameStartsClean) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  ShortenWaits(stack.output(), 300);
  sim::Bytes cut = OutputNewStreamOf(40, {});
  // 13 × 20 + 5 = 265 bytes: 20 whole 13-byte records, the judgement counted among them, then 5
  // bytes of the next.
  cut.resize(13 * 20 + 5);  // the drive stops in the middle of a sample
  stack.drive.SetOutputCalibration({.stream = cut});
  EXPECT_EQ(stack.Run(kId, 10s).outcome.message, "out cal collect timeout");

  const sim::Bytes table = sim::CompTableFrame('H', 4);
  stack.drive.SetOutputCalibration({.stream = OutputNewStreamOf(450, table)});
  const RunResult run = stack.Run(kId, 20s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  // The same 450 frames and first sample as a clean run, so no bytes of the cut sample leaked into
  // the second run.
  EXPECT_EQ(stack.output().frames.size(), 450u);
  EXPECT_EQ(stack.output().frames[0].ad_h1, 1.0f);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), stack.output().comp_table.bytes.begin()));
}

}  // namespace
}  // namespace jz::core::console_test
