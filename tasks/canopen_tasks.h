// The CANopen page's tasks: each performs one operation of the CANopen client on the engine's worker
// thread, on the node id that SetCanParams gives (its first argument). The page writes the arguments
// into the task before a start and reads the results after the finish callback.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/canopen_protocol.h"
#include "engine/esc_inf.h"
#include "engine/task_base.h"
#include "engine/motor_command.h"

namespace jz::core {

// What every CANopen task shares: the node id.
class CanopenTaskBase : public TaskBase {
 public:
  using TaskBase::TaskBase;
  void SetCanParams(uint32_t node, uint32_t master_id, uint32_t control_mode) override;

  uint32_t node_id = 0;

 protected:
  // A client for this run on the engine's link and CAN receive store; with the task's stop flag when
  // `stoppable`.
  CanopenProtocol Client(bool stoppable) const;
};

class SdoReadCanopenTask : public CanopenTaskBase {
 public:
  SdoReadCanopenTask(const TaskConfig& config, uint16_t index, uint8_t sub_index);
  void Run() override;

  uint16_t index;
  uint8_t sub_index;
  bool read_ok = false;
  bool aborted = false;
  uint32_t abort_code = 0;
  std::array<uint8_t, 4> data{};
  uint32_t data_len = 0;
};

class SdoWriteCanopenTask : public CanopenTaskBase {
 public:
  SdoWriteCanopenTask(const TaskConfig& config, uint16_t index, uint8_t sub_index, std::vector<uint8_t> data,
                      int timeout_ms);
  void Run() override;

  uint16_t index;
  uint8_t sub_index;
  std::vector<uint8_t> data;
  int timeout_ms;
  bool write_ok = false;
  bool aborted = false;
  uint32_t abort_code = 0;
};

class NmtStateCanopenTask : public CanopenTaskBase {
 public:
  NmtStateCanopenTask(const TaskConfig& config, uint8_t command);
  void Run() override;

  uint8_t nmt_command;
  bool sent = false;
};

class PdoSwitchCanopenTask : public CanopenTaskBase {
 public:
  PdoSwitchCanopenTask(const TaskConfig& config, uint8_t pdo_number, bool receive, bool enable);
  void Run() override;

  // Triples {PDO number, receive flag, enable flag}, switched in order.
  std::vector<uint8_t> pdo_switches;
  bool done = false;
  bool aborted = false;
  uint32_t abort_code = 0;
};

class PdoMappingCanopenTask : public CanopenTaskBase {
 public:
  PdoMappingCanopenTask(const TaskConfig& config, uint8_t pdo_number, bool is_receive,
                        std::vector<CanopenPdoMappingEntry> entries);
  void Run() override;

  uint8_t pdo_number;
  bool is_receive;
  std::vector<CanopenPdoMappingEntry> entries;
  bool done = false;
};

class MotorDebugCanopenTask : public CanopenTaskBase {
 public:
  explicit MotorDebugCanopenTask(const TaskConfig& config);
  void Run() override;

  CanopenProtocol::DebugParam debug_param;
  bool done = false;
};

// The parameter object: sub-index s holds the word of RID s - 1.
inline constexpr uint16_t kCanopenParamObject = 0x2000;
inline constexpr uint8_t kCanopenParamSubCount = 37;

class ReadParamCanopenTask : public CanopenTaskBase {
 public:
  explicit ReadParamCanopenTask(const TaskConfig& config);
  void Run() override;

  uint16_t index = kCanopenParamObject;
  EscInf esc_inf;
  bool done = false;
};

class WriteParamCanopenTask : public CanopenTaskBase {
 public:
  WriteParamCanopenTask(const TaskConfig& config, const EscInf& params);
  void Run() override;
  // ESC_ID (RID 8) and the drive's identity and model words (RIDs 11 to 20) are never written.
  static bool IsReadOnly(int rid);

  uint16_t index = kCanopenParamObject;
  EscInf esc_inf;
  bool done = false;
};

class MotorCommandCanopenTask : public CanopenTaskBase {
 public:
  MotorCommandCanopenTask(const TaskConfig& config, MotorCommand command);
  void Run() override;
  const char* CommandName() const;

  MotorCommand command;
};

}  // namespace jz::core
