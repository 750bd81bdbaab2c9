// "calibration_motor_Wren" end to end: task manager -> task -> hub -> pseudo-terminal -> simulated drive
// streaming its sequence calibration, on both sides: the result equals what the drive sent, frames that
// are not the run's are ignored, the two limits, a stop while the drive streams on, and the live samples
// pulled from another thread during the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tasks/calibration_motor_wren_task.h"
#include "tests/support/pty_pair.h"
#include "tests/support/seq_cal_stream.h"
#include "tests/tasks/cal_task_fixture.h"
#include "tests/tasks/task_log_lines.h"

namespace jz::core::console_test {
namespace {

constexpr char kId[] = "calibration_motor_Wren";
using SamplePoint = CalibrationMotorWrenTask::SamplePoint;

class WrenStack : public ConsoleStack {
 public:
  WrenStack() { engine.RegisterTask(std::make_shared<CalibrationMotorWrenTask>(UartConfig(kId))); }
  CalibrationMotorWrenTask& wren() { return task<CalibrationMotorWrenTask>(kId); }
};

template <typename Record>
sim::Bytes Rec(const Record& r) {
  sim::Bytes b(sizeof(Record));
  std::memcpy(b.data(), &r, sizeof(Record));
  return b;
}

bool SameSample(const SamplePoint& a, const SamplePoint& b) {
  return std::memcmp(&a.sample, &b.sample, sizeof a.sample) == 0 && a.timeUs == b.timeUs &&
         a.sequence == b.sequence;
}

int CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class WrenCalibration : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.ready());
    stack.wren().output_side = outputSide();
  }
  bool outputSide() const { return GetParam(); }
  sim::SeqCalScript Script() const {
    sim::SeqCalScript script;
    script.cal_type = outputSide() ? seqcal::kOutputSide : seqcal::kMotorSide;
    return script;
  }
  // What the drive streams after its start command ("Ul" output side, "Uc" motor side).
  void DriveStreams(const sim::Bytes& stream) {
    if (outputSide()) {
      stack.drive.SetOutputCalibration({.stream = stream});
    } else {
      stack.drive.SetMotorCalibration({.stream = stream});
    }
  }
  sim::Bytes StartCommand() const { return Opened({'U', static_cast<uint8_t>(outputSide() ? 'l' : 'c')}); }

  WrenStack stack;
};

