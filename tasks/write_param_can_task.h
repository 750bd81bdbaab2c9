// "write_param_can": writes every writable parameter of a record to one drive over CAN (0x55 per RID
// on 0x7FF), waits for each acknowledgement, then asks the drive to save (0xAA). The page or the sync
// flow sets esc_inf before a start, never while the task runs.
#pragma once

#include <array>
#include <cstdint>

#include "engine/esc_inf.h"
#include "engine/io_interface.h"
#include "engine/task_base.h"

namespace jz::core {

class WriteParamCanTask : public TaskBase {
 public:
  // `can_id` is the starting value of the drive's CAN id, replaced by SetCanParams before a run.
  WriteParamCanTask(const TaskConfig& config, const EscInf& record, uint32_t can_id);

  void Run() override;
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;

  // Counts one acknowledgement: 8 bytes from this drive, command 0x55, a RID this record writes, the
  // written value, and not counted before.
  void ParseRidFrame(const CanPacket& packet);
  // RIDs 11 to 20 are the drive's own measurements and identity; they are never written.
  static bool IsReadOnly(int rid);
  bool IsTargetCanId(const CanPacket& packet) const;
  // The save acknowledgement: more than 3 bytes from this drive with 0xAA in byte 2.
  bool ParseSaveRidFram(const CanPacket& packet) const;
  // Whether this record's version writes the RID (RIDs 39 and 40 only in version 39).
  bool Writes(int rid) const;

  EscInf esc_inf;  // the record to write; the run does not change it
  uint32_t can_id;
  uint32_t master_id = 0;
  std::array<bool, 64> rid_acked{};
  int ack_count = 0;
  bool saved = false;  // the drive acknowledged the save in this run
};

}  // namespace jz::core
