// "firmware_upgrade_uart" end to end: engine, transport hub, serial port on a pseudo-terminal and the
// simulated drive's boot loader.
#include "tasks/firmware_upgrade_uart_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "tasks/boot_loader_packet.h"
#include "tasks/task_log.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/console_task_fixture.h"
#include "tests/tasks/firmware_image_cases.h"
#include "tests/tasks/hooked_run.h"

namespace jz::core::console_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

constexpr char kId[] = "firmware_upgrade_uart";
// Packet length for every task built here; the percentages follow from it: an image of n bytes
// goes as ceil(n / 8192) packets, so 8193 bytes make two packets and report 50% then 100%.
constexpr size_t kPacket = 8192;
constexpr int kShortWaitMs = 400;  // a wait that is to run out

using firmware_test::ExpectedPackets;
using firmware_test::Image;
using firmware_test::Percentages;

// The console stack with the upgrade task registered. Its waits for an answer keep the program's own
// lengths: a loaded machine may run the simulated drive's thread late. Only the settling pause is shortened.
class UpgradeStack : public ConsoleStack {
 public:
  // Registers the task with an empty image; each test supplies its own through SetImage or
  // SetSharedImage before a run.
  UpgradeStack() {
    engine.RegisterTask(
        std::make_shared<FirmwareUpgradeUartTask>(UartConfig(kId), std::vector<uint8_t>{}, kPacket));
    upgrade().enter_settle_ms = 20;
  }
  // Looks the task up in the engine by its id, so tests change the fields of the registered
  // instance itself between runs.
  FirmwareUpgradeUartTask& upgrade() { return task<FirmwareUpgradeUartTask>(kId); }

  // Forwards to the shared hooked runner with this stack's engine and the upgrade id; the hook
  // runs on the task's thread for each progress text.
  RunResult RunHooked(const std::function<void(const std::string&)>& hook) {
    return task_test::RunHooked(engine, kId, hook);
  }
};

TEST(FirmwareUpgradeUartTask, WritesImagesOfEverySizeByteExactWithTheirPercentages) {
  struct Case {
    size_t size;
    std::vector<std::string> percentages;
  };
  // Sizes around the packet length: one byte, one short of a packet, exactly one, one over (two
  // packets, 50% then 100%), and three full packets plus 5 bytes (four packets in steps of 25%).
  const Case cases[] = {
      {1, {"fw upgrade 100%", "fw upgrade done"}},
      {8191, {"fw upgrade 100%", "fw upgrade done"}},
      {8192, {"fw upgrade 100%", "fw upgrade done"}},
      {8193, {"fw upgrade 50%", "fw upgrade 100%", "fw upgrade done"}},
      {3 * 8192 + 5,
       {"fw upgrade 25%", "fw upgrade 50%", "fw upgrade 75%", "fw upgrade 100%", "fw upgrade done"}},
  };
  // One stack serves every size, so each case also shows that a run after a finished upgrade
  // starts over.
  UpgradeStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> image = Image(c.size);
    ASSERT_TRUE(stack.upgrade().SetImage(image));
    // The drive keeps every packet it has received across runs; remembering the count lets only
    // this run's packets be compared.
    const size_t packets_before = stack.drive.boot_packets().size();
    // Without this the first received byte of a later case would come from an earlier run.
    stack.drive.ClearLog();

    const RunResult run = stack.Run(kId);

    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_TRUE(stack.upgrade().upgrade_done.load());
    EXPECT_EQ(stack.upgrade().progress_percent.load(), 100);
    EXPECT_EQ(stack.drive.flash(), image);
    const auto all = stack.drive.boot_packets();
    // Slices off the packets of earlier cases; the cast gives the iterator its signed difference
    // type.
    const std::vector<std::vector<uint8_t>> sent(all.begin() + static_cast<long>(packets_before), all.end());
    // Compares packet by packet with the image split at kPacket bytes, so order and packet
    // boundaries are checked, not only the flashed bytes.
    EXPECT_EQ(sent, ExpectedPackets(image, kPacket));
    EXPECT_EQ(Percentages(run.progress), c.percentages);
    ASSERT_FALSE(run.progress.empty());
    // The first progress text carries the raw console bytes under the fw_raw: prefix.
    EXPECT_EQ(run.progress.front().rfind("fw_raw:", 0), 0u);
    EXPECT_THAT(run.progress, Contains("bootloader entered"));
    // 'X' first, then nothing but the packets.
    const auto received = stack.drive.received_bytes();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), 'X');
  }
}

