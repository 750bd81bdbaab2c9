// The Qt task bridge under a real event loop, with scripted tasks in the engine's task manager.
#include "engine/qt_task_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/task_manager.h"
#include "tests/engine/qt_event_pump.h"
#include "tests/engine/scripted_task.h"

namespace jz::core {
namespace {

using namespace jz::core::test_support;

// Runs the GUI thread's event loop until the condition holds or the limit passes.
// Every signal of the bridge as one line, in arrival order, checked to arrive on the GUI thread.
struct SignalLog {
  // One entry per signal or handler call, such as "progress a" or "completed not ok", so that a
  // whole run can be compared as one vector.
  std::vector<std::string> lines;
  // Becomes true once any signal arrives on a thread other than the application's main thread, and
  // is never cleared, so a single off-thread delivery fails the check.
  bool off_thread = false;

  void Attach(QtTaskManager& bridge) {
    // All three connections send their text through this lambda, which captures this, so every
    // signal appends to this log and updates the thread check.
    auto note = [this](std::string line) {
      off_thread = off_thread || QThread::currentThread() != QCoreApplication::instance()->thread();
      lines.push_back(std::move(line));
    };
    QObject::connect(&bridge, &QtTaskManager::taskProgress,
                     [note](const std::string&, const std::string& msg) { note("progress " + msg); });
    QObject::connect(&bridge, &QtTaskManager::taskCompleted,
                     [note](const std::string&, const TaskOutcome& outcome) {
                       // Completion is logged with the outcome's success flag, which is how a
                       // failed run without a handler shows up as "completed not ok".
                       note(std::string("completed ") + (outcome.success ? "ok" : "not ok"));
                     });
    QObject::connect(&bridge, &QtTaskManager::taskFailed,
                     [note](const std::string&, const std::string& reason) { note("failed " + reason); });
  }
};

// Two progress reports and then success, giving the lines progress a, progress b, completed ok.
void ProgressThenSucceed(ScriptedTask& task) {
  task.NotifyProgress("a");
  task.NotifyProgress("b");
  task.SetSucceeded();
}

// One progress report and then a failure with the reason "boom".
void ProgressThenFail(ScriptedTask& task) {
  task.NotifyProgress("a");
  task.SetFailed("boom");
}

TEST(QtTaskManager, SignalsFollowTheHandlerRule) {
  struct Case {
    const char* why;
    ScriptedTask::Body body;
    bool with_handler;
    std::vector<std::string> expected;
  };
  // The four cases pin down the handler rule. Without a handler, taskCompleted always fires and a
  // failure adds taskFailed after it. With a handler, a success emits taskCompleted before the
  // handler runs, and a failure emits only taskFailed before it.
  const Case cases[] = {
      {"success without handler", ProgressThenSucceed, false, {"progress a", "progress b", "completed ok"}},
      {"failure without handler: completed (listeners test success), then failed",
       ProgressThenFail,
       false,
       {
           "progress a",
           "completed not ok",
           "failed boom",
       }},
      {"success with handler: the signal, then the handler",
       ProgressThenSucceed,
       true,
       {"progress a", "progress b", "completed ok", "handler ok"}},
      {"failure with handler: only failed, then the handler",
       ProgressThenFail,
       true,
       {"progress a", "failed boom", "handler not ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case registers a fresh task, because Register's counter gives it a new id and ids are
    // never unregistered.
    const auto task = ScriptedTask::Register("bridge_rule", c.body);
    QtTaskManager bridge;
    SignalLog log;
    log.Attach(bridge);
    std::shared_ptr<TaskBase> handled;
    if (c.with_handler) {
      // The handler writes into the same log as the signals, so the expected vector also checks
      // where the handler runs relative to them.
      bridge.RegisterResultUpdater(task->id(), [&](std::shared_ptr<TaskBase> t, const TaskOutcome& outcome) {
        handled = std::move(t);
        log.lines.push_back(std::string("handler ") + (outcome.success ? "ok" : "not ok"));
      });
    }
    // An accepted start returns the registered task object itself.
    ASSERT_EQ(bridge.Start(task->id()), task);
    // Waits only until the expected number of lines has arrived; the content is compared
    // afterwards.
    ASSERT_TRUE(PumpUntil([&] { return log.lines.size() == c.expected.size(); }));
    // One more round of events lets any surplus signal that was queued after the count was reached
    // land in the log, so the equality below also catches extra lines.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.lines, c.expected);
    EXPECT_FALSE(log.off_thread);
    if (c.with_handler) {
      // The handler receives the same shared task object that Start returned.
      EXPECT_EQ(handled, task);
    }
  }
}

TEST(QtTaskManager, ASecondHandlerReplacesTheFirst) {
  const auto task = ScriptedTask::Register("bridge_replace", Succeed);
  QtTaskManager bridge;
  int first = 0;
  int second = 0;
  bridge.RegisterResultUpdater(task->id(), [&](std::shared_ptr<TaskBase>, const TaskOutcome&) { ++first; });
  // A second registration for the same id takes the place of the first, so only second may be
  // counted.
  bridge.RegisterResultUpdater(task->id(), [&](std::shared_ptr<TaskBase>, const TaskOutcome&) { ++second; });
  ASSERT_TRUE(bridge.Start(task->id()));
  ASSERT_TRUE(PumpUntil([&] { return second == 1; }));
  EXPECT_EQ(first, 0);
}

TEST(QtTaskManager, RefusedStartsAreReportedLaterOnTheGuiThread) {
  QtTaskManager bridge;
  QSignalSpy failed(&bridge, &QtTaskManager::taskFailed);
  // Starts out non-null, so the nullptr check below proves that the handler overwrote it.
  std::shared_ptr<TaskBase> handled = std::make_shared<ScriptedTask>(TaskConfig{}, Succeed);
  int handler_calls = 0;
  // A handler may be registered for an id that no task was ever registered under.
  bridge.RegisterResultUpdater("bridge_no_such_task", [&](std::shared_ptr<TaskBase> t, const TaskOutcome&) {
    handled = std::move(t);
    ++handler_calls;
  });

  // An unknown id is refused with nullptr, and its failure is not signalled inside Start.
  EXPECT_EQ(bridge.Start("bridge_no_such_task"), nullptr);
  EXPECT_EQ(failed.count(), 0) << "reported after Start has returned";
  // The failure arrives only once the event loop runs. Argument 1 of taskFailed holds the reason
  // text.
  ASSERT_TRUE(PumpUntil([&] { return failed.count() == 1; }));
  EXPECT_EQ(failed.at(0).at(1).value<std::string>(), "task not registered: bridge_no_such_task");
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(handled, nullptr) << "the handler runs with an empty task";

  // The same id started twice: the second start is refused while the first still runs.
  auto latch = std::make_shared<Latch>();
  // SucceedWhenReleased ignores stop requests, so this run keeps the id busy until the latch is
  // released.
  const auto busy = ScriptedTask::Register("bridge_busy", SucceedWhenReleased(latch));
  ASSERT_TRUE(bridge.Start(busy->id()));
  // The second start of a running id is refused, and that refusal arrives as the second
  // taskFailed.
  EXPECT_EQ(bridge.Start(busy->id()), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return failed.count() == 2; }));
  EXPECT_EQ(failed.at(1).at(1).value<std::string>(), "task already running: " + busy->id());
  // Releasing the latch lets the first run end.
  latch->released.store(true);
  // The spy is attached only after the release; the test expects the completion to reach it
  // through the events that PumpUntil processes.
  QSignalSpy completed(&bridge, &QtTaskManager::taskCompleted);
  ASSERT_TRUE(PumpUntil([&] { return completed.count() == 1; }));
}

// A calibration's frame store, as the live-wave source sees it.
struct FrameStore {
  // The source lambda reads and writes frames and cursors_asked on the polling side, and the test
  // reads them under this same lock.
  std::mutex mutex;
  std::vector<CalFrame> frames;
  std::vector<uint64_t> cursors_asked;

