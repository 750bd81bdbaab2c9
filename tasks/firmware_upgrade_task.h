// What the two firmware upgrade tasks (UART and CAN boot loader) share: the image slot that a starter
// fills between runs, the results a run leaves, and how a run that stops short ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/task_base.h"

namespace jz::core {

class FirmwareUpgradeTask : public TaskBase {
 public:
  // Refused (false, nothing changed) while a run is under way: a run works on its own copy, and the
  // firmware page writes the image even when its start is then refused because the task runs.
  bool SetImage(std::vector<uint8_t> image);
  // The same without a copy on the caller's thread (a large image from a GUI thread): `data` stays owned
  // by `owner`, any shared holder whose bytes never change while held, and each run copies it on its own
  // thread. Refused like SetImage.
  bool SetSharedImage(std::shared_ptr<const void> owner, const uint8_t* data, size_t size);
  std::vector<uint8_t> image() const;

  // Results, read after the finish callback; both are cleared when a run starts.
  std::atomic<bool> upgrade_done{false};
  std::atomic<int32_t> progress_percent{0};

 protected:
  FirmwareUpgradeTask(const TaskConfig& config, std::vector<uint8_t> image);

  // True from the start of a run to its end. Setters hold settings_mutex_ while they ask.
  bool Busy() const;
  // The start of a run: clears the results and the sent mark.
  void BeginRun();
  // Fails the run, before anything is sent, without a link, without an image, or with one the
  // boot-loader packets cannot carry in pieces of `packet_size`; true then.
  bool RefuseBeforeSending(bool linked, const std::vector<uint8_t>& image, uint64_t packet_size);
  // Once the first packet is out, the drive holds part of a new image.
  void MarkPacketSent() { packet_sent_ = true; }
  void ReportPercent(int32_t percent);
  // Fails or cancels the run; after a packet went out the log says the drive's image is incomplete.
  void EndUnfinished(bool cancelled, const std::string& message);
  void EndDone(const char* done_text);

  // The image as last set, as the run's own copy; the caller holds settings_mutex_.
  std::vector<uint8_t> ImageCopyLocked() const;

  mutable std::mutex settings_mutex_;
  // The image as last set, whoever holds its bytes (the task's own vector, or a caller's shared buffer).
  size_t image_size_ = 0;
  std::shared_ptr<const uint8_t> image_;

 private:
  bool packet_sent_ = false;  // the run's thread only
};

}  // namespace jz::core
