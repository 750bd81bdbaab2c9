// CurveQueue: the samples of one plot curve on their way from a producer (any thread) to the drain
// (the plot's thread), numbered with the curve's running sample counter and bounded at the curve's
// point cap. Push*, Pop, Clear, SetCap and the getters may be called from any thread.
#pragma once

#include <concurrentqueue/concurrentqueue.h>
#include <QPointF>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CurveQueue {
 public:
  explicit CurveQueue(int cap);
  CurveQueue(const CurveQueue&) = delete;
  CurveQueue& operator=(const CurveQueue&) = delete;

  // Numbers the values with the next sample numbers and queues them; a NaN takes its sample number
  // but never becomes a point, so it leaves a one-sample gap in x.
  void PushSamples(const std::vector<float>& values);

  // Takes at most max_points of the oldest queued points. dropped gets the number of points dropped
  // from the front of the queue since the last Pop: the reader adds them to its offset, as if they
  // had arrived and been trimmed.
  size_t Pop(QPointF* out, size_t max_points, uint64_t* dropped);

  // Takes the next count sample numbers for points that go to the curve without the queue; the first.
  // The caller has drained the queue and no other producer feeds the curve meanwhile.
  uint64_t TakeSampleNumbers(size_t count);

  // Empties the queue and restarts the sample counter at 0.
  void Clear();

  // A lower cap drops the surplus at once.
  void SetCap(int cap);

  size_t ApproximateSize() const { return static_cast<size_t>(std::max<int64_t>(size_.load(), 0)); }
  uint64_t NextSampleNumber() const;

 private:
  void DropSurplus();  // consumer_mutex_ held

  moodycamel::ConcurrentQueue<QPointF> queue_;
  // One explicit producer, used under producer_mutex_, keeps every point in one FIFO sub-queue: two
  // threads feeding the same curve still deliver their points in the order of their sample numbers.
  mutable std::mutex producer_mutex_;
  moodycamel::ProducerToken producer_token_;
  uint64_t next_sample_ = 0;  // guarded by producer_mutex_
  // Consumers (the drain and a producer dropping surplus) take points one at a time, so what is
  // dropped is always older than what is drained.
  std::mutex consumer_mutex_;
  std::vector<QPointF> scratch_;  // guarded by consumer_mutex_
  std::atomic<int64_t> size_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<int> cap_;
};