  void Add(int n) {
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < n; ++i) {
      CalFrame frame;
      // Each frame's count is its index in the store, so the counts in a delivered batch show
      // which positions were sent: Add(3) and then Add(2) give 0, 1, 2 and then 3, 4.
      frame.count = static_cast<uint16_t>(frames.size());
      frames.push_back(frame);
    }
  }
  QtTaskManager::LiveWaveSource Source() {
    // Returns every frame from cursor onwards and writes the store size as the next cursor. For
    // example, cursor 3 with five frames yields counts 3 and 4 and next 5, while cursor 5 yields
    // nothing and next 5.
    return [this](uint64_t cursor, uint64_t* next) {
      std::lock_guard<std::mutex> lock(mutex);
      cursors_asked.push_back(cursor);
      std::vector<CalFrame> out;
      for (uint64_t i = cursor; i < frames.size(); ++i) out.push_back(frames[i]);
      *next = frames.size();
      return out;
    };
  }
};

// Argument 0 of liveWaveReady is the source name and argument 1 holds the frame batch.
std::vector<uint16_t> Counts(const QList<QVariant>& signal) {
  std::vector<uint16_t> counts;
  for (const CalFrame& frame : signal.at(1).value<std::vector<CalFrame>>()) counts.push_back(frame.count);
  return counts;
}

TEST(QtTaskManager, LiveWaveDeliversEachFrameOnceByCursor) {
  QtTaskManager bridge;
  QSignalSpy ready(&bridge, &QtTaskManager::liveWaveReady);
  FrameStore store;
  store.Add(3);
  bridge.StartLiveWave("calibration_motor", store.Source());
  ASSERT_TRUE(PumpUntil([&] { return ready.count() == 1; }));
  EXPECT_EQ(ready.at(0).at(0).value<std::string>(), "calibration_motor");
  EXPECT_EQ(Counts(ready.at(0)), (std::vector<uint16_t>{0, 1, 2}));

  // Empty polls emit nothing but keep the cursor the source wrote.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.cursors_asked.size() >= 3;
  }));
  EXPECT_EQ(ready.count(), 1);
  // The two frames added after cursor 3 are delivered once, as 3 and 4, without replaying 0 to 2.
  store.Add(2);
  ASSERT_TRUE(PumpUntil([&] { return ready.count() == 2; }));
  EXPECT_EQ(Counts(ready.at(1)), (std::vector<uint16_t>{3, 4}));

  // A restart begins again at cursor 0 with the new source.
  FrameStore second;
  second.Add(1);
  // Starting again replaces the source and restarts its cursor.
  bridge.StartLiveWave("calibration_output", second.Source());
  ASSERT_TRUE(PumpUntil([&] { return ready.count() == 3; }));
  EXPECT_EQ(second.cursors_asked.front(), 0u);
  EXPECT_EQ(ready.at(2).at(0).value<std::string>(), "calibration_output");

  bridge.StopLiveWave();
  const size_t asked = second.cursors_asked.size();
  // Pumps for 50 ms after the stop; the source must not be asked again in that time.
  PumpFor(50);
  EXPECT_EQ(second.cursors_asked.size(), asked) << "a stopped live wave polls nothing";
}

