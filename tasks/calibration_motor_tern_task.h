// "calibration_motor_Tern": the encoder calibration of the Tern motor over CAN. One start frame to the
// parameter identifier 0x7FF, then the drive's frames on 0x7FE: its information (pole pairs, or the
// turning direction on the output side), samples for the live plot and the 256 entries of the
// compensation table, kept in radians with a received mark each. Run() on the engine's worker thread;
// ResetLiveFrames and PullNewFrames from any thread (the live plot); the results are read after the finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/io_interface.h"
#include "engine/task_base.h"
#include "tasks/cal_stream.h"

namespace jz::core {

class CalibrationMotorTernTask : public TaskBase {
 public:
  static constexpr uint32_t kStartId = 0x7FF;
  static constexpr uint32_t kAnswerId = 0x7FE;
  static constexpr size_t kTableSize = 256;
  // The output side's short table ends with this entry when nothing follows it.
  static constexpr size_t kTailEntry = 63;

  explicit CalibrationMotorTernTask(const TaskConfig& config);

  void Run() override;
  // Takes the drive's CAN id; the master id and control mode do not matter here.
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;
  uint32_t can_id() const { return can_id_.load(); }

  // A sample frame (kind 2) for the run and the live plot: C signed on the motor side, unsigned on the
  // output side.
  void StoreDataFrame(const CanPacket& packet);
  void StoreOutputDataFrame(const CanPacket& packet);
  void ResetLiveFrames() { live_.Reset(); }
  void PullNewFrames(uint64_t cursor, std::vector<CalFrame>* out) const { live_.PullNew(cursor, out); }

  // Set by the caller before a start: the output-side calibration instead of the motor side.
  std::atomic<bool> output_side{false};
  // What the last run did; the previous run's values stay readable until the next start.
  bool result_output_side = false;  // the side the table belongs to
  uint32_t npp = 0;                 // pole pairs the drive reported (motor side)
  std::vector<CalFrame> frames;     // every sample frame of the run
  std::vector<float> table;         // 256 entries, radians; 0 where nothing arrived
  std::vector<bool> table_received; // one mark per entry of `table`

  // Limits of the waits; tests shorten them.
  int timeout_ms = 30000;
  int tail_quiet_ms = 200;

 private:
  void Store(const CanPacket& packet, bool signed_error);
  // Ends the run at the table's last entry `last`: success when entries 0..last all arrived.
  void FinishTable(size_t last);

  std::atomic<uint32_t> can_id_{0};
  CalLiveFrames live_;
};

}  // namespace jz::core
