// BoundedHandOver: received frames handed from the threads that produce them to one receiving thread, in
// batches and within a bound. A producer appends a frame and learns whether it must post a drain to the
// receiver (none is on its way), so a burst costs one queued call, not one per frame; the receiver takes the
// oldest frames a slice at a time until none wait. When the receiver falls behind by more than `capacity`
// frames (its thread is held by other work), the oldest waiting frames are dropped and counted: a busy bus
// then costs a bounded amount of memory instead of every frame received while the receiver was away.
// A loss episode runs from the first drop until the receiver has taken every frame that waited; the push that
// drops the first frame of an episode says so, so that the loss is reported once per episode.
// Threads: push() on any thread; take() and takeDropped() on the receiving thread; waiting() anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

template <typename T>
class BoundedHandOver {
 public:
  explicit BoundedHandOver(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}
  BoundedHandOver(const BoundedHandOver&) = delete;
  BoundedHandOver& operator=(const BoundedHandOver&) = delete;

  struct Pushed {
    bool postDrain = false;   // no drain was on its way: the caller posts one to the receiver
    bool lossBegins = false;  // this push dropped the first frame of a new loss episode
  };

  Pushed push(const T& item) {
    Pushed pushed;
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= capacity_) {
      waiting_.pop_front();
      ++dropped_;
      pushed.lossBegins = !std::exchange(losing_, true);
    }
    waiting_.push_back(item);
    pushed.postDrain = !std::exchange(drainPosted_, true);
    return pushed;
  }

  // Appends up to `max` of the oldest waiting frames to `out`, in order. True while more wait: the drain that
  // is running is still the one on its way, and must post itself again if it stops now. False once none
  // wait: the receiver has caught up, and the next push posts a new drain.
  bool take(std::vector<T>* out, size_t max) {
    std::lock_guard lock(mutex_);
    const auto count = static_cast<std::ptrdiff_t>(std::min(max, waiting_.size()));
    out->insert(out->end(), waiting_.begin(), waiting_.begin() + count);
    waiting_.erase(waiting_.begin(), waiting_.begin() + count);
    if (!waiting_.empty()) return true;
    drainPosted_ = false;
    losing_ = false;  // caught up: the next drop begins a new episode
    return false;
  }

  // The frames dropped since the last call.
  uint64_t takeDropped() {
    std::lock_guard lock(mutex_);
    return std::exchange(dropped_, 0);
  }

  size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> waiting_;     // under mutex_, as are the three below
  uint64_t dropped_ = 0;      // since the last takeDropped()
  bool drainPosted_ = false;  // a drain is on its way to the receiver (or running)
  bool losing_ = false;       // within a loss episode
};
