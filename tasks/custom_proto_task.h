// "custom_proto" (UART) and "custom_proto_can" (CAN): sends the frames the user laid out in the custom
// protocol dialog, each built anew with its index so that counter fields advance, paced in
// microseconds, and keeps what arrives meanwhile for the dialog's receive log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/custom_proto.h"
#include "engine/frame_extractor.h"
#include "engine/task_base.h"

namespace jz::core {

// The dialog's send settings.
struct CustomProtoConfig {
  uint32_t channel = 0;          // 0 the UART, anything else CAN
  uint32_t canId = 0x7FF;        // identifier of every CAN frame, as given
  bool fd = false;               // CAN payload limit: 64 bytes with, 8 without
  uint32_t intervalUs = 1000;    // between frames
  int32_t count = 1;             // frames to send; 0 or less: until stopped
  std::vector<uint8_t> payload;  // the data file the file-data fields slice
};

class CustomProtoTask : public TaskBase {
 public:
  // The store keeps this many of the newest items of a run; older ones make room (the dialog pulls
  // every 100 ms, so only a reader that stalls for long loses lines of its log).
  static constexpr size_t kRxStoreLimit = 4096;

  explicit CustomProtoTask(const TaskConfig& config);

  // For the next run; called while the task is not running.
  void SetConfig(const CustomProtoConfig& config, const CustomFrameDef& def);
  // Cuts one UART frame per sent frame (waiting up to 50 ms) instead of taking raw chunks; none: raw.
  void SetReceiveFrameSpec(std::optional<FrameSpec> spec);

  void Run() override;

  // Appends a received item; the count counts every item of the run, also those the bound dropped.
  void StoreRx(const std::vector<uint8_t>& bytes);
  // When `from` is below the stored count, replaces *out with the items from index `from` (or from
  // the oldest kept, when that one is newer) to the newest; otherwise leaves *out as it is. Returns
  // the stored count at the time of the copy: the cursor for the next pull. Any thread.
  uint64_t PullNewRx(uint64_t from, std::vector<std::vector<uint8_t>>* out) const;
  uint64_t stored_count() const;

  const CustomProtoConfig& settings() const { return config_; }
  const CustomFrameDef& definition() const { return def_; }

 private:
  void ClearRx();
  void ReceiveOne(FrameExtractor* extractor);
  size_t ChannelLimit() const;

  CustomProtoConfig config_;
  CustomFrameDef def_;
  FrameSpec rx_spec_;
  bool rx_spec_enabled_ = false;

  mutable std::mutex rx_mutex_;
  std::deque<std::vector<uint8_t>> rx_store_;  // the newest items, oldest first
  uint64_t rx_count_ = 0;                      // items stored in this run
};

}  // namespace jz::core
