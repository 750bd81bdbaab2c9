// "calibration_motor": calibrates the motor-side encoder over the UART console. The drive streams
// either raw samples (old stream; the table is computed here and written back) or display samples and
// its own finished table (new stream). Run() on the engine's worker thread; ResetLiveFrames and
// PullNewFrames from any thread (the live plot); the result members are read after the finish.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/frame_extractor.h"
#include "engine/task_base.h"
#include "tasks/cal_math.h"
#include "tasks/cal_stream.h"

namespace jz::core {

class CalibrationMotorTask : public UartCalibrationTask {
 public:
  explicit CalibrationMotorTask(const TaskConfig& config);

  void Run() override;

  void StoreNewFrame(const std::vector<uint8_t>& frame);
  // False, with the task failed, when the sample's running index is not the one expected.
  bool StoreOldFrame(const std::vector<uint8_t>& frame);
  // Writes lut and eoffset of `result` to the drive; true when every packet was acknowledged.
  bool SendCalibrateData();
  bool PullStreamFrame(std::vector<uint8_t>* out, int timeout_ms);

  // The old stream holds at most this many samples (npp 64); a drive announcing more is refused.
  static constexpr uint64_t kMaxOldFrames = 32768;

  // Progress of Run: 1 opening, 2 waiting for npp, 3 waiting for the judgement, 4 new-stream
  // collection, 5 old-stream collection, 6 waiting for the drive's table, 7 finishing.
  int32_t stage = 0;
  // Cleared at every start: bytes a failed run left half a frame in must not join the next run's.
  FrameExtractor extractor;
  uint32_t old_count = 0;  // running index expected in the next old sample
  int32_t protocol = 0;    // 0 not judged, 1 old stream, 2 new stream
  uint32_t npp = 0;        // pole pairs
  std::array<uint8_t, 21> judge_frame{};
  std::vector<uint16_t> raw_values;
  MotorCalResult result;  // the computed table (old stream)

  // Limits of the waits; tests shorten them.
  int npp_timeout_ms = 6000;
  int judge_timeout_ms = 12000;
  int collect_timeout_ms = 5000;
  int table_timeout_ms = 10000;
  int ack_timeout_ms = 500;

 private:
  void ResetRun();
  bool CollectNewStream();
  bool CollectOldStream();
  // Computes the table and writes it back; false with the task ended.
  bool FinishOldStream();
};

}  // namespace jz::core
