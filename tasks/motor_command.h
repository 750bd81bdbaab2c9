// The four motor commands that the motor command tasks of both links send.
#pragma once

#include <cstdint>

namespace jz::core {

enum class MotorCommand : uint8_t {
  kEnable = 0,
  kDisable = 1,
  kSaveZero = 2,
  kClearError = 3,
};

}  // namespace jz::core
