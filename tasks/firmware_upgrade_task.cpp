// What the two firmware upgrade tasks share.
#include "tasks/firmware_upgrade_task.h"

#include <utility>

#include "tasks/boot_loader_packet.h"
#include "tasks/task_log.h"

namespace jz::core {

FirmwareUpgradeTask::FirmwareUpgradeTask(const TaskConfig& config, std::vector<uint8_t> image)
    : TaskBase(config), image_(std::move(image)) {}

bool FirmwareUpgradeTask::Busy() const {
  const TaskState s = state();
  return s == TaskState::Starting || s == TaskState::Running || s == TaskState::Stopping;
}

bool FirmwareUpgradeTask::SetImage(std::vector<uint8_t> image) {
  std::lock_guard lock(settings_mutex_);
  if (Busy()) return false;
  image_ = std::move(image);
  shared_owner_.reset();
  shared_data_ = nullptr;
  shared_size_ = 0;
  return true;
}

bool FirmwareUpgradeTask::SetSharedImage(std::shared_ptr<const void> owner, const uint8_t* data, size_t size) {
  std::lock_guard lock(settings_mutex_);
  if (Busy()) return false;
  image_.clear();
  image_.shrink_to_fit();
  shared_owner_ = std::move(owner);
  shared_data_ = size > 0 ? data : nullptr;
  shared_size_ = shared_data_ != nullptr ? size : 0;
  return true;
}

std::vector<uint8_t> FirmwareUpgradeTask::ImageCopyLocked() const {
  if (shared_owner_) return std::vector<uint8_t>(shared_data_, shared_data_ + shared_size_);
  return image_;
}

std::vector<uint8_t> FirmwareUpgradeTask::image() const {
  std::lock_guard lock(settings_mutex_);
  return ImageCopyLocked();
}

void FirmwareUpgradeTask::BeginRun() {
  upgrade_done.store(false);
  progress_percent.store(0);
  packet_sent_ = false;
}

bool FirmwareUpgradeTask::RefuseBeforeSending(bool linked, const std::vector<uint8_t>& image,
                                              uint64_t packet_size) {
  if (!linked) {
    SetFailed("io not bound");
    return true;
  }
  if (image.empty()) {
    SetFailed("no firmware data");
    return true;
  }
  if (auto problem = BootImageProblem(image.size(), packet_size)) {
    SetFailed(*problem);
    return true;
  }
  return false;
}

void FirmwareUpgradeTask::ReportPercent(int32_t percent) {
  progress_percent.store(percent);
  NotifyProgress("fw upgrade " + std::to_string(percent) + "%");
}

void FirmwareUpgradeTask::EndUnfinished(bool cancelled, const std::string& message) {
  if (packet_sent_) TaskLog(id() + ": " + message + "; the drive's firmware image is incomplete");
  if (cancelled) {
    SetCancelled(message);
  } else {
    SetFailed(message);
  }
}

void FirmwareUpgradeTask::EndDone(const char* done_text) {
  upgrade_done.store(true);
  progress_percent.store(100);
  NotifyProgress(done_text);
  SetSucceeded();
}

}  // namespace jz::core
