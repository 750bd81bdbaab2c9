// The four one-shot motor commands and the identifier rule of the control-mode frames that the
// debug sender and the motor commands put on the bus.
#pragma once

#include <cstdint>
#include <optional>

namespace jz::core {

enum class MotorCommand : int32_t {
  kEnable = 0,
  kDisable = 1,
  kSaveZero = 2,
  kClearError = 3,
};

// Highest control mode whose frames sit on the drive's CAN id plus a 0x100 block per mode.
inline constexpr uint32_t kMaxOffsetControlMode = 6;
inline constexpr uint32_t kStandardIdMask = 0x7FF;

// The identifier of a control-mode frame: (can_id AND 0x7FF) + 0x100 * mode for modes 0..6, the
// CAN id unchanged for any other mode. Empty when a mode 0..6 would carry the identifier past 0x7FF:
// such a frame would need an extended identifier, on which no drive listens.
inline std::optional<uint32_t> ControlModeIdentifier(uint32_t can_id, uint32_t control_mode) {
  if (control_mode > kMaxOffsetControlMode) return can_id;
  const uint32_t id = (can_id & kStandardIdMask) + 0x100u * control_mode;
  if (id > kStandardIdMask) return std::nullopt;
  return id;
}

}  // namespace jz::core
