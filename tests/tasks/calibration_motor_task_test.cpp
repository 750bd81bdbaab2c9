// "calibration_motor" end to end: engine, transport hub, serial port on a pseudo-terminal, simulated
// drive streaming golden inputs; the table the drive receives is compared with the golden vectors.
#include "tasks/calibration_motor_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "tests/tasks/cal_golden_loader.h"
#include "tests/tasks/cal_task_fixture.h"

namespace jz::core::console_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr char kId[] = "calibration_motor";

// raw[i] is indexed by err's length, so the golden case must have at least as many raw values as
// errors.
std::vector<CalFrame> GoldenFrames(const cal_golden::GoldenCase& golden) {
  const auto refer = golden.floats("refer");
  const auto real = golden.floats("real");
  const auto err = golden.floats("err");
  const auto& raw = golden.at("raw");
  std::vector<CalFrame> frames(err.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].refer = refer[i];
    frames[i].real = real[i];
    frames[i].err = err[i];
    frames[i].raw = static_cast<uint16_t>(raw[i]);
  }
  return frames;
}

// The 18 packets the drive must receive for a table and offset given as their bit patterns: 15
// entries in each of the first 17 (count byte 0x10), the last entry and the offset in the 18th.
std::vector<sim::Bytes> MotorPacketsOf(const std::vector<uint64_t>& lut_bits, uint64_t eoffset_bits) {
  // Writes the low 32 bits of a pattern little-endian into four bytes starting at the offset.
  auto put = [](sim::Bytes* p, size_t at, uint64_t bits) {
    for (size_t b = 0; b < 4; ++b) (*p)[at + b] = static_cast<uint8_t>(bits >> (8 * b));
  };
  std::vector<sim::Bytes> packets;
  for (size_t i = 0; i < 18; ++i) {
    sim::Bytes p(64, 0);
    p[0] = 'U';
    p[1] = 'd';
    if (i < 17) {
      // Packet i carries entries 15i through 15i + 14 at offsets 2 to 61, so packets 0 to 16 hold
      // entries 0 to 254. Byte 62 is the count byte and byte 63 is the packet index.
      for (size_t e = 0; e < 15; ++e) put(&p, 2 + 4 * e, lut_bits[15 * i + e]);
      p[62] = 0x10;
    } else {
      // Entry 255 and the offset's bits fill offsets 2 and 6 of the 18th packet, and the rest
      // stays zero.
      put(&p, 2, lut_bits[255]);
      put(&p, 6, eoffset_bits);
      p[62] = 0x02;
    }
    p[63] = static_cast<uint8_t>(i);
    packets.push_back(p);
  }
  return packets;
}

