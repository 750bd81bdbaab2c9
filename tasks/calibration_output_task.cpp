// "calibration_output": the output-shaft encoder calibration over the UART console.
#include "tasks/calibration_output_task.h"

#include <chrono>
#include <thread>

#include "engine/data_center.h"
#include "engine/task_protocols.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {
// Byte 13 of the judgement frame decides the stream: 'h' selects the new stream, anything else the
// old one.
constexpr size_t kJudgeLength = 14;
constexpr size_t kNewFrameLength = 13;
// An old sample carries three floats at offsets 1, 5 and 9 and two readings at 13 and 15, so it
// needs 21 bytes. A new sample drops the error float, which leaves 13 bytes.
constexpr size_t kOldFrameLength = 21;
constexpr int kProgressEvery = 200;
// The drive needs this long after its last frame before it takes the table.
constexpr int kWriteBackPauseMs = 100;
// For example, a raw reading of 1600 becomes 2.0.
constexpr float kReadingScale = 800.0f;

// The gear-ratio check comes first because the sample requirement is built from it. For example,
// gr=3 needs 4095 × 3 + 1 = 12286 samples.
std::string Invalid(const std::vector<float>& err_values, uint32_t gear_ratio) {
  if (gear_ratio == 0) return "gr=0";
  if (err_values.empty()) return "no samples";
  return std::to_string(err_values.size()) + " samples for gr=" + std::to_string(gear_ratio) + ", need " +
         std::to_string(4095ull * gear_ratio + 1);
}
}  // namespace

CalibrationOutputTask::CalibrationOutputTask(const TaskConfig& config)
    : UartCalibrationTask(config),
      judge_extractor(proto::MakeCalJudgeSpec()),
      new_extractor(proto::MakeCalOutStreamSpec(true)),
      old_extractor(proto::MakeCalOutStreamSpec(false)),
      comp_extractor(proto::MakeCalCompMotorSpec()) {}

void CalibrationOutputTask::ResetRun() {
  ResetSamples();
  judge_extractor.Clear();
  new_extractor.Clear();
  old_extractor.Clear();
  comp_extractor.Clear();
  protocol = 0;
  npp = 0;
  gear_ratio = 0;
  err_values = {};
  real_values = {};
  refer_values = {};
  out_result = {};
}

void CalibrationOutputTask::Run() {
  static constexpr uint8_t kUl[] = {0x55, 0x6C};  // starts the output-shaft calibration stream
  ResetRun();
  stage = 1;
  if (!console::OpenAndSend(*this, kUl, sizeof kUl)) return;
  NotifyProgress("out cal start");

  stage = 2;
  std::vector<uint8_t> judge;
  // The judgement frame is the first frame the drive sends; if it does not arrive within
  // judge_timeout_ms, the run fails, or is cancelled when a stop was requested.
  if (!Pull(&judge_extractor, &judge, judge_timeout_ms)) {
    FailOrCancel("out cal judge timeout");
    return;
  }
  if (judge.size() < kJudgeLength || judge[0] != 'h') {
    SetFailed("invalid judge frame");
    return;
  }
  protocol = judge[13] == 'h' ? 2 : 1;
  NotifyProgress(protocol == 2 ? "out cal: new" : "out cal: old");
  // The judgement bytes are the stream's first bytes: parse them again as stream data.
  FrameExtractor& stream = protocol == 2 ? new_extractor : old_extractor;
  // The judgement bytes go in first and then the extractor's leftover, so the chosen stream sees
  // the bytes in the order the drive sent them.
  stream.Append(judge);
  stream.Append(judge_extractor.TakeResidual());

  if (protocol == 2 ? !CollectNewStream() : !CollectOldStream()) return;
  stage = 6;
  // Only the old stream computes a table and writes it back. In the new stream, the drive's own
  // table has already been taken in CollectNewStream.
  if (protocol == 1 && !FinishOldStream()) return;
  Succeed("out cal done");
}

