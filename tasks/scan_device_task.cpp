// "scan_device": asks every CAN id for its bit-rate word and lists the drives that answer.
#include "tasks/scan_device_task.h"

#include <chrono>
#include <thread>

#include "engine/data_center.h"
#include "tasks/can_param_protocol.h"

namespace jz::core {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t kLastProbedId = 127;
constexpr uint8_t kBitRateRid = 35;
constexpr auto kProbeSpacing = std::chrono::milliseconds(2);
constexpr auto kCollectWindow = std::chrono::milliseconds(500);
constexpr auto kPollInterval = std::chrono::milliseconds(5);
}  // namespace

ScanDeviceTask::ScanDeviceTask(const TaskConfig& config) : TaskBase(config) {}

void ScanDeviceTask::Run() {
  IoInterface* io = this->io();
  DataCenter* store = can_store();
  if (io == nullptr || store == nullptr) {
    SetFailed("io not bound");
    return;
  }
  devices.clear();
  scan_done = false;
  // Answers come on master ids nobody knows yet, so the scan listens to every identifier: whatever
  // waited in the queue before the probes went out is not an answer.
  store->DrainCan();

  for (uint32_t id = 0; id <= kLastProbedId; ++id) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    can_param::SendRequest(*io, can_param::Request(id, can_param::kRead, kBitRateRid));
    std::this_thread::sleep_for(kProbeSpacing);
  }

  const auto deadline = Clock::now() + kCollectWindow;
  while (Clock::now() < deadline) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    auto packet = store->TryPullCan();
    if (!packet) {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    if (packet->length < can_param::kFrameLength || packet->data[2] != can_param::kRead ||
        packet->data[3] != kBitRateRid)
      continue;
    devices.push_back(
        {packet->data[0] | (static_cast<uint32_t>(packet->data[1]) << 8), packet->id, packet->data[4]});
  }
  scan_done = true;
  NotifyProgress("scan_device done");
  SetSucceeded();
}

}  // namespace jz::core
