// "calibration_motor_Wren": the Wren motor's sequence calibration over the UART console.
#include "tasks/calibration_motor_wren_task.h"

#include <chrono>

#include "engine/data_center.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {

// OnSample compares the running count of accepted samples with this value, so a "samples="
// progress line goes out after the 500th, 1000th and each later multiple of 500.
constexpr int kProgressEvery = 500;  // samples between two "samples=" lines
// 2 pi / 65536 in single precision: the drive's angles count 65536 a turn.
constexpr float kAngleScale = 6.2831855f / 65536.0f;

// Of a frame already checked by the "seq_cal" description.
size_t PayloadLengthOf(const std::vector<uint8_t>& f) { return f[seqcal::kLengthAt]; }
const uint8_t* PayloadOf(const std::vector<uint8_t>& f) { return f.data() + seqcal::kHeaderSize; }

}  // namespace

CalibrationMotorWrenTask::CalibrationMotorWrenTask(const TaskConfig& config)
    : TaskBase(config), extractor_(seqcal::SeqCalFrameSpec()) {}

// Clears the extractor so that bytes left by an earlier run join no frame, and drops begun_ so
// that stage, sample and end frames are ignored until a new begin frame names the session.
void CalibrationMotorWrenTask::ResetRunState() {
  result = Result{};
  ResetLiveSamples();
  extractor_.Clear();
  begun_ = false;
  session_ = 0;
  last_sequence_ = 0;
  sample_count_ = 0;
}

// Once live_count_ is back to 0, a plot that still holds an old cursor gets nothing until new
// samples push the count past that cursor.
void CalibrationMotorWrenTask::ResetLiveSamples() {
  std::lock_guard lock(live_mutex_);
  live_samples_.clear();
  live_count_ = 0;
}

// live_samples_ keeps every sample since the last reset, so a cursor is a sample number. For
// example, with 10 samples and cursor 7, *out gets samples 7 to 9 and the next cursor is 10.
void CalibrationMotorWrenTask::PullNewSamples(uint64_t cursor, std::vector<SamplePoint>* out) const {
  if (out == nullptr) return;
  std::lock_guard lock(live_mutex_);
  if (cursor >= live_count_) return;
  out->assign(live_samples_.begin() + static_cast<std::ptrdiff_t>(cursor), live_samples_.end());
}

// All three angles are scaled from counts to radians (a ref of 32768 becomes π), while raw0 is
// copied without scaling.
CalFrame CalibrationMotorWrenTask::SampleToCalFrame(const SamplePoint& point) {
  CalFrame frame;
  frame.refer = static_cast<float>(point.sample.ref) * kAngleScale;
  frame.real = static_cast<float>(point.sample.fb) * kAngleScale;
  frame.err = static_cast<float>(point.sample.err) * kAngleScale;
  frame.raw = point.sample.raw0;
  return frame;
}

// tableEntries comes from the begin frame rather than from lut.size(). After OnBegin the two are
// equal, because OnBegin sizes the table from that same field.
SequenceCalData CalibrationMotorWrenTask::ToSequenceCalData(const Result& result) {
  SequenceCalData data;
  data.calType = result.calType;
  data.begin = result.begin;
  data.samples = result.samples;
  data.stages = result.stages;
  data.resultPages = result.resultPages;
  data.tableId = result.tableId;
  data.valueFormat = result.valueFormat;
  data.tableEntries = result.begin.tableEntries;
  data.lut = result.lut;
  data.lutReceived = result.lutReceived;
  data.end = result.end;
  return data;
}

// This is false at once when there is no UART store. Without a stop flag, a stop request cannot
// shorten the wait.
bool CalibrationMotorWrenTask::PullSeqFrame(std::vector<uint8_t>* out, int timeout_ms) {
  return uart_store() != nullptr && uart_store()->PullStreamFrame(&extractor_, out, timeout_ms, nullptr);
}

void CalibrationMotorWrenTask::FailOrCancel(const std::string& message) {
  if (IsStopRequested()) {
    SetCancelled(message);
  } else {
    SetFailed(message);
  }
}

