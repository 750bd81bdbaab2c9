// "calibration_motor": the motor-side encoder calibration over the UART console.
#include "tasks/calibration_motor_task.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/data_center.h"
#include "engine/task_protocols.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {
constexpr uint8_t kOldSample = 0x89;
constexpr size_t kNppFrameLength = 6;    // 'c', 32-bit pole pairs, 'U'
constexpr size_t kLongFrameLength = 21;  // 'e' judgement, 0x89 sample
constexpr size_t kShortFrameLength = 9;  // 'd' sample, 'F' end of samples
constexpr int kProgressEvery = 200;      // samples between two "collect" lines

// Only the 256 lut values and eoffset are checked, the two values written to the drive. The other
// fields of the result are display data.
bool AllFinite(const MotorCalResult& r) {
  for (float v : r.lut)
    if (!std::isfinite(v)) return false;
  return std::isfinite(r.eoffset);
}
}  // namespace

CalibrationMotorTask::CalibrationMotorTask(const TaskConfig& config)
    : UartCalibrationTask(config), extractor(proto::MakeCalStreamSpec()) {}

// old_count returns to 0 because the first old sample of every run must carry index 0.
void CalibrationMotorTask::ResetRun() {
  ResetSamples();
  extractor.Clear();
  old_count = 0;
  protocol = 0;
  npp = 0;
  judge_frame = {};
  raw_values = {};
  result = {};
}

bool CalibrationMotorTask::PullStreamFrame(std::vector<uint8_t>* out, int timeout_ms) {
  return Pull(&extractor, out, timeout_ms);
}

void CalibrationMotorTask::Run() {
  static constexpr uint8_t kS[] = {'s'};
  static constexpr uint8_t kUc[] = {0x55, 0x63};  // starts the motor-side calibration stream
  ResetRun();
  if (io() == nullptr || uart_store() == nullptr) {
    SetFailed("io not bound");
    return;
  }

  // Unlike the other console commands this one is opened without ESC.
  stage = 1;
  io()->SendUart(kS, sizeof kS);
  // The pause lets the console switch mode before the store is drained and the stream command is
  // sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(console::kModeSwitchPauseMs));
  uart_store()->DrainUart();
  io()->SendUart(kUc, sizeof kUc);
  NotifyProgress("cal start, waiting npp");

  stage = 2;
  std::vector<uint8_t> frame;
  if (!PullStreamFrame(&frame, npp_timeout_ms)) {
    FailOrCancel("waiting npp timeout");
    return;
  }
  // Only the first six bytes are checked: 'c', four little-endian bytes of pole pairs, then 'U'. A
  // longer frame is accepted.
  if (frame.size() < kNppFrameLength || frame[0] != 'c' || frame[5] != 'U') {
    SetFailed("invalid npp frame");
    return;
  }
  // The count is not checked here. With npp 0 the old-stream target is 0, collection ends at once,
  // and FinishOldStream fails with "npp=0". A huge count is stopped by kMaxOldFrames.
  npp = cal::U32At(frame, 1);
  NotifyProgress("npp=" + std::to_string(npp));

  stage = 3;
  if (!PullStreamFrame(&frame, judge_timeout_ms)) {
    FailOrCancel("judge new/old timeout");
    return;
  }
  if (frame.size() >= kLongFrameLength && frame[0] == 'e') {
    protocol = 2;
    // The size check above guarantees 21 bytes, the length of judge_frame.
    std::copy_n(frame.begin(), judge_frame.size(), judge_frame.begin());
    NotifyProgress("new cal detected");
    if (!CollectNewStream()) return;
  } else if (frame.size() >= kLongFrameLength && frame[0] == kOldSample) {
    protocol = 1;
    // An old-stream judgement frame is already sample 0, so it counts toward the npp x 512 target.
    if (!StoreOldFrame(frame)) return;
    NotifyProgress("old cal detected");
    if (!CollectOldStream()) return;
  } else {
    SetFailed("unknown judge frame");
    return;
  }

  stage = 7;
  // Only the old stream computes and writes a table here. The new stream's table was taken in
  // CollectNewStream.
  if (protocol == 1 && !FinishOldStream()) return;
  Succeed("cal done");
}

bool CalibrationMotorTask::CollectNewStream() {
  stage = 4;
  std::vector<uint8_t> frame;
  for (;;) {
    if (!PullStreamFrame(&frame, collect_timeout_ms)) {
      FailOrCancel("collect frames timeout");
      return false;
    }
    if (frame.size() >= kShortFrameLength && frame[0] == 'd') {
      StoreNewFrame(frame);
      if (frames.size() % kProgressEvery == 0) NotifyProgress("collect " + std::to_string(frames.size()));
      continue;
    }
    // Any frame other than 'd' or 'F', or one shorter than nine bytes, ends the run as a protocol
    // error.
    if (frame.size() >= kShortFrameLength && frame[0] == 'F') break;
    SetFailed("cal frame protocol error");
    return false;
  }
  stage = 6;
  return TakeDriveTable(&extractor, 'I', table_timeout_ms, "comp table timeout", "comp table sof error");
}

