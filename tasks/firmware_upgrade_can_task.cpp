// "firmware_upgrade_can": the CAN boot-loader exchange.
#include "tasks/firmware_upgrade_can_task.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine/data_center.h"
#include "engine/io_interface.h"
#include "tasks/boot_loader_packet.h"

namespace jz::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = 8;
constexpr char kEntered[] = "Aupgrade";
constexpr char kAck[] = "OK";
constexpr char kComplete[] = "complete";
constexpr auto kPollSleep = std::chrono::milliseconds(5);

// Only the bytes the frame carries count: the rest of the record's data area is not the drive's.
bool PacketHolds(const CanPacket& packet, const char* text) {
  return ContainsText(packet.data.data(), std::min<size_t>(packet.length, packet.data.size()), text);
}

std::string RawText(const CanPacket& packet) {
  return "fw_raw:" + std::string(packet.data.begin(), packet.data.end());
}

void SpinFor(std::chrono::microseconds gap) {
  const auto until = Clock::now() + gap;
  while (Clock::now() < until) {
  }
}

}  // namespace

FirmwareUpgradeCanTask::FirmwareUpgradeCanTask(const TaskConfig& config, std::vector<uint8_t> image,
                                               uint32_t can_id)
    : FirmwareUpgradeTask(config, std::move(image)), can_id_(can_id) {}

void FirmwareUpgradeCanTask::SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t /*control_mode*/) {
  std::lock_guard lock(settings_mutex_);
  can_id_ = can_id;
  master_id_ = master_id;
}

bool FirmwareUpgradeCanTask::SetFrameGapUs(uint32_t gap_us) {
  std::lock_guard lock(settings_mutex_);
  if (Busy()) return false;
  frame_gap_us_ = gap_us;
  return true;
}

uint32_t FirmwareUpgradeCanTask::frame_gap_us() const {
  std::lock_guard lock(settings_mutex_);
  return frame_gap_us_;
}

uint32_t FirmwareUpgradeCanTask::can_id() const {
  std::lock_guard lock(settings_mutex_);
  return can_id_;
}

uint32_t FirmwareUpgradeCanTask::master_id() const {
  std::lock_guard lock(settings_mutex_);
  return master_id_;
}

void FirmwareUpgradeCanTask::Run() {
  BeginRun();
  std::vector<uint8_t> image;
  uint32_t drive_id = 0;
  std::chrono::microseconds gap{0};
  {
    std::lock_guard lock(settings_mutex_);
    image = ImageCopyLocked();
    drive_id = can_id_;
    gap = std::chrono::microseconds(frame_gap_us_);
  }
  IoInterface* link = io();
  DataCenter* store = can_store();
  if (RefuseBeforeSending(link != nullptr && store != nullptr, image, kPacketSize)) return;

  // A "Aupgrade" or "OK" left from an earlier attempt must not pass for this one's: the image would
  // go out while the drive's application, not its boot loader, listens on its id.
  store->DrainCan();
  const std::array<uint8_t, 8> enter = {0x55,
                                        0x01,
                                        0x02,
                                        0xAA,
                                        static_cast<uint8_t>(drive_id & 0xFF),
                                        static_cast<uint8_t>((drive_id >> 8) & 0xFF),
                                        0xAA,
                                        0xAA};
  link->SendCan(kEnterId, enter.data(), enter.size());

  for (const auto deadline = Clock::now() + std::chrono::milliseconds(enter_timeout_ms);;) {
    if (Clock::now() >= deadline) {
      SetFailed("can enter bootloader timeout");
      return;
    }
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    auto packet = store->TryPullCan(kAnswerId);
    if (!packet) {
      std::this_thread::sleep_for(kPollSleep);
      continue;
    }
    if (PacketHolds(*packet, kEntered)) break;
  }
  NotifyProgress("can bootloader entered");
  std::this_thread::sleep_for(std::chrono::milliseconds(enter_settle_ms));

  for (size_t offset = 0; offset < image.size();) {
    if (IsStopRequested()) return EndUnfinished(true, "stop requested");
    const size_t len = std::min<size_t>(kPacketSize, image.size() - offset);
    const size_t remaining = image.size() - offset;
    const auto following = static_cast<uint8_t>(remaining > kPacketSize ? (remaining - 1) / kPacketSize : 0);
    const std::vector<uint8_t> packet = BuildBootPacket(image.data() + offset, len, following);
    // The completion is taken from any identifier: nothing queued during the transfer may end the
    // completion wait before the drive has the last packet.
    if (offset + len == image.size()) store->DrainCan();
    for (size_t at = 0; at < packet.size(); at += kFrameBytes) {
      link->SendCan(drive_id, packet.data() + at, std::min(kFrameBytes, packet.size() - at));
      if (gap.count() > 0) SpinFor(gap);
    }
    MarkPacketSent();

    std::optional<CanPacket> ack;
    for (const auto deadline = Clock::now() + std::chrono::milliseconds(ack_timeout_ms);;) {
      if (Clock::now() >= deadline) return EndUnfinished(false, "can packet ack timeout");
      if (IsStopRequested()) return EndUnfinished(true, "stop requested");
      ack = store->TryPullCan(kAnswerId);
      if (ack && PacketHolds(*ack, kAck)) break;
      std::this_thread::yield();  // the answer is taken as soon as it is stored: no sleep here
    }
    NotifyProgress(RawText(*ack));
    offset += len;
    ReportPercent(static_cast<int32_t>(offset * 100 / image.size()));
  }

  for (const auto deadline = Clock::now() + std::chrono::milliseconds(complete_timeout_ms);;) {
    if (Clock::now() >= deadline) return EndUnfinished(false, "can upgrade complete timeout");
    if (IsStopRequested()) return EndUnfinished(true, "stop requested");
    auto packet = store->TryPullCan();
    if (!packet) {
      std::this_thread::sleep_for(kPollSleep);
      continue;
    }
    // What the program sends itself (the adapter's echo) is not the drive's answer.
    if (packet->id == kEnterId || packet->id == drive_id) continue;
    if (!PacketHolds(*packet, kComplete)) continue;
    NotifyProgress(RawText(*packet));
    EndDone("can fw upgrade done");
    return;
  }
}

}  // namespace jz::core