TEST(QtTaskManager, ASourceThatLeavesTheCursorAloneStartsOverFromZero) {
  QtTaskManager bridge;
  std::vector<uint64_t> cursors;
  // This source never writes next, so every poll is made with the cursor the bridge started with.
  bridge.StartLiveWave("calibration_motor", [&](uint64_t cursor, uint64_t*) {
    cursors.push_back(cursor);
    // One default frame per poll, so every poll is non-empty and the emissions continue.
    return std::vector<CalFrame>(1);
  });
  ASSERT_TRUE(PumpUntil([&] { return cursors.size() >= 2; }));
  // The second poll still asks from 0.
  EXPECT_EQ(cursors[1], 0u);
  bridge.StopLiveWave();
}

TEST(QtTaskManager, AReportAfterTheBridgeIsGoneIsDropped) {
  auto latch = std::make_shared<Latch>();
  // The body blocks until it is released, then reports progress and a failure after the bridge is
  // gone.
  const auto task = ScriptedTask::Register("bridge_outlived", [latch](ScriptedTask& t) {
    latch->WaitReleased();
    t.NotifyProgress("late");
    t.SetFailed("late failure");
  });
  auto bridge = std::make_unique<QtTaskManager>();
  int handler_calls = 0;
  bridge->RegisterResultUpdater(task->id(),
                                [&](std::shared_ptr<TaskBase>, const TaskOutcome&) { ++handler_calls; });
  ASSERT_TRUE(bridge->Start(task->id()));
  // Waits without pumping events: the run must be inside its body before the bridge is destroyed.
  ASSERT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  bridge.reset();

  latch->released.store(true);
  // Both conditions must hold: the engine has ended the run, and the task has been cleaned, so its
  // final report has been made.
  ASSERT_TRUE(WaitUntil([&] { return !TaskManager::instance().IsRunning(task->id()) && task->IsCleaned(); }));
  // Gives any queued delivery a chance to run; none may reach the handler of the destroyed bridge.
  PumpFor(50);
  EXPECT_EQ(handler_calls, 0);
}