TEST(FirmwareUpgradeUartTask, TakesTheGreetingAtOffsetEightAndSplitOverChunks) {
  UpgradeStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  ASSERT_TRUE(stack.upgrade().SetImage(Image(10)));
  // Eight filler bytes before the greeting are still accepted; the interruption test shows that
  // nine are not.
  stack.drive.SetBootLoaderBehaviour({.greeting_prefix = sim::Bytes(8, '.')});
  EXPECT_TRUE(stack.Run(kId).outcome.success);
  // A slow line hands the greeting to the port in pieces.
  stack.drive.SetBootLoaderBehaviour({});
  // At 9600 baud the greeting reaches the port in several reads, so at least two fw_raw: texts
  // appear and the greeting must still be found across them.
  stack.drive.SetLineRate(9600);
  const RunResult run = stack.Run(kId);
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_GE(std::count_if(run.progress.begin(), run.progress.end(),
                          [](const std::string& text) { return text.rfind("fw_raw:", 0) == 0; }),
            2);
}

// Each way an upgrade can end short of completion, each right after a good upgrade: the task ends
// with the exact message, does not read as done, and never reports "fw upgrade done".
TEST(FirmwareUpgradeUartTask, EveryInterruptionEndsUnfinishedEvenAfterAGoodRun) {
  // Where a stop is issued: in the greeting wait, in an acknowledgement wait, from the hook after
  // the first packet, or from the hook at 100% while no completion comes.
  enum class StopAt { kNever, kGreeting, kAck, kBetweenPackets, kCompletion };
  struct Case {
    const char* why;
    sim::BootLoaderBehaviour behaviour;
    StopAt stop = StopAt::kNever;
    TaskState end = TaskState::Failed;
    const char* message = "";
    const char* stale = nullptr;  // console text waiting in the receive store before the run
  };
  const Case cases[] = {
      {"no greeting", {.greet = false}, StopAt::kNever, TaskState::Failed, "enter bootloader timeout"},
      {"greeting at offset 9",
       {.greeting_prefix = sim::Bytes(9, '.')},
       StopAt::kNever,
       TaskState::Failed,
       "enter bootloader timeout"},
      {"stale greeting and answers before 'X' are drained",
       {.greet = false},
       StopAt::kNever,
       TaskState::Failed,
       "enter bootloader timeout",
       "Enter Bootloader!\r\nOK\r\nUpdate firmware completed\r\n"},
      {"stop in the greeting wait",
       {.greet = false},
       StopAt::kGreeting,
       TaskState::Cancelled,
       "stop requested"},
      {"stop in an acknowledgement wait",
       {.silent_at_packet = 1},
       StopAt::kAck,
       TaskState::Cancelled,
       "stop requested"},
      {"stop between packets", {}, StopAt::kBetweenPackets, TaskState::Cancelled, "stop requested"},
      {"stop in the completion wait",
       {.complete = false},
       StopAt::kCompletion,
       TaskState::Cancelled,
       "stop requested"},
      {"silence at packet 1",
       {.silent_at_packet = 1},
       StopAt::kNever,
       TaskState::Failed,
       "packet ack timeout at part 1"},
      {"silence at the last packet: the earlier OK does not count",
       {.silent_at_packet = 2},
       StopAt::kNever,
       TaskState::Failed,
       "packet ack timeout at part 2"},
      {"refusal at packet 0",
       {.fail_at_packet = 0},
       StopAt::kNever,
       TaskState::Failed,
       "upgrade failed at part 0"},
      {"refusal at the last packet",
       {.fail_at_packet = 2},
       StopAt::kNever,
       TaskState::Failed,
       "upgrade failed at part 2"},
      {"refusal after the last packet's OK",
       {.fail_after_last = true, .complete_delay = std::chrono::milliseconds(50)},
       StopAt::kNever,
       TaskState::Failed,
       "upgrade failed after the last part"},
      {"no completion", {.complete = false}, StopAt::kNever, TaskState::Failed, "upgrade complete timeout"},
      {"line cut halfway through packet 1",
       {.cut_at_packet = 1},
       StopAt::kNever,
       TaskState::Failed,
       "packet ack timeout at part 1"},
      {"a completion text sent during the transfer, then the last packet unanswered",
       {.silent_at_packet = 2, .completion_with_packet = 1},
       StopAt::kNever,
       TaskState::Failed,
       "packet ack timeout at part 2"},
  };
  // 2 * 8192 + 5 bytes give three packets, parts 0 to 2; the first packet reports 100 / 3 = 33%,
  // the text the between-packets stop waits for.
  const std::vector<uint8_t> image = Image(2 * kPacket + 5);  // three packets
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh stack per case keeps one case's behaviour, timeouts and stop request from reaching
    // the next.
    UpgradeStack stack;
    ASSERT_TRUE(stack.ready()) << stack.drive.error();
    std::vector<std::string> logged;
    std::mutex log_mutex;
    // The task may log from its own thread, so the lock keeps its writes apart from the checks
    // below.
    SetTaskLogSink([&](const std::string& line) {
      std::lock_guard lock(log_mutex);
      logged.push_back(line);
    });
    ASSERT_TRUE(stack.upgrade().SetImage(image));
    // The good upgrade leaves upgrade_done true first, so the checks below show that a failed or
    // stopped run clears it.
    ASSERT_TRUE(stack.Run(kId).outcome.success);
    ASSERT_TRUE(stack.upgrade().upgrade_done.load());

    stack.drive.SetBootLoaderBehaviour(c.behaviour);
    if (c.stale != nullptr) {
      const std::string text = c.stale;
      // Puts console text in the receive store before the run; the boot loader is set not to
      // greet, so only the stale greeting could let the run get past the greeting wait.
      stack.drive.SendRaw(sim::Bytes(text.begin(), text.end()));
      // Waits until all of it has arrived, or the run could begin before the stale text is there.
      ASSERT_TRUE(WaitFor([&] { return stack.engine.uart_store.uart_size() >= text.size(); }));
    }
    // Counts taken now so the stopper thread can tell when this run has entered the boot loader or
    // sent more packets.
    const int entries = stack.drive.boot_entries();
    const size_t packets = stack.drive.boot_packets().size();
    FirmwareUpgradeUartTask& task = stack.upgrade();
    // A wait in which nothing is to come is cut short, so that its end is seen in a fraction of a second;
    // a wait that an answer still ends keeps its length (the acknowledgements share one).
    if (std::string(c.message) == "enter bootloader timeout") task.enter_timeout_ms = kShortWaitMs;
    if (std::string(c.message) == "upgrade complete timeout") task.complete_timeout_ms = kShortWaitMs;
    // A stop must meet the task inside the wait it names: that wait lasts until the stop.
    if (c.stop != StopAt::kNever) {
      // Sixty seconds is far past any real answer, so only the stop can end the wait.
      task.enter_timeout_ms = 60000;
      task.ack_timeout_ms = 60000;
      task.complete_timeout_ms = 60000;
    }
    std::thread stopper;
    // Stops inside an answer wait come from a separate thread, since the task reports no progress
    // text while it waits.
    if (c.stop == StopAt::kGreeting || c.stop == StopAt::kAck) {
      stopper = std::thread([&] {
        const auto limit = std::chrono::seconds(60);
        const bool reached =
            c.stop == StopAt::kGreeting
                ? WaitFor([&] { return stack.drive.boot_entries() > entries; }, limit)
                : WaitFor([&] { return stack.drive.boot_packets().size() >= packets + 2; }, limit);
        EXPECT_TRUE(reached);
        task.RequestStop();
      });
    }
    // Stops between packets and in the completion wait come from the hook, on the task's own
    // thread, at the exact progress text.
    const RunResult run = stack.RunHooked([&](const std::string& text) {
      if ((c.stop == StopAt::kBetweenPackets && text == "fw upgrade 33%") ||
          (c.stop == StopAt::kCompletion && text == "fw upgrade 100%"))
        task.RequestStop();
    });
    // Joined before the checks, and before the stack and the case it refers to go out of scope.
    if (stopper.joinable()) stopper.join();

    EXPECT_EQ(run.outcome.final_state, c.end);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_FALSE(task.upgrade_done.load());
    EXPECT_THAT(run.progress, Not(Contains("fw upgrade done")));
    // Detaches the sink before logged and log_mutex go out of scope; a later log line would
    // otherwise write through dangling references.
    SetTaskLogSink({});
    // Once a packet has gone out, the log says the drive holds half an image.
    const bool packet_sent = stack.drive.boot_packets().size() > packets || c.behaviour.cut_at_packet >= 0;
    std::lock_guard lock(log_mutex);
    // Exactly one log line when a packet went out, none when the run ended before the first
    // packet.
    EXPECT_EQ(logged.size(), packet_sent ? 1u : 0u);
    if (!logged.empty()) {
      EXPECT_NE(logged.front().find("incomplete"), std::string::npos);
    }
  }
}

