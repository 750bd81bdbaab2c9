// "firmware_upgrade_can" end to end over the serial CAN adapter and over the USB adapter, against
// the simulated drive's CAN boot loader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tasks/boot_loader_packet.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/task_log.h"
#include "tests/support/can_boot_loader_sim.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_fixture.h"
#include "tests/tasks/firmware_image_cases.h"
#include "tests/tasks/hooked_run.h"

namespace jz::core::can_test {
namespace {

using task_test::RunResult;
using task_test::WaitFor;
using ::testing::Contains;
using ::testing::Not;

// Id the drive and the task use for the boot loader's data frames; DataFrames counts frames on
// this id.
constexpr char kId[] = "firmware_upgrade_can";
constexpr uint32_t kCanId = 5;
constexpr uint32_t kMasterId = 0x7E;
// Packet size of the transfer. A 3 × 8192 + 5 byte image goes as 8192, 8192, 8192 and 5 bytes, and
// at most 256 packets are allowed.
constexpr size_t kPacket = 8192;

using firmware_test::ExpectedPackets;
using firmware_test::Image;
using firmware_test::Percentages;

// A drive-side frame whose payload is the text's bytes, used below to fill the receive store with
// replies left over from before the run.
sim::CanFrame Text(uint32_t id, const std::string& text) {
  return {id, sim::Bytes(text.begin(), text.end()), false};
}

class CanUpgrade : public CanLinkTest {
 public:
  // The boot loader handler goes in first on the drive, so it sees the upgrade frames before any
  // other handler.
  void SetUp() override {
    CanLinkTest::SetUp();
    drive = &bus->AddDrive({kCanId, kMasterId}, sim::SampleRecord(ParamVersion::kV39));
    boot = std::make_shared<sim::CanBootLoaderHandler>();
    drive->AddHandlerFirst(boot);
    upgrade().SetCanParams(kCanId, kMasterId, 2);
    // The gap is measured on its own below; here the frames go out back to back.
    ASSERT_TRUE(upgrade().SetFrameGapUs(0));
  }
  FirmwareUpgradeCanTask& upgrade() { return task<FirmwareUpgradeCanTask>(kId); }
  // The emulated USB adapter takes its time over thousands of frames on a loaded machine.
  RunResult Upgrade(const std::function<void(const std::string&)>& hook = {}) {
    // Passes each progress text to `hook` while the task runs; 90 s bounds the whole run.
    return task_test::RunHooked(*engine, kId, hook, std::chrono::seconds(90));
  }
  // Program frames on the drive's id since `from`.
  std::vector<sim::BusFrame> DataFrames(size_t from) const {
    // Starts at `from`, so frames from earlier runs in the same test are left out.
    std::vector<sim::BusFrame> out;
    const auto all = Requests();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].frame.id == kCanId) out.push_back(all[i]);
    return out;
  }

  sim::SimulatedCanDrive* drive = nullptr;
  std::shared_ptr<sim::CanBootLoaderHandler> boot;
};

// Percentages come from bytes sent over image size, rounded down, after each packet, then 100 at
// the end. For 8193 bytes: 8192 / 8193 gives 99, then 100. For 24581 bytes: 33, 66, 99, then 100.
TEST_P(CanUpgrade, WritesImagesOfEverySizeByteExactWithTheirPercentages) {
  struct Case {
    size_t size;
    std::vector<std::string> percentages;
  };
  const Case cases[] = {
      {1, {"fw upgrade 100%", "can fw upgrade done"}},
      {8191, {"fw upgrade 100%", "can fw upgrade done"}},
      {8192, {"fw upgrade 100%", "can fw upgrade done"}},
      {8193, {"fw upgrade 99%", "fw upgrade 100%", "can fw upgrade done"}},
      {3 * 8192 + 5,
       {"fw upgrade 33%", "fw upgrade 66%", "fw upgrade 99%", "fw upgrade 100%", "can fw upgrade done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> image = Image(c.size);
    ASSERT_TRUE(upgrade().SetImage(image));
    // Counts taken before the run, so the checks below look only at this run's packets and frames.
    const size_t packets_before = boot->packets().size();
    const size_t frames_before = Requests().size();

    const RunResult run = Upgrade();

    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_TRUE(upgrade().upgrade_done.load());
    EXPECT_EQ(upgrade().progress_percent.load(), 100);
    EXPECT_EQ(boot->flash(), image);
    const auto all = boot->packets();
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(all.begin() + static_cast<long>(packets_before), all.end()),
              ExpectedPackets(image, kPacket));
    EXPECT_EQ(Percentages(run.progress), c.percentages);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.front(), "can bootloader entered");
    // The enter frame names the drive's id; every packet goes out in 8-byte frames, the last shorter.
    const auto requests = Requests();
    ASSERT_GT(requests.size(), frames_before);
    EXPECT_EQ(requests[frames_before].frame.id, 0x7FFu);
    EXPECT_EQ(requests[frames_before].frame.data,
              (sim::Bytes{0x55, 0x01, 0x02, 0xAA, 0x05, 0x00, 0xAA, 0xAA}));
    size_t expected_frames = 0;
    // Each packet needs ceil(size / 8) frames; a 13-byte packet takes 2.
    for (const auto& packet : ExpectedPackets(image, kPacket)) expected_frames += (packet.size() + 7) / 8;
    const auto data = DataFrames(frames_before);
    EXPECT_EQ(data.size(), expected_frames);
  }
}

