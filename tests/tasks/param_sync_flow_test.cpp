// The parameter sync flow with the real engine, flow and CAN tasks against a simulated drive, and
// its comparisons and merge as tables.
#include "tasks/param_sync_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/task_flow.h"
#include "engine/task_manager.h"
#include "tasks/motor_debug_task.h"
#include "tasks/task_registry.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/task_run.h"
#include "transport/customCDC.h"

namespace jz::flow {
namespace {

using core::EscInf;
using core::ParamVersion;
using core::StepState;
using Bytes = std::vector<uint8_t>;

// The CAN id and master id of the simulated drive, also put into the flow context so the tasks
// address it.
constexpr uint32_t kDriveCanId = 0x0105;
constexpr uint32_t kDriveMasterId = 0x0FD;
namespace task_test = core::task_test;

// Gives the raw bit pattern of a float, because records hold every RID as a 32-bit word.
uint32_t Word(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

EscInf Record(ParamVersion version) { return sim::SampleRecord(version); }

// ---- Comparisons and merge --------------------------------------------------------------------

struct DiffCase {
  // Case name, the RID to change, its word in each record, and whether DiffEscInf should count
  // them equal.
  const char* name;
  uint8_t rid;
  uint32_t a;
  uint32_t b;
  bool equal;
};

// As the cases show, float words match within a relative 1e-5 or an absolute 1e-35, NaN never
// matches even itself, equal infinities match, and integer RIDs must match exactly.
TEST(DiffEscInf, ToleranceEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const DiffCase cases[] = {
      {"same float", 0, Word(1.0f), Word(1.0f), true},
      {"float within 1e-5 relative", 1, Word(100.0f), Word(100.0009f), true},
      {"float past 1e-5 relative", 1, Word(100.0f), Word(100.002f), false},
      {"tiny floats within 1e-35", 2, Word(1e-31f), Word(1e-31f + 5e-36f), true},
      {"tiny floats past 1e-35", 2, Word(1e-31f), Word(1.2e-31f), false},
      {"NaN against itself", 3, Word(nan), Word(nan), false},
      {"NaN against a number", 3, Word(nan), Word(1.0f), false},
      {"the same infinity", 4, Word(inf), Word(inf), true},
      {"integer RID one apart", 7, 100, 101, false},
      {"integer RID equal", 8, 5, 5, true},
      {"float RID 39 within tolerance", 39, Word(2.0f), Word(2.000001f), true},
      {"float RID 40 differs", 40, Word(2.0f), Word(3.0f), false},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscInf a = Record(ParamVersion::kV39);
    EscInf b = a;
    // Only one RID differs between the two records, so the change list holds at most that RID.
    a.words[c.rid] = c.a;
    b.words[c.rid] = c.b;
    const auto changes = DiffEscInf(a, b);
    if (c.equal) {
      EXPECT_TRUE(changes.empty());
    } else {
      ASSERT_EQ(changes.size(), 1u);
      // The change carries the second record's word, so it is the value to write.
      EXPECT_EQ(changes[0], (ParamChange{c.rid, c.b}));
    }
  }
}

// Only the RIDs both records carry are compared; a record of unknown version carries none.
TEST(DiffEscInf, ComparesTheCarriedRidsOfTheSmallerRecord) {
  EscInf v39 = Record(ParamVersion::kV39);
  EscInf other = v39;
  // RIDs 37 and 38 are never carried: a difference there is none.
  other.words[37] ^= 1;
  other.words[38] ^= 1;
  EXPECT_TRUE(DiffEscInf(v39, other).empty());
  other = v39;
  other.words[39] = Word(123.0f);
  EXPECT_EQ(DiffEscInf(v39, other), (std::vector<ParamChange>{{39, Word(123.0f)}}));

  // A version-37 record carries RIDs 0 to 36 only, so the difference at RID 39 drops out while one
  // at RID 36 counts.
  EscInf v37 = v39;
  v37.version = ParamVersion::kV37;
  EXPECT_TRUE(DiffEscInf(v37, other).empty()) << "a version-37 record has no RID 39";
  other.words[36] += 1;
  EXPECT_EQ(DiffEscInf(v37, other).size(), 1u);

  // Unknown version numbers yield an empty diff from either side.
  for (int version : {0, 31, 33, 38, 40}) {
    EscInf odd = v39;
    odd.version = static_cast<ParamVersion>(version);
    EXPECT_TRUE(DiffEscInf(odd, other).empty()) << version;
    EXPECT_TRUE(DiffEscInf(other, odd).empty()) << version;
  }
}

// MergeValidate returns an empty string when the merge succeeds and the reason when it refuses.
TEST(MergeValidate, RefusalsAndTheMergedRecord) {
  const EscInf base = Record(ParamVersion::kV39);
  EscInf unknown = base;
  unknown.version = static_cast<ParamVersion>(0);
  EscInf v40 = base;
  v40.version = static_cast<ParamVersion>(40);
  EscInf v37 = base;
  v37.version = ParamVersion::kV37;
  struct Case {
    const char* name;
    EscInf base;
    std::vector<ParamChange> changes;
    std::string message;
  };
  // The cases follow the refusal order: version, then an empty list, then the first out-of-range
  // RID, then a change list that alters nothing.
  const Case cases[] = {
      {"version 0", unknown, {{1, 5}}, "unknown param version"},
      {"no changes", base, {}, "empty change list"},
      {"version outside", v40, {{3, 5}, {4, 6}}, "rid out of range: 3"},
      {"RID 37 is not carried", base, {{1, 5}, {37, 1}}, "rid out of range: 37"},
      {"RID 39 of a version-37 record", v37, {{39, 1}}, "rid out of range: 39"},
      {"nothing changes", base, {{2, base.words[2]}}, "no effective change"},
      {"RID 40 of a version-39 record", base, {{40, 77}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EscInf out;
    EXPECT_EQ(MergeValidate(c.base, c.changes, &out), c.message);
    if (c.message.empty()) {
      // The merged record holds the new RID 40 word, matches ApplyChanges on the changed RIDs and
      // differs from the base there.
      EXPECT_EQ(out.words[40], 77u);
      EXPECT_TRUE(EqualsOnRids(out, ApplyChanges(c.base, c.changes), c.changes));
      EXPECT_FALSE(EqualsOnRids(out, c.base, c.changes));
    }
  }
}

struct ProtectCase {
  const char* name;
  bool is_can;
  ParamVersion before;
  ParamVersion target;
  std::vector<uint8_t> kept;  // take the drive's word whatever the target holds
};

// The merge step restores each link's protected words from the record read before; CAN protects
// RIDs 8, 11 to 20, 36 and 37, UART only 13, 14 and 36.
TEST(ParamSyncMerge, KeepsTheProtectedWordsOfEachLink) {
  const ProtectCase cases[] = {
      {"CAN",
       true,
       ParamVersion::kV39,
       ParamVersion::kV39,
       {8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 36, 37}},
      {"UART", false, ParamVersion::kV39, ParamVersion::kV39, {13, 14, 36}},
      {"UART, version 37 drive", false, ParamVersion::kV37, ParamVersion::kV39, {13, 14, 36}},
  };
  for (const ProtectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscInf before = Record(ParamVersion::kV39);
    before.version = c.before;
    EscInf target = before;
    target.version = c.target;
    // Inverting every word makes each RID differ from the drive's, so any word the merge keeps
    // must be a protected one.
    for (uint32_t& word : target.words) word = ~word;
    core::TaskFlowContext context;
    context.Set(kEscInfBefore, before);
    context.Set(kWriteTarget, target);
    // MakeMergeStep builds its step from the ids; only its custom function is run here, directly
    // against the context.
    ASSERT_TRUE(MakeMergeStep({"r", "w", c.is_can}).custom(context));
    const EscInf* merged = context.Get<EscInf>(kWriteTarget);
    ASSERT_NE(merged, nullptr);
    // All 41 words are checked, including the ones neither version carries.
    for (size_t rid = 0; rid < 41; ++rid) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), rid) != c.kept.end();
      EXPECT_EQ(merged->words[rid], kept ? before.words[rid] : target.words[rid]) << "RID " << rid;
    }
    // The change list runs over the RIDs both records carry.
    const auto* changes = context.Get<std::vector<ParamChange>>(kWriteChanges);
    ASSERT_NE(changes, nullptr);
    // A version-37 record carries 37 RIDs, a version-39 record 39 (RIDs 37 and 38 excluded).
    const size_t carried = c.before == ParamVersion::kV37 ? 37 : 39;
    // Worked counts: CAN 39 - 13 + 1 = 27, since kept RID 37 was never carried; UART 39 - 3 = 36;
    // the version-37 drive 37 - 3 = 34.
    EXPECT_EQ(changes->size(), carried - c.kept.size() + (c.is_can ? 1 : 0))
        << "RID 37 is kept but never carried";
    // This context has no kLastParam, and the merge sets no confirmation request.
    EXPECT_FALSE(context.Has(kNeedConfirm));
  }
}

// Each factory's step is checked field by field, and FindStep confirms BuildParamSyncFlow puts it
// at the same index.
TEST(ParamSyncSteps, FieldsOfTheFiveStepsPerLink) {
  struct Expected {
    const char* id;
    const char* task;  // "read", "write" or "" (custom)
    int timeout_ms;
    int delay_ms;
    int retries;
    bool conditional;
    std::vector<std::string> required;
  };
  const Expected expected[] = {
      {"read_before", "read", 3000, 0, 0, false, {}},
      {"merge", "", -1, 0, 0, false, {kEscInfBefore, kWriteTarget}},
      {"write", "write", 5000, 0, 0, false, {kWriteTarget}},
      {"verify_read", "read", 3000, 500, 2, true, {}},
      {"diff", "", -1, 0, 0, true, {kEscInfAfter, kWriteTarget, kWriteChanges}},
  };
  // The same five steps are checked for the UART ids and the CAN ids.
  for (const ParamSyncTaskIds& ids : {ParamSyncTaskIds{"read_param", "write_param", false},
                                      ParamSyncTaskIds{"read_param_can", "write_param_can", true}}) {
    SCOPED_TRACE(ids.read_id);
    const std::vector<core::TaskFlowStep> steps = {MakeReadBeforeStep(ids), MakeMergeStep(ids),
                                                   MakeWriteStep(ids), MakeVerifyReadStep(ids),
                                                   MakeDiffStep()};
    core::TaskFlow flow;
    BuildParamSyncFlow(&flow, ids);
    ASSERT_EQ(flow.step_count(), 5);
    for (size_t i = 0; i < steps.size(); ++i) {
      const core::TaskFlowStep& step = steps[i];
      const Expected& e = expected[i];
      SCOPED_TRACE(e.id);
      EXPECT_EQ(step.id, e.id);
      EXPECT_EQ(flow.FindStep(e.id), static_cast<int>(i));
      const std::string task = std::string(e.task) == "read"    ? ids.read_id
                               : std::string(e.task) == "write" ? ids.write_id
                                                                : std::string();
      EXPECT_EQ(step.task_id, task);
      // A step carries a custom function exactly when it names no task.
      EXPECT_EQ(static_cast<bool>(step.custom), task.empty());
      EXPECT_EQ(step.timeout_ms, e.timeout_ms);
      EXPECT_EQ(step.delay_ms, e.delay_ms);
      EXPECT_EQ(step.retries, e.retries);
      EXPECT_EQ(step.failure_policy, core::FailurePolicy::StopFlow);
      EXPECT_EQ(static_cast<bool>(step.condition), e.conditional);
      EXPECT_EQ(step.required_keys, e.required);
      // On CAN, only the steps that run a task suspend the periodic sender; custom steps suspend
      // nothing.
      const std::vector<std::string> suspended = ids.is_can && !task.empty()
                                                     ? std::vector<std::string>{kPeriodicSenderId}
                                                     : std::vector<std::string>{};
      EXPECT_EQ(step.suspend_ids, suspended);
    }
  }
  // VerifyAfterWrite is true only when the key holds the bool true; a missing key or an int 1
  // reads as false.
  core::TaskFlowContext context;
  EXPECT_FALSE(VerifyAfterWrite(context));
  context.Set(kVerifyAfterWrite, 1);
  EXPECT_FALSE(VerifyAfterWrite(context)) << "not a bool";
  context.Set(kVerifyAfterWrite, true);
  EXPECT_TRUE(VerifyAfterWrite(context));
}

// ---- The flow end to end over CAN ----------------------------------------------------------------

// The process-wide engine (the flow's), its tasks on a recording interface that carries the frames
// to a simulated drive whose answers go into the engine's CAN receive store. A prompt answer lands there on
// the task's own thread while it sends (a slow one still comes later from the bus's thread), so no read
// window can open after the answer was due, however late a loaded machine runs any other thread.
class ParamSyncCanFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive starts with a version-39 record, so a full read covers 39 RIDs.
    drive = &bus.AddDrive({kDriveCanId, kDriveMasterId}, Record(ParamVersion::kV39));
    // A prompt answer is produced on the sending thread itself, as the class comment explains.
    bus.SetAnswersAtOnce(true);
    // Frames from the drive become packets in the engine's CAN receive store, where the tasks wait
    // for them.
    bus.SetSink([this](const sim::CanFrame& frame) { engine.can_store.PushCan(sim::ToPacket(frame)); });
    // Frames the tasks send through the recording interface reach the simulated bus.
    io.SetCanPeer([this](uint32_t id, const Bytes& data) { bus.Deliver({id, data}); });
    core::RegisterAllTasks(engine, &io);
    flow.ClearSteps();
    BuildParamSyncFlow(&flow, {"read_param_can", "write_param_can", true});
    core::TaskFlowContext& context = flow.context();
    context.Set(kCanId, static_cast<unsigned int>(kDriveCanId));
    context.Set(kMasterId, static_cast<unsigned int>(kDriveMasterId));
    // Context keys the CAN tasks read; kLastParam is the drive's current record, so the merge sees
    // no change since the last read.
    context.Set(kCtrMode, 0u);
    context.Set(kVerifyAfterWrite, true);
    context.Set(kLastParam, drive->params().record());
    core::FlowCallbacks callbacks;
    // after_write lets a test change the drive's behaviour between the write and the verify read.
    callbacks.on_step_finished = [this](int, const core::StepRecord& record) {
      if (record.step_id == "write" && after_write) after_write();
    };
    flow.SetCallbacks(callbacks);
  }
  void TearDown() override {
    // The engine is process-wide, so every task is stopped and every thread gone before the bus
    // and interface are unhooked.
    flow.Stop();
    flow.WaitFinished(10000);
    engine.StopAll();
    EXPECT_TRUE(task_test::WaitFor([&] { return engine.active_threads() == 0; }));
    io.SetCanPeer({});
    bus.SetSink({});
    bus.WaitIdle();
    // Leftover frames and the interface pointer, which points at this fixture's member, must not
    // outlive the test inside the engine.
    engine.can_store.DrainCan();
    engine.io.store(nullptr);
  }

