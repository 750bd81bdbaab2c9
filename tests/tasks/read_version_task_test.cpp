// "read_version" end to end: engine, transport hub, serial port on a pseudo-terminal, simulated drive.
#include "tasks/read_version_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tasks/console_task_fixture.h"
#include "tests/tasks/task_log_lines.h"

namespace jz::core::console_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(ReadVersionTask, ReadsBothVersionsAfterTheConsoleOpening) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // The first group is the loader version and the second the app version, as the checks below read
  // them.
  stack.drive.SetVersions({1, 0, 0, 0}, {4, 3, 2, 1});
  // Taken before the run, so the time of the group's arrival can be measured from the start.
  const auto start = std::chrono::steady_clock::now();

  const RunResult run = stack.Run("read_version");

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  auto& task = stack.task<ReadVersionTask>("read_version");
  EXPECT_TRUE(task.version_valid);
  EXPECT_THAT(task.loader_version, ElementsAre(1, 0, 0, 0));
  EXPECT_THAT(task.app_version, ElementsAre(4, 3, 2, 1));
  // The progress line shows only the app version.
  EXPECT_THAT(run.progress, ElementsAre("app: 4.3.2.1"));
  // FormatVersion joins the four numbers with dots.
  EXPECT_EQ(ReadVersionTask::FormatVersion(task.loader_version), "1.0.0.0");
  // ESC, 20 ms, 's', 20 ms, the group. When each byte reaches the drive depends on the serial worker as
  // well; that the group comes no earlier than the two pauses after the start does not.
  EXPECT_EQ(stack.drive.received_bytes(), Opened({0x55, 0x66, 0xAA}));
  const auto chunks = stack.drive.received();
  ASSERT_FALSE(chunks.empty());
  // The last chunk the drive received is the group, which cannot arrive before the two 20 ms
  // pauses.
  EXPECT_GE(chunks.back().at - start, std::chrono::milliseconds(40));
}

TEST(ReadVersionTask, TakesAReplyAmongConsoleTextOrLateWithinItsWindow) {
  struct Case {
    const char* why;
    sim::ReplyBehaviour behaviour;
  };
  const Case cases[] = {
      {"console text before the frame goes to the scrap", {.before = {'o', 'k', '\r', '\n'}}},
      {"a reply 300 ms late is still inside the 500 ms window", {.delay = std::chrono::milliseconds(300)}},
      {"a reply cut into single bytes is joined again",
       {.chunk_size = 1, .chunk_gap = std::chrono::milliseconds(2)}},
  };
  // One stack serves every case; each case only changes how the drive answers the version command.
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    stack.drive.SetBehaviour(sim::kReadVersion, c.behaviour);
    const RunResult run = stack.Run("read_version");
    EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  }
}

TEST(ReadVersionTask, EachMissingReplyFailsAsATimeoutAndKeepsTheLastVersions) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetVersions({2, 0, 0, 1}, {9, 8, 7, 6});
  // A clean run first, so the failing runs can show the earlier versions are kept.
  ASSERT_TRUE(stack.Run("read_version").outcome.success);
  auto& task = stack.task<ReadVersionTask>("read_version");
  for (const MissingReply& c : MissingReplies(std::chrono::milliseconds(500))) {
    SCOPED_TRACE(c.why);
    stack.drive.SetBehaviour(sim::kReadVersion, c.behaviour);
    const RunResult run = stack.Run("read_version");
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, "read version timeout");
    // A timeout leaves version_valid and both stored versions as the last clean run set them.
    EXPECT_TRUE(task.version_valid);
    EXPECT_THAT(task.app_version, ElementsAre(9, 8, 7, 6));
    EXPECT_THAT(task.loader_version, ElementsAre(2, 0, 0, 1));
    if (c.behaviour.delay.count() > 0) std::this_thread::sleep_for(c.behaviour.delay);  // let it land
  }
}

TEST(ReadVersionTask, DiscardsBytesThatArrivedBeforeTheCommand) {
  ConsoleStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetVersions({1, 1, 1, 1}, {5, 5, 5, 5});
  // A late reply of an earlier request, already in the store when the task starts.
  stack.drive.SendRaw(sim::VersionReply({7, 7, 7, 7}, {7, 7, 7, 7}));
  // Waiting until the stale nine-byte reply is fully stored means the task's drain, not timing,
  // decides what it reads.
  ASSERT_TRUE(WaitFor([&] { return stack.engine.uart_store.uart_size() >= 9; }));

  const RunResult run = stack.Run("read_version");

  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_THAT(stack.task<ReadVersionTask>("read_version").app_version, ElementsAre(5, 5, 5, 5));
}

// The CAN variant: a transmit interface that records the frames the task sends.
class RecordingCanLink : public IoInterface {
 public:
  // Every send except SendCan by id and data is ignored, because the CAN version request only goes
  // through that one.
  void SendUart(const uint8_t*, size_t) override {}
  void SendUartFrame(const uint8_t*, size_t) override {}
  void SendCan(CanTxPacket) override {}
  void SendCan(uint32_t id, const uint8_t* data, size_t len) override {
    // The task thread appends while the test thread reads, so both sides hold the lock.
    std::lock_guard lock(mutex_);
    sent_.push_back({id, std::vector<uint8_t>(data, data + len)});
  }
  void SendCanTimes(CanTxPacket, int, uint32_t) override {}
  void SendCanTimes(uint32_t, const uint8_t*, size_t, int, uint32_t) override {}
  void StopCanPeriodic() override {}
  void DisableCanSend() override {}

