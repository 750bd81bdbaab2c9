// "calibration_motor_Wren": the sequence calibration of the Wren motor over the UART console. After the
// start command ("Uc" motor side, "Ul" output side) the drive streams sequence calibration frames (begin,
// stages, samples, result pages, table chunks, end); the task cuts them out of the UART receive store with
// the "seq_cal" description and collects them into `result`. Run() on the engine's worker thread;
// ResetLiveSamples and PullNewSamples from any thread (the live plot); `result` is read after the finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/frame_extractor.h"
#include "engine/task_base.h"
#include "transport/sequence_cal_frames.h"

namespace jz::core {

class CalibrationMotorWrenTask : public TaskBase {
 public:
  // The records of the session decoder, so that the main window copies samples and stages as they are.
  using SamplePoint = ::SamplePoint;
  using StageChange = ::StageChange;

  struct Result {
    uint8_t calType = seqcal::kMotorSide;
    bool outputSide = false;
    calibration_begin_frame begin{};
    std::vector<SamplePoint> samples;
    std::vector<StageChange> stages;
    std::map<uint8_t, std::vector<uint8_t>> resultPages;
    std::vector<uint16_t> lut;
    std::vector<bool> lutReceived;
    uint8_t tableId = 0;
    uint8_t valueFormat = 0;
    calibration_end_frame end{};
  };

  explicit CalibrationMotorWrenTask(const TaskConfig& config);

  void Run() override;

  void ResetRunState();
  void ResetLiveSamples();
  // Replaces *out with the samples from `cursor` to the newest, in order; leaves *out untouched when
  // nothing is new. The caller's next cursor is cursor + out->size().
  void PullNewSamples(uint64_t cursor, std::vector<SamplePoint>* out) const;
  static CalFrame SampleToCalFrame(const SamplePoint& point);
  // The result as the sequence calibration result dialog takes it.
  static SequenceCalData ToSequenceCalData(const Result& result);

  // Frame handlers, each given the whole frame as cut by the extractor.
  void OnBegin(const std::vector<uint8_t>& frame);
  void OnStage(const std::vector<uint8_t>& frame, uint32_t timeUs);
  void OnSample(const std::vector<uint8_t>& frame, uint32_t timeUs, uint16_t sequence);
  void OnResult(const std::vector<uint8_t>& frame);
  void OnLut(const std::vector<uint8_t>& frame);
  void OnEnd(const std::vector<uint8_t>& frame);

  // One frame through the task's extractor, without a stop flag.
  bool PullSeqFrame(std::vector<uint8_t>* out, int timeout_ms);
  // Cancelled with `message` when a stop was requested, else failed with it.
  void FailOrCancel(const std::string& message);

  // Set by the caller before a start: the output-side calibration instead of the motor side.
  std::atomic<bool> output_side{false};
  // 0 while the start command goes out, 1 while frames are awaited, 2 after the end frame.
  std::atomic<int> phase{0};
  Result result;

  // Limits of the waits; tests shorten them.
  int frame_timeout_ms = 10000;
  int overall_timeout_ms = 600000;

 private:
  // Hands one frame of the expected calibration type to its handler; true when the run has ended.
  bool TakeFrame(const std::vector<uint8_t>& frame, uint8_t expected);

  FrameExtractor extractor_;
  uint16_t session_ = 0;
  bool begun_ = false;
  uint16_t last_sequence_ = 0;
  uint32_t sample_count_ = 0;

  mutable std::mutex live_mutex_;
  std::deque<SamplePoint> live_samples_;
  uint64_t live_count_ = 0;
};

}  // namespace jz::core
