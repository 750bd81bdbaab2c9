// "read_version": asks the drive for its boot-loader and application versions over the UART
// console. Run on the engine's worker thread; the result members are read after the finish callback.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/task_base.h"

namespace jz::core {

class ReadVersionTask : public TaskBase {
 public:
  explicit ReadVersionTask(const TaskConfig& config);

  // A UART task reads through the console; a task configured on any other channel asks over CAN.
  void Run() override;
  // Keeps the identifier the CAN variant waits on (the master id); the UART read ignores it.
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;
  bool RunUart();
  bool RunCan();

  // Kept from the last successful run: a failed run leaves them as they were.
  std::array<uint8_t, 4> loader_version{};  // reply bytes 1-4
  std::array<uint8_t, 4> app_version{};     // reply bytes 5-8
  bool version_valid = false;
  uint32_t reply_id = 0x7FF;  // CAN variant only

  // Four bytes as dotted decimal numbers in byte order ("4.3.2.1").
  static std::string FormatVersion(const std::array<uint8_t, 4>& version);
};

}  // namespace jz::core
