// The periodic motor debug sender on a scripted clock with the recording transmit interface: the
// period and its grid, the identifier rule, the request queue, suspension and the statistics line.
#include "tasks/motor_debug_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/task_registry.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/scripted_sender_timing.h"
#include "tests/tasks/task_run.h"

namespace jz::core {
namespace {

using task_test::ScriptedSenderTiming;

constexpr const char* kSender = "motor_debug_send";
// Distinct from every request in these tests, so the CAN peer and FrameTimes tell debug frames
// from requests by content.
const std::vector<uint8_t> kFrame = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// One frame as the transmit interface saw it, at the scripted clock's time when its send began.
struct Sent {
  int64_t at_us;
  uint32_t id;
  std::vector<uint8_t> data;
};

class MotorDebugTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAllTasks(engine, &io);
    sender = std::dynamic_pointer_cast<MotorDebugTask>(engine.GetTask(kSender));
    ASSERT_NE(sender, nullptr);
    timing = std::make_shared<ScriptedSenderTiming>();
    sender->SetTiming(timing);
    sender->SetDebugFrame(kFrame.data(), kFrame.size());
    sender->SetCanParams(0x01, 0, 0);
    // Records each send at the scripted time it began, then advances the clock by its cost:
    // frame_cost_us for the debug frame, request_cost_us for anything else.
    io.SetCanPeer([this](uint32_t id, const std::vector<uint8_t>& data) {
      sent.push_back({timing->now_us(), id, data});
      timing->Spend(data == kFrame ? frame_cost_us : request_cost_us);
    });
  }

  // Runs the sender until the scripted clock reaches `stop_at_us`.
  task_test::RunResult RunUntil(int64_t stop_at_us) {
    // The stop is scheduled on the scripted clock; the 60-second limit is real time and only
    // guards against a hang.
    timing->At(stop_at_us, [this] { engine.Stop(kSender); });
    return task_test::RunTask(engine, kSender, std::chrono::milliseconds(60000));
  }

  std::vector<int64_t> FrameTimes() const {
    std::vector<int64_t> times;
    for (const Sent& s : sent)
      if (s.data == kFrame) times.push_back(s.at_us);
    return times;
  }

  TaskManager engine;
  test::RecordingIo io;
  std::shared_ptr<MotorDebugTask> sender;
  std::shared_ptr<ScriptedSenderTiming> timing;
  std::vector<Sent> sent;  // written on the sender's thread, read after the run
  // Scripted microseconds each send costs; zero unless a test sets them.
  int64_t frame_cost_us = 0;
  int64_t request_cost_us = 0;
};

TEST_F(MotorDebugTaskTest, IntervalsOfZeroOrLessGiveOneMillisecond) {
  // Both become 1 ms: until the stop at 5500 us, frames go at 0, 1000, ..., 5000, six in all.
  for (int interval : {0, -5}) {
    SCOPED_TRACE(interval);
    sent.clear();
    // A fresh clock per case restarts time at 0, which the expected frame times need.
    timing = std::make_shared<ScriptedSenderTiming>();
    sender->SetTiming(timing);
    sender->SetInterval(interval);
    EXPECT_EQ(sender->interval(), 1);
    const auto result = RunUntil(5500);
    EXPECT_EQ(result.outcome.final_state, TaskState::Cancelled);
    EXPECT_EQ(result.outcome.message, "debug send stopped");
    EXPECT_EQ(FrameTimes(), (std::vector<int64_t>{0, 1000, 2000, 3000, 4000, 5000}));
  }
}

struct IdentifierCase {
  uint32_t can_id;
  uint32_t mode;
  int64_t identifier;  // -1: refused
};

TEST_F(MotorDebugTaskTest, IdentifierFollowsTheControlModeAndRefusesOneBeyondElevenBits) {
  // Modes 0 to 6 add mode * 0x100 to can_id & 0x7FF (0x801 in mode 3 gives 0x301); modes 7 and 9
  // send the id unchanged, even 29 bits wide; 0x7FF + 0x100 and 0x200 + 0x600 pass 0x7FF and are
  // refused.
  const IdentifierCase cases[] = {
      {0x801, 3, 0x301}, {0x801, 9, 0x801}, {0x123, 2, 0x323}, {0x1FF, 6, 0x7FF},
      {0x01, 0, 0x001},  {0x7FF, 1, -1},    {0x200, 6, -1},    {0x1FFFFFFF, 7, 0x1FFFFFFF},
  };
  for (const IdentifierCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.can_id << " mode " << c.mode);
    sent.clear();
    timing = std::make_shared<ScriptedSenderTiming>();
    sender->SetTiming(timing);
    sender->SetCanParams(c.can_id, 0, c.mode);
    // Until 500 us at the 10 ms default period, a run sends only the frame at 0.
    const auto result = RunUntil(500);
    if (c.identifier < 0) {
      EXPECT_EQ(result.outcome.final_state, TaskState::Failed);
      EXPECT_EQ(result.outcome.message, "can id out of range");
      EXPECT_TRUE(sent.empty());
      // A refused identifier fails before the timing's resolution is begun, which stays at -1.
      EXPECT_EQ(timing->resolution_begun_at(), -1);
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].id, static_cast<uint32_t>(c.identifier));
    }
  }
}

