// "param_calibration": the drive's electrical parameter pre-calculation over the UART console.
#include "tasks/param_calibration_task.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/data_center.h"
#include "engine/task_protocols.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {
// Gives the drive time to finish whatever the previous command started.
constexpr int kSettleMs = 100;
constexpr size_t kReplyLength = 21;  // 'e' and five 32-bit floats

float FloatAt(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                        (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string Fixed6(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}
}  // namespace

ParamCalibrationTask::ParamCalibrationTask(const TaskConfig& config) : TaskBase(config) {}

void ParamCalibrationTask::Run() {
  if (console::RequireUartChannel(*this)) RunUart();
}

bool ParamCalibrationTask::RunUart() {
  static constexpr uint8_t kCmd[] = {0x55, 0x65, 0x55};
  // Cleared before anything can fail: no failed run may leave an earlier run's values behind.
  motor_param = {};
  motor_param_valid = false;
  if (io() == nullptr || uart_store() == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  if (!console::OpenAndSend(*this, kCmd, sizeof kCmd)) return false;

  std::vector<uint8_t> reply;
  // No stop flag: the drive is given its whole reply window.
  if (!uart_store()->PullFrame(proto::MakePreCalculateSpec(), &reply, reply_timeout_ms, nullptr)) {
    console::EndWithoutReply(*this, "precalculate timeout");
    return false;
  }
  if (!ParseReply(reply)) return false;
  NotifyProgress("param cal ok: Rs=" + Fixed6(motor_param.resistance) +
                 " Ls=" + Fixed6(motor_param.inductance));
  SetSucceeded();
  return true;
}

bool ParamCalibrationTask::ParseReply(const std::vector<uint8_t>& frame) {
  if (frame.size() != kReplyLength || frame[0] != 'e') {
    SetFailed("invalid frame head, size=" + std::to_string(frame.size()));
    return false;
  }
  const uint8_t* p = frame.data() + 1;
  motor_param = {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8), FloatAt(p + 12), FloatAt(p + 16)};
  motor_param_valid = true;
  return true;
}

}  // namespace jz::core
