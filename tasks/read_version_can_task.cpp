// "read_version_can": reads the application and boot-loader version words of one drive over CAN.
#include "tasks/read_version_can_task.h"

#include <chrono>
#include <thread>

#include "engine/data_center.h"
#include "tasks/can_param_protocol.h"

namespace jz::core {

namespace {
using Clock = std::chrono::steady_clock;
// Both words are read with the parameter protocol's read command; answers are told apart by their
// RID in byte 3, so the two can arrive in either order.
constexpr uint8_t kAppVersionRid = 14;
constexpr uint8_t kLoaderVersionRid = 37;
// Gap between the two requests; the stop flag is looked at once, in that gap, before the second
// request goes out.
constexpr auto kRequestSpacing = std::chrono::milliseconds(10);
// No quiet limit is given (std::nullopt below), so collecting ends only when both words have
// arrived, when the run is stopped or when these 200 ms are over.
constexpr auto kAnswerWindow = std::chrono::milliseconds(200);
constexpr auto kPollInterval = std::chrono::milliseconds(5);
}  // namespace

ReadVersionCanTask::ReadVersionCanTask(const TaskConfig& config, uint32_t can_id_value,
                                       uint32_t reply_id_value)
    : TaskBase(config), can_id(can_id_value), reply_id(reply_id_value) {}

// The master id becomes the identifier answers are collected on; the control mode is not used.
void ReadVersionCanTask::SetCanParams(uint32_t can_id_value, uint32_t master_id, uint32_t) {
  can_id = can_id_value;
  reply_id = master_id;
}

void ReadVersionCanTask::Run() {
  IoInterface* io = this->io();
  DataCenter* store = can_store();
  if (io == nullptr || store == nullptr) {
    SetFailed("io not bound");
    return;
  }
  // A version answer of an earlier run (or of another drive) must not pass for this drive's.
  can_param::DropQueued(*store, reply_id);
  can_param::SendRequest(*io, can_param::Request(can_id, can_param::kRead, kAppVersionRid));
  std::this_thread::sleep_for(kRequestSpacing);
  if (IsStopRequested()) {
    SetCancelled("stop requested");
    return;
  }
  can_param::SendRequest(*io, can_param::Request(can_id, can_param::kRead, kLoaderVersionRid));

  bool app_seen = false;
  bool loader_seen = false;
  // Accepts only read answers of at least kFrameLength bytes that name this drive. An accepted
  // answer carrying any other RID sets neither flag.
  const auto take_version = [&](const CanPacket& packet) {
    if (packet.length < can_param::kFrameLength || packet.data[2] != can_param::kRead ||
        !can_param::NamesDrive(packet, can_id))
      return false;
    if (packet.data[3] == kAppVersionRid) {
      app_version = can_param::Value(packet);
      app_seen = true;
    } else if (packet.data[3] == kLoaderVersionRid) {
      loader_version = can_param::Value(packet);
      loader_seen = true;
    }
    return true;
  };
  const can_param::CollectLimits limits{Clock::now() + kAnswerWindow, std::nullopt, kPollInterval};
  if (can_param::CollectAnswers(*this, *store, reply_id, limits, take_version,
                                [&] { return app_seen && loader_seen; }) == can_param::Collected::kStopped) {
    SetCancelled("stop requested");
    return;
  }
  // Either word alone is not enough: the run fails, though a word that did arrive has already
  // overwritten its member.
  if (!(app_seen && loader_seen)) {
    SetFailed("read version can timeout");
    return;
  }
  version_valid = true;
  NotifyProgress("read_version_can done");
  SetSucceeded();
}

}  // namespace jz::core
