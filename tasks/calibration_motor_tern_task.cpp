// "calibration_motor_Tern": the Tern motor's encoder calibration over CAN.
#include "tasks/calibration_motor_tern_task.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "engine/data_center.h"

namespace jz::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kMotorSide = 0x5A;
constexpr uint8_t kOutputSide = 0x5C;
constexpr uint8_t kKindInfo = 1;
constexpr uint8_t kKindSample = 2;
constexpr uint8_t kKindEntry = 3;
constexpr size_t kFrameBytes = 8;
constexpr auto kPollSleep = std::chrono::milliseconds(1);

// The drive's angles count 65536 a turn; the division by 65536 is exact in single precision.
float Radians(float counts) { return counts * 6.2831855f / 65536.0f; }

uint16_t U16(const CanPacket& p, size_t at) { return static_cast<uint16_t>(p.data[at] | (p.data[at + 1] << 8)); }

}  // namespace

CalibrationMotorTernTask::CalibrationMotorTernTask(const TaskConfig& config) : TaskBase(config) {}

void CalibrationMotorTernTask::SetCanParams(uint32_t can_id, uint32_t, uint32_t) { can_id_ = can_id; }

void CalibrationMotorTernTask::Store(const CanPacket& packet, bool signed_error) {
  CalFrame frame;
  frame.real = Radians(U16(packet, 2));
  frame.refer = Radians(U16(packet, 4));
  const uint16_t c = U16(packet, 6);
  frame.err = Radians(signed_error ? static_cast<int16_t>(c) : c);
  live_.Append(frame);
  frames.push_back(frame);
}

void CalibrationMotorTernTask::StoreDataFrame(const CanPacket& packet) { Store(packet, true); }
void CalibrationMotorTernTask::StoreOutputDataFrame(const CanPacket& packet) { Store(packet, false); }

void CalibrationMotorTernTask::FinishTable(size_t last) {
  // A lost frame would leave its entry at 0, which the table cannot tell from a real 0: say how many
  // are missing instead of passing the table on. The table stays readable.
  const auto missing = std::count(table_received.begin(), table_received.begin() + last + 1, false);
  if (missing > 0) {
    SetFailed("table incomplete: " + std::to_string(missing));
  } else {
    SetSucceeded();
  }
}

void CalibrationMotorTernTask::Run() {
  IoInterface* link = io();
  DataCenter* store = can_store();
  if (link == nullptr || store == nullptr) {
    SetFailed("io not bound");
    return;
  }
  npp = 0;
  frames = {};
  table.assign(kTableSize, 0.0f);
  table_received.assign(kTableSize, false);
  result_output_side = output_side.load();
  ResetLiveFrames();
  const bool output = result_output_side;
  const uint8_t type = output ? kOutputSide : kMotorSide;

  // Entries of an earlier, stopped run may still be queued: they must not fill this run's table. Packets
  // of other identifiers belong to other readers and stay queued. Only what is queued now is dropped, so a
  // drive that keeps streaming cannot hold the start back.
  for (size_t queued = store->can_size(); queued > 0 && store->TryPullCan(kAnswerId); --queued) {
  }
  const uint32_t id = can_id_.load();
  const std::array<uint8_t, kFrameBytes> start = {
      static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>((id >> 8) & 0xFF), 0x55, type, 0x01, 0x00, 0x00, 0x00};
  link->SendCan(kStartId, start.data(), start.size());

  bool tail_seen = false;
  Clock::time_point tail_time;
  for (const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);;) {
    if (Clock::now() >= deadline) {
      SetFailed("timeout");
      return;
    }
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    const std::optional<CanPacket> packet = store->TryPullCan(kAnswerId);
    if (!packet) {
      if (tail_seen && Clock::now() - tail_time >= std::chrono::milliseconds(tail_quiet_ms)) {
        FinishTable(kTailEntry);
        return;
      }
      std::this_thread::sleep_for(kPollSleep);
      continue;
    }
    if (packet->length < kFrameBytes || packet->data[0] != type) continue;
    const uint8_t kind = packet->data[1];
    if (kind == kKindInfo) {
      if (output) {
        NotifyProgress("dir=" + std::to_string(packet->data[2]));
      } else {
        npp = U16(*packet, 2);
        NotifyProgress("npp=" + std::to_string(npp));
      }
    } else if (kind == kKindSample) {
      output ? StoreOutputDataFrame(*packet) : StoreDataFrame(*packet);
    } else if (kind == kKindEntry) {
      const size_t index = packet->data[2];
      const uint16_t value = U16(*packet, 3);
      table[index] = Radians(output ? value : static_cast<int16_t>(value));
      table_received[index] = true;
      if (index == kTableSize - 1) {
        FinishTable(index);
        return;
      }
      if (output && index == kTailEntry) {
        tail_seen = true;
        tail_time = Clock::now();
      } else if (output && index > kTailEntry) {
        tail_seen = false;
      }
    }
  }
}

}  // namespace jz::core