bool CalibrationMotorTask::CollectOldStream() {
  stage = 5;
  // In 64 bits: the pole-pair count is the drive's 32-bit word, and npp x 512 must not wrap to a
  // small target that a few samples would meet.
  const uint64_t target = static_cast<uint64_t>(npp) * 512u;
  const std::string of_target = "/" + std::to_string(target);
  std::vector<uint8_t> frame;
  while (frames.size() < target) {
    // The cap is checked before each pull. With npp 64 the target equals the cap and is reached
    // first. With npp 65 the run fails at 32768.
    if (frames.size() >= kMaxOldFrames) {
      SetFailed("too many frames");
      return false;
    }
    if (!PullStreamFrame(&frame, collect_timeout_ms)) {
      FailOrCancel("collect frames timeout");
      return false;
    }
    if (frame.size() < kLongFrameLength || frame[0] != kOldSample) {
      SetFailed("old cal frame sof error");
      return false;
    }
    if (!StoreOldFrame(frame)) return false;
    if (frames.size() % kProgressEvery == 0)
      NotifyProgress("collect " + std::to_string(frames.size()) + of_target);
  }
  return true;
}

bool CalibrationMotorTask::FinishOldStream() {
  // Bytes already received after the last sample go to cal_tail before the result can end the run.
  AppendCalTail(extractor.TakeResidual());
  result = ComputeMotorCalibration(frames, raw_values, npp);
  // A table that was not computed, or holds no number, would be written into the drive as its
  // calibration: write nothing and say why.
  std::string invalid;
  if (!result.ok) {
    // Any other reason for ok false is reported as too few frames.
    invalid = npp == 0 ? "npp=0" : "too few frames: " + std::to_string(frames.size());
  } else if (!AllFinite(result)) {
    invalid = "non-finite table value";
  }
  if (!invalid.empty()) {
    FlushCalTail();
    SetFailed("cal result invalid: " + invalid);
    return false;
  }
  if (!SendCalibrateData()) {
    FlushCalTail();
    SetFailed("send calibrate data failed");
    return false;
  }
  return true;
}

void CalibrationMotorTask::StoreNewFrame(const std::vector<uint8_t>& frame) {
  CalFrame sample;
  // A 'd' frame carries only refer and real, so err, raw and count keep their defaults.
  sample.refer = cal::FloatAt(frame, 1);
  sample.real = cal::FloatAt(frame, 5);
  Keep(sample);
}

bool CalibrationMotorTask::StoreOldFrame(const std::vector<uint8_t>& frame) {
  CalFrame sample;
  sample.refer = cal::FloatAt(frame, 1);
  sample.real = cal::FloatAt(frame, 5);
  // Layout: floats at bytes 1, 5 and 9, the raw count at 13, the running index at 15.
  sample.err = cal::FloatAt(frame, 9);
  sample.raw = cal::U16At(frame, 13);
  sample.count = cal::U16At(frame, 15);
  // A lost frame shows here. If sample 4 is lost, the next one fails with "got 5 expect 4".
  if (sample.count != old_count) {
    SetFailed("old cal cnt mismatch: got " + std::to_string(sample.count) + " expect " +
              std::to_string(old_count));
    return false;
  }
  Keep(sample);
  // raw_values stays parallel to frames and feeds ComputeMotorCalibration.
  raw_values.push_back(sample.raw);
  ++old_count;
  return true;
}

bool CalibrationMotorTask::SendCalibrateData() {
  static constexpr uint8_t kExit[] = {0x1B};  // leaves the stream mode
  static constexpr uint8_t kS[] = {'s'};      // back into the console, which takes the table
  if (io() == nullptr || uart_store() == nullptr) return false;
  io()->SendUart(kExit, sizeof kExit);
  std::this_thread::sleep_for(std::chrono::milliseconds(console::kModeSwitchPauseMs));
  io()->SendUart(kS, sizeof kS);
  std::this_thread::sleep_for(std::chrono::milliseconds(console::kModeSwitchPauseMs));
  // Console bytes from the mode switch are moved to cal_tail before the transfer, so
  // acknowledgement parsing starts after them.
  cal::TakePendingUart(*uart_store(), &cal_tail);
  return cal::WriteTable(*this, cal::MotorTablePackets(result.lut, result.eoffset), 'd', ack_timeout_ms,
                         &cal_tail);
}

}  // namespace jz::core
