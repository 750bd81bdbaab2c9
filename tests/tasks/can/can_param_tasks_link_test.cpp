// The CAN parameter tasks end to end, over the serial CAN adapter and over the USB adapter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tasks/read_param_can_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/scan_device_task.h"
#include "tasks/write_param_can_task.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_fixture.h"

namespace jz::core::can_test {
namespace {

using std::chrono::milliseconds;
using task_test::RunResult;

// The drive is addressed as kCanId and answers under kMasterId, the identifier the tests pull its
// answers from the store by; the program's requests go out under 0x7FF, as the display test counts
// them.
constexpr uint32_t kCanId = 0x0105;
constexpr uint32_t kMasterId = 0x0FD;
// Command codes of the simulator's parameter protocol; RequestsOf matches them against byte 2 of
// each request, with the RID in byte 3.
constexpr uint8_t kRead = sim::ParamProtocolHandler::kRead;
constexpr uint8_t kWrite = sim::ParamProtocolHandler::kWrite;
constexpr uint8_t kSave = sim::ParamProtocolHandler::kSave;

// The RIDs a read asks for, in order.
std::vector<uint8_t> RecordRids() {
  // Gives 39 RIDs (0..40 without 37 and 38), the count behind the 39 requests and the "/39"
  // progress texts; a uint8_t counter is enough, as 40 is far below its range.
  std::vector<uint8_t> rids;
  for (uint8_t rid = 0; rid <= 40; ++rid)
    if (rid != 37 && rid != 38) rids.push_back(rid);
  return rids;
}

// The record a read of this drive must give: RIDs 37 and 38 are no parameters.
EscInf AsRead(EscInf record) {
  // These two words are never requested, so whatever the drive holds there reads back as 0.
  record.words[37] = 0;
  record.words[38] = 0;
  return record;
}

// A stopped run is not a success, counts one cancellation and ends in the Cancelled state with the
// stop's message.
void ExpectCancelled(const RunResult& run) {
  EXPECT_FALSE(run.outcome.success);
  EXPECT_EQ(run.outcome.cancelled, 1);
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
}

// Each test starts with one version-39 drive on the bus and with the read, write and version tasks
// pointed at it; ScanDevice below uses a bus without this drive.
class CanParamTasks : public CanLinkTest {
 public:  // the case tables reach the drive through the fixture
  void SetUp() override {
    CanLinkTest::SetUp();
    // The bus owns the drive; the pointer stays valid while the stack's bus lives, until the
    // fixture tears the stack down.
    drive = &bus->AddDrive({kCanId, kMasterId}, sim::SampleRecord(ParamVersion::kV39));
    Address(kCanId, kMasterId);
  }

  void SilenceAll(uint8_t command) {
    // Every requested RID stays unanswered for this command, so the task sends its whole burst and
    // then waits; the stop test uses this to catch a task in its collecting phase.
    for (uint8_t rid : RecordRids()) drive->params().SetBehaviour(command, rid, {.silent = true});
  }

  // Program frames of `command` on the bus.
  std::vector<sim::BusFrame> RequestsOf(uint8_t command) const {
    // Frames shorter than four bytes are skipped, so that byte 3, the RID, can always be read from
    // a match.
    std::vector<sim::BusFrame> found;
    for (const sim::BusFrame& frame : Requests())
      if (frame.frame.data.size() >= 4 && frame.frame.data[2] == command) found.push_back(frame);
    return found;
  }

