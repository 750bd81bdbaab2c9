// "custom_proto" / "custom_proto_can": builds, sends and paces the user's frames.
#include "tasks/custom_proto_task.h"

#include <chrono>
#include <string>
#include <thread>

#include "engine/data_center.h"

namespace jz::core {

namespace {
using Clock = std::chrono::steady_clock;
// Sends the user's custom frames on the UART or CAN, rebuilding each one from the frame definition
// with its running index, and after each send takes at most one received item into a bounded log.
// SetConfig and SetReceiveFrameSpec prepare a run. Run clears the log, checks every built frame
// against the channel's size limit, and paces the frames with WaitMicroseconds. StoreRx appends to
// the log under rx_mutex_, and PullNewRx lets any thread read the log incrementally with a cursor.
constexpr size_t kClassicCanLimit = 8;
constexpr size_t kFdCanLimit = 64;
constexpr int kRxFrameWaitMs = 50;
// Up to this many microseconds the pause is busy-waited: a sleep cannot be that short.
constexpr uint32_t kBusyWaitMaxUs = 999;

// A zero pause returns at once. Pauses of 1..999 µs spin and longer ones sleep, so 500 spins while
// 1500 sleeps.
void WaitMicroseconds(uint32_t us) {
  if (us == 0) return;
  if (us > kBusyWaitMaxUs) {
    // sleep_for resumes after a signal interruption until the whole time has passed.
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  const auto until = Clock::now() + std::chrono::microseconds(us);
  while (Clock::now() < until) {
  }
}
}  // namespace

CustomProtoTask::CustomProtoTask(const TaskConfig& config) : TaskBase(config) {}

void CustomProtoTask::SetConfig(const CustomProtoConfig& config, const CustomFrameDef& def) {
  config_ = config;
  def_ = def;
}

void CustomProtoTask::SetReceiveFrameSpec(std::optional<FrameSpec> spec) {
  rx_spec_enabled_ = spec.has_value();
  // With no spec, a default FrameSpec is stored, and rx_spec_enabled_ keeps it unused.
  rx_spec_ = spec ? std::move(*spec) : FrameSpec{};
}

size_t CustomProtoTask::ChannelLimit() const {
  // Only channel 1 gets the CAN limits. Channel 0 and any other value use the definition's
  // max_length.
  if (config_.channel == 1) return config_.fd ? kFdCanLimit : kClassicCanLimit;
  return static_cast<size_t>(def_.max_length);
}

void CustomProtoTask::Run() {
  IoInterface* io = this->io();
  if (io == nullptr) {
    SetFailed("io not bound");
    return;
  }
  // The log and its count restart at zero on every run, so readers' cursors from a previous run
  // are past the end until new items arrive.
  ClearRx();
  const size_t limit = ChannelLimit();
  std::optional<FrameExtractor> extractor;
  // A fresh extractor per run starts with no partial frame from an earlier run.
  if (config_.channel == 0 && rx_spec_enabled_) extractor.emplace(rx_spec_);

  // With count 3, the third send takes remaining to 0 and ends the run. A count of 0 or less never
  // reaches that branch, so only a stop ends it.
  int64_t remaining = config_.count;
  for (uint32_t index = 0;; ++index) {
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    const CustomFrameResult frame = BuildCustomFrame(def_, config_.payload, index);
    if (!frame.ok) {
      SetFailed("build frame failed: " + frame.error);
      return;
    }
    if (frame.bytes.size() > limit) {
      SetFailed("frame exceeds channel limit: " + std::to_string(frame.bytes.size()));
      return;
    }
    if (config_.channel == 0)
      io->SendUart(frame.bytes.data(), frame.bytes.size());
    else
      io->SendCan(config_.canId, frame.bytes.data(), frame.bytes.size());
    // One receive attempt follows each send, so received items are taken at most one per sent
    // frame.
    ReceiveOne(extractor ? &*extractor : nullptr);

    // The last frame ends the run without the pause.
    if (remaining > 0 && --remaining == 0) {
      NotifyProgress("custom_proto done");
      SetSucceeded();
      return;
    }
    WaitMicroseconds(config_.intervalUs);
  }
}

void CustomProtoTask::ReceiveOne(FrameExtractor* extractor) {
  if (config_.channel != 0) {
    DataCenter* store = can_store();
    if (store == nullptr) return;
    // At most one CAN packet is taken per call, of any identifier; its first `length` bytes are
    // logged.
    if (auto packet = store->TryPullCan())
      StoreRx(std::vector<uint8_t>(packet->data.begin(), packet->data.begin() + packet->length));
    return;
  }
  DataCenter* store = uart_store();
  if (store == nullptr) return;
  if (extractor != nullptr) {
    std::vector<uint8_t> frame;
    // Waits up to 50 ms for one whole frame and gives up early when the stop flag is set.
    if (store->PullStreamFrame(extractor, &frame, kRxFrameWaitMs, stop_flag())) StoreRx(frame);
    return;
  }
  if (auto chunk = store->TryPullUart()) StoreRx(*chunk);
}

void CustomProtoTask::ClearRx() {
  std::lock_guard lock(rx_mutex_);
  rx_store_.clear();
  rx_count_ = 0;
}

void CustomProtoTask::StoreRx(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(rx_mutex_);
  rx_store_.push_back(bytes);
  if (rx_store_.size() > kRxStoreLimit) rx_store_.pop_front();
  ++rx_count_;
}

uint64_t CustomProtoTask::PullNewRx(uint64_t from, std::vector<std::vector<uint8_t>>* out) const {
  std::lock_guard lock(rx_mutex_);
  if (out == nullptr || from >= rx_count_) return rx_count_;
  // Items before oldest_kept were dropped. With rx_count_ 5000 and 4096 kept, oldest_kept is 904:
  // from 100 copies all 4096 items, and from 4990 starts at offset 4086 and copies 10.
  const uint64_t oldest_kept = rx_count_ - rx_store_.size();
  const uint64_t first = from < oldest_kept ? oldest_kept : from;
  out->assign(rx_store_.begin() + static_cast<std::ptrdiff_t>(first - oldest_kept), rx_store_.end());
  return rx_count_;
}

uint64_t CustomProtoTask::stored_count() const {
  std::lock_guard lock(rx_mutex_);
  return rx_count_;
}

}  // namespace jz::core
