// Task manager: admission by resource class, races on admission, worker lifecycle, stop, suspend,
// start-and-wait with its limits, exceptions outside Run, and shutdown with running tasks.
#include "engine/task_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/engine/engine_test_support.h"

namespace jz::core {
namespace {

using testing::AddTask;
using testing::CallbackLog;
using testing::MakeConfig;
using testing::ScriptedTask;
using testing::TaskTraits;
using testing::WaitFor;

// Succeed ends a body with success at once, while Loop holds the body, and so its resource class,
// until a stop is requested.
void Succeed(ScriptedTask& task) { task.SetSucceeded(); }
void Loop(ScriptedTask& task) { task.LoopUntilStopped(); }

// Blocks a body until the test opens it.
class Gate {
 public:
  // The store uses the default sequentially consistent order, so a body spinning in Pass sees the
  // opening on its next poll.
  void Open() { open_.store(true); }
  // Pass polls every 100 microseconds and has no timeout, so a body waiting here keeps its worker
  // alive until the test calls Open.
  void Pass() const {
    while (!open_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

 private:
  // Starts closed, so every body that reaches Pass waits until the test opens it.
  std::atomic<bool> open_{false};
};

// Runs the task once in a fresh engine and returns the outcome its on_finished received.
TaskOutcome RunOnce(const std::shared_ptr<ScriptedTask>& task) {
  CallbackLog log;  // outlives the engine, which waits for its workers
  TaskManager manager;
  manager.RegisterTask(task);
  // The callbacks come from the log, so refusals and state changes land in the same record the
  // caller reads.
  EXPECT_TRUE(manager.Start(task->id(), log.Callbacks()));
  EXPECT_TRUE(log.WaitFinished(1));
  // Waiting for the worker count to reach zero lets the run's cleanup finish before the manager is
  // destroyed at the end of this function.
  EXPECT_TRUE(WaitFor([&] { return manager.active_threads() == 0; }));
  // If on_finished never fired, a default TaskOutcome is returned, so the caller's comparisons
  // fail instead of indexing an empty list.
  return log.finished_count() > 0 ? log.finished()[0].second : TaskOutcome{};
}

TEST(TaskManager, RegistersOnceAndLooksUpById) {
  TaskManager manager;
  auto task = std::make_shared<ScriptedTask>(MakeConfig("read_param", Channel::Uart, true), Succeed);
  EXPECT_TRUE(manager.RegisterTask(task));
  // A second task with an id already taken is refused even though its channel differs, so ids are
  // unique regardless of channel.
  EXPECT_FALSE(
      manager.RegisterTask(std::make_shared<ScriptedTask>(MakeConfig("read_param", Channel::Can), Succeed)));
  // A null task is refused rather than registered.
  EXPECT_FALSE(manager.RegisterTask(nullptr));
  EXPECT_EQ(manager.GetTask("read_param"), task);
  // An id that was never registered looks up as nullptr.
  EXPECT_EQ(manager.GetTask("harmonic_analysis"), nullptr);
}

// One task runs (unpaused or paused); a second one asks to start. Cases differ only in data.
struct AdmissionCase {
  const char* why;
  // Copied into manager.no_adapter before either task is added, which changes how channels map to
  // resource classes.
  bool no_adapter;
  Channel running_channel;
  TaskTraits running_traits;
  // When set, the first task is suspended and confirmed paused before the second asks, so
  // admission sees a paused holder.
  bool running_paused;
  Channel new_channel;
  TaskTraits new_traits;
  // The value Start must return for the second task.
  bool accepted;
};

constexpr TaskTraits kPlain{};
// kPeriodic and kMotorCommand set disjoint flags, which is what lets the two run side by side on
// CAN in the cases below.
constexpr TaskTraits kPeriodic{true, false, true};
constexpr TaskTraits kMotorCommand{false, true, false};

// The cases read together show that without an adapter UART and CAN share one class, that with one
// they split, that both v0 channels share a class, that the periodic sender and a motor command
// may overlap, and that a paused periodic sender admits a plain CAN task.
const AdmissionCase kAdmissionCases[] = {
    {"no adapter: UART waits for CAN", true, Channel::Can, kPlain, false, Channel::Uart, kPlain, false},
    {"adapter: UART beside CAN", false, Channel::Can, kPlain, false, Channel::Uart, kPlain, true},
    {"adapter: two CAN tasks", false, Channel::Can, kPlain, false, Channel::Can, kPlain, false},
    {"adapter: v0 over UART and over CAN share a class", false, Channel::V0Uart, kPlain, false,
     Channel::V0Can, kPlain, false},
    {"adapter: v0 beside UART", false, Channel::V0Uart, kPlain, false, Channel::Uart, kPlain, true},
    {"motor command beside the periodic sender", false, Channel::Can, kPeriodic, false, Channel::Can,
     kMotorCommand, true},
    {"periodic sender beside a motor command", false, Channel::Can, kMotorCommand, false, Channel::Can,
     kPeriodic, true},
    {"plain CAN task refused by the periodic sender", false, Channel::Can, kPeriodic, false, Channel::Can,
     kPlain, false},
    {"suspended periodic sender blocks nobody", false, Channel::Can, kPeriodic, true, Channel::Can, kPlain,
     true},
    {"no adapter: motor command beside the periodic sender", true, Channel::Can, kPeriodic, false,
     Channel::Can, kMotorCommand, true},
};

TEST(TaskManager, AdmissionByResourceClass) {
  for (const auto& c : kAdmissionCases) {
    SCOPED_TRACE(c.why);
    CallbackLog log;
    TaskManager manager;
    // Set before the tasks are added and started, so both admission decisions use the same
    // mapping.
    manager.no_adapter = c.no_adapter;
    auto first = AddTask(manager, "first", c.running_channel, Loop, c.running_traits);
    AddTask(manager, "second", c.new_channel, Loop, c.new_traits);
    ASSERT_TRUE(manager.Start("first", log.Callbacks()));
    // Waiting for WaitPaused, not just calling Suspend, makes sure admission sees the task already
    // paused rather than still running.
    if (c.running_paused) {
      manager.Suspend("first");
      ASSERT_TRUE(manager.WaitPaused("first", 2000));
    }
    EXPECT_EQ(manager.Start("second", log.Callbacks()), c.accepted);
    // A refusal is reported synchronously through on_finished as Failed with "resource busy:
    // <id>", and it emits no state change.
    if (!c.accepted) {
      ASSERT_EQ(log.finished_count(), 1u);
      EXPECT_EQ(log.finished()[0].second.message, "resource busy: second");
      EXPECT_EQ(log.finished()[0].second.final_state, TaskState::Failed);
      for (const auto& [id, state] : log.states()) EXPECT_NE(id, "second");  // a refusal reports no state
    }
    // Stopping every task and waiting for the workers keeps any worker from touching log or
    // manager after this iteration's scope ends.
    manager.StopAll();
    EXPECT_TRUE(WaitFor([&] { return manager.active_threads() == 0; }));
  }
}

TEST(TaskManager, RefusalTexts) {
  CallbackLog log;
  TaskManager manager;
  AddTask(manager, "busy", Channel::Uart, Loop);
  // Empty callbacks here mean every entry in the log comes from the two refused calls below.
  ASSERT_TRUE(manager.Start("busy", {}));
  EXPECT_FALSE(manager.Start("busy", log.Callbacks()));
  EXPECT_FALSE(manager.Start("firmware_upgrade", log.Callbacks()));
  ASSERT_EQ(log.finished_count(), 2u);
  // The refusals are logged in call order: first the duplicate id, then the unknown id.
  EXPECT_EQ(log.finished()[0].second.message, "task already running: busy");
  EXPECT_EQ(log.finished()[1].second.message, "task not registered: firmware_upgrade");
  // Neither refusal emits a state change, only the on_finished report.
  EXPECT_TRUE(log.states().empty());
  EXPECT_TRUE(manager.IsRunning("busy"));  // the running task is untouched
  manager.Stop("busy");
}

// All three ids are CAN tasks in one class, and with 12 starters each id is requested four times,
// so conflicts occur both within an id and across ids.
TEST(TaskManager, ManyThreadsStartingTheSameAndConflictingIdsAdmitOneAtATime) {
  CallbackLog log;
  TaskManager manager;
  Gate gate;
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  // The body counts how many runs are inside at once; any second entrant bumps overlap, which
  // would mean two tasks of one class were admitted together.
  auto body = [&](ScriptedTask& task) {
    if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
    gate.Pass();
    inside.fetch_sub(1);
    task.SetSucceeded();
  };
  const std::vector<std::string> ids = {"can_a", "can_b", "can_c"};
  for (const auto& id : ids) AddTask(manager, id, Channel::Can, body);

  constexpr int kThreads = 12;
  std::atomic<int> accepted{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> starters;
  for (int i = 0; i < kThreads; ++i) {
    starters.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      if (manager.Start(ids[i % ids.size()], log.Callbacks())) accepted.fetch_add(1);
    });
  }
  go.store(true);
  for (auto& t : starters) t.join();
  // Exactly one Start may win, because the winner holds the class until the gate opens.
  EXPECT_EQ(accepted.load(), 1);
  // All eleven refusals are already logged right after the joins, so each refusal reports before
  // its Start returns.
  EXPECT_EQ(log.finished_count(), static_cast<size_t>(kThreads - 1));  // every refusal is reported
  gate.Open();
  // Twelve finishes means the eleven refusals plus the one admitted run.
  ASSERT_TRUE(log.WaitFinished(kThreads));
  EXPECT_EQ(overlap.load(), 0);
  ASSERT_TRUE(WaitFor([&] { return manager.active_threads() == 0; }));
  EXPECT_FALSE(manager.HasActiveTask());
}

TEST(TaskManager, SameIdIsNotAdmittedAgainUntilItsCleanupHasEnded) {
  CallbackLog log;
  TaskManager manager;
  Gate post_run_gate;
  std::atomic<bool> in_post_run{false};
  TaskConfig config = MakeConfig("read_param", Channel::Uart);
  // post_run blocks on the gate, which keeps read_param inside its cleanup phase after Run has
  // ended.
  config.post_run = [&] {
    in_post_run.store(true);
    post_run_gate.Pass();
  };
  manager.RegisterTask(std::make_shared<ScriptedTask>(config, Succeed));
  AddTask(manager, "write_param", Channel::Uart, Succeed);

  ASSERT_TRUE(manager.Start("read_param", log.Callbacks()));
  ASSERT_TRUE(WaitFor([&] { return in_post_run.load(); }));
  // During post_run the task no longer counts as running, yet TryAcquire on its id still fails
  // below.
  EXPECT_FALSE(manager.IsRunning("read_param"));
  std::string error;
  // TryAcquire writes the refusal text into error and returns false while the same id is still in
  // cleanup.
  EXPECT_FALSE(manager.TryAcquire("read_param", &error));
  EXPECT_EQ(error, "task already running: read_param");
  // The class is free again: another id of it may run.
  EXPECT_TRUE(manager.Start("write_param", log.Callbacks()));
  post_run_gate.Open();
  ASSERT_TRUE(log.WaitFinished(2));
  // Start is retried on each poll until read_param's cleanup has ended and the id can be admitted
  // again.
  ASSERT_TRUE(WaitFor([&] { return manager.Start("read_param", log.Callbacks()); }));
  ASSERT_TRUE(log.WaitFinished(3));
}

// Starts the same id again from each run's on_finished until it has run `runs` times.
class Restarter {
 public:
  // runs_ is the total number of successful runs wanted, counting the first start made by the
  // test.
  explicit Restarter(int runs) : runs_(runs) {}