sim::Bytes Joined(const std::vector<sim::Bytes>& packets) {
  sim::Bytes all;
  for (const auto& p : packets) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// All five waits are set at once so that whichever stage a failure case stalls in ends quickly.
void ShortenWaits(CalibrationMotorTask& task, int ms) {
  task.npp_timeout_ms = ms;
  task.judge_timeout_ms = ms;
  task.collect_timeout_ms = ms;
  task.table_timeout_ms = ms;
  task.ack_timeout_ms = ms;
}

std::vector<CalFrame> SmallSweep(uint32_t npp) {
  return sim::MotorSweep(npp, [](double f) { return 0.02 * std::sin(2 * 3.14159265358979 * 3 * f); });
}

TEST(CalibrationMotorTask, WithoutATransportFailsAndKeepsNothingOfAnEarlierRun) {
  // The task is built without the engine stack, so it has no transport to bind.
  CalibrationMotorTask task(UartConfig(kId));
  task.npp = 7;
  task.frames.resize(3);
  task.Run();
  EXPECT_EQ(task.outcome().message, "io not bound");
  // npp and frames were set before Run and are cleared even though Run fails, which shows the
  // reset happens before the transport check.
  EXPECT_EQ(task.npp, 0u);
  EXPECT_TRUE(task.frames.empty());
}

TEST(CalibrationMotorTask, OldStreamWritesTheGoldenTableBack) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const cal_golden::GoldenCase golden = cal_golden::FindGolden("motor_cal.golden", "sweep_npp2");
  const std::vector<CalFrame> frames = GoldenFrames(golden);
  // npp 2 gives a target of 2 × 512 = 1024 samples, the size of this golden case.
  ASSERT_EQ(frames.size(), 1024u);
  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(2, frames)));

  const RunResult run = stack.Run(kId, 10s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const std::vector<sim::Bytes> expected =
      MotorPacketsOf(golden.at("expect.lut"), golden.one("expect.eoffset"));
  // The table goes back as the 18 packets laid out above, using the exact golden bit patterns of
  // the table and offset.
  EXPECT_EQ(stack.drive.written_packets(), expected);
  // Opened without ESC; the write-back leaves the stream with ESC and 's'.
  EXPECT_EQ(stack.drive.received_bytes(), Concat({{'s', 'U', 'c', 0x1B, 's'}, Joined(expected)}));
  // Old-stream progress is reported every 200 samples against the 1024 target, then "cal done".
  EXPECT_THAT(run.progress, ElementsAre("cal start, waiting npp", "npp=2", "old cal detected",
                                        "collect 200/1024", "collect 400/1024", "collect 600/1024",
                                        "collect 800/1024", "collect 1000/1024", "cal done"));
  const CalibrationMotorTask& task = stack.motor();
  EXPECT_EQ(task.protocol, 1);
  EXPECT_EQ(task.npp, 2u);
  EXPECT_EQ(task.stage, 7);
  ASSERT_EQ(task.frames.size(), 1024u);
  EXPECT_EQ(task.frames[1023].count, 1023);
  EXPECT_EQ(task.raw_values.size(), 1024u);
  EXPECT_EQ(task.raw_values[5], frames[5].raw);
  EXPECT_TRUE(task.result.ok);
  cal_golden::ExpectSameBits("ripple", task.result.ripple, golden.floats("expect.ripple"));
  // An old stream carries no table from the drive, so comp_table stays default.
  EXPECT_EQ(task.comp_table, CalCompTable{});
}

TEST(CalibrationMotorTask, NewStreamKeepsTheDrivesTableAndWritesNothing) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const sim::Bytes table = sim::CompTableFrame('I', 7);
  sim::CalibrationScript script;
  // The new stream carries pole count 21, 450 samples and the drive's table frame.
  script.stream = MotorNewStreamOf(21, 450, table);
  stack.drive.SetMotorCalibration(script);

  const RunResult run = stack.Run(kId, 10s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const CalibrationMotorTask& task = stack.motor();
  EXPECT_EQ(task.protocol, 2);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), task.comp_table.bytes.begin()));
  EXPECT_EQ(task.judge_frame[0], 'e');
  ASSERT_EQ(task.frames.size(), 450u);
  // MotorNewStreamOf gives sample i a refer of 0.001 × i, so the last one is 0.449. err stays 0
  // because these samples carry none.
  EXPECT_FLOAT_EQ(task.frames[449].refer, 0.449f);
  EXPECT_EQ(task.frames[449].err, 0.0f);
  // No table is computed from a new stream, so result.ok stays false and nothing is written back.
  EXPECT_FALSE(task.result.ok);
  EXPECT_TRUE(stack.drive.written_packets().empty());
  EXPECT_EQ(stack.drive.received_bytes(), (sim::Bytes{'s', 'U', 'c'}));
  // In a new stream there is no sample target, so progress shows only the running count.
  EXPECT_THAT(run.progress, ElementsAre("cal start, waiting npp", "npp=21", "new cal detected", "collect 200",
                                        "collect 400", "cal done"));
}

