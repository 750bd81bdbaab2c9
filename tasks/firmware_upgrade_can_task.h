// "firmware_upgrade_can": writes a drive firmware image through the drive's CAN boot loader: an enter
// frame on 0x7FF, the boot loader's "Aupgrade" on 0x7FE, the image as boot-loader packets cut into
// 8-byte frames on the drive's CAN id, an "OK" on 0x7FE after each packet and a completion text at
// the end. Success rests on those answers only; nothing reads the flash back.
// Run on the engine's worker thread; the setters and getters may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tasks/firmware_upgrade_task.h"

namespace jz::core {

class FirmwareUpgradeCanTask : public FirmwareUpgradeTask {
 public:
  static constexpr uint32_t kEnterId = 0x7FF;   // the enter frame (broadcast)
  static constexpr uint32_t kAnswerId = 0x7FE;  // "Aupgrade" and "OK" of the boot loader
  static constexpr uint64_t kPacketSize = 8192;

  FirmwareUpgradeCanTask(const TaskConfig& config, std::vector<uint8_t> image, uint32_t can_id);

  void Run() override;
  // Stores the drive's CAN id and the master id; the control mode is not used.
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;

  // Busy wait after every data frame, in microseconds; 0: none. Refused while a run is under way,
  // like SetImage.
  bool SetFrameGapUs(uint32_t gap_us);
  uint32_t frame_gap_us() const;
  uint32_t can_id() const;
  uint32_t master_id() const;

  // The boot loader's time limits, in milliseconds (tests shorten them).
  int enter_timeout_ms = 500;     // "Aupgrade" after the enter frame
  int enter_settle_ms = 50;       // pause after "Aupgrade" before the first packet
  int ack_timeout_ms = 500;       // "OK" after each packet's last frame
  int complete_timeout_ms = 500;  // completion text after the last "OK"

 private:
  uint32_t can_id_;
  uint32_t master_id_ = 0;
  uint32_t frame_gap_us_ = 600;
};

}  // namespace jz::core
