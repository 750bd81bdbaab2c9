// The firmware flow's steps.
#include "tasks/firmware_task_flow.h"

#include <QMetaType>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

#include "engine/esc_inf.h"
#include "engine/task_base.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/task_log.h"

namespace jz::flow {

namespace {

using core::EscInf;
using core::TaskBase;
using core::TaskFlowContext;
using core::TaskFlowStep;

// Time limit for each of the two read steps, applied through ReadStep.
constexpr int kReadTimeoutMs = 3000;
// Index of the word in the parameter record whose bits hold the gear ratio as a float.
constexpr size_t kGearRatioRid = 20;

// Gives the read task the drive's CAN parameters when all three are in the context; otherwise the
// task keeps those it had (the UART tasks ignore them anyway).
void InjectCanParams(TaskFlowContext& context, TaskBase* task) {
  const auto can_id = context.Copy<uint32_t>(kKeyCanId);
  const auto master_id = context.Copy<uint32_t>(kKeyMasterId);
  const auto ctr_mode = context.Copy<uint32_t>(kKeyCtrMode);
  // If the task is null or any of the three keys is missing, the call is skipped, so the task
  // never gets a mix of new and old CAN parameters.
  if (task != nullptr && can_id && master_id && ctr_mode) task->SetCanParams(*can_id, *master_id, *ctr_mode);
}

// A copy, so that the starter may replace the record while the step calls it.
std::optional<FirmwareFlowCallbacks> GetCbs(const TaskFlowContext& context) {
  return context.Copy<FirmwareFlowCallbacks>(kKeyCallbacks);
}

// memcpy copies the word's bits rather than converting its integer value. The static_assert stops
// the build if the word and the float differ in size.
float GearRatio(const EscInf& record) {
  float value = 0;
  static_assert(sizeof value == sizeof record.words[kGearRatioRid]);
  std::memcpy(&value, &record.words[kGearRatioRid], sizeof value);
  return value;
}

// The gear ratio truncated toward zero, or nothing (with a log line) when no int holds it.
std::optional<int> GearRatioAsInt(const EscInf& record, const char* step) {
  const float value = GearRatio(record);
  // Truncation is done in double, which represents int's limits exactly. For example, 2.9 gives 2
  // and -3.7 gives -3, while NaN, infinity or 3e9 fall through to the log line and nullopt.
  const double truncated = std::trunc(static_cast<double>(value));
  if (std::isfinite(truncated) && truncated >= static_cast<double>(std::numeric_limits<int>::min()) &&
      truncated <= static_cast<double>(std::numeric_limits<int>::max()))
    return static_cast<int>(truncated);
  std::ostringstream line;
  line << "firmware flow step " << step << ": gear ratio Gr " << value
       << " is not a whole number an int can hold";
  core::TaskLog(line.str());
  return std::nullopt;
}

// The four bytes of the CAN application version word, least significant first, as characters.
std::string CanVersionText(uint32_t word) {
  std::string text;
  for (int b = 0; b < 4; ++b) {
    if (b > 0) text.push_back('.');
    text.push_back(static_cast<char>((word >> (8 * b)) & 0xFF));
  }
  return text;
}

// The task id equals the step id, so the step runs the task registered under that name. Both read
// steps share the timeout and the CAN injection.
TaskFlowStep ReadStep(const std::string& id) {
  TaskFlowStep step;
  step.id = id;
  step.task_id = id;
  step.timeout_ms = kReadTimeoutMs;
  step.inject = InjectCanParams;
  return step;
}

// A custom step with no task. All three checks share this required-key list, so the encoder check
// also demands the version string even though it never reads it.
TaskFlowStep CheckStep(const std::string& id, std::function<bool(TaskFlowContext&)> check) {
  TaskFlowStep step;
  step.id = id;
  step.custom = std::move(check);
  step.required_keys = {kKeyEscInfBefore, kKeyVersionString, kKeyCallbacks};
  return step;
}

}  // namespace

TaskFlowStep MakeFirmwareReadParamStep(const FirmwareFlowContext& ctx) {
  const bool use_can = ctx.use_can;
  TaskFlowStep step = ReadStep(use_can ? "read_param_can" : "read_param");
  // use_can is captured by value, so the lambda does not depend on ctx after the maker returns. If
  // the task is not of the expected type, the dynamic_cast fails and the key stays unset; the
  // check steps then return false because the record is missing.
  step.extract = [use_can](TaskFlowContext& context, TaskBase* task) {
    if (use_can) {
      if (auto* read = dynamic_cast<core::ReadParamCanTask*>(task))
        context.Set(kKeyEscInfBefore, read->esc_inf);
    } else if (auto* read = dynamic_cast<core::ReadParamTask*>(task)) {
      context.Set(kKeyEscInfBefore, read->esc_inf);
    }
  };
  return step;
}

TaskFlowStep MakeFirmwareReadVersionStep(const FirmwareFlowContext& ctx) {
  const bool use_can = ctx.use_can;
  // The CAN and UART read tasks report the application version differently, so the extractor below
  // formats each one its own way.
  TaskFlowStep step = ReadStep(use_can ? "read_version_can" : "read_version");
  step.extract = [use_can](TaskFlowContext& context, TaskBase* task) {
    if (use_can) {
      if (auto* read = dynamic_cast<core::ReadVersionCanTask*>(task))
        context.Set(kKeyVersionString, CanVersionText(read->app_version));
    } else if (auto* read = dynamic_cast<core::ReadVersionTask*>(task)) {
      context.Set(kKeyVersionString, core::ReadVersionTask::FormatVersion(read->app_version));
    }
  };
  return step;
}

TaskFlowStep MakeUpgradeDetectStep() {
  return CheckStep("upgrade_detect", [](TaskFlowContext& context) {
    const auto record = context.Copy<EscInf>(kKeyEscInfBefore);
    const auto version = context.Copy<std::string>(kKeyVersionString);
    const auto callbacks = GetCbs(context);
    // A missing record, version, callbacks record or this particular callback fails the step
    // without calling anything.
    if (!record || !version || !callbacks || !callbacks->on_upgrade_detect) return false;
    const auto gear_ratio = GearRatioAsInt(*record, "upgrade_detect");
    if (!gear_ratio) return false;
    // The callback runs on the copy GetCbs returned, so the starter replacing the stored record
    // does not affect this call.
    callbacks->on_upgrade_detect(*version, *gear_ratio);
    return true;
  });
}

TaskFlowStep MakeFirmwareVerificationStep() {
  return CheckStep("firmware_verification", [](TaskFlowContext& context) {
    const auto record = context.Copy<EscInf>(kKeyEscInfBefore);
    const auto version = context.Copy<std::string>(kKeyVersionString);
    const auto callbacks = GetCbs(context);
    if (!record || !version || !callbacks || !callbacks->on_firmware_verification) return false;
    // A missing target firmware is passed as an empty string rather than failing the step.
    const std::string target = context.Copy<std::string>(kKeyTargetFirmware).value_or(std::string());
    const auto gear_ratio = GearRatioAsInt(*record, "firmware_verification");
    if (!gear_ratio) return false;
    callbacks->on_firmware_verification(*version, *gear_ratio, target);
    return true;
  });
}

TaskFlowStep MakeEncoderVerificationStep() {
  return CheckStep("encoder_verification", [](TaskFlowContext& context) {
    const auto record = context.Copy<EscInf>(kKeyEscInfBefore);
    const auto callbacks = GetCbs(context);
    if (!record || !callbacks || !callbacks->on_encoder_verification) return false;
    // Exactly 1.0 means no gear, so no output shaft; a NaN differs and asks for a calibration.
    if (GearRatio(*record) != 1.0f) {
      // This path only records the decision for the starter and never calls
      // on_encoder_verification. Motor type 2 or 3 selects a motor calibration; any other value,
      // or no motor type at all, selects "calibration_output".
      context.Set(kKeyNeedsCalibration, true);
      const auto motor_type = context.Copy<int>(kKeyMotorType);
      std::string task_id = "calibration_output";
      if (motor_type && *motor_type == 2) task_id = "calibration_motor_Tern";
      if (motor_type && *motor_type == 3) task_id = "calibration_motor_Wren";
      context.Set(kKeyTaskId, task_id);
      return true;
    }
    // Only a ratio of exactly 1.0 reaches this point. In that case task_id is left unset and
    // needs_calibration is false.
    callbacks->on_encoder_verification(kNoOutputShaftText);
    context.Set(kKeyNeedsCalibration, false);
    return true;
  });
}

void BuildFirmwareTaskFlow(core::TaskFlow* flow, const FirmwareFlowContext& ctx) {
  // A null flow gets no steps.
  if (flow == nullptr) return;
  flow->AddStep(MakeFirmwareReadParamStep(ctx));
  flow->AddStep(MakeFirmwareReadVersionStep(ctx));
  // There is no default branch, so a value outside the three enumerators leaves the flow with just
  // the two reads.
  switch (ctx.flow_type) {
    case FirmwareFlowType::UpgradeDetect:
      flow->AddStep(MakeUpgradeDetectStep());
      break;
    case FirmwareFlowType::FirmwareVerification:
      flow->AddStep(MakeFirmwareVerificationStep());
      break;
    case FirmwareFlowType::EncoderVerification:
      flow->AddStep(MakeEncoderVerificationStep());
      break;
  }
}

// Registers the enum under its qualified name so queued Qt calls can carry it.
void RegisterFirmwareFlowMetaType() { qRegisterMetaType<FirmwareFlowType>("jz::flow::FirmwareFlowType"); }

}  // namespace jz::flow