  sim::SimulatedCanDrive* drive = nullptr;
};

// Each case sets the drive's record, clears earlier behaviours, arranges silence, duplicates,
// delays or foreign names, and then checks which version and words the read settles on.
TEST_P(CanParamTasks, ReadTakesOnlyWhatTheAskedDriveAnsweredInThisRun) {
  struct Case {
    const char* why;
    ParamVersion drive_version;
    std::function<void(CanParamTasks&)> arrange;
    bool success;
    ParamVersion version;                          // of the record read
    std::function<void(CanParamTasks&)> during{};  // once the first request is on the bus
  };
  // Makes an arrange step that puts a read answer for every RID on the bus in the name of `named`;
  // each value is 0xA0000000 + offset + rid, so a word taken from these answers cannot match the
  // drive's record.
  auto stale_answers = [](uint16_t named, uint32_t offset) {
    return [named, offset](CanParamTasks& t) {
      for (uint8_t rid : RecordRids())
        t.bus->SendFromDrive({kMasterId, sim::ParamAnswer(named, kRead, rid, 0xA0000000u + offset + rid)});
    };
  };
  // In the failing cases `version` is left value-initialised and is never read, because the loop
  // stops at the failure message.
  const Case cases[] = {
      {"a version-39 drive", ParamVersion::kV39, {}, true, ParamVersion::kV39},
      {"a version-37 drive does not answer RIDs 39 and 40", ParamVersion::kV37, {}, true, ParamVersion::kV37},
      {"RID 39 unanswered: the older record", ParamVersion::kV39,
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 39, {.silent = true}); }, true,
       ParamVersion::kV37},
      {"RID 40 unanswered: the older record", ParamVersion::kV39,
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 40, {.silent = true}); }, true,
       ParamVersion::kV37},
      {"RID 35 unanswered: no record with a bit-rate word of 0",
       ParamVersion::kV39,
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 35, {.silent = true}); },
       false,
       {}},
      {"a RID answered twice counts once", ParamVersion::kV39,
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 7, {.times = 2}); }, true,
       ParamVersion::kV39},
      {"RID 35 answered in another drive's name",
       ParamVersion::kV39,
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 35, {.named = kCanId + 1}); },
       false,
       {}},
      {"another drive on the same master id answers first", ParamVersion::kV39,
       [](CanParamTasks& t) {
         // The real drive answers 20 ms late, so the foreign answers sent when the first request
         // appears reach the task first and must be passed over.
         for (uint8_t rid : RecordRids())
           t.drive->params().SetBehaviour(kRead, rid, {.delay = milliseconds(20)});
       },
       true, ParamVersion::kV39, stale_answers(kCanId + 1, 0x1000)},
      {"answers of an earlier run are still queued", ParamVersion::kV39,
       [&](CanParamTasks& t) {
         // The stale answers are sent before the run, and the wait holds it back until all 39 sit
         // in the receive store, so the read starts with them already queued.
         stale_answers(kCanId, 0x2000)(t);
         ASSERT_TRUE(
             task_test::WaitFor([&] { return t.engine->can_store.can_size() >= RecordRids().size(); }));
       },
       true, ParamVersion::kV39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const EscInf record = sim::SampleRecord(c.drive_version);
    drive->params().SetRecord(record);
    drive->params().ClearBehaviours();
    if (c.arrange) c.arrange(*this);

    // Only this run's frames are logged, so that Requests and WaitForFrames see nothing from an
    // earlier case.
    bus->ClearLog();
    // The hook waits for the first request before acting, so the foreign answers of the `during`
    // step arrive while the read is running.
    const RunResult run = Run("read_param_can", [&] {
      if (!c.during) return;
      ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, 1));
      c.during(*this);
    });

    const auto& task = this->task<ReadParamCanTask>("read_param_can");
    EXPECT_EQ(run.outcome.success, c.success) << run.outcome.message;
    EXPECT_EQ(task.result_valid, run.outcome.success);
    // If success already disagrees, the checks below would only add noise, so the case ends here.
    if (run.outcome.success != c.success) continue;
    if (!c.success) {
      EXPECT_EQ(run.outcome.message, "read param can timeout");
      continue;
    }
    EscInf expected = AsRead(record);
    // An older record has no words at RIDs 39 and 40: both are expected to be 0.
    if (c.version == ParamVersion::kV37) expected.words[39] = expected.words[40] = 0;
    EXPECT_EQ(task.esc_inf.words, expected.words);
    EXPECT_EQ(task.esc_inf.version, c.version);
    EXPECT_EQ(task.new_format, c.version == ParamVersion::kV39);
    // One progress text per new RID, counting up, between the two fixed ones.
    ASSERT_GE(run.progress.size(), 2u);
    EXPECT_EQ(run.progress.front(), "read_param_can requests sent");
    EXPECT_EQ(run.progress.back(), "read_param_can done");
    // rid_count is how many distinct RIDs were taken, so with a duplicate (RID 7 answered twice)
    // it stays at 39 and the texts still run 1/39..39/39.
    const size_t counted = static_cast<size_t>(task.rid_count);
    if (c.version == ParamVersion::kV39) {
      EXPECT_EQ(counted, 39u);
    }
    ASSERT_EQ(run.progress.size(), counted + 2);
    for (size_t i = 1; i <= counted; ++i)
      EXPECT_EQ(run.progress[i], "read_param_can " + std::to_string(i) + "/39");
    // Late or duplicate answers are let through and then drained, so none of them reaches the next
    // case.
    bus->WaitIdle();
    engine->can_store.DrainCan();
  }
}