TEST(CalibrationMotorTask, EveryFailureSaysWhy) {
  const std::vector<CalFrame> sweep = SmallSweep(1);
  const sim::Bytes npp1 = sim::MotorNppFrame(1);
  sim::Bytes bad_npp = sim::MotorNppFrame(1);
  bad_npp[5] = 'X';  // no frame of the stream at all: skipped
  std::vector<CalFrame> not_numbers = sweep;
  for (CalFrame& f : not_numbers) f.err = std::numeric_limits<float>::quiet_NaN();
  // Ten valid old samples are followed by a new-format sample, which the old-stream parser must
  // reject.
  sim::Bytes old_then_new = MotorOldStreamOf(1, {sweep.begin(), sweep.begin() + 10});
  old_then_new = Concat({old_then_new, sim::MotorNewSample(0, 0)});
  sim::CalibrationScript wrong_ack = MotorWriteBack(MotorOldStreamOf(1, sweep));
  wrong_ack.wrong_ack_at = 3;
  sim::CalibrationScript no_ack = MotorWriteBack(MotorOldStreamOf(1, sweep));
  no_ack.silent_ack_at = 0;

  // The messages follow the stage where each stream stops: npp, judgement, collection, table, and
  // then result checks and acknowledgements.
  const std::vector<CalFailureCase> cases = {
      {"no npp frame", {}, "waiting npp timeout"},
      {"npp frame without its 'U'", {.stream = bad_npp}, "waiting npp timeout"},
      {"no judgement", {.stream = npp1}, "judge new/old timeout"},
      {"a sample where the judgement belongs",
       {.stream = Concat({npp1, sim::MotorNewSample(0, 0)})},
       "unknown judge frame"},
      {"new stream goes quiet",
       {.stream = Concat({npp1, sim::MotorNewJudge(), sim::MotorNewSample(0, 0)})},
       "collect frames timeout"},
      {"old sample in the new stream",
       {.stream = Concat({npp1, sim::MotorNewJudge(), MotorOldStreamOf(1, sweep)})},
       "cal frame protocol error"},
      {"no table after the end",
       {.stream = Concat({npp1, sim::MotorNewJudge(), sim::MotorNewEnd()})},
       "comp table timeout"},
      {"another frame where the table belongs",
       {.stream = Concat({npp1, sim::MotorNewJudge(), sim::MotorNewEnd(), sim::MotorNewJudge()})},
       "comp table sof error"},
      {"a running index skipped",
       {.stream = MotorOldStreamOf(1, sweep, 4)},
       "old cal cnt mismatch: got 5 expect 4"},
      {"a new sample in the old stream", {.stream = old_then_new}, "old cal frame sof error"},
      {"too few samples",
       {.stream = MotorOldStreamOf(1, {sweep.begin(), sweep.begin() + 300})},
       "collect frames timeout"},
      {"npp 0", MotorWriteBack(MotorOldStreamOf(0, {sweep.begin(), sweep.begin() + 1})),
       "cal result invalid: npp=0"},
      {"errors that are not numbers", MotorWriteBack(MotorOldStreamOf(1, not_numbers)),
       "cal result invalid: non-finite table value"},
      {"packet 3 acknowledged as 4", wrong_ack, "send calibrate data failed"},
      {"packet 0 not acknowledged", no_ack, "send calibrate data failed"},
  };
  // A single stack serves every case in turn, so each run must also start clean after the previous
  // one failed.
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  ShortenWaits(stack.motor(), 300);
  for (const CalFailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    stack.drive.SetMotorCalibration(c.script);

    const RunResult run = stack.Run(kId, 10s);

    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    // Nothing must reach the drive when the script expects no write-back or when the computed
    // result is rejected before sending.
    if (c.script.write_back_code == 0 || c.message.rfind("cal result invalid", 0) == 0) {
      EXPECT_TRUE(stack.drive.written_packets().empty());
    }
  }
}