  // Each call builds fresh callbacks that capture this and the manager, so the Restarter must
  // outlive every run it starts.
  TaskCallbacks Callbacks(TaskManager* manager) {
    TaskCallbacks callbacks;
    callbacks.on_finished = [this, manager](const std::string& id, const TaskOutcome& outcome) {
      if (!outcome.success) {
        refused_.fetch_add(1);  // a refused start reports here too, with its reason
        return;
      }
      // fetch_add returns the old count, so with runs_ = 200 a restart follows finishes 1 through
      // 199 and the chain stops at exactly 200 finishes.
      if (finished_.fetch_add(1) + 1 < runs_) manager->Start(id, Callbacks(manager));
    };
    return callbacks;
  }
  int finished() const { return finished_.load(); }
  int refused() const { return refused_.load(); }

 private:
  const int runs_;
  std::atomic<int> finished_{0};
  std::atomic<int> refused_{0};
};

// The test checks that the id is already free when on_finished runs, since any restart refused as
// "already running" would be counted as refused.
TEST(TaskManager, OnFinishedMayStartItsOwnIdAgain) {
  constexpr int kRuns = 200;
  Restarter restarter(kRuns);  // outlives the engine, which waits for its workers
  TaskManager manager;
  AddTask(manager, "read_param", Channel::Uart, Succeed);
  ASSERT_TRUE(manager.Start("read_param", restarter.Callbacks(&manager)));
  // Refusals count toward the total too, so the wait ends even if some restarts were refused, and
  // the next two checks then show how many were.
  ASSERT_TRUE(WaitFor([&] { return restarter.finished() + restarter.refused() >= kRuns; }));
  EXPECT_EQ(restarter.refused(), 0);
  EXPECT_EQ(restarter.finished(), kRuns);
  ASSERT_TRUE(WaitFor([&] { return manager.active_threads() == 0; }));
}

TEST(TaskManager, WorkerReportsStatesInOrderAndReleasesTheTask) {
  CallbackLog log;
  TaskManager manager;
  AddTask(manager, "read_version", Channel::Uart, [](ScriptedTask& task) {
    task.NotifyProgress("asking");
    task.SetSucceeded();
  });
  ASSERT_TRUE(manager.Start("read_version", log.Callbacks()));
  ASSERT_TRUE(log.WaitFinished(1));
  // The expected sequence reports Done twice: once from the body and once when the worker closes
  // the run.
  EXPECT_EQ(log.state_sequence(), (std::vector<TaskState>{TaskState::Starting, TaskState::Running,
                                                          TaskState::Done, TaskState::Done}));
  EXPECT_EQ(log.progress(), std::vector<std::string>{"asking"});
  const TaskOutcome outcome = log.finished()[0].second;
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.final_state, TaskState::Done);
  EXPECT_FALSE(manager.IsRunning("read_version"));
  auto task = manager.GetTask("read_version");
  // The manager gives each task pointers to its own UART and CAN stores before running it.
  EXPECT_EQ(task->uart_store(), &manager.uart_store);
  EXPECT_EQ(task->can_store(), &manager.can_store);
  EXPECT_EQ(task->mailbox(), nullptr);  // only the v0 channels get the mailbox
}

// How a run ends when the task misbehaves. Cases differ only in the task's body and hooks.
struct EndingCase {
  const char* why;
  // The task's Run body.
  ScriptedTask::Body body;
  // A hook run before the body; it may throw or request a stop.
  ScriptedTask::Body on_start;
  // The config's post_run hook, run after Run.
  std::function<void()> post_run;
  // The expected final state; success is expected exactly when this is Done.
  TaskState state;
  // The expected outcome message; an empty string means success with no message.
  const char* message;
};

TEST(TaskManager, RunEndingsAndExceptionsOutsideRun) {
  const EndingCase cases[] = {
      {"Run throws", [](ScriptedTask&) { throw std::runtime_error("boom"); }, nullptr, nullptr,
       TaskState::Failed, "task threw exception"},
      {"Run succeeds, then throws: stays Done",
       [](ScriptedTask& t) {
         t.SetSucceeded();
         throw 42;
       },
       nullptr, nullptr, TaskState::Done, ""},
      {"Run returns without a final state", [](ScriptedTask&) {}, nullptr, nullptr, TaskState::Failed,
       "task finished without setting final state"},
      {"OnStart throws", Succeed, [](ScriptedTask&) { throw std::logic_error("x"); }, nullptr,
       TaskState::Failed, "task threw exception"},
      {"stop requested before Run", Succeed, [](ScriptedTask& t) { t.RequestStop(); }, nullptr,
       TaskState::Cancelled, "task cleaned without explicit final state"},
      {"post_run throws after a success", Succeed, nullptr, [] { throw std::runtime_error("x"); },
       TaskState::Failed, "post run threw exception"},
  };
  // Across the cases, a final state already set survives a later throw, a missing final state
  // counts as Failed, a stop requested in OnStart yields Cancelled, and a throw in post_run turns
  // a success into Failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TaskConfig config = MakeConfig("task", Channel::Can);
    config.post_run = c.post_run;
    auto task = std::make_shared<ScriptedTask>(config, c.body);
    task->on_start = c.on_start;
    // Each case gets a fresh manager inside RunOnce, so no case inherits admission state from the
    // one before.
    const TaskOutcome outcome = RunOnce(task);
    EXPECT_EQ(outcome.final_state, c.state);
    EXPECT_EQ(outcome.success, c.state == TaskState::Done);
    EXPECT_EQ(outcome.message, c.message);
  }
}

// A task whose interrupt and cleanup hooks throw.
class ThrowingHooksTask : public ScriptedTask {
 public:
  using ScriptedTask::ScriptedTask;
  // Called on the thread that asks for the stop, so Stop itself must contain this throw.
  void OnInterrupt() override { throw std::runtime_error("interrupt"); }
  // Thrown before the final callbacks; the run must still end and report.
  void OnCleanup() override { throw std::runtime_error("cleanup"); }
};

TEST(TaskManager, ThrowingInterruptAndCleanupHooksStillEndTheRun) {
  CallbackLog log;
  TaskManager manager;
  auto task = std::make_shared<ThrowingHooksTask>(MakeConfig("hooks", Channel::Can), Loop);
  manager.RegisterTask(task);
  ASSERT_TRUE(manager.Start("hooks", log.Callbacks()));
  // Waiting for Running makes the stop reach a live body, so OnInterrupt is actually called.
  ASSERT_TRUE(WaitFor([&] { return task->state() == TaskState::Running; }));
  EXPECT_NO_THROW(manager.Stop("hooks"));  // OnInterrupt throws on this thread
  ASSERT_TRUE(log.WaitFinished(1));        // OnCleanup throws before the final callbacks
  const TaskOutcome outcome = log.finished()[0].second;
  // The outcome is Cancelled with "stopped" even though both hooks threw.
  EXPECT_EQ(outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(outcome.message, "stopped");
  EXPECT_EQ(log.state_sequence().back(), TaskState::Cancelled);
  ASSERT_TRUE(WaitFor([&] { return !manager.IsRunning("hooks") && manager.active_threads() == 0; }));
  // The id is free again: the next run is admitted.
  EXPECT_TRUE(manager.Start("hooks", {}));
  manager.Stop("hooks");
}

// The thread that asks to stop reports Stopping while the worker may already be ending the run:
// the receiver must still hear the final state last, or a display would stay at "stopping".
TEST(TaskManager, StoppingIsNeverReportedAfterTheFinalState) {
  TaskManager manager;
  // The body spins until it sees the stop flag, then ends itself as cancelled, which races with
  // the stopping thread's own Stopping report.
  auto task = AddTask(manager, "race", Channel::Can, [](ScriptedTask& t) {
    while (!t.IsStopRequested()) std::this_thread::yield();
    t.SetCancelled("stopped");
  });
  // Three hundred rounds give the interleaving where the worker finishes before the stopping
  // thread reports Stopping many chances to occur.
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    CallbackLog log;
    ASSERT_TRUE(manager.Start("race", log.Callbacks()));
    ASSERT_TRUE(WaitFor([&] { return task->state() == TaskState::Running; }));
    manager.Stop("race");
    ASSERT_TRUE(log.WaitFinished(1));
    ASSERT_TRUE(WaitFor([&] { return !manager.IsRunning("race") && manager.active_threads() == 0; }));
    const auto states = log.state_sequence();
    ASSERT_FALSE(states.empty());
    // The last reported state must be Cancelled in every round.
    ASSERT_EQ(states.back(), TaskState::Cancelled);
  }
}

TEST(TaskManager, PrevChainDecidesOnItsOwnThread) {
  struct Case {
    const char* why;
    std::function<bool()> chain;
    bool runs;
    const char* message;
  };
  // prev_chain runs before Run; when it returns false or throws, the run fails with "prev chain
  // failed: <id>" and the body is never called.
  const Case cases[] = {
      {"chain true: runs", [] { return true; }, true, ""},
      {"chain false", [] { return false; }, false, "prev chain failed: chained"},
      {"chain throws", []() -> bool { throw std::runtime_error("x"); }, false, "prev chain failed: chained"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TaskConfig config = MakeConfig("chained", Channel::Uart);
    config.prev_chain = c.chain;
    auto task = std::make_shared<ScriptedTask>(config, Succeed);
    const TaskOutcome outcome = RunOnce(task);
    EXPECT_EQ(outcome.success, c.runs);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(task->runs(), c.runs ? 1 : 0);
  }
}

TEST(TaskManager, StartAndWaitReturnsTheOutcome) {
  TaskManager manager;
  AddTask(manager, "quick", Channel::Uart, Succeed);
  AddTask(manager, "failing", Channel::Uart, [](ScriptedTask& t) { t.SetFailed("no reply within 500 ms"); });
  // The 2000 ms limit only caps the wait; a quick task returns its own outcome long before that.
  const TaskOutcome ok = manager.StartAndWait("quick", 2000);
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.final_state, TaskState::Done);
  // The same id can run again at once: the wait ends only after the run's cleanup.
  EXPECT_TRUE(manager.StartAndWait("quick", 2000).success);
  // A limit of -1 means no limit, and the body's own failure message comes back unchanged.
  const TaskOutcome failed = manager.StartAndWait("failing", -1);
  EXPECT_EQ(failed.message, "no reply within 500 ms");
  const TaskOutcome unknown = manager.StartAndWait("nope", 100);
  // An unknown id yields "start failed: <id>", not the "task not registered" text that Start
  // reports.
  EXPECT_EQ(unknown.message, "start failed: nope");
  EXPECT_EQ(unknown.final_state, TaskState::Failed);
}

TEST(TaskManager, StartAndWaitStopsATaskThatRunsPastItsLimit) {
  // A limit of 0 may stop the task before Run begins, while 20 stops it inside Loop; both must end
  // as Cancelled.
  for (int timeout_ms : {0, 20}) {
    SCOPED_TRACE(timeout_ms);
    TaskManager manager;
    AddTask(manager, "long", Channel::Can, Loop);
    const TaskOutcome outcome = manager.StartAndWait("long", timeout_ms);
    // Cancelled by the task ("stopped"), or before Run began when the stop came that early.
    EXPECT_EQ(outcome.final_state, TaskState::Cancelled);
    // The outcome counts one cancellation.
    EXPECT_EQ(outcome.cancelled, 1);
    EXPECT_FALSE(outcome.success);
  }
}

TEST(TaskManager, StartAndWaitWithoutLimitNeverStops) {
  TaskManager manager;
  auto task = AddTask(manager, "slow", Channel::Can, [](ScriptedTask& t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.SetSucceeded();
  });
  const TaskOutcome outcome = manager.StartAndWait("slow", -1);
  EXPECT_TRUE(outcome.success);
  // With no limit the manager never requests a stop, even though the task takes 30 ms.
  EXPECT_FALSE(task->IsStopRequested());
}

TEST(TaskManager, StartAndWaitGivesUpOnATaskThatIgnoresItsStopFlag) {
  TaskManager manager;
  // The grace period is how long StartAndWait waits, after requesting a stop, before giving up on
  // the task.
  manager.set_stop_grace_ms(50);
  Gate gate;
  auto task = AddTask(manager, "stubborn", Channel::Can, [&](ScriptedTask& t) {
    gate.Pass();
    t.SetSucceeded();
  });
  const auto begin = std::chrono::steady_clock::now();
  // Long enough for the task's thread to be inside its body on a loaded machine; a stop that comes
  // before the body begins ends the run as cancelled instead, which is another case.
  const TaskOutcome outcome = manager.StartAndWait("stubborn", 250);
  // The call returns near 250 ms plus the 50 ms grace, well within this bound, while the body is
  // still blocked.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.final_state, TaskState::Failed);
  EXPECT_EQ(outcome.message, "task did not stop in time: stubborn");
  // A stop was requested even though the body never checked for it.
  EXPECT_TRUE(task->IsStopRequested());
  // The body holds a reference to gate, which is destroyed before the manager, so the worker is
  // released and awaited before the scope ends.
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return manager.active_threads() == 0; }));
}

