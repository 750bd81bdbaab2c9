// "calibration_output": calibrates the encoder on a geared drive's output shaft over the UART
// console. The drive streams either CRC-protected samples with its pole pairs and gear ratio (old
// stream; the 4096-entry table is computed here and written back) or display samples and its own
// finished table (new stream). Run() on the engine's worker thread; ResetLiveFrames and
// PullNewFrames from any thread (the live plot); the result members are read after the finish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/frame_extractor.h"
#include "engine/task_base.h"
#include "tasks/cal_math.h"
#include "tasks/cal_stream.h"

namespace jz::core {

class CalibrationOutputTask : public UartCalibrationTask {
 public:
  explicit CalibrationOutputTask(const TaskConfig& config);

  void Run() override;

  // False for frames too short to be a sample.
  bool StoreNewOutFrame(const std::vector<uint8_t>& frame);
  bool StoreOldOutFrame(const std::vector<uint8_t>& frame);
  // Writes `table` of out_result to the drive; true when every packet was acknowledged.
  bool SendOutCalibrateData();

  // Step of Run: 1 opening, 2 judgement, 3 new-stream collection, 4 old-stream collection, 5 waiting
  // for the drive's table, 6 finishing.
  int32_t stage = 0;
  // All four cleared at every start, so that bytes a failed run left behind join no frame.
  FrameExtractor judge_extractor;
  FrameExtractor new_extractor;
  FrameExtractor old_extractor;
  FrameExtractor comp_extractor;
  int32_t protocol = 0;             // 0 not judged, 1 old stream, 2 new stream
  uint32_t npp = 0;                 // from the motor information frame
  uint32_t gear_ratio = 0;          // from the motor information frame
  std::vector<float> err_values;    // of every 'H' sample
  std::vector<float> real_values;   // of every 'H' sample
  std::vector<float> refer_values;  // of every 'H' sample
  OutCalResult out_result;          // the computed table (old stream)

  // Limits of the waits; tests shorten them.
  int judge_timeout_ms = 500;
  int collect_timeout_ms = 5000;
  int table_timeout_ms = 5000;
  int ack_timeout_ms = 500;

 private:
  void ResetRun();
  bool CollectNewStream();
  bool CollectOldStream();
  bool FinishOldStream();
};

}  // namespace jz::core
