// The parameter sync flow's steps and the record comparisons they use.
#include "tasks/param_sync_flow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/task_base.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/write_param_can_task.h"
#include "tasks/write_param_task.h"

namespace jz::flow {

using core::EscInf;
using core::TaskFlowContext;
using core::TaskFlowStep;

namespace {

// Float words are equal within one part in 100000 of the larger magnitude; below 1e-30 a fixed
// absolute tolerance takes over.
constexpr float kRelativeTolerance = 1e-5f;
constexpr float kTinyMagnitude = 1e-30f;
constexpr float kTinyTolerance = 1e-35f;

// RIDs of 64 and above are never treated as float; the others follow their bit in kFloatRidMask.
bool IsFloatRid(size_t rid) { return rid < 64 && ((kFloatRidMask >> rid) & 1u) != 0; }

float AsFloat(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// Integer RIDs compare bit for bit. For a float RID, 100.0 and 100.0005 differ by 0.0005, under
// 100 * 1e-5 = 0.001, so they are equal; +0 and -0 differ in bits but fall under the tiny
// tolerance; a NaN is never equal, even to identical bits.
bool WordsEqual(size_t rid, uint32_t a, uint32_t b) {
  if (!IsFloatRid(rid)) return a == b;
  const float fa = AsFloat(a);
  const float fb = AsFloat(b);
  if (std::isnan(fa) || std::isnan(fb)) return false;
  if (a == b) return true;  // also the same infinity, whose difference is no number
  const float magnitude = std::max(std::fabs(fa), std::fabs(fb));
  const float tolerance = magnitude < kTinyMagnitude ? kTinyTolerance : kRelativeTolerance * magnitude;
  return std::fabs(fa - fb) <= tolerance;
}

// A version outside 32..39 counts as carrying no words.
size_t CountOrZero(core::ParamVersion version) { return WordCountOf(version).value_or(0); }

const EscInf* RecordOf(const TaskFlowContext& context, const char* key) { return context.Get<EscInf>(key); }

// The read task's record, whichever link it reads over.
const EscInf* ReadRecord(core::TaskBase* task) {
  if (auto* uart = dynamic_cast<core::ReadParamTask*>(task)) return &uart->esc_inf;
  if (auto* can = dynamic_cast<core::ReadParamCanTask*>(task)) return &can->esc_inf;
  return nullptr;
}

EscInf* WriteRecord(core::TaskBase* task) {
  if (auto* uart = dynamic_cast<core::WriteParamTask*>(task)) return &uart->esc_inf;
  if (auto* can = dynamic_cast<core::WriteParamCanTask*>(task)) return &can->esc_inf;
  return nullptr;
}

std::vector<std::string> SuspendedDuringTask(const ParamSyncTaskIds& ids) {
  if (!ids.is_can) return {};
  return {kPeriodicSenderId};
}

}  // namespace

// Versions 32, 37 and 39 carry as many words as their number; 33 to 36 and 38 are known but carry
// none; any other value has no count.
std::optional<size_t> WordCountOf(core::ParamVersion version) {
  const int v = static_cast<int>(version);
  if (v < 32 || v > 39) return std::nullopt;
  if (v == 32 || v == 37 || v == 39) return static_cast<size_t>(v);
  return 0;
}

std::vector<uint8_t> ComparedRids(core::ParamVersion a, core::ParamVersion b) {
  // The words a record carries are the first `count` of the carried order: a version-39 record
  // has RIDs 39 and 40 and never 37 or 38.
  const size_t count = std::min({CountOrZero(a), CountOrZero(b), core::kParamRidOrder.size()});
  return {core::kParamRidOrder.begin(), core::kParamRidOrder.begin() + static_cast<long>(count)};
}

// Each change carries b's word, so DiffEscInf(before, target) lists the values that turn before
// into target; records of different versions are compared on the shorter carried list.
std::vector<ParamChange> DiffEscInf(const EscInf& a, const EscInf& b) {
  std::vector<ParamChange> changes;
  for (const uint8_t rid : ComparedRids(a.version, b.version))
    if (!WordsEqual(rid, a.words[rid], b.words[rid])) changes.push_back({rid, b.words[rid]});
  return changes;
}

// Returns an empty string on success, otherwise the text of the first failing check; out may be
// null to validate only. A version such as 33 carries no RIDs, so any change to it fails as out of
// range, and a list whose values all equal the base words is rejected.
std::string MergeValidate(const EscInf& base, const std::vector<ParamChange>& changes, EscInf* out) {
  if (static_cast<int>(base.version) == 0) return "unknown param version";
  if (changes.empty()) return "empty change list";
  const std::vector<uint8_t> carried = ComparedRids(base.version, base.version);
  for (const ParamChange& change : changes) {
    if (std::find(carried.begin(), carried.end(), change.rid) == carried.end())
      return "rid out of range: " + std::to_string(change.rid);
  }
  const bool effective = std::any_of(changes.begin(), changes.end(), [&](const ParamChange& change) {
    const uint32_t before = change.rid < core::kParamWordCount ? base.words[change.rid] : 0;
    return change.value != before;
  });
  if (!effective) return "no effective change";
  if (out != nullptr) *out = ApplyChanges(base, changes);
  return std::string();
}

// Changes to RIDs past the word array are ignored; a RID listed twice keeps its last value.
EscInf ApplyChanges(const EscInf& base, const std::vector<ParamChange>& changes) {
  EscInf result = base;
  for (const ParamChange& change : changes)
    if (change.rid < core::kParamWordCount) result.words[change.rid] = change.value;
  return result;
}

// Exact word comparison over the changed RIDs only; an empty list or RIDs past the word array
// count as equal.
bool EqualsOnRids(const EscInf& a, const EscInf& b, const std::vector<ParamChange>& changes) {
  return std::all_of(changes.begin(), changes.end(), [&](const ParamChange& change) {
    return change.rid >= core::kParamWordCount || a.words[change.rid] == b.words[change.rid];
  });
}

// All three keys must be present; with any one missing, the task keeps the CAN parameters it
// already has.
void InjectCanParams(TaskFlowContext& context, core::TaskBase* task) {
  if (task == nullptr) return;
  const auto* can_id = context.Get<unsigned int>(kCanId);
  const auto* master_id = context.Get<unsigned int>(kMasterId);
  const auto* ctr_mode = context.Get<unsigned int>(kCtrMode);
  if (can_id != nullptr && master_id != nullptr && ctr_mode != nullptr)
    task->SetCanParams(*can_id, *master_id, *ctr_mode);
}

// An absent key means no verification.
bool VerifyAfterWrite(const TaskFlowContext& context) {
  const bool* verify = context.Get<bool>(kVerifyAfterWrite);
  return verify != nullptr && *verify;
}

TaskFlowStep MakeReadStep(const std::string& step_id, const std::string& task_id, bool is_can,
                          const std::string& context_key) {
  TaskFlowStep step;
  step.id = step_id;
  step.task_id = task_id;
  step.timeout_ms = kReadTimeoutMs;
  if (is_can) step.suspend_ids = {kPeriodicSenderId};
  step.inject = InjectCanParams;
  // A task that is neither read task leaves context_key unset.
  step.extract = [context_key](TaskFlowContext& context, core::TaskBase* task) {
    if (const EscInf* record = ReadRecord(task)) context.Set(context_key, *record);
  };
  return step;
}

TaskFlowStep MakeReadBeforeStep(const ParamSyncTaskIds& ids) {
  return MakeReadStep("read_before", ids.read_id, ids.is_can, kEscInfBefore);
}

TaskFlowStep MakeMergeStep(const ParamSyncTaskIds& ids) {
  TaskFlowStep step;
  step.id = "merge";
  step.required_keys = {kEscInfBefore, kWriteTarget};
  // Set bits name RIDs whose words the write must leave as they were read from the drive.
  const uint64_t protected_mask = ids.is_can ? kCanProtectedMask : kUartProtectedMask;
  step.custom = [protected_mask](TaskFlowContext& context) {
    const EscInf* before_ptr = RecordOf(context, kEscInfBefore);
    const EscInf* target_ptr = RecordOf(context, kWriteTarget);
    if (before_ptr == nullptr || target_ptr == nullptr) return false;
    const EscInf before = *before_ptr;
    EscInf merged = *target_ptr;
    const auto before_count = WordCountOf(before.version);
    const auto target_count = WordCountOf(merged.version);
    // Protected words are copied back from the fresh read into the target over the RIDs both
    // versions carry; when either version has no count, nothing is protected. Example: with bit 3
    // set, before.words[3] replaces the target's word 3.
    if (before_count && target_count) {
      const size_t n = std::min(*before_count, *target_count);
      for (size_t rid = 0; rid < n; ++rid)
        if ((protected_mask >> rid) & 1u) merged.words[rid] = before.words[rid];
    }
    bool changed = false;
    // A stored last record that differs from the fresh read means the drive changed since it was
    // last seen; the change list and merged target are still stored, then kNeedConfirm is set and
    // false returned.
    if (const EscInf* last = RecordOf(context, kLastParam)) {
      changed = static_cast<int>(last->version) != 0 && static_cast<int>(before.version) != 0 &&
                !DiffEscInf(*last, before).empty();
    }
    context.Set(kWriteChanges, DiffEscInf(before, merged));
    context.Set(kWriteTarget, merged);
    if (changed) {
      context.Set(kNeedConfirm, true);
      return false;
    }
    return true;
  };
  return step;
}

TaskFlowStep MakeWriteStep(const ParamSyncTaskIds& ids) {
  TaskFlowStep step;
  step.id = "write";
  step.task_id = ids.write_id;
  step.timeout_ms = kWriteTimeoutMs;
  step.required_keys = {kWriteTarget};
  step.suspend_ids = SuspendedDuringTask(ids);
  // Copies the merged target into the write task's record, then the CAN parameters; a task of
  // another type gets only the parameters.
  step.inject = [](TaskFlowContext& context, core::TaskBase* task) {
    const EscInf* target = RecordOf(context, kWriteTarget);
    EscInf* record = WriteRecord(task);
    if (target != nullptr && record != nullptr) *record = *target;
    InjectCanParams(context, task);
  };
  return step;
}

TaskFlowStep MakeVerifyReadStep(const ParamSyncTaskIds& ids) {
  TaskFlowStep step = MakeReadStep("verify_read", ids.read_id, ids.is_can, kEscInfAfter);
  // Runs only when kVerifyAfterWrite is set, after a delay and with retries.
  step.delay_ms = kVerifyDelayMs;
  step.retries = kVerifyRetries;
  step.condition = VerifyAfterWrite;
  return step;
}

TaskFlowStep MakeDiffStep() {
  TaskFlowStep step;
  step.id = "diff";
  step.condition = VerifyAfterWrite;
  step.required_keys = {kEscInfAfter, kWriteTarget, kWriteChanges};
  step.custom = [](TaskFlowContext& context) {
    const auto* changes = context.Get<std::vector<ParamChange>>(kWriteChanges);
    const EscInf* target = RecordOf(context, kWriteTarget);
    const EscInf* after = RecordOf(context, kEscInfAfter);
    // Any missing key fails the step; the comparison below is exact, unlike the tolerant one in
    // DiffEscInf.
    if (changes == nullptr || target == nullptr || after == nullptr) return false;
    // Exact words: what was written must be what is read back.
    return std::all_of(changes->begin(), changes->end(), [&](const ParamChange& change) {
      return change.rid >= core::kParamWordCount || target->words[change.rid] == after->words[change.rid];
    });
  };
  return step;
}

// Steps are added in the order read, merge, write, verify read, diff; a null flow is left
// untouched.
void BuildParamSyncFlow(core::TaskFlow* flow, const ParamSyncTaskIds& ids) {
  if (flow == nullptr) return;
  flow->AddStep(MakeReadStep("read_before", ids.read_id, ids.is_can, kEscInfBefore));
  flow->AddStep(MakeMergeStep(ids));
  flow->AddStep(MakeWriteStep(ids));
  flow->AddStep(MakeVerifyReadStep(ids));
  flow->AddStep(MakeDiffStep());
}

}  // namespace jz::flow