  // Runs the flow (from `from` when given) to its end; the state of each step.
  std::vector<StepState> Run(const std::string& from = {}) {
    // StartFrom keeps the context, so a run from a later step reuses what earlier steps stored.
    EXPECT_TRUE(from.empty() ? flow.Start() : flow.StartFrom(from));
    EXPECT_TRUE(flow.WaitFinished(30000));
    std::vector<StepState> states;
    for (const auto& record : flow.records()) states.push_back(record.state);
    return states;
  }

  // The drive's current record with one float word replaced, as a write target.
  EscInf Target(uint8_t rid, float value) {
    EscInf target = drive->params().record();
    target.words[rid] = Word(value);
    return target;
  }

  core::TaskManager& engine = core::TaskManager::instance();
  sim::SimulatedCanBus bus;
  test::RecordingIo io;
  sim::SimulatedCanDrive* drive = nullptr;
  core::TaskFlow flow;
  std::function<void()> after_write;
};

// One-letter step states keep the expected vectors short.
constexpr StepState P = StepState::Passed;
constexpr StepState F = StepState::Failed;
constexpr StepState S = StepState::Skipped;
constexpr StepState N = StepState::Pending;

TEST_F(ParamSyncCanFlow, WritesTheChangeKeepsTheProtectedWordsAndReadsBack) {
  const EscInf drive_before = drive->params().record();
  EscInf target = Target(0, 42.5f);
  target.words[8] = 0x55;   // ESC_ID
  target.words[15] = 0x66;  // read-only block
  flow.context().Set(kWriteTarget, target);
  // Every step passes, the verify read and diff included.
  EXPECT_EQ(Run(), (std::vector<StepState>{P, P, P, P, P}));
  EXPECT_EQ(flow.state(), core::FlowState::Finished);
  const EscInf saved = drive->params().saved_record();
  EXPECT_EQ(saved.words[0], Word(42.5f));
  // The protected ESC_ID and read-only words keep the drive's values in what was saved.
  EXPECT_EQ(saved.words[8], drive_before.words[8]);
  EXPECT_EQ(saved.words[15], drive_before.words[15]);
  // Only RID 0 is written; the protected words never enter the change list.
  EXPECT_EQ(*flow.context().Get<std::vector<ParamChange>>(kWriteChanges),
            (std::vector<ParamChange>{{0, Word(42.5f)}}));
  EXPECT_NE(flow.context().Get<EscInf>(kEscInfAfter), nullptr);
}