TEST_F(MotorDebugTaskTest, StartFailuresSendNothingAndLeaveTheSystemAlone) {
  sender->SetDebugFrame(nullptr, 0);
  // The run fails at its start, so the scheduled stop at 100000 us never matters.
  auto result = RunUntil(100000);
  EXPECT_EQ(result.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(result.outcome.message, "no debug frame");

  engine.io.store(nullptr);
  result = task_test::RunTask(engine, kSender);
  EXPECT_EQ(result.outcome.message, "io not bound");
  EXPECT_EQ(io.send_count(), 0u);
  // Neither failure begins the timing resolution or sleeps.
  EXPECT_EQ(timing->resolution_begun_at(), -1);
  EXPECT_TRUE(timing->sleeps.empty());
}

struct LateCase {
  const char* name;
  int64_t stall_us;
  std::vector<int64_t> frames;
};

TEST_F(MotorDebugTaskTest, ALatePassKeepsTheGridOrStartsANewOneAndNeverMakesUpFrames) {
  // Period 10 ms, stall at 30000 us: 4 ms late, the frame goes at 34000 and the next at 40000 on
  // the old grid; 35 ms late lands at 65000, past later slots, so a new grid starts there and the
  // slots from 30000 to 60000 are skipped.
  const LateCase cases[] = {
      {"4 ms late", 4000, {0, 10000, 20000, 34000, 40000, 50000, 60000}},
      {"35 ms late", 35000, {0, 10000, 20000, 65000, 75000, 85000, 95000}},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    timing = std::make_shared<ScriptedSenderTiming>();
    sender->SetTiming(timing);
    sender->SetInterval(10);
    timing->StallAt(30000, c.stall_us);
    // Stops one millisecond after the last expected frame, so no further frame enters the record.
    RunUntil(c.frames.back() + 1000);
    EXPECT_EQ(FrameTimes(), c.frames);
  }
}

TEST_F(MotorDebugTaskTest, ARequestLeavesWithinOneSliceAtALongPeriod) {
  // At a 100 ms period the request does not wait for the next frame: it leaves within kSliceUs of
  // 1000 us, and the frames stay at 0 and 100000.
  sender->SetInterval(100);
  const std::vector<uint8_t> request = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC};
  timing->At(1000, [&] { sender->EnqueueRequest(0x301, request.data(), request.size()); });
  RunUntil(150000);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].at_us, 0);
  EXPECT_EQ(sent[1].id, 0x301u);
  EXPECT_EQ(sent[1].data, request);
  EXPECT_GT(sent[1].at_us, 1000);
  EXPECT_LE(sent[1].at_us, 1000 + MotorDebugTask::kSliceUs);
  EXPECT_EQ(sent[2].at_us, 100000);
}

TEST_F(MotorDebugTaskTest, StopWhileSuspendedEndsWithinAPollAndSendsNothingMeanwhile) {
  // Suspended at 20500 us, after the frame at 20000; the stop at 50300 us must end the run within
  // the next 1 ms poll.
  timing->At(20500, [&] { engine.Suspend(kSender); });
  const auto result = RunUntil(50300);
  EXPECT_EQ(result.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(result.outcome.message, "debug send stopped");
  EXPECT_EQ(FrameTimes(), (std::vector<int64_t>{0, 10000, 20000}));
  EXPECT_GE(timing->resolution_ended_at(), 50300);
  EXPECT_LE(timing->resolution_ended_at(), 50300 + 1000);
  // The sender still reads as paused after the run has ended.
  EXPECT_TRUE(sender->IsPaused());
  // While suspended it polls every millisecond.
  ASSERT_GE(timing->sleeps.size(), 25u);
  EXPECT_EQ(timing->sleeps.back(), 1);
}

TEST_F(MotorDebugTaskTest, SleepsOnlyAboveTwoAndAHalfMillisecondsAndWakesHalfAMillisecondEarly) {
  sender->SetInterval(10);
  // Stops at 10500 us, just after the second frame.
  RunUntil(10500);
  // After the first frame: 5 ms to the slice's end (sleep 4 ms, spin 1 ms), then 5 ms to the frame.
  ASSERT_GE(timing->sleeps.size(), 2u);
  // Each 4 is a 5 ms wait less the half millisecond of early waking, in whole milliseconds.
  EXPECT_EQ(timing->sleeps[0], 4);
  EXPECT_EQ(timing->sleeps[1], 4);
}

TEST_F(MotorDebugTaskTest, StatisticsLineEvery500FramesWithItsOptionalParts) {
  // A 3 ms period, 20 us per frame and a request at 1000 us; stopping at 3000100 us gives frames
  // at 0 to 3000000, 1001 in all, enough for two lines of 500.
  sender->SetInterval(3);
  frame_cost_us = 20;
  const std::vector<uint8_t> request = {1, 2, 3};
  timing->At(1000, [&] { sender->EnqueueRequest(0x55, request.data(), request.size()); });
  // 500 frames over 499 periods, 1.497 s, give 334 Hz; over 500 periods, 1.5 s, 333 Hz. The req
  // parts appear only in the window that held the request, whose zero cost reads 0us.
  const auto result = RunUntil(1000 * 3000 + 100);
  // The first window sets 500 frames against 499 periods, the second against 500.
  EXPECT_EQ(result.progress, (std::vector<std::string>{
                                 "dbg tx stat: n=500 rate=334Hz periodAvg=3000us periodMax=3000us ioAvg=20us "
                                 "ioMax=20us reqN=1 reqIoAvg=0us reqIoMax=0us",
                                 "dbg tx stat: n=500 rate=333Hz periodAvg=3000us periodMax=3000us ioAvg=20us "
                                 "ioMax=20us",
                             }));
}

TEST_F(MotorDebugTaskTest, PeriodsOfASecondOrMoreAreLeftOutOfTheLine) {
  // At 1000 ms the 500th frame goes at 499 s; stopping 100 us later closes one window, 500 frames
  // in 499 s rounding to 1Hz, without period fields.
  sender->SetInterval(1000);
  const auto result = RunUntil(499LL * 1000000 + 100);
  EXPECT_EQ(result.progress, (std::vector<std::string>{"dbg tx stat: n=500 rate=1Hz ioAvg=0us ioMax=0us"}));
}

TEST_F(MotorDebugTaskTest, AnEmptiedFrameKeepsTheScheduleAndTheRequestsGoing) {
  // Emptied at 15000 us and restored at 35000 us: the slots at 20000 and 30000 send nothing, the
  // request at 21000 still goes, and frames resume on the grid at 40000, not at 35000.
  timing->At(15000, [&] { sender->SetDebugFrame(nullptr, 0); });
  const std::vector<uint8_t> request = {9};
  timing->At(21000, [&] { sender->EnqueueRequest(0x77, request.data(), request.size()); });
  timing->At(35000, [&] { sender->SetDebugFrame(kFrame.data(), kFrame.size()); });
  const auto result = RunUntil(40500);
  EXPECT_EQ(FrameTimes(), (std::vector<int64_t>{0, 10000, 40000}));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].id, 0x77u);
  EXPECT_TRUE(result.progress.empty());
}

