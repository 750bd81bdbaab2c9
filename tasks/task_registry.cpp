// The task registry: one row per task id, in registration order.
#include "tasks/task_registry.h"

#include "engine/esc_inf.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/firmware_upgrade_uart_task.h"
#include "tasks/param_calibration_task.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/scan_device_task.h"
#include "tasks/write_param_can_task.h"
#include "tasks/write_param_task.h"

namespace jz::core {

namespace {

constexpr bool kUartOnly = true;
constexpr bool kAnyLink = false;
constexpr uint32_t kParamProtocolId = 0x7FF;

// A row's constructor: the configuration first, then the row's own starting values (copied into
// every instance built).
template <typename Task, typename... Args>
std::function<std::shared_ptr<TaskBase>(const TaskConfig&)> Make(Args... args) {
  return [=](const TaskConfig& config) -> std::shared_ptr<TaskBase> {
    return std::make_shared<Task>(config, args...);
  };
}

}  // namespace

const std::vector<TaskRegistration>& TaskRegistrations() {
  // A new task class adds its row here, at its place in the order.
  static const std::vector<TaskRegistration> rows = {
      {"read_version", Channel::Uart, kUartOnly, Make<ReadVersionTask>()},
      {"read_param", Channel::Uart, kUartOnly, Make<ReadParamTask>()},
      {"param_calibration", Channel::Uart, kUartOnly, Make<ParamCalibrationTask>()},
      {"write_param", Channel::Uart, kUartOnly, Make<WriteParamTask>(EscInf{})},
      {"read_param_can", Channel::Can, kAnyLink, Make<ReadParamCanTask>()},
      {"write_param_can", Channel::Can, kAnyLink, Make<WriteParamCanTask>(EscInf{}, kParamProtocolId)},
      {"read_version_can", Channel::Can, kAnyLink, Make<ReadVersionCanTask>(uint32_t{1}, uint32_t{0})},
      {"scan_device", Channel::Can, kAnyLink, Make<ScanDeviceTask>()},
      {"firmware_upgrade_uart", Channel::Uart, kUartOnly,
       Make<FirmwareUpgradeUartTask>(std::vector<uint8_t>{}, uint64_t{8192})},
      {"firmware_upgrade_can", Channel::Can, kAnyLink,
       Make<FirmwareUpgradeCanTask>(std::vector<uint8_t>{}, kParamProtocolId)},
  };
  return rows;
}

bool RegisterAllTasks(TaskManager& engine, IoInterface* io) {
  engine.io.store(io);
  bool all_new = true;
  for (const TaskRegistration& row : TaskRegistrations()) {
    TaskConfig config;
    config.id = row.id;
    config.name = row.id;
    config.channel = row.channel;
    config.uart_only = row.uart_only;
    // A refused id (already registered) does not stop the others.
    all_new = engine.RegisterTask(row.make(config)) && all_new;
  }
  return all_new;
}

bool RegisterAllTasks(IoInterface* io) { return RegisterAllTasks(TaskManager::instance(), io); }

}  // namespace jz::core