TEST_F(ParamSyncCanFlow, WithoutVerifyTheLastTwoStepsAreSkipped) {
  flow.context().Set(kVerifyAfterWrite, false);
  flow.context().Set(kWriteTarget, Target(1, 3.25f));
  // With verification off, the verify read and diff are skipped and no after-record is stored.
  EXPECT_EQ(Run(), (std::vector<StepState>{P, P, P, S, S}));
  EXPECT_EQ(drive->params().saved_record().words[1], Word(3.25f));
  EXPECT_FALSE(flow.context().Has(kEscInfAfter));
}

TEST_F(ParamSyncCanFlow, ADriveChangedSinceTheLastReadAsksFirstThenContinuesFromWrite) {
  struct Case {
    const char* name;
    uint8_t rid;  // where the drive differs from what the user last read
  };
  // RID 39 lies outside the first 37 words, so this case shows the check reaches the newer RIDs
  // too.
  for (const Case& c : {Case{"RID 5", 5}, Case{"only RID 39", 39}}) {
    SCOPED_TRACE(c.name);
    // The previous case left kNeedConfirm false, and it must not carry over.
    flow.context().Remove(kNeedConfirm);
    const int saves = drive->params().save_count();
    EscInf last = drive->params().record();
    // The user's last read now differs from the drive at one RID.
    last.words[c.rid] = Word(9999.0f);
    flow.context().Set(kLastParam, last);
    flow.context().Set(kWriteTarget, Target(2, 7.5f));
    // The merge stops the flow, so write, verify read and diff never start.
    EXPECT_EQ(Run(), (std::vector<StepState>{P, F, N, N, N}));
    ASSERT_NE(flow.context().Get<bool>(kNeedConfirm), nullptr);
    EXPECT_TRUE(*flow.context().Get<bool>(kNeedConfirm));
    // Nothing was written, so the drive's save count is unchanged.
    EXPECT_EQ(drive->params().save_count(), saves);
    EXPECT_EQ(flow.record(1).outcome.message, "custom step returned false");

    // The user confirmed: the merged record and the change list are already in the context.
    flow.context().Set(kNeedConfirm, false);
    const std::vector<StepState> states = Run("write");
    // Only the three steps from write onward are checked for this second run.
    EXPECT_EQ(std::vector<StepState>(states.begin() + 2, states.end()), (std::vector<StepState>{P, P, P}));
    EXPECT_EQ(drive->params().saved_record().words[2], Word(7.5f));
    drive->params().SetRecord(drive->params().record());
  }
}

