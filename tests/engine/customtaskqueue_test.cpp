// The production step queue: processing, waiting for completion reports, failure, retry and stop.
#include "engine/customtaskqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A queue whose steps log their invocation and return a result the test chooses per step.
struct Fixture {
  // The queue under test, with its finish callback wired in the constructor.
  CustomTaskQueue queue;
  // Names of the steps in the order their functions ran, including repeats.
  std::vector<std::string> invoked;
  // The result of each finished_callback call, in order.
  std::vector<bool> finished;

  Fixture() {
    queue.finished_callback = [this](bool ok) { finished.push_back(ok); };
  }
  // Each step logs its name and returns the fixed result. The same name is what completeStep
  // matches against.
  void Add(const std::string& name, TaskState result) {
    queue.addTaskStep(
        [this, name, result] {
          invoked.push_back(name);
          return result;
        },
        name);
  }
};

// Steps that return Done chain inside one start call, with no completeStep needed.
TEST(CustomTaskQueue, RunsStepsThatCompleteAtOnceInOneStart) {
  Fixture f;
  f.Add("AutoInit", TaskState::Done);
  f.queue.addTaskStep(nullptr, "EmptyStep");  // no function: counts as done
  // Pushed straight into steps, bypassing addTaskStep.
  f.queue.steps.push_back(nullptr);           // a null entry is passed over
  f.Add("AutoReadVersionTask", TaskState::Done);
  f.queue.start();
  EXPECT_EQ(f.invoked, (std::vector<std::string>{"AutoInit", "AutoReadVersionTask"}));
  EXPECT_EQ(f.queue.state, QueueState::Finished);
  // A finished queue resets current to -1.
  EXPECT_EQ(f.queue.current, -1);
  EXPECT_EQ(f.finished, std::vector<bool>{true});
}

TEST(CustomTaskQueue, WaitsAtAStepUntilItsOwnCompletionIsReported) {
  Fixture f;
  f.Add("AutoReadAllParamTask", TaskState::Waiting);
  f.Add("AutoCaliMotor", static_cast<TaskState>(7));  // any other value waits too
  f.Add("AutoReadVersionTask", TaskState::Done);
  f.queue.start();
  // A Waiting result parks the queue at that step, marked running and not done, until completeStep
  // names it.
  EXPECT_EQ(f.queue.state, QueueState::Waiting);
  EXPECT_EQ(f.queue.current, 0);
  EXPECT_TRUE(f.queue.steps[0]->running.load());
  EXPECT_FALSE(f.queue.steps[0]->done.load());

  f.queue.completeStep("AutoCaliMotor");  // not the step the queue stands at
  EXPECT_EQ(f.queue.current, 0);
  EXPECT_EQ(f.invoked.size(), 1u);

  // Completing the current step marks it done, advances and runs the next at once. That step
  // returns 7, so the queue waits again at index 1.
  f.queue.completeStep("AutoReadAllParamTask");
  EXPECT_TRUE(f.queue.steps[0]->done.load());
  EXPECT_FALSE(f.queue.steps[0]->running.load());
  EXPECT_EQ(f.queue.state, QueueState::Waiting);
  EXPECT_EQ(f.queue.current, 1);

  // The last step returns Done, so this one call finishes the queue and fires the callback once
  // with true.
  f.queue.completeStep("AutoCaliMotor");
  EXPECT_EQ(f.invoked,
            (std::vector<std::string>{"AutoReadAllParamTask", "AutoCaliMotor", "AutoReadVersionTask"}));
  EXPECT_EQ(f.queue.state, QueueState::Finished);
  EXPECT_EQ(f.finished, std::vector<bool>{true});
}

TEST(CustomTaskQueue, AFailedStepStopsTheQueueAndRetryRunsItAgain) {
  Fixture f;
  bool fail = true;
  f.queue.addTaskStep(
      [&] {
        f.invoked.push_back("AutoWriteSn");
        return fail ? TaskState::Failed : TaskState::Done;
      },
      "AutoWriteSn");
  f.Add("AutoReadVersionTask", TaskState::Done);

  // The failure notice goes to standard output, so it is captured to check its exact text.
  testing::internal::CaptureStdout();
  f.queue.start();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "⚠️ Task failed: AutoWriteSn\n");
  EXPECT_EQ(f.queue.state, QueueState::Failed);
  EXPECT_EQ(f.queue.current, 0) << "left at the failed step for a retry";
  EXPECT_EQ(f.finished, std::vector<bool>{false});

  fail = false;
  // retry reruns the step at current and then carries on through the remaining steps, reporting
  // the finish a second time.
  f.queue.retry();
  EXPECT_EQ(f.invoked, (std::vector<std::string>{"AutoWriteSn", "AutoWriteSn", "AutoReadVersionTask"}));
  EXPECT_EQ(f.queue.state, QueueState::Finished);
  EXPECT_EQ(f.finished, (std::vector<bool>{false, true}));
}

TEST(CustomTaskQueue, StopIgnoresALateCompletionAndStartBeginsAgain) {
  Fixture f;
  f.Add("AutoCaliMotor", TaskState::Waiting);
  f.queue.start();
  // stop resets current to -1 and clears the running flag, so the later completeStep finds no step
  // to advance.
  f.queue.stop();
  EXPECT_EQ(f.queue.state, QueueState::Stopped);
  EXPECT_EQ(f.queue.current, -1);
  EXPECT_FALSE(f.queue.steps[0]->running.load());

  f.queue.completeStep("AutoCaliMotor");
  f.queue.retry();  // nothing to retry after a stop
  EXPECT_EQ(f.queue.state, QueueState::Stopped);
  EXPECT_EQ(f.invoked.size(), 1u);

  // start begins again from the first step, which runs a second time and waits.
  f.queue.start();
  EXPECT_EQ(f.queue.state, QueueState::Waiting);
  EXPECT_EQ(f.invoked.size(), 2u);
}

TEST(CustomTaskQueue, StartWithoutStepsAndResetLeaveItIdle) {
  Fixture f;
  // With no steps, start leaves the queue Idle and never calls the callback.
  f.queue.start();
  EXPECT_EQ(f.queue.state, QueueState::Idle);
  EXPECT_EQ(f.queue.current, -1);
  f.queue.completeStep("anything");
  EXPECT_EQ(f.queue.state, QueueState::Idle);

  f.Add("AutoInit", TaskState::Waiting);
  f.queue.start();
  // reset drops all steps and returns to Idle without reporting a finish.
  f.queue.reset();
  EXPECT_EQ(f.queue.state, QueueState::Idle);
  EXPECT_TRUE(f.queue.steps.empty());
  EXPECT_EQ(f.queue.current, -1);
  EXPECT_TRUE(f.finished.empty());
}

}  // namespace