// 600 us after each frame, measured over the whole run, gives a lower bound on its length.
TEST_P(CanUpgrade, KeepsTheFrameGapAsABusyWait) {
  ASSERT_TRUE(upgrade().SetFrameGapUs(600));
  EXPECT_EQ(upgrade().frame_gap_us(), 600u);
  const std::vector<uint8_t> image = Image(8192);
  ASSERT_TRUE(upgrade().SetImage(image));
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = Upgrade();
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  // 1025 frames, each followed by at least 600 us.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(1025 * 600));
  EXPECT_EQ(boot->flash(), image);
}

// Before each case, a good one-frame run sets upgrade_done; every interrupted run must clear it.
// Exactly one log line must appear if any packet went out, and none otherwise.
TEST_P(CanUpgrade, EveryInterruptionEndsUnfinishedEvenAfterAGoodRun) {
  enum class StopAt { kNever, kEntry, kAck, kBetweenPackets, kCompletion };
  struct Case {
    const char* why;
    sim::CanBootBehaviour behaviour;
    StopAt stop = StopAt::kNever;
    TaskState end = TaskState::Failed;
    const char* message = "";
    bool stale = false;  // "Aupgrade", "OK" and "complete" left in the receive store before the run
  };
  const Case cases[] = {
      {"no answer to the enter frame",
       {.greet = false},
       StopAt::kNever,
       TaskState::Failed,
       "can enter bootloader timeout"},
      {"stale answers before the enter frame are drained",
       {.greet = false},
       StopAt::kNever,
       TaskState::Failed,
       "can enter bootloader timeout",
       true},
      {"stop in the entry wait", {.greet = false}, StopAt::kEntry, TaskState::Cancelled, "stop requested"},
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
       "can packet ack timeout"},
      {"refusal at packet 1",
       {.fail_at_packet = 1},
       StopAt::kNever,
       TaskState::Failed,
       "can packet ack timeout"},
      {"refusal after the last packet",
       {.fail_after_last = true},
       StopAt::kNever,
       TaskState::Failed,
       "can upgrade complete timeout"},
      {"no completion",
       {.complete = false},
       StopAt::kNever,
       TaskState::Failed,
       "can upgrade complete timeout"},
      {"a completion queued during the transfer",
       {.completion_with_packet = 0, .complete = false, .completion_id = 0x123},
       StopAt::kNever,
       TaskState::Failed,
       "can upgrade complete timeout"},
      {"a completion on the drive's own id is the program's own kind of frame",
       {.completion_id = kCanId},
       StopAt::kNever,
       TaskState::Failed,
       "can upgrade complete timeout"},
  };
  // Packets of 8192, 8192 and 5 bytes; after the first, 8192 / 16389 reports 49%.
  const std::vector<uint8_t> image = Image(2 * kPacket + 5);  // three packets
  const std::vector<uint8_t> small = Image(5);                 // one frame: the good run before each case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    boot->SetBehaviour({});
    ASSERT_TRUE(upgrade().SetImage(small));
    ASSERT_TRUE(Upgrade().outcome.success);
    ASSERT_TRUE(upgrade().upgrade_done.load());
    ASSERT_TRUE(upgrade().SetImage(image));
    // Waits until the good run's frames have settled, so they do not mix into the case's counts.
    ASSERT_TRUE(bus->WaitIdle());

    std::vector<std::string> logged;
    std::mutex log_mutex;
    // The task logs from its own thread, so the lines are collected under a mutex.
    SetTaskLogSink([&](const std::string& line) {
      std::lock_guard lock(log_mutex);
      logged.push_back(line);
    });
    boot->SetBehaviour(c.behaviour);
    // Replies like the loader's, sent before the enter frame, must be drained, not taken as
    // answers: the case still times out.
    if (c.stale) {
      for (const auto& frame : {Text(0x7FE, "Aupgrade"), Text(0x7FE, "OK"), Text(0x7FE, "complete")})
        bus->SendFromDrive(frame);
      ASSERT_TRUE(WaitFor([&] { return engine->can_store.can_size() >= 3; }));
    }
    const int entries = boot->entries();
    const size_t packets = boot->packets().size();
    FirmwareUpgradeCanTask& task = upgrade();
    // A stop must meet the task inside the wait it names: that wait lasts until the stop.
    const int wait_ms = c.stop == StopAt::kNever ? 500 : 60000;
    task.enter_timeout_ms = wait_ms;
    task.ack_timeout_ms = wait_ms;
    task.complete_timeout_ms = wait_ms;
    std::thread stopper;
    // The entry and acknowledgement waits have no progress text to hook, so a thread watches the
    // loader. "packets + 2" means packet 1 has arrived and goes unanswered.
    if (c.stop == StopAt::kEntry || c.stop == StopAt::kAck) {
      stopper = std::thread([&] {
        const auto limit = std::chrono::seconds(60);
        EXPECT_TRUE(c.stop == StopAt::kEntry
                        ? WaitFor([&] { return boot->entries() > entries; }, limit)
                        : WaitFor([&] { return boot->packets().size() >= packets + 2; }, limit));
        task.RequestStop();
      });
    }
    // "49%" follows the first packet, so the stop falls between packets. "100%" follows the last
    // packet, so the stop falls in the completion wait.
    const RunResult run = Upgrade([&](const std::string& text) {
      if ((c.stop == StopAt::kBetweenPackets && text == "fw upgrade 49%") ||
          (c.stop == StopAt::kCompletion && text == "fw upgrade 100%"))
        task.RequestStop();
    });
    // Joined before the checks so that the thread's EXPECT has finished and no longer uses `task`.
    if (stopper.joinable()) stopper.join();
    // Removed before the local log vector goes out of scope.
    SetTaskLogSink({});

    EXPECT_EQ(run.outcome.final_state, c.end);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_FALSE(task.upgrade_done.load());
    EXPECT_THAT(run.progress, Not(Contains("can fw upgrade done")));
    // Compares the loader's packet count with the count taken before this run, so the good run's
    // packets are left out.
    const bool packet_sent = boot->packets().size() > packets;
    std::lock_guard lock(log_mutex);
    EXPECT_EQ(logged.size(), packet_sent ? 1u : 0u);
    ASSERT_TRUE(bus->WaitIdle());
  }
}