// 'h' display samples are collected until a 'v' frame arrives. The bytes left after it are handed
// to comp_extractor, which then waits for the drive's table starting with 'H'.
bool CalibrationOutputTask::CollectNewStream() {
  stage = 3;
  std::vector<uint8_t> frame;
  for (;;) {
    if (!Pull(&new_extractor, &frame, collect_timeout_ms)) {
      FailOrCancel("out cal collect timeout");
      return false;
    }
    if (frame.empty()) continue;
    if (frame[0] == 'h') {
      StoreNewOutFrame(frame);
      // Frames too short to be a sample are not kept, so the progress count covers only stored
      // samples.
      if (frames.size() % kProgressEvery == 0) NotifyProgress("out collect " + std::to_string(frames.size()));
      continue;
    }
    if (frame[0] == 'v') break;
    SetFailed("out cal frame protocol error");
    return false;
  }
  stage = 5;
  comp_extractor.Append(new_extractor.TakeResidual());
  return TakeDriveTable(&comp_extractor, 'H', table_timeout_ms, "out cal comp table timeout",
                        "out cal comp table sof error");
}

bool CalibrationOutputTask::CollectOldStream() {
  stage = 4;
  std::vector<uint8_t> frame;
  for (;;) {
    if (!Pull(&old_extractor, &frame, collect_timeout_ms)) {
      FailOrCancel("out cal collect timeout");
      return false;
    }
    const uint8_t kind = frame.empty() ? 0 : frame[0];
    if (kind == 'Z') return true;
    // A 'J' frame shorter than 21 bytes falls through to the unknown-frame failure.
    if (kind == 'J' && frame.size() >= kOldFrameLength) {
      // Several motor information frames overwrite each other.
      npp = cal::U16At(frame, 13);
      gear_ratio = cal::U16At(frame, 15);
      NotifyProgress("out cal start, npp=" + std::to_string(npp) + " gr=" + std::to_string(gear_ratio));
    } else if (kind == 'H' || kind == 'h') {
      StoreOldOutFrame(frame);
      if (frames.size() % kProgressEvery == 0) NotifyProgress("out collect " + std::to_string(frames.size()));
    } else {
      SetFailed("out cal unknown frame");
      return false;
    }
  }
}

bool CalibrationOutputTask::FinishOldStream() {
  AppendCalTail(old_extractor.TakeResidual());
  // If no 'J' frame arrived, npp and gear_ratio are still 0 from ResetRun, so the computation runs
  // with a gear ratio of 0.
  out_result = ComputeOutCalibration(err_values, real_values, refer_values, npp, gear_ratio);
  // A table that was not computed (no motor information frame, too few samples) would be written
  // into the drive as all zeros: write nothing and say why.
  if (!out_result.ok) {
    FlushCalTail();
    SetFailed("out cal result invalid: " + Invalid(err_values, gear_ratio));
    return false;
  }
  if (!SendOutCalibrateData()) {
    FlushCalTail();
    SetFailed("send out calibrate data failed");
    return false;
  }
  return true;
}

// The two floats are the reference and real angles; the two 16-bit readings are divided by
// kReadingScale.
bool CalibrationOutputTask::StoreNewOutFrame(const std::vector<uint8_t>& frame) {
  if (frame.size() < kNewFrameLength) return false;
  CalFrame sample;
  sample.refer = cal::FloatAt(frame, 1);
  sample.real = cal::FloatAt(frame, 5);
  sample.ad_h1 = static_cast<float>(cal::U16At(frame, 9)) / kReadingScale;
  sample.ad_h2 = static_cast<float>(cal::U16At(frame, 11)) / kReadingScale;
  Keep(sample);
  return true;
}

bool CalibrationOutputTask::StoreOldOutFrame(const std::vector<uint8_t>& frame) {
  if (frame.size() < kOldFrameLength) return false;
  CalFrame sample;
  sample.refer = cal::FloatAt(frame, 1);
  sample.real = cal::FloatAt(frame, 5);
  sample.err = cal::FloatAt(frame, 9);
  sample.ad_h1 = static_cast<float>(cal::U16At(frame, 13)) / kReadingScale;
  sample.ad_h2 = static_cast<float>(cal::U16At(frame, 15)) / kReadingScale;
  Keep(sample);
  // 'h' samples are shown only; 'H' samples feed the table.
  if (frame[0] == 'H') {
    err_values.push_back(sample.err);
    real_values.push_back(sample.real);
    refer_values.push_back(sample.refer);
  }
  return true;
}

// After the pause, UART bytes already waiting are moved into cal_tail, and then the table packets
// are sent and each is acknowledged with 'M'.
bool CalibrationOutputTask::SendOutCalibrateData() {
  if (io() == nullptr || uart_store() == nullptr) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kWriteBackPauseMs));
  cal::TakePendingUart(*uart_store(), &cal_tail);
  return cal::WriteTable(*this, cal::OutputTablePackets(out_result.table), 'M', ack_timeout_ms, &cal_tail);
}

}  // namespace jz::core