void CalibrationMotorWrenTask::Run() {
  static constexpr uint8_t kUc[] = {'U', 'c'};  // motor-side sequence
  static constexpr uint8_t kUl[] = {'U', 'l'};  // output-side sequence
  if (io() == nullptr || uart_store() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  // The reset happens before the command goes out, so nothing from an earlier run is mixed into
  // this run's result.
  ResetRunState();
  phase = 0;
  const bool output = output_side.load();
  const uint8_t expected = output ? seqcal::kOutputSide : seqcal::kMotorSide;
  if (!console::OpenAndSend(*this, output ? kUl : kUc, 2)) return;
  NotifyProgress(output ? "seq cal start: output(0x5C)" : "seq cal start: motor(0x5A)");
  // The overall limit is counted from the moment the start command has been sent.
  const auto started = std::chrono::steady_clock::now();
  phase = 1;

  DataCenter& store = *uart_store();
  std::vector<uint8_t> frame;
  for (;;) {
    // The stop flag ends the wait at once: a drive that keeps streaming would otherwise hold the
    // console until the overall limit.
    if (!store.PullStreamFrame(&extractor_, &frame, frame_timeout_ms, stop_flag())) {
      console::EndWithoutReply(*this, "seq cal frame timeout");
      return;
    }
    // The overall limit is checked only after a frame has arrived, so a silent drive ends through
    // the frame timeout instead. A frame that arrives past the limit is dropped without being
    // handled.
    if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(overall_timeout_ms)) {
      FailOrCancel("seq cal overall timeout");
      return;
    }
    // TakeFrame is true after an end frame of this session, or after a begin frame too short to
    // use.
    if (TakeFrame(frame, expected)) return;
    // A stop is also checked after every handled frame, so a drive that keeps sending useful
    // frames is still stopped promptly.
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
  }
}

// Short frames and frames of the other calibration side are skipped without failing the run.
bool CalibrationMotorWrenTask::TakeFrame(const std::vector<uint8_t>& frame, uint8_t expected) {
  if (frame.size() < seqcal::kOverhead || frame[seqcal::kCalTypeAt] != expected) return false;
  // Stages, samples and the end count only after a begin frame, and only with its session number.
  const bool ours = begun_ && seqcal::SessionOf(frame.data()) == session_;
  switch (frame[seqcal::kMsgTypeAt]) {
    case seqcal::kBegin:
      OnBegin(frame);
      // OnBegin sets a final state only for a truncated payload, so a valid begin frame keeps the
      // loop running.
      return IsTaskFinal(state());  // a truncated begin frame
    case seqcal::kStage:
      if (ours) OnStage(frame, seqcal::TimeOf(frame.data()));
      return false;
    case seqcal::kSample:
      if (ours) OnSample(frame, seqcal::TimeOf(frame.data()), seqcal::SequenceOf(frame.data()));
      return false;
    // Result pages and table chunks are taken without the session check, even before any begin
    // frame arrives.
    case seqcal::kResult:
      OnResult(frame);
      return false;
    case seqcal::kLut:
      OnLut(frame);
      return false;
    case seqcal::kEnd:
      // An end frame from another session, or one that comes before any begin frame, leaves the
      // run waiting.
      if (!ours) return false;
      OnEnd(frame);
      return true;
    default:
      return false;
  }
}

// A second begin frame switches to its session and reallocates the table. Samples and stages
// already collected stay in the result.
void CalibrationMotorWrenTask::OnBegin(const std::vector<uint8_t>& frame) {
  if (frame.size() < seqcal::kHeaderSize + sizeof(calibration_begin_frame)) {
    SetFailed("begin payload truncated");
    return;
  }
  session_ = seqcal::SessionOf(frame.data());
  begun_ = true;
  result.calType = frame[seqcal::kCalTypeAt];
  result.outputSide = output_side.load();
  result.begin = seqcal::PayloadAs<calibration_begin_frame>(frame.data());
  const uint16_t entries = result.begin.tableEntries;
  result.lut.assign(entries, 0);
  result.lutReceived.assign(entries, false);
  result.samples.reserve(2u * entries);
  NotifyProgress("begin: algo=" + std::to_string(result.begin.algo) + " entries=" + std::to_string(entries));
}

