// "read_param_can": reads the parameter record of one drive over the CAN parameter protocol.
#include "tasks/read_param_can_task.h"

#include <chrono>
#include <string>
#include <thread>

#include "engine/data_center.h"
#include "tasks/can_param_protocol.h"

namespace jz::core {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRequestCount = 39;  // RIDs 0..40 without 37 and 38
constexpr auto kRequestSpacing = std::chrono::milliseconds(1);
constexpr auto kAnswerWindow = std::chrono::milliseconds(1000);
// A drive answers its burst within milliseconds: this long without a new answer means no more come.
constexpr auto kQuietLimit = std::chrono::milliseconds(200);
constexpr auto kPollInterval = std::chrono::milliseconds(1);
constexpr int kFirstNewRid = 39;
constexpr int kLastOldRid = 36;
}  // namespace

ReadParamCanTask::ReadParamCanTask(const TaskConfig& config) : TaskBase(config) {}

void ReadParamCanTask::SetCanParams(uint32_t can_id_value, uint32_t master_id_value, uint32_t) {
  can_id = can_id_value;
  master_id = master_id_value;
}

void ReadParamCanTask::ParseRidFrame(const CanPacket& packet) {
  if (packet.length < can_param::kFrameLength) return;
  const uint8_t command = packet.data[2];
  if (command != can_param::kRead && command != can_param::kWrite) return;
  // Several drives may answer on one master id: only the one asked for counts.
  if (!can_param::NamesDrive(packet, can_id)) return;
  const int rid = packet.data[3];
  if (!can_param::InRecord(rid)) return;
  esc_inf.words[static_cast<size_t>(rid)] = can_param::Value(packet);
  if (rid >= kFirstNewRid) new_format = true;
  if (!rid_seen[static_cast<size_t>(rid)]) {
    rid_seen[static_cast<size_t>(rid)] = true;
    ++rid_count;
  }
}

void ReadParamCanTask::Run() {
  IoInterface* io = this->io();
  DataCenter* store = can_store();
  if (io == nullptr || store == nullptr) {
    SetFailed("io not bound");
    return;
  }
  rid_count = 0;
  rid_seen.fill(false);
  esc_inf = EscInf{};
  new_format = false;
  result_valid = false;

  // Answers still queued from an earlier read would be stored as this drive's values.
  can_param::DropQueued(*store, master_id);
  for (int rid = 0; rid <= can_param::kLastRid; ++rid) {
    if (!can_param::InRecord(rid)) continue;
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    can_param::SendRequest(*io, can_param::Request(can_id, can_param::kRead, static_cast<uint8_t>(rid)));
    std::this_thread::sleep_for(kRequestSpacing);
  }
  NotifyProgress("read_param_can requests sent");

  const auto took_new_rid = [this](const CanPacket& packet) {
    const int before = rid_count;
    ParseRidFrame(packet);
    if (rid_count == before) return false;
    NotifyProgress("read_param_can " + std::to_string(rid_count) + "/39");
    return true;
  };
  const can_param::CollectLimits limits{Clock::now() + kAnswerWindow, kQuietLimit, kPollInterval};
  if (can_param::CollectAnswers(*this, *store, master_id, limits, took_new_rid, [this] {
        return rid_count >= kRequestCount;
      }) == can_param::Collected::kStopped) {
    SetCancelled("stop requested");
    return;
  }

  // Every word of the record must have come from the drive: a missing one would stand as 0, and a
  // later write would store that 0 in the drive (a 0 in can_br changes its bit rate).
  for (int rid = 0; rid <= kLastOldRid; ++rid) {
    if (!rid_seen[static_cast<size_t>(rid)]) {
      SetFailed("read param can timeout");
      return;
    }
  }
  // Version 39 needs both of its extra words; with only one, the record is the older one.
  new_format = rid_seen[39] && rid_seen[40];
  if (!new_format) {
    esc_inf.words[39] = 0;
    esc_inf.words[40] = 0;
  }
  esc_inf.version = new_format ? ParamVersion::kV39 : ParamVersion::kV37;
  result_valid = true;
  NotifyProgress("read_param_can done");
  SetSucceeded();
}

}  // namespace jz::core