TEST_F(ParamSyncCanFlow, AReadBackThatDiffersInTheLastBitFailsTheDiff) {
  flow.context().Set(kWriteTarget, Target(3, 12.0f));
  // Runs after the write step finishes and makes the drive read back RID 3 one bit off.
  after_write = [this] {
    sim::ParamBehaviour wrong;
    // Adding 1 to the word changes only the lowest mantissa bit of 12.0f, far inside the float
    // tolerance in value but a different word.
    wrong.value = Word(12.0f) + 1;
    drive->params().SetBehaviour(sim::ParamProtocolHandler::kRead, 3, wrong);
  };
  EXPECT_EQ(Run(), (std::vector<StepState>{P, P, P, P, F}));
  // The diff step fails with the flow's generic message for a custom step that returned false.
  EXPECT_EQ(flow.record(4).outcome.message, "custom step returned false");
}

TEST_F(ParamSyncCanFlow, ASlowSaveStillSucceeds) {
  // Slower than the quiet that ends the write's acknowledgements (300 ms), well inside the save's own
  // second, so that a bus thread the machine holds back a while still answers in time.
  sim::ParamBehaviour slow;
  slow.delay = std::chrono::milliseconds(600);
  drive->params().SetBehaviour(sim::ParamProtocolHandler::kSave, 0, slow);
  flow.context().Set(kWriteTarget, Target(4, 1.5f));
  EXPECT_EQ(Run(), (std::vector<StepState>{P, P, P, P, P}));
  // The save is requested once and not repeated because of the delay.
  EXPECT_EQ(drive->params().save_count(), 1);
  EXPECT_EQ(drive->params().saved_record().words[4], Word(1.5f));
}