void CalibrationMotorWrenTask::OnStage(const std::vector<uint8_t>& frame, uint32_t timeUs) {
  if (frame.size() < seqcal::kHeaderSize + sizeof(calibration_stage_frame)) return;
  StageChange change;
  change.stage = seqcal::PayloadAs<calibration_stage_frame>(frame.data());
  change.timeUs = timeUs;
  result.stages.push_back(change);
  NotifyProgress("stage=" + std::to_string(change.stage.stage) + " dir=" + std::to_string(change.stage.dir) +
                 " progress=" + std::to_string(change.stage.progress));
}

// Each sample goes both into result and into the live buffer. The live copy is made under the
// mutex because the plot reads that buffer from another thread.
void CalibrationMotorWrenTask::OnSample(const std::vector<uint8_t>& frame, uint32_t timeUs, uint16_t sequence) {
  if (frame.size() < seqcal::kHeaderSize + sizeof(calibration_sample_frame)) return;
  ++sample_count_;
  last_sequence_ = sequence;
  SamplePoint point;
  point.sample = seqcal::PayloadAs<calibration_sample_frame>(frame.data());
  point.timeUs = timeUs;
  point.sequence = sequence;
  result.samples.push_back(point);
  {
    std::lock_guard lock(live_mutex_);
    live_samples_.push_back(point);
    live_count_ = live_samples_.size();
  }
  if (sample_count_ % kProgressEvery == 0) NotifyProgress("samples=" + std::to_string(sample_count_));
}

// payload[0] is the page number, so n must cover at least that byte and one more. A later page
// with the same number replaces the earlier one.
void CalibrationMotorWrenTask::OnResult(const std::vector<uint8_t>& frame) {
  const size_t n = PayloadLengthOf(frame);
  if (n < 2 || frame.size() < seqcal::kHeaderSize + n) return;
  const uint8_t* payload = PayloadOf(frame);
  result.resultPages[payload[0]] = std::vector<uint8_t>(payload, payload + n);
  NotifyProgress("result page=" + std::to_string(payload[0]));
}

// The payload layout is: byte 0 table id, byte 1 value format, bytes 2–3 start index, byte 4
// count, then count 16-bit values from byte 6. For example, count 3 needs n ≥ 12; with start 254
// in a 256-entry table, entries 254 and 255 are stored and the third value is dropped.
void CalibrationMotorWrenTask::OnLut(const std::vector<uint8_t>& frame) {
  const size_t n = PayloadLengthOf(frame);
  if (n < 8 || frame.size() < seqcal::kHeaderSize + n) return;
  const uint8_t* payload = PayloadOf(frame);
  const size_t count = payload[4];
  if (count < 1 || count > seqcal::kMaxLutCount || 6 + 2 * count > n) return;
  result.tableId = payload[0];
  result.valueFormat = payload[1];
  const size_t start = seqcal::ReadU16(payload + 2);
  for (size_t k = 0; k < count; ++k) {
    const size_t index = start + k;
    if (index >= result.lut.size()) continue;  // beyond the announced table
    result.lut[index] = seqcal::ReadU16(payload + 6 + 2 * k);
    result.lutReceived[index] = true;
  }
}

// phase becomes 2 before the outcome is set. A result of 0 counts as success; any other value
// fails the run with the drive's result and error codes.
void CalibrationMotorWrenTask::OnEnd(const std::vector<uint8_t>& frame) {
  if (frame.size() < seqcal::kHeaderSize + sizeof(calibration_end_frame)) {
    SetFailed("end payload truncated");
    return;
  }
  phase = 2;
  result.end = seqcal::PayloadAs<calibration_end_frame>(frame.data());
  const calibration_end_frame& end = result.end;
  NotifyProgress("end: result=" + std::to_string(end.result) + " error=" + std::to_string(end.error) +
                 " sent=" + std::to_string(end.sent) + " dropped=" + std::to_string(end.dropped));
  if (end.result == 0) {
    SetSucceeded();
  } else {
    SetFailed("seq cal end failed: result=" + std::to_string(end.result) + " error=" + std::to_string(end.error));
  }
}

}  // namespace jz::core