// The drive stays silent for 200 ms after the burst: the read ends then, not when its second is over. The
// drive's only answer, to the burst's last request, comes 900 ms after it, inside that second: a read that
// waited the whole second would take it, and the read that ended finds it waiting in the store.
TEST_P(CanParamTasks, ReadOfASilentDriveEndsTwoHundredMillisecondsAfterTheBurst) {
  // Every read is silent except RID 40, whose one answer comes 900 ms after its request.
  SilenceAll(kRead);
  drive->params().SetBehaviour(kRead, 40, {.delay = milliseconds(900)});
  const RunResult run = Run("read_param_can");
  EXPECT_FALSE(run.outcome.success);
  EXPECT_EQ(run.outcome.message, "read param can timeout");
  const std::vector<sim::BusFrame> requests = Requests();
  // All 39 requests were still sent, and the last of them asks for RID 40.
  ASSERT_EQ(requests.size(), 39u);
  ASSERT_EQ(requests.back().frame.data[3], 40);
  // The burst takes at least 39 ms.
  EXPECT_GE(run.elapsed, milliseconds(39 + 200));
  EXPECT_EQ(run.progress, std::vector<std::string>{"read_param_can requests sent"}) << "took the late answer";
  EXPECT_EQ(task<ReadParamCanTask>("read_param_can").rid_count, 0);
  // The late answer came after the read and is left for whoever reads next.
  ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kDrive, 1, milliseconds(10000)));
  // First the drive's answer has to reach the bus, then the receive store; it is pulled under
  // kMasterId, and after that the store is empty.
  ASSERT_TRUE(task_test::WaitFor([&] { return engine->can_store.can_size() > 0; }, milliseconds(10000)));
  const std::optional<CanPacket> left = engine->can_store.TryPullCan(kMasterId);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->data[3], 40);
  EXPECT_EQ(engine->can_store.can_size(), 0u);
}

TEST_P(CanParamTasks, WrittenRecordIsSavedAndReadBack) {
  // The same write and read-back cycle runs for each record version, the older one first setting
  // its own record on the drive.
  for (ParamVersion version : {ParamVersion::kV39, ParamVersion::kV37}) {
    SCOPED_TRACE(static_cast<int>(version));
    const EscInf before = sim::SampleRecord(version);
    drive->params().SetRecord(before);
    bus->ClearLog();
    EscInf written = before;
    // Every requested word is changed by 0x100; on the older record RIDs 39 and 40 stay as they
    // were, since that record carries no values there.
    for (uint8_t rid : RecordRids())
      if (version == ParamVersion::kV39 || rid < 39) written.words[rid] += 0x100;
    task<WriteParamCanTask>("write_param_can").esc_inf = written;

    const RunResult run = Run("write_param_can");

    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_TRUE(task<WriteParamCanTask>("write_param_can").saved);
    EXPECT_EQ(run.progress, std::vector<std::string>{"write_param_can done"});
    // The drive keeps its own measurements and identity: RIDs 11-20 were never sent.
    EscInf expected = written;
    // Whatever was written to RIDs 11-20 is not expected on the drive: it keeps its own values
    // there.
    for (int rid = 11; rid <= 20; ++rid) expected.words[rid] = before.words[rid];
    for (const sim::BusFrame& frame : RequestsOf(kWrite)) {
      const int rid = frame.frame.data[3];
      EXPECT_FALSE((rid >= 11 && rid <= 20) || rid == 37 || rid == 38) << rid;
    }
    // 39 requested RIDs minus the ten of 11-20 makes 29 writes; the older record also leaves out
    // 39 and 40, so 27.
    EXPECT_EQ(RequestsOf(kWrite).size(), version == ParamVersion::kV39 ? 29u : 27u);
    EXPECT_EQ(drive->params().saved_record().words, expected.words);

    // The read-back checks the saved words through the read task, with 37 and 38 read as 0.
    const RunResult read = Run("read_param_can");
    ASSERT_TRUE(read.outcome.success) << read.outcome.message;
    EXPECT_EQ(task<ReadParamCanTask>("read_param_can").esc_inf.words, AsRead(expected).words);
    EXPECT_EQ(task<ReadParamCanTask>("read_param_can").esc_inf.version, version);
  }
}

