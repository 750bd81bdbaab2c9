// The task registry: one row per task id, in registration order.
#include "tasks/task_registry.h"

#include <utility>

#include "engine/esc_inf.h"
#include "tasks/calibration_motor_task.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "tasks/calibration_output_task.h"
#include "tasks/can_analyzer_send_task.h"
#include "tasks/canopen_tasks.h"
#include "tasks/custom_proto_task.h"
#include "tasks/data_list_tasks.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/firmware_upgrade_uart_task.h"
#include "tasks/motor_command_task.h"
#include "tasks/motor_debug_task.h"
#include "tasks/param_calibration_task.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/scan_device_task.h"
#include "tasks/v0_tasks.h"
#include "tasks/write_param_can_task.h"
#include "tasks/write_param_task.h"

namespace jz::core {

namespace {

// The uart_only flag of each row, named so the table reads plainly.
constexpr bool kUartOnly = true;
constexpr bool kAnyLink = false;
// Starting value handed to the write_param_can and firmware_upgrade_can constructors.
constexpr uint32_t kParamProtocolId = 0x7FF;

// A row's constructor: the configuration first, then the row's own starting values (copied into
// every instance built).
template <typename Task, typename... Args>
std::function<std::shared_ptr<TaskBase>(const TaskConfig&)> Make(Args... args) {
  // The lambda holds copies of the row's arguments, so every call builds a new task from the same
  // values. Make<ReadVersionCanTask>(uint32_t{1}, uint32_t{0}) yields ReadVersionCanTask(config,
  // 1, 0) each time; the typed literals fix the types those copies keep.
  return [=](const TaskConfig& config) -> std::shared_ptr<TaskBase> {
    return std::make_shared<Task>(config, args...);
  };
}

// The motor commands look for the periodic sender on the engine they were registered with.
void BindMotorCommand(TaskBase& task, TaskManager& engine) {
  // Every other task type is left untouched; only the motor command rows name this hook.
  if (auto* command = dynamic_cast<MotorCommandTask*>(&task)) command->SetEngine(&engine);
}

}  // namespace

// Built once, on the first call, and shared afterwards; the row order is the order
// RegisterAllTasks registers in. Several ids share one class, for example custom_proto and
// custom_proto_can, differing only in their channel.
const std::vector<TaskRegistration>& TaskRegistrations() {
  // A new task class adds its row here, at its place in the order.
  static const std::vector<TaskRegistration> rows = {
      {"read_version", Channel::Uart, kUartOnly, Make<ReadVersionTask>()},
      {"read_param", Channel::Uart, kUartOnly, Make<ReadParamTask>()},
      {"param_calibration", Channel::Uart, kUartOnly, Make<ParamCalibrationTask>()},
      {"write_param", Channel::Uart, kUartOnly, Make<WriteParamTask>(EscInf{})},
      {"calibration_motor", Channel::Uart, kUartOnly, Make<CalibrationMotorTask>()},
      {"calibration_output", Channel::Uart, kUartOnly, Make<CalibrationOutputTask>()},
      {"calibration_motor_Tern", Channel::Can, kAnyLink, Make<CalibrationMotorTernTask>()},
      {"calibration_motor_Wren", Channel::Uart, kUartOnly, Make<CalibrationMotorWrenTask>()},
      {"read_param_can", Channel::Can, kAnyLink, Make<ReadParamCanTask>()},
      {"write_param_can", Channel::Can, kAnyLink, Make<WriteParamCanTask>(EscInf{}, kParamProtocolId)},
      {"firmware_upgrade_uart", Channel::Uart, kUartOnly,
       Make<FirmwareUpgradeUartTask>(std::vector<uint8_t>{}, uint64_t{8192})},
      {"firmware_upgrade_can", Channel::Can, kAnyLink,
       Make<FirmwareUpgradeCanTask>(std::vector<uint8_t>{}, kParamProtocolId)},
      {"read_version_can", Channel::Can, kAnyLink, Make<ReadVersionCanTask>(uint32_t{1}, uint32_t{0})},
      {"motor_enable", Channel::Can, kAnyLink, Make<MotorCommandTask>(MotorCommand::kEnable),
       BindMotorCommand},
      {"motor_disable", Channel::Can, kAnyLink, Make<MotorCommandTask>(MotorCommand::kDisable),
       BindMotorCommand},
      {"motor_save_zero", Channel::Can, kAnyLink, Make<MotorCommandTask>(MotorCommand::kSaveZero),
       BindMotorCommand},
      {"motor_clear_error", Channel::Can, kAnyLink, Make<MotorCommandTask>(MotorCommand::kClearError),
       BindMotorCommand},
      {"motor_debug_send", Channel::Can, kAnyLink, Make<MotorDebugTask>()},
      {"scan_device", Channel::Can, kAnyLink, Make<ScanDeviceTask>()},
      {"custom_proto", Channel::Uart, kUartOnly, Make<CustomProtoTask>()},
      {"custom_proto_can", Channel::Can, kAnyLink, Make<CustomProtoTask>()},
      {"data_list_uart", Channel::Uart, kUartOnly, Make<DataListUartTask>()},
      {"data_list_can", Channel::Can, kAnyLink, Make<DataListCanTask>()},
      {"can_analyzer_send", Channel::Can, kAnyLink, Make<CanAnalyzerSendTask>()},
      {"sdo_read_canopen", Channel::Can, kAnyLink, Make<SdoReadCanopenTask>(uint16_t{0}, uint8_t{0})},
      {"sdo_write_canopen", Channel::Can, kAnyLink,
       Make<SdoWriteCanopenTask>(uint16_t{0}, uint8_t{0}, std::vector<uint8_t>{}, 0)},
      {"nmt_state_canopen", Channel::Can, kAnyLink, Make<NmtStateCanopenTask>(uint8_t{0})},
      {"pdo_switch_canopen", Channel::Can, kAnyLink, Make<PdoSwitchCanopenTask>(uint8_t{0}, false, false)},
      {"pdo_mapping_canopen", Channel::Can, kAnyLink,
       Make<PdoMappingCanopenTask>(uint8_t{0}, false, std::vector<CanopenPdoMappingEntry>{})},
      {"motor_debug_canopen", Channel::Can, kAnyLink, Make<MotorDebugCanopenTask>()},
      {"read_param_canopen", Channel::Can, kAnyLink, Make<ReadParamCanopenTask>()},
      {"write_param_canopen", Channel::Can, kAnyLink, Make<WriteParamCanopenTask>(EscInf{})},
      {"motor_enable_canopen", Channel::Can, kAnyLink, Make<MotorCommandCanopenTask>(MotorCommand::kEnable)},
      {"motor_disable_canopen", Channel::Can, kAnyLink,
       Make<MotorCommandCanopenTask>(MotorCommand::kDisable)},
      {"motor_save_zero_canopen", Channel::Can, kAnyLink,
       Make<MotorCommandCanopenTask>(MotorCommand::kSaveZero)},
      {"motor_clear_error_canopen", Channel::Can, kAnyLink,
       Make<MotorCommandCanopenTask>(MotorCommand::kClearError)},
      {"read_device_info_v0", Channel::V0Uart, kUartOnly, Make<ReadDeviceInfoV0Task>()},
      {"read_device_info_v0_can", Channel::V0Can, kAnyLink, Make<ReadDeviceInfoV0Task>()},
      {"encoder_calibration_v0", Channel::V0Uart, kUartOnly, Make<EncoderCalibrationV0Task>()},
      {"encoder_calibration_v0_can", Channel::V0Can, kAnyLink, Make<EncoderCalibrationV0Task>()},
      {"encoder_calibration_test_v0_can", Channel::V0Can, kAnyLink, Make<EncoderCalibrationTestV0Task>()},
  };
  // A reference to the static table, valid for the rest of the program.
  return rows;
}

// Sets the engine's io before any task is built or registered, so every registered task shares
// that one interface.
bool RegisterAllTasks(TaskManager& engine, IoInterface* io) {
  engine.io.store(io);
  bool all_new = true;
  for (const TaskRegistration& row : TaskRegistrations()) {
    // The configuration is filled only from the row: id and name are both the row id.
    TaskConfig config;
    config.id = row.id;
    config.name = row.id;
    config.channel = row.channel;
    config.uart_only = row.uart_only;
    // A refused id (already registered) does not stop the others.
    std::shared_ptr<TaskBase> task = row.make(config);
    // The engine hook runs before RegisterTask, so a task is bound even when its id is then
    // refused.
    if (row.bind_engine) row.bind_engine(*task, engine);
    // RegisterTask comes first in the expression: written as all_new && RegisterTask(...), the
    // short circuit would skip registering every row after the first refusal. A single refusal
    // turns the result false, while the remaining rows are still registered.
    all_new = engine.RegisterTask(std::move(task)) && all_new;
  }
  return all_new;
}

// The same registration on the process-wide TaskManager instance.
bool RegisterAllTasks(IoInterface* io) { return RegisterAllTasks(TaskManager::instance(), io); }

}  // namespace jz::core
