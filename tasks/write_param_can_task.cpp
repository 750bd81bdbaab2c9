// "write_param_can": writes a parameter record to one drive over the CAN parameter protocol and saves it.
#include "tasks/write_param_can_task.h"

#include <chrono>
#include <string>
#include <thread>

#include "engine/data_center.h"
#include "tasks/can_param_protocol.h"

namespace jz::core {

namespace {
using Clock = std::chrono::steady_clock;
// RIDs 11-20 (read-only), 37 and 38 (not parameters).
constexpr uint64_t kSkipMask = 0x60001FF800ull;
constexpr auto kWriteSpacing = std::chrono::milliseconds(2);
constexpr auto kAckWindow = std::chrono::milliseconds(1000);
constexpr auto kQuietLimit = std::chrono::milliseconds(300);
// The drive writes its flash before it acknowledges the save.
constexpr auto kSaveWindow = std::chrono::milliseconds(1000);
constexpr auto kPollInterval = std::chrono::milliseconds(1);
}  // namespace

WriteParamCanTask::WriteParamCanTask(const TaskConfig& config, const EscInf& record, uint32_t can_id_value)
    : TaskBase(config), esc_inf(record), can_id(can_id_value) {}

void WriteParamCanTask::SetCanParams(uint32_t can_id_value, uint32_t master_id_value, uint32_t) {
  can_id = can_id_value;
  master_id = master_id_value;
}

bool WriteParamCanTask::IsReadOnly(int rid) { return rid >= 11 && rid <= 20; }

bool WriteParamCanTask::IsTargetCanId(const CanPacket& packet) const {
  return can_param::NamesDrive(packet, can_id);
}

bool WriteParamCanTask::ParseSaveRidFram(const CanPacket& packet) const {
  return packet.length > 3 && IsTargetCanId(packet) && packet.data[2] == can_param::kSave;
}

bool WriteParamCanTask::Writes(int rid) const {
  if (rid < 0 || rid > can_param::kLastRid || ((kSkipMask >> rid) & 1u) != 0) return false;
  return rid < 39 || esc_inf.version == ParamVersion::kV39;
}

void WriteParamCanTask::ParseRidFrame(const CanPacket& packet) {
  if (packet.length < can_param::kFrameLength || !IsTargetCanId(packet)) return;
  if (packet.data[2] != can_param::kWrite) return;
  const int rid = packet.data[3];
  if (!Writes(rid) || rid_acked[static_cast<size_t>(rid)]) return;
  if (can_param::Value(packet) != esc_inf.words[static_cast<size_t>(rid)]) return;
  rid_acked[static_cast<size_t>(rid)] = true;
  ++ack_count;
}

void WriteParamCanTask::Run() {
  IoInterface* io = this->io();
  DataCenter* store = can_store();
  if (io == nullptr || store == nullptr) {
    SetFailed("io not bound");
    return;
  }
  rid_acked.fill(false);
  ack_count = 0;
  saved = false;
  // Only a record read from a drive of this protocol fills every word that is sent: any other
  // (an empty record, a version-32 one) would write zeros into the drive, its bit rate included.
  if (esc_inf.version != ParamVersion::kV37 && esc_inf.version != ParamVersion::kV39) {
    SetFailed("write param can: unsupported version " + std::to_string(static_cast<int>(esc_inf.version)));
    return;
  }

  // Acknowledgements still queued from an earlier write would count for this one.
  can_param::DropQueued(*store, master_id);
  int sent = 0;
  for (int rid = 0; rid <= can_param::kLastRid; ++rid) {
    if (!Writes(rid)) continue;
    const uint32_t value = esc_inf.words[static_cast<size_t>(rid)];
    can_param::SendRequest(*io,
                           can_param::Request(can_id, can_param::kWrite, static_cast<uint8_t>(rid), value));
    ++sent;
    std::this_thread::sleep_for(kWriteSpacing);
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
  }

  const auto took_new_ack = [this](const CanPacket& packet) {
    const int before = ack_count;
    ParseRidFrame(packet);
    return ack_count > before;
  };
  const can_param::CollectLimits ack_limits{Clock::now() + kAckWindow, kQuietLimit, kPollInterval};
  if (can_param::CollectAnswers(*this, *store, master_id, ack_limits, took_new_ack,
                                [&] { return ack_count >= sent; }) == can_param::Collected::kStopped) {
    SetCancelled("stop requested");
    return;
  }
  // A parameter the drive did not confirm may hold anything: saving would make that permanent.
  if (ack_count < sent) {
    SetFailed("write param can timeout");
    return;
  }

  can_param::SendRequest(*io, can_param::Request(can_id, can_param::kSave, 0));
  const can_param::CollectLimits save_limits{Clock::now() + kSaveWindow, std::nullopt, kPollInterval};
  const auto outcome = can_param::CollectAnswers(
      *this, *store, master_id, save_limits,
      [this](const CanPacket& packet) { return saved = ParseSaveRidFram(packet); }, [this] { return saved; });
  if (outcome == can_param::Collected::kStopped) {
    SetCancelled("stop requested");
    return;
  }
  if (saved) {
    NotifyProgress("write_param_can done");
    SetSucceeded();
    return;
  }
  SetFailed("save param can timeout");
}

}  // namespace jz::core
