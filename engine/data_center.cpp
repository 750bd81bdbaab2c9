// The receive store: spin-guarded queues, the UART byte bound, and the frame pulls.
#include "engine/data_center.h"

#include <chrono>
#include <thread>
#include <utility>

namespace jz::core {

namespace {
// After 64 failed tries the spinning thread yields its time slice, so a waiter does not burn a
// core while the holder is descheduled.
constexpr int kSpinsBeforeYield = 64;
// Sleep between empty polls in RunPull, so a pull notices newly pushed bytes about this long after
// they arrive.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

void AppendChunk(std::vector<uint8_t>* all, const std::vector<uint8_t>& chunk) {
  all->insert(all->end(), chunk.begin(), chunk.end());
}

// True when the oldest packet had to go to make room.
bool PushBoundedLocked(std::deque<CanPacket>* queue, const CanPacket& packet) {
  // At kCanQueueCapacity packets the oldest goes before the new one is appended, so the queue
  // never grows past the bound.
  const bool full = queue->size() >= DataCenter::kCanQueueCapacity;
  if (full) queue->pop_front();
  queue->push_back(packet);
  return full;
}

std::optional<CanPacket> PopFrontLocked(std::deque<CanPacket>* queue) {
  if (queue->empty()) return std::nullopt;
  CanPacket packet = queue->front();
  queue->pop_front();
  return packet;
}
}  // namespace

// Held for one queue operation only, never across a sleep, a wait or a frame extraction.
class DataCenter::SpinGuard {
 public:
  explicit SpinGuard(std::atomic<bool>& flag) : flag_(flag) {
    int spins = 0;
    // Acquire on success pairs with the release store in the destructor, so the next holder sees
    // every queue change the last holder made.
    while (flag_.exchange(true, std::memory_order_acquire)) {
      if (++spins >= kSpinsBeforeYield) {
        std::this_thread::yield();
        spins = 0;
      }
    }
  }
  ~SpinGuard() { flag_.store(false, std::memory_order_release); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

DataCenter::DataCenter(size_t capacity) : capacity_(capacity) {}

DataCenter::~DataCenter() {
  // A writer that is pushing right now finishes first; later writes see the store gone.
  std::lock_guard<std::mutex> lock(writer_guard_->mutex);
  writer_guard_->alive = false;
}

void DataCenter::SetLinkLost(std::string reason) {
  {
    std::lock_guard<std::mutex> lock(link_reason_mutex_);
    link_lost_reason_ = std::move(reason);
  }
  link_lost_.store(true, std::memory_order_release);
}

void DataCenter::ClearLinkLost() {
  link_lost_.store(false, std::memory_order_release);
  std::lock_guard<std::mutex> lock(link_reason_mutex_);
  link_lost_reason_.clear();
}

std::string DataCenter::link_lost_reason() const {
  std::lock_guard<std::mutex> lock(link_reason_mutex_);
  return link_lost_reason_;
}

void DataCenter::PopUartFrontLocked() {
  // Keeps uart_bytes_ equal to the sum of the queued chunk sizes; the mirrored mark belonged to
  // the removed chunk, so it is cleared.
  uart_bytes_ -= uart_queue_.front().size();
  uart_queue_.pop_front();
  front_already_mirrored_ = false;
}

void DataCenter::EnforceCapacityLocked() {
  while (uart_bytes_ > capacity_ && !uart_queue_.empty()) PopUartFrontLocked();
  while (display_uart_bytes_ > capacity_ && !display_uart_queue_.empty()) {
    display_uart_bytes_ -= display_uart_queue_.front().size();
    display_uart_queue_.pop_front();
  }
}

void DataCenter::PushUart(const uint8_t* data, size_t len) {
  // Null or empty input is ignored, so empty chunks never enter a queue.
  if (data == nullptr || len == 0) return;
  PushUart(std::vector<uint8_t>(data, data + len));
}

void DataCenter::PushUart(std::vector<uint8_t> chunk) {
  if (chunk.empty()) return;
  SpinGuard guard(busy_);
  uart_bytes_ += chunk.size();
  uart_queue_.push_back(std::move(chunk));
  EnforceCapacityLocked();
}

void DataCenter::PushCan(const CanPacket& packet) {
  SpinGuard guard(busy_);
  PushBoundedLocked(&can_queue_, packet);
}

void DataCenter::PushDisplayCan(const CanPacket& packet) {
  SpinGuard guard(busy_);
  // Only the display queue counts its drops; the task CAN queue drops silently.
  if (PushBoundedLocked(&display_can_queue_, packet)) ++display_can_dropped_;
}

void DataCenter::PushDisplayUart(const uint8_t* data, size_t len) {
  if (data == nullptr || len == 0) return;
  PushDisplayUart(std::vector<uint8_t>(data, data + len));
}

void DataCenter::PushDisplayUart(std::vector<uint8_t> chunk) {
  if (chunk.empty()) return;
  SpinGuard guard(busy_);
  display_uart_bytes_ += chunk.size();
  display_uart_queue_.push_back(std::move(chunk));
  EnforceCapacityLocked();
}

std::optional<std::vector<uint8_t>> DataCenter::TryPullUart() {
  SpinGuard guard(busy_);
  if (uart_queue_.empty()) return std::nullopt;
  std::vector<uint8_t> chunk = std::move(uart_queue_.front());
  uart_bytes_ -= chunk.size();
  uart_queue_.pop_front();
  front_already_mirrored_ = false;
  return chunk;
}

std::optional<CanPacket> DataCenter::TryPullCan() {
  SpinGuard guard(busy_);
  return PopFrontLocked(&can_queue_);
}

std::optional<CanPacket> DataCenter::TryPullCan(uint32_t id) {
  SpinGuard guard(busy_);
  // A linear scan from the oldest packet; erase keeps the remaining packets in their order.
  for (auto it = can_queue_.begin(); it != can_queue_.end(); ++it) {
    if (it->id == id) {
      CanPacket packet = *it;
      can_queue_.erase(it);
      return packet;
    }
  }
  return std::nullopt;
}

std::optional<CanPacket> DataCenter::TryPullDisplayCan() {
  SpinGuard guard(busy_);
  return PopFrontLocked(&display_can_queue_);
}

std::vector<uint8_t> DataCenter::PullAllUart() {
  std::deque<std::vector<uint8_t>> taken;
  {
    SpinGuard guard(busy_);
    // Swapping under the flag and joining outside it keeps the spin hold to one constant-time
    // step, however many chunks are queued.
    taken.swap(uart_queue_);
    uart_bytes_ = 0;
    front_already_mirrored_ = false;
  }
  std::vector<uint8_t> all;
  for (const auto& chunk : taken) AppendChunk(&all, chunk);
  return all;
}

std::vector<uint8_t> DataCenter::PullAllDisplayUart() {
  std::deque<std::vector<uint8_t>> taken;
  {
    SpinGuard guard(busy_);
    taken.swap(display_uart_queue_);
    display_uart_bytes_ = 0;
  }
  std::vector<uint8_t> all;
  for (const auto& chunk : taken) AppendChunk(&all, chunk);
  return all;
}

std::vector<CanPacket> DataCenter::PullAllDisplayCan() {
  std::deque<CanPacket> taken;
  {
    SpinGuard guard(busy_);
    taken.swap(display_can_queue_);
  }
  return {taken.begin(), taken.end()};
}

void DataCenter::DrainUart() {
  std::deque<std::vector<uint8_t>> dropped;  // freed outside the spin flag
  // Declared after dropped, so the guard is destroyed first and releases the flag before the
  // chunks are freed.
  SpinGuard guard(busy_);
  dropped.swap(uart_queue_);
  uart_bytes_ = 0;
  front_already_mirrored_ = false;
}

void DataCenter::DrainCan() {
  SpinGuard guard(busy_);
  can_queue_.clear();
}

void DataCenter::DrainDisplayUart() {
  SpinGuard guard(busy_);
  display_uart_queue_.clear();
  display_uart_bytes_ = 0;
}

void DataCenter::DrainDisplayCan() {
  SpinGuard guard(busy_);
  display_can_queue_.clear();
}

uint64_t DataCenter::TakeDisplayCanDropped() {
  SpinGuard guard(busy_);
  // Reads and zeroes the counter in one hold, so no drop is lost or counted twice between calls.
  return std::exchange(display_can_dropped_, 0);
}

size_t DataCenter::uart_size() const {
  SpinGuard guard(busy_);
  return uart_bytes_;
}

size_t DataCenter::display_uart_size() const {
  SpinGuard guard(busy_);
  return display_uart_bytes_;
}

size_t DataCenter::can_size() const {
  SpinGuard guard(busy_);
  return can_queue_.size();
}

size_t DataCenter::display_can_size() const {
  SpinGuard guard(busy_);
  return display_can_queue_.size();
}

void DataCenter::SetCapacity(size_t bytes) {
  SpinGuard guard(busy_);
  // Lowering the bound at once drops the oldest chunks from both UART queues.
  capacity_ = bytes;
  EnforceCapacityLocked();
}

std::optional<std::vector<uint8_t>> DataCenter::TakeChunkForPull() {
  // The mirror flag is read before the spin flag is taken, and again on each call, so a change
  // applies from the next chunk taken.
  const bool mirror = mirror_to_display.load();
  SpinGuard guard(busy_);
  if (uart_queue_.empty()) return std::nullopt;
  // A chunk that ReturnToFront put back was copied to the display when it was first taken, so it
  // is not copied again.
  const bool already_mirrored = front_already_mirrored_;
  std::vector<uint8_t> chunk = std::move(uart_queue_.front());
  uart_bytes_ -= chunk.size();
  uart_queue_.pop_front();
  front_already_mirrored_ = false;
  if (mirror && !already_mirrored) {
    display_uart_bytes_ += chunk.size();
    // The chunk is copied, not moved, because it is also handed back to the pull.
    display_uart_queue_.push_back(chunk);
    EnforceCapacityLocked();
  }
  return chunk;
}

void DataCenter::ReturnToFront(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  SpinGuard guard(busy_);
  uart_bytes_ += bytes.size();
  uart_queue_.push_front(std::move(bytes));
  // Seen by the display once already when the pull took it.
  front_already_mirrored_ = mirror_to_display.load();
  EnforceCapacityLocked();
}

bool DataCenter::RunPull(FrameExtractor* extractor, std::vector<uint8_t>* out, int timeout_ms,
                         const std::atomic<bool>* stop) {
  // The extractor is tried before the deadline check, so with timeout_ms <= 0 a stream extractor
  // can still hand out a frame it already buffered, while a fresh one returns false without taking
  // a chunk.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (extractor->TryNextFrame(out)) return true;
    if (stop && stop->load()) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Read before looking at the queue: the transport marks the link lost only after its last bytes
    // are in, so a lost link with an empty queue means nothing more can come.
    const bool lost = link_lost();
    // One chunk per pass: a frame is tried right after appending, and otherwise the loop comes
    // back for the next chunk without sleeping, so a backlog drains at full speed while stop and
    // the deadline are still checked between chunks.
    if (auto chunk = TakeChunkForPull()) {
      extractor->Append(*chunk);
      if (extractor->TryNextFrame(out)) return true;
      continue;
    }
    // Only here, with the queue found empty, does a lost link end the pull early.
    if (lost) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool DataCenter::PullFrame(const FrameSpec& spec, std::vector<uint8_t>* out, int timeout_ms,
                           const std::atomic<bool>* stop) {
  // A fresh extractor per call: its scrap is destroyed with it, and only the residual outlives the
  // call, returned even after a timeout or stop so a partly received frame is kept.
  FrameExtractor extractor(spec);
  const bool found = RunPull(&extractor, out, timeout_ms, stop);
  // A second reply in the same chunk, or a reply still arriving, belongs to the next pull.
  ReturnToFront(extractor.TakeResidual());
  return found;
}

bool DataCenter::PullStreamFrame(FrameExtractor* extractor, std::vector<uint8_t>* out, int timeout_ms,
                                 const std::atomic<bool>* stop) {
  // Nothing goes back to the queue here; the residual stays in the caller's extractor for its next
  // call.
  if (extractor == nullptr) return false;
  return RunPull(extractor, out, timeout_ms, stop);
}

}  // namespace jz::core