TEST(TaskManager, SuspendResumeAndWaitPaused) {
  CallbackLog log;
  TaskManager manager;
  auto sender = AddTask(manager, "motor_debug_send", Channel::Can, Loop, kPeriodic);
  AddTask(manager, "plain", Channel::Can, Loop);
  // A task that is not running answers WaitPaused with true through the default IsPaused, and an
  // unknown id also answers true.
  EXPECT_TRUE(manager.WaitPaused("plain", 0));  // default IsPaused answers true
  EXPECT_TRUE(manager.WaitPaused("unknown", 0));
  ASSERT_TRUE(manager.Start("motor_debug_send", log.Callbacks()));
  // A running task that was not asked to pause is reported as not paused once the 5 ms limit runs
  // out.
  EXPECT_FALSE(manager.WaitPaused("motor_debug_send", 5));  // running, not asked to pause
  manager.Suspend("motor_debug_send");
  EXPECT_TRUE(manager.WaitPaused("motor_debug_send", 2000));
  manager.Resume("motor_debug_send");
  // Resume clears the pause asynchronously, so the test polls instead of checking once.
  EXPECT_TRUE(WaitFor([&] { return !sender->IsPaused(); }));
  manager.Stop("motor_debug_send");
  ASSERT_TRUE(log.WaitFinished(1));
}

