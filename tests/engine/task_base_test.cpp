// Task base: state texts, the state machine of one run, stop requests, cleanup and mailbox access.
#include "engine/task_base.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/proto_mailbox.h"
#include "tests/engine/engine_test_support.h"

namespace jz::core {
namespace {

using testing::CallbackLog;
using testing::MakeConfig;
using testing::ScriptedTask;

struct StateTextCase {
  int value;
  const char* text;
  bool final;
};
// Values 0 to 6 are the TaskState members; 7 and -1 lie outside them and must map to "Unknown".
// Only Done, Failed and Cancelled are final.
constexpr StateTextCase kStateTexts[] = {
    {0, "Created", false},  {1, "Starting", false}, {2, "Running", false},
    {3, "Stopping", false}, {4, "Done", true},      {5, "Failed", true},
    {6, "Cancelled", true}, {7, "Unknown", false},  {-1, "Unknown", false},
};

TEST(TaskState, TextsAndFinality) {
  for (const auto& c : kStateTexts) {
    SCOPED_TRACE(c.value);
    // Casting from int lets values outside the enum reach both functions.
    const auto state = static_cast<TaskState>(c.value);
    EXPECT_STREQ(TaskStateToString(state), c.text);
    EXPECT_EQ(IsTaskFinal(state), c.final);
  }
}

TEST(TaskOutcome, ClearResetsEveryField) {
  // The fields in order are success, final_state, cancelled, message and code, as the checks below
  // pair them.
  TaskOutcome outcome{true, TaskState::Done, 1, "x", 7};
  outcome.Clear();
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.final_state, TaskState::Created);
  EXPECT_EQ(outcome.cancelled, 0);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.code, 0);
}

// The first final call of a run decides state and outcome; later calls are ignored.
struct FinalCallCase {
  const char* why;
  // The final calls made during the run, in their order.
  std::function<void(TaskBase&)> calls;
  TaskState state;
  bool success;
  // 1 only for a cancellation, including the one cleanup makes when no final call was made.
  int32_t cancelled;
  const char* message;
};

TEST(TaskBase, FirstFinalCallDecidesStateAndOutcome) {
  const FinalCallCase cases[] = {
      {"succeeded", [](TaskBase& t) { t.SetSucceeded(); }, TaskState::Done, true, 0, ""},
      {"failed", [](TaskBase& t) { t.SetFailed("no reply"); }, TaskState::Failed, false, 0, "no reply"},
      {"cancelled", [](TaskBase& t) { t.SetCancelled("stopped"); }, TaskState::Cancelled, false, 1,
       "stopped"},
      {"failure after success keeps the success",
       [](TaskBase& t) {
         t.SetSucceeded();
         t.SetFailed("x");
       },
       TaskState::Done, true, 0, ""},
      {"success after failure keeps the failure",
       [](TaskBase& t) {
         t.SetFailed("x");
         t.SetSucceeded();
       },
       TaskState::Failed, false, 0, "x"},
      {"cancel after failure keeps the failure",
       [](TaskBase& t) {
         t.SetFailed("x");
         t.SetCancelled("y");
       },
       TaskState::Failed, false, 0, "x"},
      {"no final call: cleanup cancels", [](TaskBase&) {}, TaskState::Cancelled, false, 1,
       "task cleaned without explicit final state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CallbackLog log;
    // A null body: the run is driven by direct calls here, and Run is never called.
    ScriptedTask task(MakeConfig("t", Channel::Uart), nullptr);
    task.SetCallbacks(log.Callbacks());
    // Starting and then Running, as a run would pass through them before its final call.
    task.SetState(TaskState::Starting);
    task.SetState(TaskState::Running);
    c.calls(task);
    // Cleanup makes the single finished report. With no final call, it also sets Cancelled and the
    // "cleaned without explicit final state" message.
    task.Cleanup();
    EXPECT_EQ(task.state(), c.state);
    ASSERT_EQ(log.finished_count(), 1u);
    const TaskOutcome outcome = log.finished()[0].second;
    EXPECT_EQ(outcome.final_state, c.state);
    EXPECT_EQ(outcome.success, c.success);
    // success holds exactly when the final state is Done.
    EXPECT_EQ(outcome.success, c.state == TaskState::Done);
    EXPECT_EQ(outcome.cancelled, c.cancelled);
    EXPECT_EQ(outcome.message, c.message);
    // Starting, Running, the final state once (when set explicitly), and cleanup's final report.
    const auto states = log.states();
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.back().second, c.state);
  }
}

// A task outside any engine, with its callbacks recorded.
class TaskBaseRun : public ::testing::Test {
 protected:
  // The callbacks are set in the constructor, so every state change in each test is logged.
  TaskBaseRun() { task.SetCallbacks(log.Callbacks()); }
  CallbackLog log;
  ScriptedTask task{MakeConfig("t", Channel::Uart), nullptr};
};

