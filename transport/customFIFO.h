// CustomFIFO: a pre-sized lock-free queue (moodycamel ConcurrentQueue) shared between the transport's
// threads. Any thread may push or pop. Elements that one thread pushes come out in the order it pushed them.
#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <cstddef>
#include <cstdint>

template <typename T>
class CustomFIFO {
 public:
  // `capacity` pre-allocates room (in whole blocks of 32); the queue grows beyond it unless a writer trims.
  explicit CustomFIFO(uint64_t capacity) : queue(capacity), capacity(capacity) {}
  // Pre-allocates room for `preallocated` elements only; the queue still grows on demand up to `capacity`
  // and beyond.
  CustomFIFO(uint64_t capacity, uint64_t preallocated) : queue(preallocated), capacity(capacity) {}
  CustomFIFO(const CustomFIFO&) = delete;
  CustomFIFO& operator=(const CustomFIFO&) = delete;

  // Takes elements out one at a time and discards them until none is left.
  void clear() {
    T discarded;
    while (queue.try_dequeue(discarded)) {
    }
  }

  size_t size() const { return queue.size_approx(); }

  // Appends `count` elements and then drops the oldest ones while more than `capacity` are queued, so
  // a FIFO that nobody reads keeps only the newest `capacity` elements instead of growing without limit.
  void pushBounded(const T* items, size_t count) {
    if (count == 0) return;
    queue.enqueue_bulk(items, count);
    const size_t queued = queue.size_approx();
    if (queued <= capacity) return;
    T discarded;
    for (size_t excess = queued - capacity; excess > 0 && queue.try_dequeue(discarded); --excess) {
    }
  }

  // Takes up to `max` elements in one bulk operation; returns how many were taken.
  size_t pop(T* out, size_t max) { return max == 0 ? 0 : queue.try_dequeue_bulk(out, max); }

  moodycamel::ConcurrentQueue<T> queue;
  uint64_t capacity;
};
