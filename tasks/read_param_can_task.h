// "read_param_can": reads every parameter of one drive over CAN, one 0x33 request per RID on 0x7FF,
// into a parameter record. Run on the engine's worker thread; the result members are read after the
// finish callback.
#pragma once

#include <array>
#include <cstdint>

#include "engine/esc_inf.h"
#include "engine/io_interface.h"
#include "engine/task_base.h"

namespace jz::core {

class ReadParamCanTask : public TaskBase {
 public:
  explicit ReadParamCanTask(const TaskConfig& config);

  void Run() override;
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;

  // Stores one read answer: at least 8 bytes, command 0x33 (or 0x55, the echo of a write), a RID of
  // the record, and bytes 0-1 naming `can_id`. Anything else is ignored.
  void ParseRidFrame(const CanPacket& packet);

  EscInf esc_inf;           // cleared at the start of every run
  bool new_format = false;  // the record carries RIDs 39 and 40 (version 39)
  bool result_valid = false;
  uint32_t can_id = 1;
  uint32_t master_id = 0;
  std::array<bool, 64> rid_seen{};
  int rid_count = 0;  // distinct RIDs stored in this run
};

}  // namespace jz::core