// Each case spoils one part of the exchange, either a write's echo or acknowledgement or the
// save's acknowledgement, and checks whether a save was requested, whether it was counted, and
// which message the run ends with.
TEST_P(CanParamTasks, WriteSavesOnlyWhenEveryWordWasConfirmed) {
  struct Case {
    const char* why;
    std::function<void(CanParamTasks&)> arrange;
    std::string failure;  // empty: success
  };
  const Case cases[] = {
      {"RID 5 echoed with another value",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kWrite, 5, {.value = 0x12345678}); },
       "write param can timeout"},
      {"RID 36 not acknowledged",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kWrite, 36, {.silent = true}); },
       "write param can timeout"},
      {"RID 40 acknowledged in another drive's name",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kWrite, 40, {.named = kCanId + 1}); },
       "write param can timeout"},
      {"a save acknowledged later than the write's second: the save has its own",
       [](CanParamTasks& t) {
         // Each write is acknowledged 200 ms late and the save 850 ms late; the run must still
         // succeed because the save waits on a clock of its own.
         for (uint8_t rid : RecordRids())
           t.drive->params().SetBehaviour(kWrite, rid, {.delay = milliseconds(200)});
         t.drive->params().SetBehaviour(kSave, 0, {.delay = milliseconds(850)});
       },
       ""},
      {"no save acknowledgement",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kSave, 0, {.silent = true}); },
       "save param can timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    drive->params().SetRecord(sim::SampleRecord(ParamVersion::kV39));
    drive->params().ClearBehaviours();
    c.arrange(*this);
    bus->ClearLog();
    // The drive counts its saves across all cases, so each case checks the difference.
    const int saves_before = drive->params().save_count();
    task<WriteParamCanTask>("write_param_can").esc_inf = sim::SampleRecord(ParamVersion::kV39);

    const RunResult run = Run("write_param_can");

    EXPECT_EQ(run.outcome.success, c.failure.empty()) << run.outcome.message;
    EXPECT_EQ(run.outcome.cancelled, 0);
    EXPECT_EQ(task<WriteParamCanTask>("write_param_can").saved, c.failure.empty());
    if (!c.failure.empty()) {
      EXPECT_EQ(run.outcome.message, c.failure);
    }
    // Only an unconfirmed write stops the save request; a missing save acknowledgement still sent
    // one.
    const bool confirmed = c.failure != "write param can timeout";
    // An unconfirmed write is never saved.
    EXPECT_EQ(RequestsOf(kSave).size(), confirmed ? 1u : 0u);
    EXPECT_EQ(drive->params().save_count(), saves_before + (confirmed ? 1 : 0));
    if (c.failure == "save param can timeout") {
      // For the 29 writes at 2 ms each plus the full second spent on the save: at least 58 + 1000
      // = 1058 ms.
      EXPECT_GE(run.elapsed, milliseconds(29 * 2 + 1000));
    }
    bus->WaitIdle();
    engine->can_store.DrainCan();
  }
}

