// Motor commands: seven 0xFF bytes and the command code on the control-mode identifier, or one byte
// on the UART console.
#include "tasks/motor_command_task.h"

#include <array>
#include <memory>
#include <optional>

#include "engine/task_manager.h"
#include "tasks/motor_debug_task.h"

namespace jz::core {

MotorCommandTask::MotorCommandTask(const TaskConfig& config, MotorCommand command, TaskManager* engine)
    : TaskBase(config), command_(command), engine_(engine) {}

void MotorCommandTask::SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) {
  can_id_ = can_id;
  master_id_ = master_id;
  control_mode_ = control_mode;
}

TaskManager& MotorCommandTask::engine() const {
  return engine_ != nullptr ? *engine_ : TaskManager::instance();
}

uint8_t MotorCommandTask::CanCode(MotorCommand command) {
  switch (command) {
    case MotorCommand::kEnable:
      return 0xFC;
    case MotorCommand::kDisable:
      return 0xFD;
    case MotorCommand::kSaveZero:
      return 0xFE;
    case MotorCommand::kClearError:
      return 0xFB;
  }
  return 0x00;
}

uint8_t MotorCommandTask::UartByte(MotorCommand command) {
  switch (command) {
    case MotorCommand::kEnable:
      return 0x6D;  // 'm'
    case MotorCommand::kDisable:
      return 0x1B;  // ESC
    case MotorCommand::kSaveZero:
      return 0x7A;  // 'z'
    default:
      return 0x00;
  }
}

const char* MotorCommandTask::CommandName() const {
  switch (command_) {
    case MotorCommand::kEnable:
      return "motor_enable";
    case MotorCommand::kDisable:
      return "motor_disable";
    case MotorCommand::kSaveZero:
      return "motor_save_zero";
    case MotorCommand::kClearError:
      return "motor_clear_error";
  }
  return "unknown";
}

void MotorCommandTask::Run() {
  if (config().channel == Channel::Uart)
    RunUart();
  else
    RunCan();
}

bool MotorCommandTask::RunCan() {
  IoInterface* const out = io();
  if (out == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  std::array<uint8_t, 8> frame{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, CanCode(command_)};
  // Past 0x7FF the frame would leave with an extended identifier that no drive reads.
  const std::optional<uint32_t> identifier = ControlModeIdentifier(can_id_, control_mode_);
  if (!identifier) {
    SetFailed("can id out of range");
    return false;
  }

  TaskManager& manager = engine();
  std::shared_ptr<MotorDebugTask> sender;
  if (manager.IsRunning(kPeriodicSenderId))
    sender = std::dynamic_pointer_cast<MotorDebugTask>(manager.GetTask(kPeriodicSenderId));
  if (sender) {
    const uint64_t ticket = sender->EnqueueRequest(*identifier, frame.data(), frame.size());
    bool taken = sender->WaitQueueEmpty(kQueueWaitMs);
    // A request left in the queue would go out later, after this command was reported failed:
    // withdraw it. One the sender took meanwhile is on its way.
    if (!taken) taken = !sender->WithdrawRequest(ticket);
    if (!taken || sender->WasDiscarded(ticket)) {
      SetFailed("tx queue not drained");
      return false;
    }
    SetSucceeded();
    return true;
  }
  out->SendCan(*identifier, frame.data(), frame.size());
  SetSucceeded();
  return true;
}

bool MotorCommandTask::RunUart() {
  if (command_ == MotorCommand::kClearError) {
    SetFailed("clear error not supported over uart");
    return false;
  }
  IoInterface* const out = io();
  if (out == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  const uint8_t byte = UartByte(command_);
  out->SendUart(&byte, 1);
  SetSucceeded();
  return true;
}

}  // namespace jz::core