TEST(FirmwareUpgradeUartTask, RefusesImagesAndPacketSizesBeforeSendingAnything) {
  struct Case {
    const char* why;
    size_t image;
    uint64_t packet_size;
    const char* message;
  };
  // Each refusal comes before any byte: 256 * 8192 + 1 = 2097153 bytes need ceil(2097153 / 8192) =
  // 257 packets, one over the 256 allowed; 70000 exceeds the 65535 the message gives as the limit.
  const Case cases[] = {
      {"empty image", 0, 8192, "no firmware data"},
      {"packet size 0", 10, 0, "invalid packet size: 0"},
      {"packet size beyond the length field", 10, 70000, "invalid packet size: 70000 (at most 65535)"},
      {"more than 256 packets", 256 * 8192 + 1, 8192,
       "firmware image too large: 2097153 bytes need 257 packets (at most 256)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TaskManager engine;
    test::RecordingIo io;
    // The recording interface counts sends, so a send_count of 0 shows that the refusal came
    // before transmission.
    engine.io.store(&io);
    engine.RegisterTask(
        std::make_shared<FirmwareUpgradeUartTask>(UartConfig(kId), Image(c.image), c.packet_size));
    const RunResult run = task_test::RunTask(engine, kId);
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_EQ(io.send_count(), 0u);
  }
  // An engine with no transmit interface stored fails with io not bound even for a valid image.
  TaskManager engine;
  engine.RegisterTask(std::make_shared<FirmwareUpgradeUartTask>(UartConfig(kId), Image(1), 8192));
  EXPECT_EQ(task_test::RunTask(engine, kId).outcome.message, "io not bound");
}

TEST(FirmwareUpgradeUartTask, ImageAndPacketSizeCannotChangeDuringARun) {
  UpgradeStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  const std::vector<uint8_t> image = Image(100);
  ASSERT_TRUE(stack.upgrade().SetImage(image));
  stack.drive.SetBootLoaderBehaviour({.greeting_delay = std::chrono::milliseconds(150)});
  FirmwareUpgradeUartTask& task = stack.upgrade();
  bool image_taken = true;
  bool size_taken = true;
  // The hook fires once the boot loader is entered, while the run holds the image and packet size,
  // so both setters must refuse.
  const RunResult run = stack.RunHooked([&](const std::string& text) {
    if (text != "bootloader entered") return;
    image_taken = task.SetImage(Image(5));
    size_taken = task.SetPacketSize(16);
  });
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_FALSE(image_taken);
  EXPECT_FALSE(size_taken);
  EXPECT_EQ(task.image(), image);
  EXPECT_EQ(task.packet_size(), kPacket);
  EXPECT_EQ(stack.drive.flash(), image);
  // Once the run is over the image can be replaced again.
  EXPECT_TRUE(task.SetImage(Image(5)));
}

// An image shared with its holder (the window's slot) is flashed as held, is refused during a run like any
// image, and is let go when another image replaces it.
TEST(FirmwareUpgradeUartTask, ASharedImageIsFlashedAsHeldAndLetGoWhenReplaced) {
  UpgradeStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  // The holder owns the bytes; the task is given the owner plus a pointer and a length into them.
  const auto held = std::make_shared<const std::vector<uint8_t>>(Image(2 * 8192 + 3));
  FirmwareUpgradeUartTask& task = stack.upgrade();
  ASSERT_TRUE(task.SetSharedImage(held, held->data(), held->size()));
  EXPECT_EQ(task.image(), *held);
  stack.drive.SetBootLoaderBehaviour({.greeting_delay = std::chrono::milliseconds(150)});
  bool taken = true;
  const RunResult run = stack.RunHooked([&](const std::string& text) {
    // Tries to narrow the shared image to 5 bytes mid-run; it must be refused as SetImage is.
    if (text == "bootloader entered") taken = task.SetSharedImage(held, held->data(), 5);
  });
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_FALSE(taken);
  EXPECT_EQ(stack.drive.flash(), *held);
  // The task still shares ownership of the bytes after the run.
  EXPECT_GT(held.use_count(), 1);
  ASSERT_TRUE(task.SetImage(Image(5)));
  // Replacing the image drops the task's share, leaving only the local holder.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(task.image(), Image(5));
}

}  // namespace
}  // namespace jz::core::console_test
