// What the two firmware upgrade tasks share.
#include "tasks/firmware_upgrade_task.h"

#include <utility>

#include "tasks/boot_loader_packet.h"
#include "tasks/task_log.h"

namespace jz::core {

namespace {

// The bytes of an image the task keeps: an owning pointer into whatever holds them, and their count.
std::shared_ptr<const uint8_t> Hold(std::vector<uint8_t> image) {
  // The vector is moved into a shared holder. The returned pointer shares ownership of that holder
  // but points at its first byte, so the bytes stay valid as long as any copy of image_ exists.
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(image));
  return {owned, owned->data()};
}

}  // namespace

// image_size_ is declared before image_, so it is initialised first and reads the size before the
// vector is moved away.
FirmwareUpgradeTask::FirmwareUpgradeTask(const TaskConfig& config, std::vector<uint8_t> image)
    : TaskBase(config), image_size_(image.size()), image_(Hold(std::move(image))) {}

bool FirmwareUpgradeTask::Busy() const {
  const TaskState s = state();
  // These three states count as a run under way; any other state lets the setters replace the
  // image.
  return s == TaskState::Starting || s == TaskState::Running || s == TaskState::Stopping;
}

bool FirmwareUpgradeTask::SetImage(std::vector<uint8_t> image) {
  std::lock_guard lock(settings_mutex_);
  // The Busy check and the replacement happen under one lock, so a run that starts meanwhile
  // copies either the old image or the new one in full.
  if (Busy()) return false;
  image_size_ = image.size();
  image_ = Hold(std::move(image));
  return true;
}

bool FirmwareUpgradeTask::SetSharedImage(std::shared_ptr<const void> owner, const uint8_t* data, size_t size) {
  std::lock_guard lock(settings_mutex_);
  if (Busy()) return false;
  // A null data pointer forces a size of 0, so ImageCopyLocked then yields an empty image.
  image_size_ = data != nullptr ? size : 0;
  image_ = std::shared_ptr<const uint8_t>(std::move(owner), data);
  return true;
}

std::vector<uint8_t> FirmwareUpgradeTask::ImageCopyLocked() const {
  // The comparison tests the stored pointer, so a shared image set with null data also returns an
  // empty copy here.
  if (image_ == nullptr) return {};
  return std::vector<uint8_t>(image_.get(), image_.get() + image_size_);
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
  // The checks run in this order: link, then empty image, then whether the packet size can carry
  // the image. The first failure gives the run's message.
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
  // Only after a packet has gone out does the log warn that the drive's image is incomplete.
  if (packet_sent_) TaskLog(id() + ": " + message + "; the drive's firmware image is incomplete");
  if (cancelled) {
    SetCancelled(message);
  } else {
    SetFailed(message);
  }
}

void FirmwareUpgradeTask::EndDone(const char* done_text) {
  // The results are stored before SetSucceeded, so a reader acting on the finish already sees true
  // and 100.
  upgrade_done.store(true);
  progress_percent.store(100);
  NotifyProgress(done_text);
  SetSucceeded();
}

}  // namespace jz::core