TEST_F(ParamSyncCanFlow, TheDebugSenderIsSuspendedDuringEveryTaskStepAndResumedAfter) {
  auto sender = std::dynamic_pointer_cast<core::MotorDebugTask>(engine.GetTask(kPeriodicSenderId));
  const Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8};
  sender->SetDebugFrame(frame.data(), frame.size());
  sender->SetCanParams(0x01, 0, 0);
  // The sender repeats the eight-byte debug frame at this interval until it is stopped or paused.
  sender->SetInterval(2);
  ASSERT_TRUE(engine.Start(kPeriodicSenderId, {}));
  const auto debug_frames = [&] {
    size_t n = 0;
    for (const auto& send : io.sends()) n += send.data == frame ? 1 : 0;
    return n;
  };
  // The sender is seen running before the flow starts, so its frames surely mix with the flow's
  // requests.
  ASSERT_TRUE(task_test::WaitFor([&] { return debug_frames() >= 3; }));
  flow.context().Set(kWriteTarget, Target(5, 2.5f));
  EXPECT_EQ(Run(), (std::vector<StepState>{P, P, P, P, P}));
  // No pause request is left behind once the flow is done.
  EXPECT_FALSE(sender->IsPauseRequested());
  const size_t after_flow = debug_frames();
  // New debug frames after the flow show the sender resumed.
  EXPECT_TRUE(task_test::WaitFor([&] { return debug_frames() >= after_flow + 3; })) << "resumed";

  // Debug frames appear among the parameter requests only between two task steps (read_before and
  // write, write and verify_read, which waits 500 ms), never while a step's requests are in flight.
  const auto sends = io.sends();
  // Indices among all sends where a parameter request went out.
  std::vector<size_t> requests;
  for (size_t i = 0; i < sends.size(); ++i)
    if (sends[i].id == sim::ParamProtocolHandler::kRequestId) requests.push_back(i);
  // More than 78 requests covers at least the two full reads of 39 RIDs each, before and after the
  // write.
  ASSERT_GT(requests.size(), 2u * 39u);
  size_t gaps_with_debug_frames = 0;
  // A gap of more than one index means other frames, debug frames here, went out between two
  // requests.
  for (size_t k = 0; k + 1 < requests.size(); ++k)
    gaps_with_debug_frames += requests[k + 1] - requests[k] > 1 ? 1 : 0;
  EXPECT_GE(gaps_with_debug_frames, 1u);
  EXPECT_LE(gaps_with_debug_frames, 2u);
  // The sender is stopped here so TearDown finds no active thread from it.
  engine.Stop(kPeriodicSenderId);
}

