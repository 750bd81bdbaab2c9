// "scan_device": finds the drives on the bus by asking every CAN id 0..127 for its RID 35 (can_br)
// over the CAN parameter protocol and listing whoever answers. Run on the engine's worker thread;
// the result members are read after the finish callback.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/task_base.h"

namespace jz::core {

class ScanDeviceTask : public TaskBase {
 public:
  struct DeviceEntry {
    uint32_t can_id = 0;     // bytes 0-1 of the answer
    uint32_t master_id = 0;  // the identifier the answer came on
    uint32_t baud_code = 0;  // byte 4 of the answer: the low byte of can_br, the drive's bit-rate code
  };

  explicit ScanDeviceTask(const TaskConfig& config);

  void Run() override;

  std::vector<DeviceEntry> devices;  // in arrival order; a drive that answers twice is listed twice
  bool scan_done = false;
};

}  // namespace jz::core
