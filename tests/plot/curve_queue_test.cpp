// CurveQueue: sample numbering and the cap, with a producer thread racing the drain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "plot/curve_queue.h"

TEST(CurveQueue, NumbersSamplesAndSkipsNaN) {
  CurveQueue queue(100);
  queue.PushSamples({1, std::numeric_limits<float>::quiet_NaN(), 3});
  QPointF out[10];
  uint64_t dropped = 99;
  ASSERT_EQ(queue.Pop(out, 10, &dropped), 2u);
  EXPECT_EQ(out[0], QPointF(0, 1));
  EXPECT_EQ(out[1], QPointF(2, 3));
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(queue.NextSampleNumber(), 3u);
  queue.Clear();
  EXPECT_EQ(queue.NextSampleNumber(), 0u);
}

TEST(CurveQueue, KeepsTheNewestPointsAtTheCapAndCountsTheDropped) {
  CurveQueue queue(5);
  queue.PushSamples(std::vector<float>(8, 1));
  EXPECT_EQ(queue.ApproximateSize(), 5u);
  queue.SetCap(2);
  QPointF out[10];
  uint64_t dropped = 0;
  ASSERT_EQ(queue.Pop(out, 10, &dropped), 2u);
  EXPECT_EQ(dropped, 6u);
  EXPECT_EQ(out[0].x(), 6);
  EXPECT_EQ(out[1].x(), 7);
  EXPECT_EQ(queue.Pop(out, 10, &dropped), 0u);
  EXPECT_EQ(dropped, 0u) << "each drop is reported once";
}

// Whatever the interleaving: every sample is either drained or counted as dropped, and the drained
// ones come out in order, each newer than every dropped one before it.
TEST(CurveQueue, ProducerRacingTheDrainLosesNothingUncounted) {
  constexpr int kBatches = 2000, kBatch = 37, kCap = 300;
  CurveQueue queue(kCap);
  std::thread producer([&] {
    for (int b = 0; b < kBatches; ++b) queue.PushSamples(std::vector<float>(kBatch, 1));
  });
  uint64_t drained = 0, dropped_total = 0;
  double last_x = -1;
  QPointF out[64];
  auto drain_once = [&] {
    uint64_t dropped = 0;
    const size_t got = queue.Pop(out, 64, &dropped);
    dropped_total += dropped;
    for (size_t i = 0; i < got; ++i) {
      ASSERT_GT(out[i].x(), last_x);
      last_x = out[i].x();
    }
    drained += got;
  };
  // Bounded: a broken count fails the test instead of spinning forever.
  for (long spins = 0;
       spins < 50'000'000 && drained + dropped_total < uint64_t(kBatches) * kBatch && !HasFatalFailure();
       ++spins) {
    drain_once();
    if (producer.joinable() && queue.NextSampleNumber() == uint64_t(kBatches) * kBatch) producer.join();
  }
  if (producer.joinable()) producer.join();
  drain_once();
  EXPECT_EQ(drained + dropped_total, uint64_t(kBatches) * kBatch);
  EXPECT_EQ(last_x, kBatches * kBatch - 1) << "the newest sample always survives";
}