  // Returns a copy taken under the lock, so callers never read the vector while it grows.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent_;
};

struct CanVersionRig {
  CanVersionRig() {
    // The UART config is switched to the CAN channel, and uart_only is cleared so CAN is allowed.
    TaskConfig config = UartConfig("read_version");
    config.channel = Channel::Can;
    config.uart_only = false;
    task = std::make_shared<ReadVersionTask>(config);
    // A local engine, not the process-wide one, so its store and bindings end with the rig.
    engine.RegisterTask(task);
    engine.io.store(&link);
    // 0x11 is the id the answer is expected on, as the test below shows.
    task->SetCanParams(1, 0x11, 0);
  }
  TaskOutcome Run() { return engine.StartAndWait("read_version", 3000); }

  // Members are destroyed in reverse order, so the engine, which keeps a pointer to link, goes
  // before link does.
  RecordingCanLink link;
  TaskManager engine;
  std::shared_ptr<ReadVersionTask> task;
};

TEST(ReadVersionTask, CanVariantWaitsForTheAnswerOnTheMasterId) {
  CanVersionRig rig;
  // The answer comes a bus round trip after the request, as a drive's would.
  std::thread drive([&] {
    if (!WaitFor([&] { return !rig.link.sent().empty(); })) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A frame from another id must be neither taken nor removed by the task.
    CanPacket other{.id = 0x12, .length = 8};
    rig.engine.can_store.PushCan(other);
    // Bytes 0 to 3 become the loader version and bytes 4 to 7 the app version.
    CanPacket answer{.id = 0x11, .data = {3, 0, 0, 0, 8, 7, 6, 5}, .length = 8};
    rig.engine.can_store.PushCan(answer);
  });

  const TaskOutcome outcome = rig.Run();
  drive.join();

  ASSERT_TRUE(outcome.success) << outcome.message;
  ASSERT_EQ(rig.link.sent().size(), 1u);
  // The request goes to id 0x7FF with 0xEE, two zero bytes and the 0x11 id.
  EXPECT_EQ(rig.link.sent()[0].first, 0x7FFu);
  EXPECT_EQ(rig.link.sent()[0].second, (std::vector<uint8_t>{0xEE, 0x00, 0x00, 0x11}));
  EXPECT_THAT(rig.task->loader_version, ElementsAre(3, 0, 0, 0));
  EXPECT_THAT(rig.task->app_version, ElementsAre(8, 7, 6, 5));
  // Only the answer was consumed; the frame with id 0x12 stays in the store.
  EXPECT_EQ(rig.engine.can_store.can_size(), 1u);  // the other drive's frame is left alone
}

TEST(ReadVersionTask, CanVariantFailsWhenNoAnswerComesInTime) {
  CanVersionRig rig;
  const auto start = std::chrono::steady_clock::now();
  const TaskOutcome outcome = rig.Run();
  EXPECT_EQ(outcome.message, "read version can: no reply");
  // With nothing pushed, the task gives up no earlier than 500 ms after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(rig.task->version_valid);
}

// A lost link ends the wait at once (the log line comes only from that end), with the task's own text.
TEST(ReadVersionTask, CanVariantOnALostLinkFailsWithItsOwnTextAndLogsTheReason) {
  CanVersionRig rig;
  task_test::TaskLogLines log;
  // The link is marked lost before the run, so the wait ends at once instead of timing out.
  rig.engine.can_store.SetLinkLost("adapter unplugged");
  const TaskOutcome outcome = rig.Run();
  EXPECT_EQ(outcome.final_state, TaskState::Failed);
  EXPECT_EQ(outcome.message, "read version can: no reply");
  // The log line adds the lost-link reason after the task's own message.
  EXPECT_THAT(log.lines(), Contains("read_version: read version can: no reply, device lost: adapter unplugged"));
  EXPECT_FALSE(rig.task->version_valid);
}

TEST(ReadVersionTask, CanVariantEndsItsWaitOnAStop) {
  CanVersionRig rig;
  std::thread stopper([&] {
    // The stop comes only after the request was sent, so it ends the wait for the answer, not the
    // send.
    if (WaitFor([&] { return !rig.link.sent().empty(); })) rig.engine.Stop("read_version");
  });
  const TaskOutcome outcome = rig.Run();
  stopper.join();
  // A stop ends the task as Cancelled, not Failed, and stores no versions.
  EXPECT_EQ(outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(outcome.message, "stop requested");
  EXPECT_FALSE(rig.task->version_valid);
}

TEST(ReadVersionTask, CanVariantFailsWithoutATransmitInterfaceAndSendsNothing) {
  CanVersionRig rig;
  // With the interface unbound, the task fails before sending anything.
  rig.engine.io.store(nullptr);
  EXPECT_EQ(rig.Run().message, "io not bound");
  EXPECT_TRUE(rig.link.sent().empty());
}

}  // namespace
}  // namespace jz::core::console_test
