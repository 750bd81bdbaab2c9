// "read_version_can": reads a drive's application version (RID 14) and boot-loader version (RID 37)
// over the CAN parameter protocol. Run on the engine's worker thread; the result members are read
// after the finish callback.
#pragma once

#include <cstdint>

#include "engine/task_base.h"

namespace jz::core {

class ReadVersionCanTask : public TaskBase {
 public:
  // The drive's CAN id put into the requests and the identifier its answers come on; both replaced
  // by SetCanParams (CAN id, master id) before a run.
  ReadVersionCanTask(const TaskConfig& config, uint32_t can_id, uint32_t reply_id);

  void Run() override;
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;

  uint32_t can_id;
  uint32_t reply_id;
  // Kept from earlier runs and overwritten as answers arrive; a run succeeds only on its own answers.
  uint32_t app_version = 0;     // RID 14
  uint32_t loader_version = 0;  // RID 37
  bool version_valid = false;
};

}  // namespace jz::core
