// "param_calibration": asks the drive to identify the motor's electrical parameters (the
// pre-calculation) over the UART console. Run on the engine's worker thread; the result members are
// read after the finish callback.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/task_base.h"

namespace jz::core {

class ParamCalibrationTask : public TaskBase {
 public:
  // The five values of the reply, in reply order.
  struct MotorParam {
    float resistance = 0;  // phase resistance
    float inductance = 0;  // phase inductance
    float flux = 0;        // flux linkage
    float damping = 0;
    float inertia = 0;
  };

  explicit ParamCalibrationTask(const TaskConfig& config);

  void Run() override;
  bool RunUart();
  // Decodes one reply frame into motor_param; a frame of another size or head fails the task.
  bool ParseReply(const std::vector<uint8_t>& frame);

  // Cleared at the start of every run: a failed run leaves them empty.
  MotorParam motor_param;
  bool motor_param_valid = false;

  // The drive measures the motor before it answers; it has answered within this long.
  static constexpr int kReplyTimeoutMs = 12700;
  int reply_timeout_ms = kReplyTimeoutMs;  // shortened only by tests
};

}  // namespace jz::core
