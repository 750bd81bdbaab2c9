// CurveQueue: numbered samples of one curve, bounded at the curve's point cap.
#include "plot/curve_queue.h"

#include <algorithm>
#include <cmath>

// The token binds to queue_ during construction, which needs queue_ declared before
// producer_token_. A cap of zero or less becomes 1.
CurveQueue::CurveQueue(int cap) : producer_token_(queue_), cap_(std::max(cap, 1)) {}

void CurveQueue::PushSamples(const std::vector<float>& values) {
  if (values.empty()) return;
  std::vector<QPointF> points;
  points.reserve(values.size());
  {
    std::lock_guard lock(producer_mutex_);
    for (float value : values) {
      if (!std::isnan(value))
        points.emplace_back(static_cast<double>(next_sample_), static_cast<double>(value));
      ++next_sample_;
    }
    if (!points.empty()) {
      // Enqueuing under the producer lock keeps queue order equal to sample-number order.
      queue_.enqueue_bulk(producer_token_, points.begin(), points.size());
      size_.fetch_add(static_cast<int64_t>(points.size()));
    }
  }
  // The check runs after the producer lock is released and may read a stale size. DropSurplus
  // recomputes the surplus under the consumer lock, so the drop never interleaves with a Pop.
  if (size_.load() > cap_.load()) {
    std::lock_guard lock(consumer_mutex_);
    DropSurplus();
  }
}

void CurveQueue::DropSurplus() {
  for (;;) {
    const int64_t surplus = size_.load() - cap_.load();
    if (surplus <= 0) return;
    // Each round discards at most 4096 points through scratch_, looping until no surplus remains.
    scratch_.resize(static_cast<size_t>(std::min<int64_t>(surplus, 4096)));
    const size_t got = queue_.try_dequeue_bulk(scratch_.data(), scratch_.size());
    // The loop stops when nothing could be taken, even if size_ still shows a surplus.
    if (got == 0) return;
    size_.fetch_sub(static_cast<int64_t>(got));
    dropped_.fetch_add(got);
  }
}

size_t CurveQueue::Pop(QPointF* out, size_t max_points, uint64_t* dropped) {
  std::lock_guard lock(consumer_mutex_);
  const size_t got = max_points == 0 ? 0 : queue_.try_dequeue_bulk(out, max_points);
  size_.fetch_sub(static_cast<int64_t>(got));
  *dropped = dropped_.exchange(0);
  return got;
}

void CurveQueue::Clear() {
  // Holding both locks stops pushes and pops while draining. scoped_lock takes them without
  // deadlocking against a PushSamples that moves from one lock to the other.
  std::scoped_lock lock(producer_mutex_, consumer_mutex_);
  scratch_.resize(4096);
  while (size_t got = queue_.try_dequeue_bulk(scratch_.data(), scratch_.size()))
    size_.fetch_sub(static_cast<int64_t>(got));
  size_.store(0);
  dropped_.store(0);
  next_sample_ = 0;
}

void CurveQueue::SetCap(int cap) {
  // The cap is stored before locking, so a concurrent push already compares against the new value.
  cap_.store(std::max(cap, 1));
  std::lock_guard lock(consumer_mutex_);
  DropSurplus();
}

uint64_t CurveQueue::TakeSampleNumbers(size_t count) {
  std::lock_guard lock(producer_mutex_);
  const uint64_t first = next_sample_;
  // Numbers are only reserved here; nothing is enqueued.
  next_sample_ += count;
  return first;
}

uint64_t CurveQueue::NextSampleNumber() const {
  std::lock_guard lock(producer_mutex_);
  return next_sample_;
}