TEST_P(WrenCalibration, ResultEqualsWhatTheDriveSentWhateverTheLineMixesIn) {
  sim::SeqCalScript script = Script();
  script.samples = 1000;
  script.table_entries = 100;
  script.drop_chunks = {1};  // entries 21..41 never arrive: the end's result 0 decides all the same
  script.mix_other_type = true;
  script.mix_other_session = true;
  script.bad_crc = true;
  script.unknown_types = true;
  script.wrong_lengths = true;
  script.garbage = true;
  // Before the begin frame: samples and ends are not the run's yet; result pages are taken.
  calibration_end_frame early_end{};
  const sim::Bytes stream = Concat({
      seqcal::BuildFrame(script.cal_type, seqcal::kSample, script.session, 0, 1, Rec(script.Sample(99))),
      seqcal::BuildFrame(script.cal_type, seqcal::kResult, script.session, 0, 1, {9, 3, 0xAB}),
      seqcal::BuildFrame(script.cal_type, seqcal::kEnd, script.session, 0, 1, Rec(early_end)),
      sim::SeqCalStream(script),
  });
  DriveStreams(stream);

  const RunResult run = stack.Run(kId, std::chrono::seconds(20));
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(stack.drive.received_bytes(), StartCommand());
  const CalibrationMotorWrenTask::Result& r = stack.wren().result;
  EXPECT_EQ(r.calType, script.cal_type);
  EXPECT_EQ(r.outputSide, outputSide());
  EXPECT_EQ(r.begin.tableEntries, script.table_entries);
  EXPECT_EQ(r.begin.rawCh, script.raw_ch);
  EXPECT_EQ(r.begin.periodUs, script.period_us);
  ASSERT_EQ(r.samples.size(), static_cast<size_t>(script.samples));
  for (int k = 0; k < script.samples; ++k) {
    const calibration_sample_frame sent = script.Sample(k);
    ASSERT_EQ(std::memcmp(&r.samples[k].sample, &sent, sizeof sent), 0) << k;
  }
  for (size_t k = 1; k < r.samples.size(); ++k) {
    EXPECT_GT(r.samples[k].timeUs, r.samples[k - 1].timeUs);
    EXPECT_GT(r.samples[k].sequence, r.samples[k - 1].sequence);
  }
  ASSERT_EQ(r.stages.size(), static_cast<size_t>(script.stages));
  EXPECT_EQ(r.stages[1].stage.dir, -1);
  EXPECT_EQ(r.stages[1].stage.extra[0], 0xEE);
  ASSERT_EQ(r.resultPages.size(), 3u);  // pages 0 and 1, and page 9 from before the begin frame
  EXPECT_EQ(r.resultPages.at(9), (std::vector<uint8_t>{9, 3, 0xAB}));
  EXPECT_EQ(r.resultPages.at(1).size(), 12u);
  std::vector<bool> marks;
  EXPECT_EQ(r.lut, sim::SeqCalExpectedLut(script, &marks));
  EXPECT_EQ(r.lutReceived, marks);
  EXPECT_EQ(std::count(r.lutReceived.begin(), r.lutReceived.end(), false), 21);
  EXPECT_EQ(r.tableId, 1);
  EXPECT_EQ(r.valueFormat, 2);
  // Copies: the end frame is the packed wire record, and a reference to its fields may be misaligned.
  EXPECT_EQ(uint32_t{r.end.dataCrc32}, 0xDEADBEEFu);
  EXPECT_EQ(uint32_t{r.end.dropped}, 1u);
  EXPECT_EQ(stack.wren().phase.load(), 2);
  const SequenceCalData data = CalibrationMotorWrenTask::ToSequenceCalData(r);
  EXPECT_EQ(data.calType, r.calType);
  EXPECT_EQ(data.tableEntries, script.table_entries);
  EXPECT_EQ(data.samples.size(), r.samples.size());
  EXPECT_EQ(data.lut, r.lut);
  EXPECT_EQ(data.entriesReceived(), 100u - 21u);
  EXPECT_EQ(data.resultPages, r.resultPages);
  EXPECT_EQ(std::memcmp(&data.end, &r.end, sizeof r.end), 0);

  const std::vector<std::string>& p = run.progress;
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.front(), outputSide() ? "seq cal start: output(0x5C)" : "seq cal start: motor(0x5A)");
  EXPECT_EQ(p[1], "result page=9");
  EXPECT_EQ(p[2], "begin: algo=2 entries=100");
  EXPECT_EQ(p[3], "stage=1 dir=1 progress=0");
  EXPECT_EQ(CountStartingWith(p, "stage="), script.stages);
  EXPECT_EQ(CountStartingWith(p, "result page="), 3);  // no line for table chunks
  // Every 500th sample, and only those.
  std::vector<std::string> counts;
  std::copy_if(p.begin(), p.end(), std::back_inserter(counts),
               [](const std::string& l) { return l.rfind("samples=", 0) == 0; });
  EXPECT_EQ(counts, (std::vector<std::string>{"samples=500", "samples=1000"}));
  EXPECT_EQ(p.back().rfind("end: result=0 error=0 sent=", 0), 0u) << p.back();
  EXPECT_NE(p.back().find(" dropped=1"), std::string::npos);
}

TEST_P(WrenCalibration, TheDrivesErrorFailsTheRunAndKeepsWhatCame) {
  sim::SeqCalScript script = Script();
  script.result = 2;
  script.error = 0x21;
  DriveStreams(sim::SeqCalStream(script));
  const RunResult run = stack.Run(kId, std::chrono::seconds(20));
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "seq cal end failed: result=2 error=33");
  EXPECT_EQ(stack.wren().result.samples.size(), static_cast<size_t>(script.samples));
  EXPECT_EQ(stack.wren().result.end.error, 0x21);
}