// The version read asks for RID 14, the application version, and RID 37, the loader version, and
// succeeds only when this drive answers both of them.
TEST_P(CanParamTasks, VersionReadNeedsBothWordsOfTheAskedDrive) {
  struct Case {
    const char* why;
    std::function<void(CanParamTasks&)> arrange;
    bool success;
  };
  const Case cases[] = {
      {"both answered, the second twice",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 37, {.times = 2}); }, true},
      {"RID 37 unanswered",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 37, {.silent = true}); }, false},
      {"RID 14 unanswered",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 14, {.silent = true}); }, false},
      {"RID 14 answered in another drive's name",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 14, {.named = kCanId + 1}); }, false},
  };
  // Set once for all cases; ClearBehaviours in the loop leaves it in place.
  drive->params().SetLoaderVersion(0x01000203);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    drive->params().ClearBehaviours();
    if (c.arrange) c.arrange(*this);
    bus->ClearLog();

    const RunResult run = Run("read_version_can");

    ASSERT_EQ(run.outcome.success, c.success) << run.outcome.message;
    // Exactly two requests go out whether or not the answers come.
    ASSERT_EQ(Requests().size(), 2u);
    if (!c.success) {
      EXPECT_EQ(run.outcome.message, "read version can timeout");
      // A failed version read waits at least 210 ms, 10 ms for the two requests and 200 ms more
      // without answers.
      EXPECT_GE(run.elapsed, milliseconds(10 + 200));
      continue;
    }
    const auto& task = this->task<ReadVersionCanTask>("read_version_can");
    EXPECT_EQ(task.app_version, sim::SampleRecord(ParamVersion::kV39).words[14]);
    EXPECT_EQ(task.loader_version, 0x01000203u);
    EXPECT_TRUE(task.version_valid);
    // Done as soon as both answered: the copy of the second answer, behind it on the bus, is left waiting.
    ASSERT_TRUE(task_test::WaitFor([&] { return engine->can_store.can_size() > 0; }, milliseconds(10000)))
        << "the read took the copy too";
    // The duplicate answer to RID 37 is the one still left in the store.
    const std::optional<CanPacket> left = engine->can_store.TryPullCan(kMasterId);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->data[3], 37);
    EXPECT_EQ(engine->can_store.can_size(), 0u);
    EXPECT_EQ(run.progress, std::vector<std::string>{"read_version_can done"});
  }
}

// For each task and phase the stop comes after `stop_after` program frames; `at_most` caps what is
// sent in all, so a stop during the burst must leave it unfinished (38 of 39, 28 of 29, 127 of
// 128).
TEST_P(CanParamTasks, EveryTaskEndsCancelledWhenStoppedInAnyPhase) {
  struct Case {
    const char* why;
    const char* task;
    std::function<void(CanParamTasks&)> arrange;
    size_t stop_after;  // program frames on the bus
    size_t at_most;     // program frames sent in all
  };
  const Case cases[] = {
      {"read: while asking", "read_param_can", {}, 5, 38},
      {"read: while collecting", "read_param_can", [](CanParamTasks& t) { t.SilenceAll(kRead); }, 39, 39},
      {"write: while writing", "write_param_can", {}, 5, 28},
      {"write: while waiting for acknowledgements", "write_param_can",
       [](CanParamTasks& t) { t.SilenceAll(kWrite); }, 29, 29},
      {"write: while waiting for the save", "write_param_can",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kSave, 0, {.silent = true}); }, 30, 30},
      {"versions: while collecting", "read_version_can",
       [](CanParamTasks& t) { t.drive->params().SetBehaviour(kRead, 37, {.silent = true}); }, 2, 2},
      {"scan: while probing", "scan_device", {}, 5, 127},
      {"scan: while collecting", "scan_device", {}, 128, 128},
  };
  // The write task's record is set once, and every write case then sends the same record.
  task<WriteParamCanTask>("write_param_can").esc_inf = sim::SampleRecord(ParamVersion::kV39);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    drive->params().ClearBehaviours();
    if (c.arrange) c.arrange(*this);
    bus->ClearLog();

    // The stop comes from the hook while the task is running, just after the counted frame shows
    // up on the bus.
    const RunResult run = Run(c.task, [&] {
      EXPECT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, c.stop_after));
      engine->Stop(c.task);
    });

    ExpectCancelled(run);
    EXPECT_LE(Requests().size(), c.at_most);
    // Answers still on their way are drained so the next case starts with an empty store.
    bus->WaitIdle();
    engine->can_store.DrainCan();
  }
}

