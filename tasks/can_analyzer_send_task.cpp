// "can_analyzer_send": builds frame n from the configured frame and sends it, interval after interval.
#include "tasks/can_analyzer_send_task.h"

#include <algorithm>
#include <utility>

#include "tasks/interval_wait.h"

namespace jz::core {

namespace {
// The counter is written as a 64-bit little-endian number; longer counters repeat its eight bytes.
constexpr size_t kCounterWidth = 8;
}  // namespace

CanAnalyzerSendTask::CanAnalyzerSendTask(const TaskConfig& config) : TaskBase(config) {}

// All three values are set under one lock, so a run's copy in Run sees them together and never
// half of an update.
void CanAnalyzerSendTask::SetFrame(CanTxPacket frame, int intervalMs, int count) {
  std::lock_guard lock(settings_mutex_);
  settings_.frame = std::move(frame);
  settings_.intervalMs = intervalMs;
  settings_.count = count;
}

void CanAnalyzerSendTask::SetIdInc(bool on, uint32_t step, uint32_t wrap) {
  std::lock_guard lock(settings_mutex_);
  settings_.idIncrement = on;
  settings_.idStep = step;
  settings_.idWrap = wrap;
}

void CanAnalyzerSendTask::SetDataInc(bool on, int bytes) {
  std::lock_guard lock(settings_mutex_);
  settings_.dataIncrement = on;
  settings_.counterBytes = bytes;
}

CanAnalyzerSendTask::Settings CanAnalyzerSendTask::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

CanTxPacket CanAnalyzerSendTask::BuildSendPacket(uint64_t n) const { return BuildSendPacket(settings(), n); }

// For example, with id 0x7FF, step 1 and wrap 0x7FF, frame 1 gets (0x7FF + 1) % 0x800 = 0. A wrap
// of 0 only truncates the sum to 32 bits.
CanTxPacket CanAnalyzerSendTask::BuildSendPacket(const Settings& settings, uint64_t n) {
  CanTxPacket packet = settings.frame;
  if (settings.idIncrement) {
    // In 64 bits: a wrap of 0xFFFFFFFF is a modulus of 2^32, not of 0.
    const uint64_t sum =
        static_cast<uint64_t>(settings.frame.id) + static_cast<uint64_t>(settings.idStep) * n;
    packet.id = settings.idWrap == 0
                    ? static_cast<uint32_t>(sum)
                    : static_cast<uint32_t>(sum % (static_cast<uint64_t>(settings.idWrap) + 1));
  }
  if (settings.dataIncrement && settings.counterBytes > 0) {
    // The counter length is capped at the frame's data length. Byte j takes byte j % 8 of n, so n
    // = 0x0102 over 3 bytes gives 02 01 00, and bytes 8 and 9 of a longer counter repeat bytes 0
    // and 1.
    const size_t bytes = std::min(static_cast<size_t>(settings.counterBytes), packet.data.size());
    for (size_t j = 0; j < bytes; ++j) packet.data[j] = static_cast<uint8_t>(n >> (8 * (j % kCounterWidth)));
  }
  return packet;
}

void CanAnalyzerSendTask::WaitIntervalMs(int ms) { WaitIntervalSteps(*this, ms); }

void CanAnalyzerSendTask::Run() {
  IoInterface* io = this->io();
  if (io == nullptr) {
    SetFailed("io not bound");
    return;
  }
  const Settings run = settings();
  // A count of 0 succeeds before the interval is checked, so it needs no valid interval.
  if (run.count == 0) {
    SetSucceeded();
    return;
  }
  if (run.intervalMs <= 0) {
    SetFailed("interval must be > 0");
    return;
  }
  frame_counter_.store(0);
  for (int64_t i = 0;; ++i) {
    // A negative count never satisfies this test, so such a run ends only through a stop request.
    if (run.count >= 0 && i >= run.count) {
      SetSucceeded();
      return;
    }
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    // The counter restarts at 0 with every run, so frame_counter() reports the frames sent so far
    // in the current run.
    io->SendCan(BuildSendPacket(run, frame_counter_.load()));
    frame_counter_.fetch_add(1);
    WaitIntervalMs(run.intervalMs);
  }
}

}  // namespace jz::core