// A page that starts its task again from the task's own result handler, as a repeated measurement
// does: the engine frees the id before it reports the outcome, so no restart is refused.
TEST(QtTaskManager, AHandlerMayStartItsTaskAgainAtOnce) {
  const auto task = ScriptedTask::Register("bridge_again", Succeed);
  QtTaskManager bridge;
  constexpr int kRuns = 200;
  int runs = 0;
  std::vector<std::string> refusals;
  // A refused restart arrives as an unsuccessful outcome, whose message is kept so the test can
  // show it.
  bridge.RegisterResultUpdater(task->id(), [&](std::shared_ptr<TaskBase>, const TaskOutcome& outcome) {
    if (!outcome.success) {
      refusals.push_back(outcome.message);
      return;
    }
    // Each handler call starts the next run until there are 200. For example, run 199's handler
    // starts run 200, and run 200's handler ends the chain.
    if (++runs < kRuns) bridge.Start(task->id());
  });
  ASSERT_TRUE(bridge.Start(task->id()));
  // Stops at the first refusal, and allows up to 10000 ms for 200 sequential runs.
  ASSERT_TRUE(PumpUntil([&] { return runs == kRuns || !refusals.empty(); }, 10000));
  EXPECT_EQ(refusals, std::vector<std::string>{});
  EXPECT_EQ(runs, kRuns);
}

// Holds a run of the task in the delivery of its outcome: the run has ended and given its id free.
std::shared_ptr<Latch> HoldInReport(const std::shared_ptr<ScriptedTask>& task) {
  auto latch = std::make_shared<Latch>();
  TaskCallbacks callbacks;
  // Blocks the engine's delivery of the outcome until released; the run has already ended by the
  // time on_finished is called.
  callbacks.on_finished = [latch](const std::string&, const TaskOutcome&) { latch->WaitReleased(); };
  // The run is started directly on the engine, so the bridge has no part in it.
  EXPECT_TRUE(TaskManager::instance().Start(task->id(), std::move(callbacks)));
  EXPECT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  return latch;
}

TEST(QtTaskManager, ARestartIsAcceptedWhileTheEndedRunStillReports) {
  const auto task = ScriptedTask::Register("bridge_ending", Succeed);
  QtTaskManager bridge;
  QSignalSpy completed(&bridge, &QtTaskManager::taskCompleted);
  QSignalSpy failed(&bridge, &QtTaskManager::taskFailed);

  auto latch = HoldInReport(task);
  // The id counts as free even though this run's report is still blocked.
  EXPECT_FALSE(TaskManager::instance().IsRunning(task->id()));
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(bridge.Start(task->id()), task);
  // The bridge's start must be accepted at once, without waiting for the blocked report.
  EXPECT_LT(timer.elapsed(), 1000) << "accepted without waiting for the other report";
  ASSERT_TRUE(PumpUntil([&] { return completed.count() == 1; }));
  EXPECT_EQ(failed.count(), 0);
  latch->released.store(true);
  // After the release, waits for the held reporting thread to end, so nothing from this test
  // outlives it.
  ASSERT_TRUE(WaitUntil([&] { return TaskManager::instance().active_threads() == 0; }));
}

}  // namespace
}  // namespace jz::core