TEST_F(MotorDebugTaskTest, ARefusedPriorityIsLoggedOnceAndTheSenderRunsOn) {
  // The scripted timing refuses the raised priority; the refusal is logged once and frames at 0 to
  // 30000 still go.
  timing->priority_granted = false;
  RunUntil(30500);
  EXPECT_EQ(timing->logs.size(), 1u);
  EXPECT_NE(timing->logs.front().find("priority"), std::string::npos);
  EXPECT_EQ(FrameTimes().size(), 4u);
  EXPECT_EQ(timing->resolution_begun_at(), 0);
}

// A request queued before the run is dropped when the run starts: it is marked discarded and can
// no longer be withdrawn.
TEST_F(MotorDebugTaskTest, RequestsLeftFromAnEarlierRunAreDroppedAtTheStart) {
  const std::vector<uint8_t> request = {7};
  const uint64_t ticket = sender->EnqueueRequest(0x99, request.data(), request.size());
  RunUntil(20500);
  for (const Sent& s : sent) EXPECT_NE(s.id, 0x99u);
  EXPECT_TRUE(sender->WasDiscarded(ticket));
  EXPECT_FALSE(sender->WithdrawRequest(ticket));
}

// On the system's own clock: the queue empties while the sender runs, and not while it is suspended.
TEST(MotorDebugTaskQueue, WaitQueueEmptyBothWays) {
  // Runs on the real clock and default timing instead of the scripted one.
  TaskManager engine;
  test::RecordingIo io;
  RegisterAllTasks(engine, &io);
  auto sender = std::dynamic_pointer_cast<MotorDebugTask>(engine.GetTask(kSender));
  sender->SetDebugFrame(kFrame.data(), kFrame.size());
  sender->SetCanParams(0x01, 0, 0);
  sender->SetInterval(10);
  ASSERT_TRUE(engine.Start(kSender, {}));
  ASSERT_TRUE(io.WaitForSends(1));
  const std::vector<uint8_t> request = {0xAB};
  sender->EnqueueRequest(0x42, request.data(), request.size());
  auto begin = std::chrono::steady_clock::now();
  // The running sender takes the request well within 500 ms.
  EXPECT_TRUE(sender->WaitQueueEmpty(500));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));

  engine.Suspend(kSender);
  ASSERT_TRUE(engine.WaitPaused(kSender, 2000));
  sender->EnqueueRequest(0x43, request.data(), request.size());
  begin = std::chrono::steady_clock::now();
  // Suspended, the sender leaves the request queued, so the wait runs its full 500 ms and fails.
  EXPECT_FALSE(sender->WaitQueueEmpty(500));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
  engine.Stop(kSender);
  EXPECT_TRUE(task_test::WaitFor([&] { return engine.active_threads() == 0; }));
  // Stopping leaves the queued 0x43 request unsent.
  for (const auto& s : io.sends()) EXPECT_NE(s.id, 0x43u);
}

}  // namespace
}  // namespace jz::core