TEST(TaskManager, FlagsSetWhileIdleDoNotReachTheNextRun) {
  CallbackLog log;
  TaskManager manager;
  auto task = AddTask(manager, "idle", Channel::Uart, [](ScriptedTask& t) {
    if (t.IsStopRequested() || t.IsPauseRequested()) {
      t.SetFailed("saw a stale flag");
    } else {
      t.SetSucceeded();
    }
  });
  // Stop and Suspend on an idle task do set its flags, as the next check shows, but Start must
  // clear them before the body runs.
  manager.Stop("idle");
  manager.Suspend("idle");
  EXPECT_TRUE(task->IsStopRequested());
  ASSERT_TRUE(manager.Start("idle", log.Callbacks()));
  ASSERT_TRUE(log.WaitFinished(1));
  EXPECT_TRUE(log.finished()[0].second.success);
}

TEST(TaskManager, ChannelBusyAndUartOnlyFollowTheRunningTasks) {
  TaskManager manager;
  std::atomic<bool> adapter_connected{true};
  // RefreshUartOnly copies the provider's answer into uart_store.uart_only.
  manager.SetUartOnlyProvider([&] { return adapter_connected.load(); });
  manager.RefreshUartOnly();
  EXPECT_TRUE(manager.uart_store.uart_only.load());
  adapter_connected = false;
  manager.RefreshUartOnly();
  EXPECT_FALSE(manager.uart_store.uart_only.load());

  // The third argument to MakeConfig marks this task's UART-only flag, which the store shows while
  // the task runs.
  auto uart = std::make_shared<ScriptedTask>(MakeConfig("read_param", Channel::Uart, true), Loop);
  manager.RegisterTask(uart);
  EXPECT_FALSE(manager.IsChannelBusy(Channel::Uart));
  ASSERT_TRUE(manager.Start("read_param", {}));
  EXPECT_TRUE(manager.IsChannelBusy(Channel::Uart));
  // Busy is tracked per channel, so a running UART task leaves V0Uart free.
  EXPECT_FALSE(manager.IsChannelBusy(Channel::V0Uart));
  // While the task runs, its flag overrides the provider, which last answered false.
  EXPECT_TRUE(manager.uart_store.uart_only.load());  // the running task's flag
  manager.Stop("read_param");
  ASSERT_TRUE(WaitFor([&] { return !manager.IsChannelBusy(Channel::Uart); }));
  // Once the task ends, the store returns to the provider's value.
  ASSERT_TRUE(WaitFor([&] { return !manager.uart_store.uart_only.load(); }));  // provider again
}

