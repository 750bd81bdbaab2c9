// The parameter sync flow: read what the drive holds, merge the user's target with the words the
// write must not change, ask before overwriting values the user has not seen, write, and optionally
// read back and compare. Over either link (the UART console pair or the CAN pair of tasks).
// Standard library and the engine only; the steps run on the flow's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/esc_inf.h"
#include "engine/task_flow.h"

namespace jz::core {
class TaskBase;
}

namespace jz::flow {

struct ParamSyncTaskIds {
  std::string read_id;   // "read_param" or "read_param_can"
  std::string write_id;  // "write_param" or "write_param_can"
  bool is_can = false;
};

struct ParamChange {
  uint8_t rid = 0;
  uint32_t value = 0;
  bool operator==(const ParamChange& other) const = default;
};

// Context keys.
inline constexpr const char* kWriteTarget = "write_target";
inline constexpr const char* kLastParam = "last_param";
inline constexpr const char* kVerifyAfterWrite = "verify_after_write";
inline constexpr const char* kCanId = "can_id";
inline constexpr const char* kMasterId = "master_id";
inline constexpr const char* kCtrMode = "ctr_mode";
inline constexpr const char* kEscInfBefore = "esc_inf_before";
inline constexpr const char* kWriteChanges = "write_changes";
inline constexpr const char* kNeedConfirm = "need_confirm";
inline constexpr const char* kEscInfAfter = "esc_inf_after";

inline constexpr const char* kPeriodicSenderId = "motor_debug_send";
inline constexpr int kReadTimeoutMs = 3000;
// Above the worst case of both links' write tasks (UART: 3 s reply wait; CAN: the writes, 1 s of
// acknowledgements and the save's own 1 s), so that a slow drive is not stopped half-way.
inline constexpr int kWriteTimeoutMs = 5000;
inline constexpr int kVerifyDelayMs = 500;
inline constexpr int kVerifyRetries = 2;
// Words the write must not change: CAN ESC_ID, the read-only block 11-20, 36 and 37; UART hw_ver,
// sw_ver and sub_ver.
inline constexpr uint64_t kCanProtectedMask = 0x30001FF900ull;
inline constexpr uint64_t kUartProtectedMask = (1ull << 13) | (1ull << 14) | (1ull << 36);
// RIDs compared as floats.
inline constexpr uint64_t kFloatRidMask = 0x187FFFE187Full;

// Word count of a record version 32..39 (0 for one without a record); empty outside 32..39.
std::optional<size_t> WordCountOf(core::ParamVersion version);
// The RIDs two records of these versions share, in carried order (empty when either has none).
std::vector<uint8_t> ComparedRids(core::ParamVersion a, core::ParamVersion b);

std::vector<ParamChange> DiffEscInf(const core::EscInf& a, const core::EscInf& b);
std::string MergeValidate(const core::EscInf& base, const std::vector<ParamChange>& changes,
                          core::EscInf* out);
core::EscInf ApplyChanges(const core::EscInf& base, const std::vector<ParamChange>& changes);
bool EqualsOnRids(const core::EscInf& a, const core::EscInf& b, const std::vector<ParamChange>& changes);

void InjectCanParams(core::TaskFlowContext& context, core::TaskBase* task);
bool VerifyAfterWrite(const core::TaskFlowContext& context);

core::TaskFlowStep MakeReadStep(const std::string& step_id, const std::string& task_id, bool is_can,
                                const std::string& context_key);
core::TaskFlowStep MakeReadBeforeStep(const ParamSyncTaskIds& ids);
core::TaskFlowStep MakeMergeStep(const ParamSyncTaskIds& ids);
core::TaskFlowStep MakeWriteStep(const ParamSyncTaskIds& ids);
core::TaskFlowStep MakeVerifyReadStep(const ParamSyncTaskIds& ids);
core::TaskFlowStep MakeDiffStep();

// Appends "read_before", "merge", "write", "verify_read" and "diff"; the caller clears the steps first.
void BuildParamSyncFlow(core::TaskFlow* flow, const ParamSyncTaskIds& ids);

}  // namespace jz::flow
