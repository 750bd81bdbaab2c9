// "firmware_upgrade_uart": writes a drive firmware image through the drive's UART boot loader: 'X'
// hands the console to the boot loader, its greeting is awaited, the image goes out in numbered
// packets each answered "OK", and the boot loader's completion text ends the run. Success rests on
// those answers only: the boot loader checks each packet's CRC-8 but nothing reads the flash back.
// Run on the engine's worker thread; the setters and getters may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tasks/firmware_upgrade_task.h"

namespace jz::core {

class FirmwareUpgradeUartTask : public FirmwareUpgradeTask {
 public:
  FirmwareUpgradeUartTask(const TaskConfig& config, std::vector<uint8_t> image, uint64_t packet_size);

  void Run() override;

  // Refused while a run is under way, like SetImage.
  bool SetPacketSize(uint64_t packet_size);
  uint64_t packet_size() const;

  // The boot loader's time limits, in milliseconds (tests shorten them).
  int enter_timeout_ms = 12000;   // greeting after 'X'
  int enter_settle_ms = 100;      // pause after the greeting before the first packet
  int ack_timeout_ms = 3000;      // "OK" after each packet
  int complete_timeout_ms = 500;  // completion text after the last "OK"

 private:
  uint64_t packet_size_;
};

}  // namespace jz::core