TEST(TaskManager, V0TasksGetTheMailbox) {
  TaskManager manager;
  auto task = AddTask(manager, "read_device_info_v0_can", Channel::V0Can, [](ScriptedTask& t) {
    t.RegisterMailboxRoute(v0::ProtoFilter{1, -1, 0, 1});
    // PullMailbox waits up to 2000 ms for a frame that matches the route registered just above.
    auto reply = t.PullMailbox(std::nullopt, 2000);
    if (reply && reply->cmd_id == 1) {
      t.SetSucceeded();
    } else {
      t.SetFailed("no reply");
    }
  });
  std::thread device([&] {
    v0::ProtoFrame reply;
    reply.channel = 1;
    reply.cmd_id = 1;
    // Routing starts only once the task runs, and it repeats because frames sent before
    // RegisterMailboxRoute reach no box.
    WaitFor([&] { return manager.IsRunning("read_device_info_v0_can"); });
    // A frame routed before the task's route exists reaches no box: repeat until the task is done.
    WaitFor([&] {
      manager.mailbox.Route(reply);
      return !manager.IsRunning("read_device_info_v0_can");
    });
  });
  const TaskOutcome outcome = manager.StartAndWait("read_device_info_v0_can", 3000);
  device.join();
  EXPECT_TRUE(outcome.success);
  // A V0Can task is handed the manager's mailbox.
  EXPECT_EQ(task->mailbox(), &manager.mailbox);
}