// ---- The flow end to end over the UART console ---------------------------------------------------

TEST(ParamSyncUartFlow, KeepsTheVersionWordsAndWaitsOutASlowWriteReply) {
  core::TaskManager& engine = core::TaskManager::instance();
  sim::DriveSimulator drive;
  ASSERT_TRUE(drive.ok()) << drive.error();
  // The real transport hub runs on the simulator's serial port and feeds the engine's receive
  // stores.
  CustomCDC hub(nullptr, nullptr);
  hub.setPortName(QString::fromStdString(drive.port_name()));
  hub.setBaudRate(921600);
  hub.setReceiveStores(&engine.uart_store, &engine.can_store);
  // The hub's serial port is opened directly.
  ASSERT_TRUE(hub.CustomSerialPort::OpenSerialPort());
  core::RegisterAllTasks(engine, &hub);

  const EscInf before = drive.record();
  EscInf target = before;
  target.words[0] = Word(55.0f);
  // Garbage in the UART link's protected words, which must never reach the drive.
  for (uint8_t rid : {13, 14, 36}) target.words[rid] = 0xDEAD;
  // Past the old 500 ms limit of the write step, within the task's own reply wait.
  sim::ReplyBehaviour slow;
  // 1500 ms is longer than the old write limit and shorter than the write step's 5000 ms timeout.
  slow.delay = std::chrono::milliseconds(1500);
  drive.SetBehaviour(sim::kWriteParam, slow);

  core::TaskFlow flow;
  BuildParamSyncFlow(&flow, {"read_param", "write_param", false});
  flow.context().Set(kWriteTarget, target);
  flow.context().Set(kLastParam, before);
  flow.context().Set(kVerifyAfterWrite, true);
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(flow.WaitFinished(30000));
  std::vector<StepState> states;
  for (const auto& record : flow.records()) states.push_back(record.state);
  EXPECT_EQ(states, (std::vector<StepState>{P, P, P, P, P}));
  const EscInf written = drive.record();
  EXPECT_EQ(written.words[0], Word(55.0f));
  // The protected words in the drive's record are the ones it had before the flow.
  for (uint8_t rid : {13, 14, 36}) EXPECT_EQ(written.words[rid], before.words[rid]) << "RID " << int(rid);
  hub.CloseSerialPort();
  // The engine is process-wide, so its interface binding and stored bytes are cleared for the next
  // test.
  engine.io.store(nullptr);
  engine.uart_store.DrainUart();
}

}  // namespace
}  // namespace jz::flow
