// The firmware flow: reads a drive's parameters and firmware version, then hands them to one check:
// upgrade detection or firmware verification (decided by the starter's callbacks), or encoder
// verification (decided here: which calibration, if any, the drive's output shaft needs).
// The builder only adds steps; the starter fills the context, starts the flow and reads
// "needs_calibration" and "task_id" afterwards. Steps and callbacks run on the flow's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/task_flow.h"

namespace jz::flow {

enum class FirmwareFlowType : int32_t {
  UpgradeDetect = 0,
  FirmwareVerification = 1,
  EncoderVerification = 2,
};

struct FirmwareFlowContext {
  FirmwareFlowType flow_type = FirmwareFlowType::UpgradeDetect;
  bool use_can = false;  // the CAN read tasks in place of the UART ones
};

// Stored by the starter under "firmware_cbs". Called on the flow's thread: a callback that touches
// widgets passes its work to the GUI thread itself.
struct FirmwareFlowCallbacks {
  std::function<void(const std::string& version, int gear_ratio)> on_upgrade_detect;
  std::function<void(const std::string& version, int gear_ratio, const std::string& target_firmware)>
      on_firmware_verification;
  std::function<void(const std::string& message)> on_encoder_verification;
  std::function<void(const std::string& topic)> on_notify;  // for the starter's own use
};

// Context keys.
inline constexpr char kKeyCanId[] = "can_id";                        // uint32_t, starter
inline constexpr char kKeyMasterId[] = "master_id";                  // uint32_t, starter
inline constexpr char kKeyCtrMode[] = "ctr_mode";                    // uint32_t, starter
inline constexpr char kKeyCallbacks[] = "firmware_cbs";              // FirmwareFlowCallbacks, starter
inline constexpr char kKeyTargetFirmware[] = "target_firmware";      // std::string, starter
inline constexpr char kKeyMotorType[] = "motor_type";                // int, starter
inline constexpr char kKeyEscInfBefore[] = "esc_inf_before";         // core::EscInf, step 1
inline constexpr char kKeyVersionString[] = "version_string";        // std::string, step 2
inline constexpr char kKeyNeedsCalibration[] = "needs_calibration";  // bool, encoder verification
inline constexpr char kKeyTaskId[] = "task_id";                      // std::string, encoder verification

// What encoder verification tells a drive without an output shaft.
inline constexpr char kNoOutputShaftText[] = "该型号电机没有输出轴";

// Appends the two read steps and, by flow type, the check; any other type adds no third step.
// Expects a flow without steps of these ids. Neither starts the flow nor writes the context.
void BuildFirmwareTaskFlow(core::TaskFlow* flow, const FirmwareFlowContext& ctx);

core::TaskFlowStep MakeFirmwareReadParamStep(const FirmwareFlowContext& ctx);
core::TaskFlowStep MakeFirmwareReadVersionStep(const FirmwareFlowContext& ctx);
core::TaskFlowStep MakeFirmwareVerificationStep();
core::TaskFlowStep MakeEncoderVerificationStep();
core::TaskFlowStep MakeUpgradeDetectStep();

// Registers FirmwareFlowType as the Qt meta-type "jz::flow::FirmwareFlowType" (the main window's
// queued calls carry it). Idempotent; call on the GUI thread at start-up.
void RegisterFirmwareFlowMetaType();

}  // namespace jz::flow