TEST(TaskManager, DestructionStopsRunningTasksAndWaitsForTheirWorkers) {
  CallbackLog log;
  std::shared_ptr<ScriptedTask> task;
  {
    // The manager lives only in this block; its destructor must stop the Loop task and join the
    // worker.
    TaskManager manager;
    task = AddTask(manager, "motor_debug_send", Channel::Can, Loop);
    ASSERT_TRUE(manager.Start("motor_debug_send", log.Callbacks()));
    ASSERT_TRUE(WaitFor([&] { return task->state() == TaskState::Running; }));
  }
  // The worker ended before the stores and the mailbox went away.
  ASSERT_EQ(log.finished_count(), 1u);
  EXPECT_EQ(log.finished()[0].second.final_state, TaskState::Cancelled);
}

TEST(TaskManager, ResourceKeys) {
  TaskManager manager;
  const struct {
    bool no_adapter;
    Channel channel;
    int key;
  } cases[] = {{true, Channel::Can, 1},  {true, Channel::V0Can, 1},   {false, Channel::Uart, 1},
               {false, Channel::Can, 2}, {false, Channel::V0Uart, 3}, {false, Channel::V0Can, 3}};
  for (const auto& c : cases) {
    // One manager is reused for every case, so no_adapter is reset before each lookup.
    manager.no_adapter = c.no_adapter;
    EXPECT_EQ(manager.ResourceKey(MakeConfig("x", c.channel)), c.key);
  }
}

TEST(TaskManager, InstanceIsOneObject) {
  // instance() returns the same object on every call.
  EXPECT_EQ(&TaskManager::instance(), &TaskManager::instance());
  // RunMotorCommand on this id gives the same "start failed: <id>" message that StartAndWait gives
  // for an unregistered id.
  EXPECT_EQ(RunMotorCommand("motor_enable", 10).message, "start failed: motor_enable");
}

}  // namespace
}  // namespace jz::core