TEST(CalibrationMotorTask, WriteBackFailureReportsTheConsoleTextFirst) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const std::string text = "\r\nCAL OK\r\n";
  sim::CalibrationScript script =
      MotorWriteBack(Concat({MotorOldStreamOf(1, SmallSweep(1)), {text.begin(), text.end()}}));
  script.wrong_ack_at = 3;
  stack.drive.SetMotorCalibration(script);

  const RunResult run = stack.Run(kId, 10s);

  EXPECT_EQ(run.outcome.message, "send calibrate data failed");
  // Console text that follows the stream is reported as a "cal_tail:" progress line before the
  // failure ends the run.
  EXPECT_EQ(run.progress.back(), "cal_tail:" + text);
  // Packets 0 to 3 were sent; after packet 3's wrong acknowledgement no further packet goes out.
  EXPECT_EQ(stack.drive.written_packets().size(), 4u);  // nothing after the wrong acknowledgement
}

TEST(CalibrationMotorTask, ConsoleTextAroundTheStreamReachesTheTerminalWhole) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const std::string after_stream = "\r\nCAL END, WRITING\r\n";
  // Bytes above 0x7F and a NUL pass unchanged: the terminal decodes them, not the task.
  const std::string after_table = std::string("TABLE SAVED \xA6\xB8\xFF") + '\0' + "\r\n> ";
  sim::CalibrationScript script = MotorWriteBack(
      Concat({MotorOldStreamOf(1, SmallSweep(1)), {after_stream.begin(), after_stream.end()}}));
  script.after_write_back = {after_table.begin(), after_table.end()};
  stack.drive.SetMotorCalibration(script);

  const RunResult run = stack.Run(kId, 10s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  // The text after the stream and the text after the write-back arrive as one progress line, byte
  // for byte.
  EXPECT_THAT(run.progress, Contains("cal_tail:" + after_stream + after_table));
  EXPECT_EQ(run.progress.back(), "cal done");
}

TEST(CalibrationMotorTask, HugePoleCountDoesNotWrapTheSampleTarget) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  ShortenWaits(stack.motor(), 300);
  // 2^23 + 1 pole pairs: x 512 in 32 bits would be 512, and 600 samples would seem enough.
  const std::vector<CalFrame> sweep = SmallSweep(2);
  // (2^23 + 1) × 512 = 4294967808 fits in 64 bits, so 600 samples fall far short and the
  // collection times out.
  stack.drive.SetMotorCalibration(
      MotorWriteBack(MotorOldStreamOf((1u << 23) + 1, {sweep.begin(), sweep.begin() + 600})));

  const RunResult run = stack.Run(kId, 10s);

  EXPECT_EQ(run.outcome.message, "collect frames timeout");
  EXPECT_THAT(run.progress, Contains("collect 200/4294967808"));
  EXPECT_TRUE(stack.drive.written_packets().empty());
}

TEST(CalibrationMotorTask, SixtyFourPolePairsFitSixtyFiveDoNot) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(64, SmallSweep(64))));
  const RunResult fits = stack.Run(kId, 60s);
  ASSERT_TRUE(fits.outcome.success) << fits.outcome.message;
  // 64 pole pairs × 512 = 32768 samples, exactly the most the task stores.
  EXPECT_EQ(stack.motor().frames.size(), 32768u);
  EXPECT_EQ(stack.drive.written_packets().size(), 18u);
  EXPECT_THAT(fits.progress, Contains("collect 32600/32768"));

  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(65, SmallSweep(65))));
  const RunResult too_many = stack.Run(kId, 60s);
  // 65 × 512 = 33280 exceeds that limit, so the run fails after storing 32768 samples and writes
  // nothing back.
  EXPECT_EQ(too_many.outcome.message, "too many frames");
  EXPECT_EQ(stack.motor().frames.size(), 32768u);
  EXPECT_TRUE(stack.drive.written_packets().empty());
}