TEST_F(TaskBaseRun, StateCallbackFiresOnceForTheFinalState) {
  task.SetState(TaskState::Running);
  task.SetSucceeded();
  task.SetFailed("x");
  task.SetState(TaskState::Running);  // ignored: final
  task.Cleanup();
  // Done appears twice, once from SetSucceeded and once from cleanup's final report. The later
  // SetFailed and SetState add nothing.
  EXPECT_EQ(log.state_sequence(),
            (std::vector<TaskState>{TaskState::Running, TaskState::Done, TaskState::Done}));
}

TEST_F(TaskBaseRun, SecondStopRequestDoesNothing) {
  task.SetState(TaskState::Running);
  task.RequestStop();
  // The repeated request counts no second interrupt and fires no second Stopping callback.
  task.RequestStop();
  EXPECT_EQ(task.state(), TaskState::Stopping);
  EXPECT_EQ(task.interrupts(), 1);
  EXPECT_TRUE(task.IsStopRequested());
  EXPECT_EQ(log.states().size(), 2u);  // Running, Stopping
}

TEST_F(TaskBaseRun, StopWhileStartingHasNoStoppingState) {
  task.SetState(TaskState::Starting);
  task.RequestStop();
  // A stop before Running sets the stop flag and counts an interrupt, but the state stays Starting
  // and no state callback fires.
  EXPECT_EQ(task.state(), TaskState::Starting);
  EXPECT_EQ(task.interrupts(), 1);
  EXPECT_EQ(log.states().size(), 1u);
}

TEST_F(TaskBaseRun, CleanupRunsOncePerRunAndResetStartsAfresh) {
  task.SetFailed("first");
  task.Cleanup();
  // A second Cleanup in the same run makes no second report.
  task.Cleanup();
  EXPECT_EQ(log.finished_count(), 1u);

  task.RequestStop();
  task.SetPauseRequested(true);
  // ResetForRun clears the stop and pause flags, the cleaned mark and the outcome, so the same
  // object can run and report again.
  task.ResetForRun();
  EXPECT_EQ(task.state(), TaskState::Created);
  EXPECT_FALSE(task.IsStopRequested());
  EXPECT_FALSE(task.IsPauseRequested());
  EXPECT_FALSE(task.IsCleaned());
  EXPECT_EQ(task.outcome().message, "");
  task.SetSucceeded();
  task.Cleanup();
  ASSERT_EQ(log.finished_count(), 2u);
  EXPECT_TRUE(log.finished()[1].second.success);
}

TEST(TaskBase, ThrowingCallbackFailsTheRunInsteadOfEndingTheProcess) {
  ScriptedTask task(MakeConfig("t", Channel::Uart), nullptr);
  TaskCallbacks callbacks;
  // The progress callback throws a standard exception; on_finished below throws a non-standard
  // one.
  callbacks.on_progress = [](const std::string&, const std::string&) { throw std::runtime_error("ui gone"); };
  callbacks.on_finished = [](const std::string&, const TaskOutcome&) { throw 1; };
  task.SetCallbacks(callbacks);
  task.SetState(TaskState::Running);
  task.NotifyProgress("half way");
  // A throwing progress callback ends the run as Failed instead of letting the exception escape.
  EXPECT_EQ(task.state(), TaskState::Failed);
  // Ignored, because the run is already final.
  task.SetSucceeded();
  task.Cleanup();  // on_finished throws; swallowed
  EXPECT_FALSE(task.outcome().success);
  EXPECT_EQ(task.outcome().message, "task callback threw exception");
}

TEST(TaskBase, MailboxOperationsNeedAMailbox) {
  ScriptedTask uart_task(MakeConfig("plain", Channel::Uart), nullptr);
  // The Uart task has no mailbox attached, so these calls have nothing to act on.
  uart_task.RegisterMailboxRoute({});
  uart_task.ClearMailbox();
  EXPECT_FALSE(uart_task.PullMailbox(std::nullopt, 1000).has_value());  // at once, no wait

  ProtoMailbox mailbox(64);
  ScriptedTask v0_task(MakeConfig("v0_task", Channel::V0Can), nullptr);
  // Only the mailbox is attached; the other three engine parts are null.
  v0_task.AttachEngine(nullptr, nullptr, nullptr, &mailbox);
  v0_task.RegisterMailboxRoute(v0::ProtoFilter{1, -1, 0, 1});
  v0::ProtoFrame reply;
  reply.channel = 1;
  reply.cmd_set = 0;
  reply.cmd_id = 1;
  // The frame (channel 1, cmd set 0, cmd id 1) is routed to this task's queue, as the pull below
  // shows.
  mailbox.Route(reply);
  // A timeout of 0 returns what is already queued without waiting.
  auto pulled = v0_task.PullMailbox(std::nullopt, 0);
  ASSERT_TRUE(pulled.has_value());
  EXPECT_EQ(pulled->cmd_id, 1);
  v0_task.Cleanup();  // removes the route
  mailbox.Route(reply);
  // The queue is looked up by the task's config id. After cleanup, the same frame is no longer
  // queued for the task.
  EXPECT_EQ(mailbox.PendingCount("v0_task"), 0u);
}

}  // namespace
}  // namespace jz::core
