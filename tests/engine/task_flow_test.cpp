// Step flows against scripted tasks registered in the engine's task manager.
#include "engine/task_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/task_base.h"
#include "engine/task_manager.h"
#include "tests/engine/scripted_task.h"

namespace jz::core {
namespace {

using namespace std::chrono_literals;
using namespace jz::core::test_support;

// Records every callback as one line, in order.
struct Recorder {
  // Callbacks arrive on the flow's own thread while the test calls Events, so appends to events
  // and the reads in Events go through this lock.
  std::mutex mutex;
  std::vector<std::string> events;
  bool finished_success = false;
  std::string failed_step;

  FlowCallbacks Callbacks() {
    FlowCallbacks callbacks;
    // The second argument is ignored; each start is logged by index and step id.
    callbacks.on_step_started = [this](int index, int, const std::string& id) {
      Add("started " + std::to_string(index) + " " + id);
    };
    callbacks.on_step_finished = [this](int index, const StepRecord& record) {
      Add("finished " + std::to_string(index) + " " + StepStateToString(record.state));
    };
    // Besides logging, this keeps the run's success and the failed step's id for the tests to
    // check. An empty id means no step failed.
    callbacks.on_flow_finished = [this](bool success, const std::string& failed) {
      std::lock_guard<std::mutex> lock(mutex);
      finished_success = success;
      failed_step = failed;
      events.push_back(std::string("flow ") + (success ? "ok" : "failed"));
    };
    // Flow state changes are logged among the step events, so the whole order can be compared as
    // one vector.
    callbacks.on_state = [this](FlowState state) { Add(std::string("state ") + FlowStateToString(state)); };
    return callbacks;
  }
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(line));
  }
  // Returns a copy taken under the lock, so the test compares a snapshot and not a vector still
  // being appended to.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

// The step states in record order, one per added step.
std::vector<StepState> States(const TaskFlow& flow) {
  std::vector<StepState> states;
  for (const StepRecord& record : flow.records()) states.push_back(record.state);
  return states;
}

// Runs to the end with a bounded wait.
void RunToEnd(TaskFlow& flow) {
  // In gtest, a failed ASSERT here returns only from this helper, so the calling test goes on to
  // its own checks.
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(flow.WaitFinished(5000));
}

// A custom step that passes once the latch is released (it ignores stops meanwhile).
TaskFlowStep HeldStep(const std::string& id, std::shared_ptr<Latch> latch) {
  // The step blocks until the latch is released and then passes, whatever stop or pause was
  // requested meanwhile.
  return CustomStep(id, [latch](TaskFlowContext&) {
    latch->WaitReleased();
    return true;
  });
}

TEST(TaskFlowContext, GetsOnlyTheExactStoredType) {
  TaskFlowContext context;
  context.Set("can_id", 5u);
  ASSERT_NE(context.Get<unsigned int>("can_id"), nullptr);
  EXPECT_EQ(*context.Get<unsigned int>("can_id"), 5u);
  // Get matches the exact stored type only, so an unsigned value cannot be read as int.
  EXPECT_EQ(context.Get<int>("can_id"), nullptr) << "an int is not an unsigned int";
  EXPECT_EQ(context.Get<unsigned int>("absent"), nullptr);
  // Setting a key again with another type replaces the value, so the old unsigned read now fails
  // while the key still exists.
  context.Set("can_id", std::string("replaced"));
  EXPECT_EQ(context.Get<unsigned int>("can_id"), nullptr);
  EXPECT_TRUE(context.Has("can_id"));
  EXPECT_TRUE(context.Remove("can_id"));
  // Remove reports whether the key was present, so a second removal returns false.
  EXPECT_FALSE(context.Remove("can_id"));
  context.Set("a", true);
  context.Clear();
  EXPECT_FALSE(context.Has("a"));
}

TEST(TaskFlow, AddStepRefusesMalformedOrDuplicateSteps) {
  const auto task = ScriptedTask::Register("add", Succeed);
  TaskFlow flow;
  // The one valid step. Each refused case below must leave both the step count and the records at
  // 1.
  ASSERT_TRUE(flow.AddStep(TaskStep("a", task)));

  // A step may not have both a task id and a custom function.
  TaskFlowStep both = TaskStep("both", task);
  both.custom = [](TaskFlowContext&) { return true; };
  TaskFlowStep neither;
  neither.id = "neither";
  struct Case {
    const char* why;
    TaskFlowStep step;
  };
  const Case cases[] = {
      {"empty id", TaskStep("", task)},
      {"task id and custom function together", both},
      {"neither a task id nor a custom function", neither},
      {"id already present", TaskStep("a", task)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(flow.AddStep(c.step));
    EXPECT_EQ(flow.step_count(), 1);
    EXPECT_EQ(flow.records().size(), 1u);
  }
}

TEST(TaskFlow, RefusesLaunchesWithNothingToRun) {
  TaskFlow flow;
  EXPECT_FALSE(flow.Start()) << "no steps";
  flow.AddStep(CustomStep("a", [](TaskFlowContext&) { return true; }));
  EXPECT_FALSE(flow.StartFrom("unknown"));
  EXPECT_FALSE(flow.RunStep("unknown"));
  // Indices start at 0, so with one step, index 1 is out of range.
  EXPECT_FALSE(flow.RunStep(1));
  EXPECT_FALSE(flow.RetryCurrent()) << "no step has finished yet";
  EXPECT_EQ(flow.state(), FlowState::Idle);
}

TEST(TaskFlow, RunsTaskAndCustomStepsInOrderAndSharesTheContext) {
  const auto task = ScriptedTask::Register("pass", Succeed);
  Recorder recorder;
  TaskFlow flow;
  flow.SetCallbacks(recorder.Callbacks());
  TaskBase* injected = nullptr;
  TaskBase* extracted = nullptr;

  TaskFlowStep read = TaskStep("read", task);
  // inject is called with the step's task before the task runs, and extract after it. Both receive
  // the registered object.
  read.inject = [&](TaskFlowContext&, TaskBase* t) { injected = t; };
  read.extract = [&](TaskFlowContext& context, TaskBase* t) {
    extracted = t;
    // extract writes the value that the next step requires, which is how steps pass data to each
    // other.
    context.Set("value", 42);
  };
  ASSERT_TRUE(flow.AddStep(read));
  TaskFlowStep use = CustomStep("use", [](TaskFlowContext& context) {
    const int* value = context.Get<int>("value");
    return value && *value == 42;
  });
  // The step runs only if the context holds "value"; otherwise it fails with a missing-key
  // message.
  use.required_keys = {"value"};
  ASSERT_TRUE(flow.AddStep(use));

  flow.context().Set("input", 1);
  RunToEnd(flow);

  EXPECT_EQ(injected, task.get());
  EXPECT_EQ(extracted, task.get());
  EXPECT_EQ(States(flow), (std::vector<StepState>{StepState::Passed, StepState::Passed}));
  EXPECT_EQ(flow.state(), FlowState::Finished);
  EXPECT_EQ(flow.last_finished_index(), 1);
  // After the run, no step is current, while last_finished_index keeps the last step that ended.
  EXPECT_EQ(flow.current_index(), -1);
  // Each step's outcome is stored in the context under "step.<id>.outcome".
  const TaskOutcome* outcome = flow.context().Get<TaskOutcome>("step.read.outcome");
  ASSERT_NE(outcome, nullptr);
  EXPECT_TRUE(outcome->success);
  EXPECT_EQ(outcome->final_state, TaskState::Done);
  EXPECT_TRUE(flow.context().Has("input")) << "the owner's inputs stay";
  EXPECT_EQ(recorder.Events(),
            (std::vector<std::string>{"state Running", "started 0 read", "finished 0 Passed", "started 1 use",
                                      "finished 1 Passed", "state Finished", "flow ok"}));
}

TEST(TaskFlow, AppliesEachFailurePolicy) {
  struct Case {
    const char* why;
    FailurePolicy policy;
    std::vector<StepState> records;
    // The same later task backs both the third and fourth steps, so under Continue its starts
    // count is 2.
    int later_runs;  // how often the two steps after the failed one ran
  };
  const Case cases[] = {
      {"StopFlow ends the run at the failed step",
       FailurePolicy::StopFlow,
       {StepState::Passed, StepState::Failed, StepState::Pending, StepState::Pending},
       0},
      {"Continue runs the rest and still fails the run",
       FailurePolicy::Continue,
       {StepState::Passed, StepState::Failed, StepState::Passed, StepState::Passed},
       2},
      {"SkipRest marks the rest Skipped without running them",
       FailurePolicy::SkipRest,
       {StepState::Passed, StepState::Failed, StepState::Skipped, StepState::Skipped},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // New registrations in each case give fresh starts counters.
    const auto pass = ScriptedTask::Register("policy_pass", Succeed);
    const auto fail = ScriptedTask::Register("policy_fail", Fail);
    const auto later = ScriptedTask::Register("policy_later", Succeed);
    Recorder recorder;
    TaskFlow flow;
    flow.SetCallbacks(recorder.Callbacks());
    flow.AddStep(TaskStep("first", pass));
    TaskFlowStep failing = TaskStep("failing", fail);
    // Only the failing step carries the policy; the others keep the default.
    failing.failure_policy = c.policy;
    flow.AddStep(failing);
    flow.AddStep(TaskStep("third", later));
    flow.AddStep(TaskStep("fourth", later));
    RunToEnd(flow);

    EXPECT_EQ(States(flow), c.records);
    EXPECT_EQ(later->starts.load(), c.later_runs);
    EXPECT_EQ(flow.state(), FlowState::Failed);
    // In every policy, the run fails and names the failing step.
    EXPECT_FALSE(recorder.finished_success);
    EXPECT_EQ(recorder.failed_step, "failing");
    EXPECT_EQ(flow.record(1).outcome.message, "boom");
    if (c.policy == FailurePolicy::SkipRest) {
      EXPECT_FALSE(flow.context().Has("step.third.outcome"))
          << "records skipped by the policy get no outcome";
    }
  }
}

TEST(TaskFlow, RetriesAFailedStepAtOnceUpToItsCount) {
  std::atomic<int> failures_left{2};
  const auto flaky = ScriptedTask::Register("flaky", [&](ScriptedTask& task) {
    // fetch_sub returns the old value: 2 and 1 fail, and the third attempt (old value 0) succeeds.
    // That makes three starts, and the step passes on its last allowed retry.
    if (failures_left.fetch_sub(1) > 0) {
      task.SetFailed("not yet");
    } else {
      task.SetSucceeded();
    }
  });
  const auto broken = ScriptedTask::Register("broken", Fail);
  const auto never = ScriptedTask::Register("never", Succeed);

  TaskFlow flow;
  TaskFlowStep retried = TaskStep("flaky", flaky);
  retried.retries = 2;
  // Continue lets the run reach the later steps despite these failures.
  retried.failure_policy = FailurePolicy::Continue;
  flow.AddStep(retried);
  TaskFlowStep exhausted = TaskStep("broken", broken);
  exhausted.retries = 2;
  exhausted.failure_policy = FailurePolicy::Continue;
  flow.AddStep(exhausted);
  TaskFlowStep no_attempt = TaskStep("never", never);
  // A negative retry count allows no attempt at all: the record is Failed, with an empty message.
  no_attempt.retries = -1;
  flow.AddStep(no_attempt);
  RunToEnd(flow);

  EXPECT_EQ(flaky->starts.load(), 3);
  EXPECT_EQ(flow.record(0).state, StepState::Passed);
  EXPECT_EQ(broken->starts.load(), 3) << "one attempt and two retries";
  EXPECT_EQ(flow.record(1).state, StepState::Failed);
  EXPECT_EQ(never->starts.load(), 0) << "negative retries: no attempt at all";
  EXPECT_EQ(flow.record(2).state, StepState::Failed);
  EXPECT_EQ(flow.record(2).outcome.message, "");
  EXPECT_EQ(flow.state(), FlowState::Failed);
}

TEST(TaskFlow, RecordsEachStepFailureWithItsText) {
  const auto pass = ScriptedTask::Register("texts", Succeed);
  struct Case {
    const char* why;
    std::function<void(TaskFlowStep&)> shape;
    StepState state;
    std::string message;
  };
  const Case cases[] = {
      {"required key absent",
       [](TaskFlowStep& s) {
         // "present" is set by the loop below, so only can_id is missing and is named in the
         // message.
         s.required_keys = {"present", "can_id"};
       },
       StepState::Failed, "missing context key: can_id"},
      {"task id not registered", [](TaskFlowStep& s) { s.task_id = "flow_test_no_such_task"; },
       StepState::Failed, "task not registered: flow_test_no_such_task"},
      {"inject threw a standard exception",
       [](TaskFlowStep& s) {
         s.inject = [](TaskFlowContext&, TaskBase*) { throw std::runtime_error("bad id"); };
       },
       StepState::Failed, "inject threw: bad id"},
      {"inject threw something else",
       [](TaskFlowStep& s) { s.inject = [](TaskFlowContext&, TaskBase*) { throw 7; }; }, StepState::Failed,
       "inject threw unknown exception"},
      {"extract threw",
       [](TaskFlowStep& s) {
         s.extract = [](TaskFlowContext&, TaskBase*) { throw std::runtime_error("short"); };
       },
       StepState::Failed, "extract threw: short"},
      {"custom step returned false",
       [](TaskFlowStep& s) {
         // The task id is cleared, because a step with both a task id and a custom function is
         // refused.
         s.task_id.clear();
         s.custom = [](TaskFlowContext&) { return false; };
       },
       StepState::Failed, "custom step returned false"},
      {"custom step threw",
       [](TaskFlowStep& s) {
         s.task_id.clear();
         // A standard exception thrown here is still recorded under the text "step threw unknown
         // exception", as the expected message shows.
         s.custom = [](TaskFlowContext&) -> bool { throw std::runtime_error("x"); };
       },
       StepState::Failed, "step threw unknown exception"},
      {"pre-condition false",
       [](TaskFlowStep& s) { s.condition = [](const TaskFlowContext&) { return false; }; },
       StepState::Skipped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Recorder recorder;
    TaskFlow flow;
    flow.SetCallbacks(recorder.Callbacks());
    // Satisfies the first required key of the missing-key case.
    flow.context().Set("present", true);
    TaskFlowStep step = TaskStep("step", pass);
    c.shape(step);
    ASSERT_TRUE(flow.AddStep(step));
    RunToEnd(flow);
    EXPECT_EQ(flow.record(0).state, c.state);
    EXPECT_EQ(flow.record(0).outcome.message, c.message);
    EXPECT_FALSE(flow.record(0).outcome.success);
    EXPECT_TRUE(flow.context().Has("step.step.outcome")) << "every end stores the outcome";
    EXPECT_EQ(flow.last_finished_index(), 0);
    const bool skipped = c.state == StepState::Skipped;
    // A skip is the only case where the run still reports success.
    EXPECT_EQ(recorder.finished_success, skipped) << "only a skip leaves the run successful";
  }
}

TEST(TaskFlow, SkipDuringARunningTaskStopsItAndGoesOn) {
  const auto slow = ScriptedTask::Register("skip_slow", RunUntilStopped);
  const auto next = ScriptedTask::Register("skip_next", Succeed);
  Recorder recorder;
  TaskFlow flow;
  flow.SetCallbacks(recorder.Callbacks());
  flow.AddStep(TaskStep("slow", slow));
  flow.AddStep(TaskStep("next", next));
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(WaitUntil([&] { return slow->starts.load() == 1; }));
  // SkipCurrent stops the running task. Its RunUntilStopped body then cancels itself, and the flow
  // goes on to the next step.
  flow.SkipCurrent();
  ASSERT_TRUE(flow.WaitFinished(5000));

  const StepRecord skipped = flow.record(0);
  EXPECT_EQ(skipped.state, StepState::Skipped);
  EXPECT_EQ(skipped.outcome.message, "skipped by user");
  // The step is recorded as Skipped, but the task's own final state is Cancelled.
  EXPECT_EQ(skipped.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(next->starts.load(), 1);
  EXPECT_EQ(flow.record(1).state, StepState::Passed);
  EXPECT_EQ(flow.state(), FlowState::Finished);
  EXPECT_TRUE(recorder.finished_success);
}

TEST(TaskFlow, StopDuringATaskCancelsTheStepAndFailsTheRun) {
  const auto slow = ScriptedTask::Register("stop_slow", RunUntilStopped);
  const auto next = ScriptedTask::Register("stop_next", Succeed);
  Recorder recorder;
  TaskFlow flow;
  flow.SetCallbacks(recorder.Callbacks());
  TaskFlowStep step = TaskStep("slow", slow);
  step.failure_policy = FailurePolicy::Continue;  // a stop ends the run whatever the policy
  flow.AddStep(step);
  flow.AddStep(TaskStep("next", next));
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(WaitUntil([&] { return slow->starts.load() == 1; }));
  flow.Stop();
  // Stop switches the flow to Stopping at once, before the task has ended.
  EXPECT_EQ(flow.state(), FlowState::Stopping);
  ASSERT_TRUE(flow.WaitFinished(5000));

  EXPECT_EQ(flow.record(0).state, StepState::Cancelled);
  // This message is the one RunUntilStopped passes to SetCancelled.
  EXPECT_EQ(flow.record(0).outcome.message, "stopped by user");
  EXPECT_EQ(next->starts.load(), 0);
  EXPECT_EQ(flow.state(), FlowState::Failed);
  EXPECT_FALSE(recorder.finished_success);
  EXPECT_EQ(recorder.failed_step, "slow");
}

// A run of two steps whose first step is held (it ignores stops) until the test releases it.
class TaskFlowTwoSteps : public ::testing::Test {
 protected:
  // Every test starts with the run held inside its first step.
  void SetUp() override {
    flow.SetCallbacks(recorder.Callbacks());
    flow.AddStep(HeldStep("first", latch));
    flow.AddStep(TaskStep("next", next));
    ASSERT_TRUE(flow.Start());
    ASSERT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  }

  // Paused while the first step runs: the first step ends, the run holds before the next one.
  void PauseBetweenTheSteps() {
    flow.Pause();
    EXPECT_EQ(flow.state(), FlowState::Paused);
    // While paused, the step list can be neither extended nor cleared.
    EXPECT_FALSE(flow.AddStep(CustomStep("late", [](TaskFlowContext&) { return true; })));
    EXPECT_FALSE(flow.ClearSteps());
    EXPECT_EQ(flow.step_count(), 2);
    latch->released.store(true);
    ASSERT_TRUE(WaitUntil([&] { return flow.last_finished_index() == 0; }));
    // A 30 ms wait must time out, because the run holds before the second step.
    EXPECT_FALSE(flow.WaitFinished(30)) << "held between the steps";
    EXPECT_EQ(next->starts.load(), 0);
  }

  // A stop that ends the run before its second step: not a success, though no step failed.
  void ExpectStoppedBeforeTheNextStep() {
    ASSERT_TRUE(flow.WaitFinished(5000));
    EXPECT_EQ(next->starts.load(), 0);
    EXPECT_EQ(States(flow), (std::vector<StepState>{StepState::Passed, StepState::Pending}));
    EXPECT_EQ(flow.state(), FlowState::Failed);
    EXPECT_FALSE(recorder.finished_success) << "a stopped run did not do its work";
    EXPECT_EQ(recorder.failed_step, "") << "no step failed";
    EXPECT_EQ(recorder.Events().back(), "flow failed");
  }

  // Members are destroyed in reverse order of declaration, so flow goes first, before the recorder
  // and latch that its callbacks and held step use.
  std::shared_ptr<Latch> latch = std::make_shared<Latch>();
  std::shared_ptr<ScriptedTask> next = ScriptedTask::Register("two_steps_next", Succeed);
  Recorder recorder;
  TaskFlow flow;
};

TEST_F(TaskFlowTwoSteps, StopWhilePausedIsNotASuccess) {
  PauseBetweenTheSteps();
  flow.Stop();
  ExpectStoppedBeforeTheNextStep();
}

// The first step passes in spite of the stop; the run still ends before the second.
TEST_F(TaskFlowTwoSteps, StopDuringAStepThatPassesIsNotASuccess) {
  // The stop is requested while the held step ignores it. Once released, that step passes, but the
  // run ends before the next step.
  flow.Stop();
  latch->released.store(true);
  ExpectStoppedBeforeTheNextStep();
}

TEST_F(TaskFlowTwoSteps, ResumeRunsTheNextStep) {
  PauseBetweenTheSteps();
  flow.Resume();
  ASSERT_TRUE(flow.WaitFinished(5000));
  EXPECT_EQ(next->starts.load(), 1);
  EXPECT_TRUE(recorder.finished_success);
  EXPECT_EQ(recorder.Events(),
            (std::vector<std::string>{"state Running", "started 0 first", "state Paused", "finished 0 Passed",
                                      "state Running", "started 1 next", "finished 1 Passed",
                                      "state Finished", "flow ok"}));
}

// A pause asked for during the last step changes nothing for the run, which must not stay busy.
TEST(TaskFlow, PauseDuringTheLastStepLetsTheRunFinish) {
  auto latch = std::make_shared<Latch>();
  Recorder recorder;
  TaskFlow flow;
  flow.SetCallbacks(recorder.Callbacks());
  flow.AddStep(HeldStep("only", latch));
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  // The pause is requested during the only step; with no step left to hold before, the run
  // finishes.
  flow.Pause();
  latch->released.store(true);
  ASSERT_TRUE(flow.WaitFinished(5000));
  EXPECT_EQ(flow.state(), FlowState::Finished);
  EXPECT_TRUE(recorder.finished_success);
  EXPECT_EQ(recorder.Events().back(), "flow ok");
  flow.Pause();  // after the end: nothing to pause
  EXPECT_EQ(flow.state(), FlowState::Finished);
  // The latch is already released, so the second run's held step passes at once.
  latch->released.store(true);
  ASSERT_TRUE(flow.Start()) << "launchable again";
  ASSERT_TRUE(flow.WaitFinished(5000));
  EXPECT_EQ(flow.state(), FlowState::Finished);
}

TEST(TaskFlow, StopDuringADelayCancelsTheStep) {
  TaskFlow flow;
  std::atomic<bool> ran{false};
  TaskFlowStep step = CustomStep("late", [&](TaskFlowContext&) {
    ran = true;
    return true;
  });
  // A 10000 ms delay before the step; the stop must cut it short.
  step.delay_ms = 10000;
  flow.AddStep(step);
  ASSERT_TRUE(flow.Start());
  // current_index becomes 0 while the step is still in its delay.
  ASSERT_TRUE(WaitUntil([&] { return flow.current_index() == 0; }));
  flow.Stop();
  ASSERT_TRUE(flow.WaitFinished(2000)) << "a stop is noticed within a delay slice";
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(flow.record(0).state, StepState::Cancelled);
  EXPECT_EQ(flow.record(0).outcome.message, "flow stopped during step delay");
}

TEST(TaskFlow, AStepTimeoutStopsItsTask) {
  const auto slow = ScriptedTask::Register("timeout", RunUntilStopped);
  TaskFlow flow;
  TaskFlowStep step = TaskStep("slow", slow);
  // After 20 ms the flow stops the task, and the step is recorded as Failed although the task
  // ended Cancelled.
  step.timeout_ms = 20;
  flow.AddStep(step);
  RunToEnd(flow);
  EXPECT_EQ(flow.record(0).state, StepState::Failed);
  EXPECT_EQ(flow.record(0).outcome.final_state, TaskState::Cancelled);
  // The limit may strike while the task is still starting: it then ends before its run, which the
  // engine words as a cleanup without a final state. Either way the step is stopped, not passed.
  const std::string& message = flow.record(0).outcome.message;
  EXPECT_TRUE(message == "stopped by user" || message == "task cleaned without explicit final state")
      << message;
}

TEST(TaskFlow, RunStepLeavesLaterPassedRecordsStale) {
  const auto task = ScriptedTask::Register("stale", Succeed);
  TaskFlow flow;
  flow.AddStep(TaskStep("a", task));
  flow.AddStep(TaskStep("b", task));
  flow.AddStep(TaskStep("c", task));
  RunToEnd(flow);
  // Three steps share one task, so its starts count is 3 at this point.
  ASSERT_EQ(States(flow), (std::vector<StepState>(3, StepState::Passed)));

  ASSERT_TRUE(flow.RunStep("b"));
  ASSERT_TRUE(flow.WaitFinished(5000));
  // Running b again marks the later passed step c as Stale, while a keeps Passed.
  EXPECT_EQ(States(flow), (std::vector<StepState>{StepState::Passed, StepState::Passed, StepState::Stale}));
  EXPECT_EQ(task->starts.load(), 4) << "only step b ran again";
  EXPECT_EQ(flow.last_finished_index(), 1);

  // RetryCurrent repeats the last finished step, b, adding one start.
  ASSERT_TRUE(flow.RetryCurrent());
  ASSERT_TRUE(flow.WaitFinished(5000));
  EXPECT_EQ(task->starts.load(), 5);

  // StartFrom runs b and c again (two more starts, 7 in all), and all records become Passed.
  ASSERT_TRUE(flow.StartFrom("b"));
  ASSERT_TRUE(flow.WaitFinished(5000));
  EXPECT_EQ(States(flow), (std::vector<StepState>(3, StepState::Passed)));
  EXPECT_EQ(task->starts.load(), 7);

  // ResetContext returns every record to Pending and removes the stored outcomes.
  flow.ResetContext();
  EXPECT_EQ(States(flow), (std::vector<StepState>(3, StepState::Pending)));
  EXPECT_FALSE(flow.context().Has("step.a.outcome"));
}

TEST(TaskFlow, SuspendsARunningPeriodicTaskForTheStepAndResumesIt) {
  const auto sender = ScriptedTask::Register("periodic", PeriodicSender);
  TaskManager& manager = TaskManager::instance();
  // The sender is started directly on the engine with empty callbacks.
  ASSERT_TRUE(manager.Start(sender->id(), {}));
  ASSERT_TRUE(WaitUntil([&] { return sender->starts.load() == 1; }));

  const auto reader = ScriptedTask::Register("suspending_reader", Succeed);
  std::atomic<bool> idle_during_step{false};
  TaskFlow flow;
  TaskFlowStep step = TaskStep("read", reader);
  // An unregistered id in the list does not keep the step from passing.
  step.suspend_ids = {sender->id(), "flow_test_not_registered"};
  // inject runs before the reader's task starts, so this captures whether the sender had already
  // gone idle.
  step.inject = [&](TaskFlowContext&, TaskBase*) { idle_during_step = sender->idle.load(); };
  flow.AddStep(step);
  RunToEnd(flow);

  EXPECT_TRUE(idle_during_step.load()) << "the sender had gone idle before the step's task started";
  EXPECT_EQ(flow.record(0).state, StepState::Passed) << "same resource class, admitted while suspended";
  // The flow clears the pause request it made once the step ends.
  EXPECT_FALSE(sender->IsPauseRequested()) << "resumed after the step";
  EXPECT_TRUE(WaitUntil([&] { return !sender->idle.load(); }));

  // Suspended by someone else before the step: still suspended after it.
  manager.Suspend(sender->id());
  RunToEnd(flow);
  EXPECT_EQ(flow.record(0).state, StepState::Passed);
  EXPECT_TRUE(sender->IsPauseRequested()) << "the flow resumes only what it suspended itself";

  manager.Stop(sender->id());
  EXPECT_TRUE(WaitUntil([&] { return !manager.IsRunning(sender->id()); }));

  // A listed task that does not run holds no link: the step does not wait for it to report idle.
  ASSERT_FALSE(sender->idle.load());
  const auto started = std::chrono::steady_clock::now();
  RunToEnd(flow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms) << "not the 2000 ms wait for a pause";
  EXPECT_EQ(flow.record(0).state, StepState::Passed);
}

TEST(TaskFlow, AStopIsNotHeldUpByATaskSlowToPause) {
  // RunUntilStopped never sets idle, so a pause of this task is never confirmed.
  const auto deaf = ScriptedTask::Register("never_idle", RunUntilStopped);  // never reports idle
  ASSERT_TRUE(TaskManager::instance().Start(deaf->id(), {}));
  const auto reader = ScriptedTask::Register("waiting_reader", Succeed);
  TaskFlow flow;
  TaskFlowStep step = TaskStep("read", reader);
  step.suspend_ids = {deaf->id()};
  flow.AddStep(step);
  ASSERT_TRUE(flow.Start());
  // The step is now waiting for the pause that never comes.
  ASSERT_TRUE(WaitUntil([&] { return deaf->IsPauseRequested(); }));
  flow.Stop();
  EXPECT_TRUE(flow.WaitFinished(1000)) << "not the 2000 ms wait for a pause";
  EXPECT_EQ(flow.record(0).state, StepState::Cancelled);
  // Ended before the reader's task started, so that task never ran.
  EXPECT_EQ(flow.record(0).outcome.message, "flow stopped");
  EXPECT_EQ(reader->starts.load(), 0);
  EXPECT_FALSE(deaf->IsPauseRequested()) << "resumed on the way out";
  TaskManager::instance().Stop(deaf->id());
  EXPECT_TRUE(WaitUntil([&] { return !TaskManager::instance().IsRunning(deaf->id()); }));
}

TEST(TaskFlow, GivesUpATaskThatIgnoresItsStop) {
  // Shortens the engine's stop grace to 100 ms for this test; the destructor puts back the saved
  // value.
  ShortStopGrace grace(100);
  auto latch = std::make_shared<Latch>();
  const auto stubborn = ScriptedTask::Register("stubborn", SucceedWhenReleased(latch));
  TaskFlow flow;
  flow.AddStep(TaskStep("stubborn", stubborn));
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  const auto stop_at = std::chrono::steady_clock::now();
  flow.Stop();
  ASSERT_TRUE(flow.WaitFinished(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - stop_at, 2000ms);
  EXPECT_EQ(flow.record(0).state, StepState::Cancelled);
  // The stuck task is given up after the grace, and its id is named in the message.
  EXPECT_EQ(flow.record(0).outcome.message, "task did not stop in time: " + stubborn->id());
  latch->released.store(true);
  // Lets the abandoned run finish, so it does not stay registered as running after the test.
  EXPECT_TRUE(WaitUntil([&] { return !TaskManager::instance().IsRunning(stubborn->id()); }));
}

TEST(TaskFlow, DestructorLeavesAStuckStepBehindWithinItsBound) {
  auto latch = std::make_shared<Latch>();
  auto flow = std::make_unique<TaskFlow>();
  FlowLimits limits;
  // The destructor waits at most 50 ms for the held step.
  limits.destroy_wait_ms = 50;
  flow->SetLimits(limits);
  std::atomic<int> late_callbacks{0};
  FlowCallbacks callbacks;
  callbacks.on_flow_finished = [&late_callbacks](bool, const std::string&) { late_callbacks.fetch_add(1); };
  flow->SetCallbacks(callbacks);
  flow->AddStep(HeldStep("stuck", latch));
  ASSERT_TRUE(flow->Start());
  ASSERT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  const auto destroy_at = std::chrono::steady_clock::now();
  // Destroying the flow returns without waiting for the held step to end.
  flow.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - destroy_at, 2000ms);
  // The left-behind run ends later without reaching the callbacks of the destroyed owner.
  latch->released.store(true);
  std::this_thread::sleep_for(50ms);  // a chance for a wrong late call to show up, not a correctness wait
  EXPECT_EQ(late_callbacks.load(), 0);
}

TEST(TaskFlow, ValidateRunnableListsEveryMissingKey) {
  TaskFlow flow;
  TaskFlowStep a = CustomStep("a", [](TaskFlowContext&) { return true; });
  a.required_keys = {"x"};
  TaskFlowStep b = CustomStep("b", [](TaskFlowContext&) { return true; });
  b.required_keys = {"x", "y"};
  flow.AddStep(a);
  flow.AddStep(b);
  flow.context().Set("y", 1);
  std::vector<std::string> missing;
  EXPECT_FALSE(flow.ValidateRunnable(0, &missing));
  // Lists every missing key as "step:key" for the steps from the given index on. y is present, so
  // only x is listed, for both a and b.
  EXPECT_EQ(missing, (std::vector<std::string>{"a:x", "b:x"}));
  missing.clear();
  // An index past the last step is not runnable and lists nothing.
  EXPECT_FALSE(flow.ValidateRunnable(5, &missing));
  EXPECT_TRUE(missing.empty());
  flow.context().Set("x", 1);
  // The output pointer may be null.
  EXPECT_TRUE(flow.ValidateRunnable(1, nullptr));
}

TEST(TaskFlow, StateTextsCoverEveryValue) {
  EXPECT_STREQ(StepStateToString(StepState::Stale), "Stale");
  // 7 lies outside StepState, so its text is "Unknown"; -1 below does the same for FlowState.
  EXPECT_STREQ(StepStateToString(static_cast<StepState>(7)), "Unknown");
  EXPECT_STREQ(FlowStateToString(FlowState::Stopping), "Stopping");
  EXPECT_STREQ(FlowStateToString(static_cast<FlowState>(-1)), "Unknown");
}

}  // namespace
}  // namespace jz::core
