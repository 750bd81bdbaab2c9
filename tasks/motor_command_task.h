// One motor command (enable, disable, save zero, clear error) as an engine task. While the periodic
// debug sender runs, the command frame goes through the sender's request queue so that it leaves
// between two debug frames from the sender's own thread; otherwise it is sent at once. No reply is
// awaited. Run executes on the engine's worker thread.
#pragma once

#include <cstdint>

#include "engine/motor_command.h"
#include "engine/task_base.h"

namespace jz::core {

class TaskManager;

class MotorCommandTask : public TaskBase {
 public:
  static constexpr int kQueueWaitMs = 500;
  static constexpr const char* kPeriodicSenderId = "motor_debug_send";

  // `engine` is where the periodic sender is looked up; null means the process-wide engine.
  MotorCommandTask(const TaskConfig& config, MotorCommand command, TaskManager* engine = nullptr);

  void Run() override;
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;
  bool CoexistsWithCanPeriodicSender() const override { return true; }

  bool RunCan();
  bool RunUart();
  const char* CommandName() const;
  void SetEngine(TaskManager* engine) { engine_ = engine; }
  TaskManager* bound_engine() const { return engine_; }

  MotorCommand command() const { return command_; }
  uint32_t can_id() const { return can_id_; }
  uint32_t master_id() const { return master_id_; }
  uint32_t control_mode() const { return control_mode_; }

  // The last byte of the command frame (0x00 for an unknown command), and the UART byte (0 when the
  // command has none).
  static uint8_t CanCode(MotorCommand command);
  static uint8_t UartByte(MotorCommand command);

 private:
  TaskManager& engine() const;

  const MotorCommand command_;
  TaskManager* engine_;
  uint32_t can_id_ = 0;
  uint32_t master_id_ = 0;
  uint32_t control_mode_ = 0;
};

}  // namespace jz::core