// Too large and empty images are refused before any frame is sent. During a run, both the image
// and the frame gap are locked.
TEST_P(CanUpgrade, RefusesWhatTheProtocolCannotCarryAndChangesDuringARun) {
  ASSERT_TRUE(upgrade().SetImage(Image(256 * kPacket + 1)));
  const size_t frames_before = Requests().size();
  RunResult run = Upgrade();
  // 256 × 8192 + 1 = 2097153 bytes, which needs 257 packets, one over the limit.
  EXPECT_EQ(run.outcome.message, "firmware image too large: 2097153 bytes need 257 packets (at most 256)");
  ASSERT_TRUE(upgrade().SetImage({}));
  run = Upgrade();
  EXPECT_EQ(run.outcome.message, "no firmware data");
  // Neither refused run put a frame on the bus.
  EXPECT_EQ(Requests().size(), frames_before);

  const std::vector<uint8_t> image = Image(100);
  ASSERT_TRUE(upgrade().SetImage(image));
  bool image_taken = true;
  bool gap_taken = true;
  FirmwareUpgradeCanTask& task = upgrade();
  run = Upgrade([&](const std::string& text) {
    // Acts only once the loader is entered, so both changes are tried while the run is in
    // progress.
    if (text != "can bootloader entered") return;
    image_taken = task.SetImage(Image(3));
    gap_taken = task.SetFrameGapUs(5);
  });
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_FALSE(image_taken);
  EXPECT_FALSE(gap_taken);
  // The refused calls left the image and the 0 us gap as set before the run, and the drive got the
  // original image.
  EXPECT_EQ(task.image(), image);
  EXPECT_EQ(task.frame_gap_us(), 0u);
  EXPECT_EQ(boot->flash(), image);
}

// Runs each upgrade test over both adapter links.
INSTANTIATE_TEST_SUITE_P(BothLinks, CanUpgrade, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

}  // namespace
}  // namespace jz::core::can_test