TEST_P(CanParamTasks, DisplaySeesTheRequestsAndTheAnswersWhileTheTaskTakesTheAnswers) {
  // The display store is emptied first, so that only this read's traffic is counted.
  engine->can_store.DrainDisplayCan();
  const RunResult run = Run("read_param_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  auto count = [](const std::vector<CanPacket>& packets, uint32_t id) {
    return std::count_if(packets.begin(), packets.end(), [id](const CanPacket& p) { return p.id == id; });
  };
  std::vector<CanPacket> shown;
  // PullAllDisplayCan empties what it returns, so each poll adds its packets to `shown` until 39
  // requests and 39 answers have both been seen.
  ASSERT_TRUE(task_test::WaitFor([&] {
    for (const CanPacket& packet : engine->can_store.PullAllDisplayCan()) shown.push_back(packet);
    return count(shown, 0x7FF) >= 39 && count(shown, kMasterId) >= 39;
  })) << count(shown, 0x7FF)
      << " requests and " << count(shown, kMasterId) << " answers shown";
  EXPECT_EQ(count(shown, 0x7FF), 39);  // the adapter's report of each frame it sent
  EXPECT_EQ(count(shown, kMasterId), 39);
  EXPECT_EQ(engine->can_store.can_size(), 0u);  // the task took every answer; no report of a send
}

INSTANTIATE_TEST_SUITE_P(BothLinks, CanParamTasks, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

// The scan needs a bus of its own making: no drive, or drives of its choosing.
class ScanDevice : public CanLinkTest {};

// An empty bus gets all 128 probes and then half a second of listening: at least 128 × 2 + 500 =
// 756 ms.
TEST_P(ScanDevice, AnEmptyBusIsListenedToForHalfASecondAfterTheProbes) {
  const RunResult run = Run("scan_device");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const auto& task = this->task<ScanDeviceTask>("scan_device");
  EXPECT_TRUE(task.devices.empty());
  EXPECT_TRUE(task.scan_done);
  EXPECT_EQ(Requests().size(), 128u);
  EXPECT_GE(run.elapsed, milliseconds(128 * 2 + 500));
  EXPECT_EQ(run.progress, std::vector<std::string>{"scan_device done"});
}

// The drives are added in reverse id order, so the list's order must come from the probes and not
// from the order the bus holds them in.
TEST_P(ScanDevice, ListsEachDriveWithItsMasterIdAndBitRateCode) {
  EscInf first = sim::SampleRecord(ParamVersion::kV39);
  // Word 35 carries the bit-rate code that the scan reports for the drive as baud_code.
  first.words[35] = 0x00000004;
  EscInf second = sim::SampleRecord(ParamVersion::kV37);
  second.words[35] = 0x00000102;  // only the low byte is the code
  bus->AddDrive({0x42, 0x142}, second);
  bus->AddDrive({0x21, 0x121}, first);
  const RunResult run = Run("scan_device");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const auto& devices = task<ScanDeviceTask>("scan_device").devices;
  ASSERT_EQ(devices.size(), 2u);
  // In the order they answered: the probes go out by rising id.
  EXPECT_EQ(devices[0].can_id, 0x21u);
  EXPECT_EQ(devices[0].master_id, 0x121u);
  EXPECT_EQ(devices[0].baud_code, 4u);
  EXPECT_EQ(devices[1].can_id, 0x42u);
  EXPECT_EQ(devices[1].master_id, 0x142u);
  EXPECT_EQ(devices[1].baud_code, 2u);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, ScanDevice, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

}  // namespace
}  // namespace jz::core::can_test
