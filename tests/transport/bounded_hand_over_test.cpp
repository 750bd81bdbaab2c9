// The bounded hand-over of received frames: one drain posted per batch, the oldest dropped past the bound and
// counted, a loss episode reported once, and a producer thread's frames taken whole and in order.
#include "transport/bounded_hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What the receiver sees after a run of pushes with no take in between.
struct PushRunCase {
  const char* why;
  size_t capacity;
  int pushes;
  int postsExpected;
  int lossBeginsExpected;
  uint64_t droppedExpected;
  int firstKept;  // the oldest frame still waiting
};

const PushRunCase kPushRuns[] = {
    {"within the bound: nothing dropped, one drain for the batch", 8, 5, 1, 0, 0, 0},
    {"exactly the bound: still nothing dropped", 8, 8, 1, 0, 0, 0},
    {"past the bound: the oldest go, reported once", 8, 20, 1, 1, 12, 12},
    {"a bound of one keeps the newest", 1, 3, 1, 1, 2, 2},
};

TEST(BoundedHandOver, KeepsTheNewestWithinItsBoundAndCountsTheRest) {
  for (const PushRunCase& c : kPushRuns) {
    SCOPED_TRACE(c.why);
    BoundedHandOver<int> handOver(c.capacity);
    int posts = 0, lossBegins = 0;
    for (int i = 0; i < c.pushes; ++i) {
      const auto pushed = handOver.push(i);
      posts += pushed.postDrain ? 1 : 0;
      lossBegins += pushed.lossBegins ? 1 : 0;
    }
    EXPECT_EQ(posts, c.postsExpected);
    EXPECT_EQ(lossBegins, c.lossBeginsExpected);
    EXPECT_EQ(handOver.waiting(), std::min<size_t>(c.capacity, static_cast<size_t>(c.pushes)));
    std::vector<int> taken;
    EXPECT_FALSE(handOver.take(&taken, c.capacity)) << "everything that waited is taken";
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), c.firstKept);
    EXPECT_EQ(taken.back(), c.pushes - 1);
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(taken[i], taken[i - 1] + 1);
    EXPECT_EQ(handOver.takeDropped(), c.droppedExpected);
    EXPECT_EQ(handOver.takeDropped(), 0u) << "counted once";
  }
}

TEST(BoundedHandOver, ADrainThatStopsEarlyKeepsItsTurnAndTheNextPushAfterCatchingUpPostsAgain) {
  BoundedHandOver<int> handOver(100);
  EXPECT_TRUE(handOver.push(0).postDrain);
  for (int i = 1; i < 10; ++i) EXPECT_FALSE(handOver.push(i).postDrain) << "one drain per batch";
  std::vector<int> taken;
  EXPECT_TRUE(handOver.take(&taken, 4)) << "more wait: the running drain posts itself again";
  EXPECT_FALSE(handOver.push(10).postDrain) << "the drain is still on its way";
  EXPECT_FALSE(handOver.take(&taken, 100));
  EXPECT_EQ(taken, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(handOver.push(11).postDrain) << "caught up: a new batch posts a new drain";
}

TEST(BoundedHandOver, ALossEpisodeEndsOnlyWhenTheReceiverHasCaughtUp) {
  BoundedHandOver<int> handOver(4);
  int lossBegins = 0;
  auto pushRun = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) lossBegins += handOver.push(i).lossBegins ? 1 : 0;
  };
  pushRun(0, 6);
  EXPECT_EQ(lossBegins, 1);
  std::vector<int> taken;
  EXPECT_TRUE(handOver.take(&taken, 1)) << "a slice only: still behind";
  pushRun(6, 5);
  EXPECT_EQ(lossBegins, 1) << "the same episode";
  EXPECT_FALSE(handOver.take(&taken, 4));
  EXPECT_EQ(handOver.takeDropped(), 6u);
  pushRun(11, 4);
  EXPECT_EQ(lossBegins, 1) << "at the bound, nothing is dropped";
  pushRun(15, 1);
  EXPECT_EQ(lossBegins, 2) << "a drop after catching up begins a new episode";
}

// A producer thread streams numbered frames while the receiving thread takes slices: what the receiver gets
// plus what was dropped is everything, and what it gets is in order.
TEST(BoundedHandOver, FramesOfAProducerThreadArriveInOrderOrAreCountedAsDropped) {
  constexpr int kFrames = 200000;
  BoundedHandOver<int> handOver(1000);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < kFrames; ++i) handOver.push(i);
    done = true;
  });
  std::vector<int> received;
  uint64_t dropped = 0;
  std::vector<int> slice;
  for (;;) {
    const bool finished = done.load();
    slice.clear();
    while (handOver.take(&slice, 32)) {
    }
    received.insert(received.end(), slice.begin(), slice.end());
    dropped += handOver.takeDropped();
    if (finished && handOver.waiting() == 0) break;
  }
  producer.join();
  dropped += handOver.takeDropped();
  EXPECT_EQ(received.size() + dropped, static_cast<size_t>(kFrames));
  for (size_t i = 1; i < received.size(); ++i) ASSERT_LT(received[i - 1], received[i]) << i;
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), kFrames - 1) << "the newest is never the one dropped";
}

}  // namespace