TEST_P(WrenCalibration, EachLimitEndsTheRunWithItsOwnMessage) {
  struct Case {
    const char* why;
    int frame_timeout_ms;
    int overall_timeout_ms;
    int line_rate;
    bool send_end;
    const char* message;
  };
  const Case cases[] = {
      {"the drive goes silent before its end", 1000, 600000, 0, false, "seq cal frame timeout"},
      // 3000 samples on a 115200-baud line take the drive about 9 s.
      {"the drive streams past the overall limit", 10000, 300, 115200, true, "seq cal overall timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WrenStack local;
    ASSERT_TRUE(local.ready());
    CalibrationMotorWrenTask& wren = local.wren();
    wren.output_side = outputSide();
    wren.frame_timeout_ms = c.frame_timeout_ms;
    wren.overall_timeout_ms = c.overall_timeout_ms;
    sim::SeqCalScript script = Script();
    script.samples = 3000;
    script.send_end = c.send_end;
    local.drive.SetLineRate(c.line_rate);
    if (outputSide()) {
      local.drive.SetOutputCalibration({.stream = sim::SeqCalStream(script)});
    } else {
      local.drive.SetMotorCalibration({.stream = sim::SeqCalStream(script)});
    }
    const RunResult run = local.Run(kId, std::chrono::seconds(20));
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_EQ(wren.phase.load(), 1);
    EXPECT_GT(wren.result.samples.size(), 0u);
    if (c.send_end) {
      EXPECT_LT(wren.result.samples.size(), static_cast<size_t>(script.samples));
    } else {
      EXPECT_EQ(wren.result.samples.size(), static_cast<size_t>(script.samples));
    }
  }
}

// The drive streams on for about 14 s and never ends: a stop must end the run at once, not after the
// overall limit, so that the console is free again.
TEST_P(WrenCalibration, AStopWhileTheDriveStreamsEndsTheRunCancelled) {
  sim::SeqCalScript script = Script();
  script.samples = 5000;
  script.send_end = false;
  stack.drive.SetLineRate(115200);
  DriveStreams(sim::SeqCalStream(script));
  CalibrationMotorWrenTask& wren = stack.wren();
  const RunResult run = task_test::RunTask(stack.engine, kId, std::chrono::seconds(20), [&] {
    std::vector<SamplePoint> seen;
    ASSERT_TRUE(WaitFor(
        [&] {
          wren.PullNewSamples(0, &seen);
          return seen.size() >= 50;
        },
        std::chrono::seconds(10)));
    stack.engine.Stop(kId);
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
  EXPECT_GE(wren.result.samples.size(), 50u);
  EXPECT_LT(wren.result.samples.size(), static_cast<size_t>(script.samples));
}

// The live plot's way: a cursor advanced by what each pull returned, on its own thread, while the run
// fills the store.
TEST_P(WrenCalibration, SamplesPulledDuringTheRunArriveOnceEachInOrder) {
  sim::SeqCalScript script = Script();
  script.samples = 2000;
  stack.drive.SetLineRate(460800);  // about 1.5 s of streaming
  DriveStreams(sim::SeqCalStream(script));
  CalibrationMotorWrenTask& wren = stack.wren();
  wren.ResetLiveSamples();

  std::atomic<bool> finished{false};
  std::vector<SamplePoint> pulled;
  int pulls_with_samples = 0;
  std::thread plot([&] {
    uint64_t cursor = 0;
    std::vector<SamplePoint> batch;
    for (bool last = false; !last;) {
      last = finished.load();
      batch.clear();
      wren.PullNewSamples(cursor, &batch);
      if (!batch.empty()) ++pulls_with_samples;
      cursor += batch.size();
      pulled.insert(pulled.end(), batch.begin(), batch.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const RunResult run = stack.Run(kId, std::chrono::seconds(20));
  finished = true;
  plot.join();
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const std::vector<SamplePoint>& all = wren.result.samples;
  ASSERT_EQ(pulled.size(), all.size());
  for (size_t k = 0; k < all.size(); ++k) ASSERT_TRUE(SameSample(pulled[k], all[k])) << k;
  EXPECT_GT(pulls_with_samples, 1);
  // Nothing new: the caller's vector is left as it is.
  std::vector<SamplePoint> untouched(1);
  wren.PullNewSamples(all.size(), &untouched);
  EXPECT_EQ(untouched.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothSides, WrenCalibration, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OutputSide" : "MotorSide";
                         });

// A drive that begins again: the new begin frame brings its own session and table; frames of the first
// session count no more, and table values past the new table's end are dropped.
TEST(CalibrationMotorWrenTask, ASecondBeginTakesItsSessionAndANewTable) {
  WrenStack stack;
  ASSERT_TRUE(stack.ready());
  const uint8_t type = seqcal::kMotorSide;
  sim::SeqCalScript script;
  auto begin = [](uint16_t entries) {
    calibration_begin_frame b{};
    b.algo = 5;
    b.tableEntries = entries;
    return Rec(b);
  };
  auto lut = [](uint16_t start, uint8_t count) {
    sim::Bytes p = {1, 2, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), count, 0};
    for (int k = 0; k < count; ++k) {
      p.push_back(static_cast<uint8_t>(start + k));
      p.push_back(0x40);
    }
    return p;
  };
  calibration_end_frame end{};
  sim::Bytes stream = Concat({seqcal::BuildFrame(type, seqcal::kBegin, 0x10, 0, 0, begin(30)),
                              seqcal::BuildFrame(type, seqcal::kLut, 0x10, 1, 0, lut(0, 21))});
  for (int k = 0; k < 5; ++k)
    stream = Concat({stream, seqcal::BuildFrame(type, seqcal::kSample, 0x10, 2 + k, 0, Rec(script.Sample(k)))});
  stream = Concat({stream, seqcal::BuildFrame(type, seqcal::kBegin, 0x20, 10, 0, begin(25)),
                   seqcal::BuildFrame(type, seqcal::kSample, 0x10, 11, 0, Rec(script.Sample(99))),
                   seqcal::BuildFrame(type, seqcal::kStage, 0x10, 12, 0, sim::Bytes(8, 1))});
  for (int k = 5; k < 10; ++k)
    stream = Concat({stream, seqcal::BuildFrame(type, seqcal::kSample, 0x20, 13 + k, 0, Rec(script.Sample(k)))});
  end.result = 1;  // the first session's end: not this run's any more
  stream = Concat({stream, seqcal::BuildFrame(type, seqcal::kLut, 0x20, 30, 0, lut(20, 10)),
                   seqcal::BuildFrame(type, seqcal::kEnd, 0x10, 31, 0, Rec(end))});
  end.result = 0;
  stream = Concat({stream, seqcal::BuildFrame(type, seqcal::kEnd, 0x20, 32, 0, Rec(end))});
  stack.drive.SetMotorCalibration({.stream = stream});

  const RunResult run = stack.Run(kId, std::chrono::seconds(20));
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const CalibrationMotorWrenTask::Result& r = stack.wren().result;
  EXPECT_EQ(r.begin.tableEntries, 25);
  ASSERT_EQ(r.lut.size(), 25u);
  for (size_t i = 0; i < 25; ++i) {
    EXPECT_EQ(r.lutReceived[i], i >= 20) << i;
    EXPECT_EQ(r.lut[i], i >= 20 ? 0x4000 + i : 0u) << i;
  }
  // Samples are kept across the second begin; the first session's frames after it are not taken.
  ASSERT_EQ(r.samples.size(), 10u);
  EXPECT_EQ(r.samples[9].sample.ref, script.Sample(9).ref);
  EXPECT_TRUE(r.stages.empty());
  EXPECT_EQ(CountStartingWith(run.progress, "begin: algo=5 entries="), 2);
}

// An unplugged drive ends the frame wait (10 s) at once, with the wait's own text; the log says why.
TEST(CalibrationMotorWrenTask, ADriveThatGoesAwayEndsTheRunAtOnceAndTheLogSaysWhy) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.valid());
  CustomCDC hub(nullptr, nullptr);
  hub.setPortName(pty.slavePath());
  hub.setBaudRate(kBaud);
  TaskManager engine;
  hub.setReceiveStores(&engine.uart_store, &engine.can_store);
  ASSERT_TRUE(hub.CustomSerialPort::OpenSerialPort());
  engine.io.store(&hub);
  engine.RegisterTask(std::make_shared<CalibrationMotorWrenTask>(UartConfig(kId)));
  task_test::TaskLogLines log;
  // The run's limit is below the frame wait: only the loss ends it in time.
  const RunResult run = task_test::RunTask(engine, kId, std::chrono::seconds(8), [&] {
    ASSERT_GE(pty.readMaster(4, std::chrono::milliseconds(3000)).size(), 4);  // ESC, 's', "Uc"
    pty.closeMaster();
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "seq cal frame timeout");
  const std::string lost = "device lost: serial port " + pty.slavePath().toStdString() + " disconnected";
  EXPECT_EQ(log.lines(), std::vector<std::string>{"calibration_motor_Wren: seq cal frame timeout, " + lost});
  hub.CloseSerialPort();
}

TEST(CalibrationMotorWrenTask, WithoutATransportFailsIoNotBound) {
  TaskManager engine;
  engine.RegisterTask(std::make_shared<CalibrationMotorWrenTask>(UartConfig(kId)));
  const RunResult run = task_test::RunTask(engine, kId);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "io not bound");
}

TEST(CalibrationMotorWrenTask, SamplesBecomeRadiansInSinglePrecision) {
  SamplePoint point;
  point.sample.ref = 16384;   // a quarter turn
  point.sample.fb = 65535;    // just short of a turn
  point.sample.err = -32768;  // half a turn back
  point.sample.raw0 = 0x0ABC;
  point.sample.raw1 = 7;
  const CalFrame f = CalibrationMotorWrenTask::SampleToCalFrame(point);
  const float scale = 6.2831855f / 65536.0f;
  EXPECT_FLOAT_EQ(scale, 9.58738e-5f);
  EXPECT_EQ(f.refer, 16384.0f * scale);
  EXPECT_EQ(f.real, 65535.0f * scale);
  EXPECT_EQ(f.err, -3.1415927f);
  EXPECT_EQ(f.raw, 0x0ABC);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.ad_h1, 0.0f);
  EXPECT_EQ(f.ad_h2, 0.0f);
}

}  // namespace
}  // namespace jz::core::console_test