TEST(CalibrationMotorTask, ARunAfterOneThatFailedMidFrameStartsClean) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  ShortenWaits(stack.motor(), 300);
  const std::vector<CalFrame> sweep = SmallSweep(1);
  sim::Bytes cut = MotorOldStreamOf(1, sweep);
  // 6 + 21 × 10 + 11 bytes are the pole-count frame, ten whole samples of 21 bytes each, and 11
  // bytes of the next sample.
  cut.resize(6 + 21 * 10 + 11);  // the drive stops in the middle of sample 10
  stack.drive.SetMotorCalibration({.stream = cut});
  EXPECT_EQ(stack.Run(kId, 10s).outcome.message, "collect frames timeout");

  // The second run must not start from the half sample left over from the first; it needs exactly
  // 512 fresh samples.
  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(1, sweep)));
  const RunResult run = stack.Run(kId, 10s);

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(stack.motor().frames.size(), 512u);
  EXPECT_EQ(stack.motor().npp, 1u);
  EXPECT_EQ(stack.drive.written_packets().size(), 18u);
}

TEST(CalibrationMotorTask, AStopEndsAWaitOnlyWhenItTimesOut) {
  constexpr int kWaitMs = 400;
  const sim::Bytes npp1 = sim::MotorNppFrame(1);
  const std::vector<CalFrame> sweep = SmallSweep(1);
  const std::vector<CalFailureCase> cases = {
      {"npp", {}, "waiting npp timeout"},
      {"judgement", {.stream = npp1}, "judge new/old timeout"},
      {"old samples",
       {.stream = MotorOldStreamOf(1, {sweep.begin(), sweep.begin() + 10})},
       "collect frames timeout"},
      {"drive's table",
       {.stream = Concat({npp1, sim::MotorNewJudge(), sim::MotorNewEnd()})},
       "comp table timeout"},
  };
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  for (const CalFailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Every wait is reset to 5000 ms each round, because the previous round shortened a different
    // one.
    ShortenWaits(stack.motor(), 5000);
    stack.drive.SetMotorCalibration(c.script);
    stack.drive.ClearLog();
    CalibrationMotorTask& task = stack.motor();
    // Only the wait under test is short; the stop comes before it ends.
    if (std::string(c.why) == "npp") task.npp_timeout_ms = kWaitMs;
    if (std::string(c.why) == "judgement") task.judge_timeout_ms = kWaitMs;
    if (std::string(c.why) == "old samples") task.collect_timeout_ms = kWaitMs;
    if (std::string(c.why) == "drive's table") task.table_timeout_ms = kWaitMs;
    const auto started = std::chrono::steady_clock::now();

    // The stop is requested once the drive has received the calibration command, well before the
    // 400 ms wait can end.
    const RunResult run =
        RunAndStop(stack, kId, [&] { return stack.drive.command_count(sim::kCalibrationMotor) >= 1; });

    EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
    EXPECT_EQ(run.outcome.message, c.message);
    // The run ends Cancelled with the timeout message, and only after the short wait has fully
    // elapsed, so a stop does not cut a wait short.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kWaitMs));
  }
}

TEST(CalibrationMotorTask, AStopDuringTheWriteBackLetsTheWholeTableThrough) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(1, SmallSweep(1))));

  // The stop arrives after three packets are written, yet all 18 still go out and the run
  // succeeds.
  const RunResult run = RunAndStop(stack, kId, [&] { return stack.drive.written_packets().size() >= 3; });

  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(stack.drive.written_packets().size(), 18u);
}

TEST(CalibrationMotorTask, AStopBeforeTheWriteBackWritesNothing) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetLineRate(115200);  // about 1 s of stream: the stop comes while it runs
  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(1, SmallSweep(1))));

  // Fifty live samples show the collection is under way when the stop arrives.
  const RunResult run = RunAndStop(stack, kId, [&] { return stack.motor().live.count() >= 50; });

  // The collection is not interrupted; the table is not begun.
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "send calibrate data failed");
  // All 512 samples are still collected after the stop; only the write-back is skipped, and that
  // skip is reported as a failed send.
  EXPECT_EQ(stack.motor().frames.size(), 512u);
  EXPECT_TRUE(stack.drive.written_packets().empty());
}

}  // namespace
}  // namespace jz::core::console_test
