// "firmware_upgrade_uart": writes a drive firmware image through the drive's UART boot loader: 'X'
// hands the console to the boot loader, its greeting is awaited, the image goes out in numbered
// packets each answered "OK", and the boot loader's completion text ends the run. Success rests on
// those answers only: the boot loader checks each packet's CRC-8 but nothing reads the flash back.
// Run on the engine's worker thread; the setters and getters may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/task_base.h"

namespace jz::core {

class FirmwareUpgradeUartTask : public TaskBase {
 public:
  FirmwareUpgradeUartTask(const TaskConfig& config, std::vector<uint8_t> image, uint64_t packet_size);

  void Run() override;

  // Refused (false, nothing changed) while a run is under way: a run works on its own copy, and the
  // firmware page writes the image even when its start is then refused because the task runs.
  bool SetImage(std::vector<uint8_t> image);
  bool SetPacketSize(uint64_t packet_size);
  std::vector<uint8_t> image() const;
  uint64_t packet_size() const;

  // Results, read after the finish callback; both are cleared when a run starts.
  std::atomic<bool> upgrade_done{false};
  std::atomic<int32_t> progress_percent{0};

  // The boot loader's time limits, in milliseconds (tests shorten them).
  int enter_timeout_ms = 12000;    // greeting after 'X'
  int enter_settle_ms = 100;       // pause after the greeting before the first packet
  int ack_timeout_ms = 3000;       // "OK" after each packet
  int complete_timeout_ms = 500;   // completion text after the last "OK"

 private:
  bool Busy() const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> image_;
  uint64_t packet_size_;
};

}  // namespace jz::core
