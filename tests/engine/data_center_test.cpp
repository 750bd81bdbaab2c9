// Receive store: queues and their bounds, CAN pulls by identifier, and frame pulls with timeout,
// stop flag, split and joined replies and the display mirror.
#include "engine/data_center.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/engine/engine_test_support.h"

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::WaitFor;

// A fixed 4-byte reply: 3C, two data bytes, C3.
FrameSpec ReplySpec() {
  FrameSpec spec;
  spec.header = {0x3C};
  spec.fixed = true;
  spec.fixed_length = 4;
  // Only the trailer is checked here; the header and the 4-byte length come from the spec's other
  // fields.
  spec.validate = [](const uint8_t* data, size_t length) { return data[length - 1] == 0xC3; };
  spec.name = "test_reply";
  return spec;
}

// A one-byte packet whose first data byte lets a test tell packets with the same identifier apart.
CanPacket Packet(uint32_t id, uint8_t first_byte = 0) {
  CanPacket packet;
  packet.id = id;
  packet.length = 1;
  packet.data[0] = first_byte;
  return packet;
}

TEST(DataCenter, UartQueueKeepsChunksAndCountsBytes) {
  DataCenter store;
  const uint8_t bytes[] = {1, 2, 3};
  // A null pointer, a zero length and an empty vector each push nothing, so the byte count stays
  // 0.
  store.PushUart(nullptr, 5);
  store.PushUart(bytes, 0);
  store.PushUart(Bytes{});
  EXPECT_EQ(store.uart_size(), 0u);
  store.PushUart(bytes, 3);
  store.PushUart(Bytes{4, 5});
  EXPECT_EQ(store.uart_size(), 5u);
  // TryPullUart hands back the oldest chunk whole, while PullAllUart joins every remaining chunk
  // in order.
  EXPECT_EQ(store.TryPullUart(), (Bytes{1, 2, 3}));
  EXPECT_EQ(store.uart_size(), 2u);
  store.PushUart(Bytes{6});
  EXPECT_EQ(store.PullAllUart(), (Bytes{4, 5, 6}));
  EXPECT_EQ(store.uart_size(), 0u);
  EXPECT_FALSE(store.TryPullUart().has_value());
}

struct BoundCase {
  const char* why;
  std::vector<size_t> chunk_sizes;
  size_t expected_bytes;
  size_t expected_first_chunk;  // 0: queue empty
};

TEST(DataCenter, UartQueueBoundDropsTheOldestChunks) {
  constexpr size_t kMiB = 1024 * 1024;
  // The default bound is 4 MiB, and whole oldest chunks are dropped until the total fits. A lone 5
  // MiB chunk leaves nothing, and 1 byte plus 4 MiB loses only the 1-byte chunk.
  const BoundCase cases[] = {
      {"5 MiB in one chunk is dropped whole", {5 * kMiB}, 0, 0},
      {"3 MiB twice keeps the second", {3 * kMiB, 3 * kMiB}, 3 * kMiB, 3 * kMiB},
      {"exactly 4 MiB stays", {kMiB, 3 * kMiB}, 4 * kMiB, kMiB},
      {"one byte over drops the oldest", {1, 4 * kMiB}, 4 * kMiB, 4 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    DataCenter store;
    for (size_t size : c.chunk_sizes) store.PushUart(Bytes(size, 0x55));
    EXPECT_EQ(store.uart_size(), c.expected_bytes);
    auto first = store.TryPullUart();
    EXPECT_EQ(first ? first->size() : 0u, c.expected_first_chunk);
  }
}

TEST(DataCenter, SetCapacityEnforcesAtOnce) {
  DataCenter store;
  store.PushUart(Bytes(10, 1));
  store.PushUart(Bytes(10, 2));
  // 20 bytes exceed 15, so the older 10-byte chunk goes at once, not on the next push.
  store.SetCapacity(15);
  EXPECT_EQ(store.uart_size(), 10u);
  EXPECT_EQ(store.PullAllUart(), Bytes(10, 2));
}

TEST(DataCenter, CanPullByIdentifierKeepsOthersInOrder) {
  DataCenter store;
  store.PushCan(Packet(0x181, 1));
  store.PushCan(Packet(0x581, 2));
  store.PushCan(Packet(0x581, 3));
  // A pull by identifier removes the first match only. A miss removes nothing, and the other
  // packets keep their order.
  auto pulled = store.TryPullCan(0x581);
  ASSERT_TRUE(pulled.has_value());
  EXPECT_EQ(pulled->data[0], 2);
  EXPECT_FALSE(store.TryPullCan(0x701).has_value());
  EXPECT_EQ(store.can_size(), 2u);
  EXPECT_EQ(store.TryPullCan()->id, 0x181u);
  EXPECT_EQ(store.TryPullCan()->data[0], 3);
  EXPECT_FALSE(store.TryPullCan().has_value());
}

TEST(DataCenter, CanQueuesAreBoundedOldestDropped) {
  DataCenter store;
  // Ten packets past the bound push identifiers 0 to 9 out of both queues.
  const size_t total = DataCenter::kCanQueueCapacity + 10;
  for (size_t i = 0; i < total; ++i) {
    store.PushCan(Packet(static_cast<uint32_t>(i)));
    store.PushDisplayCan(Packet(static_cast<uint32_t>(i)));
  }
  EXPECT_EQ(store.can_size(), DataCenter::kCanQueueCapacity);
  EXPECT_EQ(store.display_can_size(), DataCenter::kCanQueueCapacity);
  EXPECT_EQ(store.TryPullCan()->id, 10u);
  EXPECT_EQ(store.TryPullDisplayCan()->id, 10u);
  // One display packet was already pulled, leaving capacity − 1.
  EXPECT_EQ(store.PullAllDisplayCan().size(), DataCenter::kCanQueueCapacity - 1);
  store.DrainCan();
  EXPECT_EQ(store.can_size(), 0u);
}

// Every packet the display queue is handed is either pulled or counted as dropped, once; the count of a
// take starts again from zero, and draining the queue on purpose counts nothing. The task queue's drops are
// not the display's.
TEST(DataCenter, DisplayCanQueueCountsThePacketsItDrops) {
  DataCenter store;
  const size_t beyond = 10;
  for (size_t i = 0; i < DataCenter::kCanQueueCapacity + beyond; ++i) {
    store.PushCan(Packet(static_cast<uint32_t>(i)));
    store.PushDisplayCan(Packet(static_cast<uint32_t>(i)));
  }
  // The ten extra packets were counted. Once the take resets the count, the push of 0x1 into the
  // still full queue counts one more.
  EXPECT_EQ(store.TakeDisplayCanDropped(), beyond);
  EXPECT_EQ(store.TakeDisplayCanDropped(), 0u);
  store.PushDisplayCan(Packet(0x1));
  EXPECT_EQ(store.TakeDisplayCanDropped(), 1u);
  EXPECT_EQ(store.PullAllDisplayCan().size(), DataCenter::kCanQueueCapacity);
  store.PushDisplayCan(Packet(0x2));
  EXPECT_EQ(store.TakeDisplayCanDropped(), 0u) << "room again after the pull";
  for (size_t i = 0; i < DataCenter::kCanQueueCapacity; ++i) store.PushDisplayCan(Packet(0x3));
  store.DrainDisplayCan();
  EXPECT_EQ(store.TakeDisplayCanDropped(), 1u) << "the one packet past the bound, not the drained ones";

  // A writer outruns a slow reader: what was shown and what was counted add up to what was handed in.
  constexpr size_t kPackets = DataCenter::kCanQueueCapacity * 3;
  std::thread writer([&] {
    for (size_t i = 0; i < kPackets; ++i) store.PushDisplayCan(Packet(0x100));
  });
  size_t displayed = 0;
  uint64_t dropped = 0;
  // The reader pulls 50 times about a millisecond apart while the writer hands in three queues'
  // worth. Whatever the interleaving, each packet is either displayed or counted.
  for (int pull = 0; pull < 50; ++pull) {
    displayed += store.PullAllDisplayCan().size();
    dropped += store.TakeDisplayCanDropped();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  displayed += store.PullAllDisplayCan().size();
  dropped += store.TakeDisplayCanDropped();
  EXPECT_EQ(displayed + dropped, kPackets);
}

TEST(DataCenter, DisplayUartQueueIsBoundedToo) {
  // The constructor argument sets the byte bound to 8, so the second 5-byte chunk pushes the first
  // out.
  DataCenter store(8);
  store.PushDisplayUart(Bytes(5, 1));
  store.PushDisplayUart(Bytes(5, 2));
  EXPECT_EQ(store.display_uart_size(), 5u);
  EXPECT_EQ(store.PullAllDisplayUart(), Bytes(5, 2));
  store.PushDisplayUart(Bytes(3, 3));
  store.DrainDisplayUart();
  EXPECT_EQ(store.display_uart_size(), 0u);
}

TEST(DataCenter, PullFrameDoesNotConsumeWhenItCannotWait) {
  const struct {
    const char* why;
    int timeout_ms;
    bool stop;
  } cases[] = {{"timeout 0", 0, false}, {"negative timeout", -5, false}, {"stop already set", 1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    DataCenter store;
    store.PushUart(Bytes{0x3C, 1, 2, 0xC3});
    std::atomic<bool> stop{c.stop};
    Bytes out;
    // When the call cannot wait, with a timeout of zero or below or with stop already set, it
    // returns false before taking any chunk, so all 4 bytes stay queued.
    EXPECT_FALSE(store.PullFrame(ReplySpec(), &out, c.timeout_ms, &stop));
    EXPECT_EQ(store.uart_size(), 4u);
  }
}

TEST(DataCenter, PullFrameTimesOutWithoutAReply) {
  DataCenter store;
  store.PushUart(Bytes{'h', 'i'});
  Bytes out;
  const auto begin = std::chrono::steady_clock::now();
  // A null stop pointer leaves only the timeout to end the wait. Bytes that form no frame are
  // taken and not put back.
  EXPECT_FALSE(store.PullFrame(ReplySpec(), &out, 30, nullptr));
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(store.uart_size(), 0u);  // the garbage was consumed
}

TEST(DataCenter, PullFrameIsCutShortByTheStopFlag) {
  DataCenter store;
  std::atomic<bool> stop{false};
  std::atomic<bool> returned{false};
  bool found = true;
  std::thread puller([&] {
    Bytes out;
    // The 60-second timeout means only the stop flag can end the call within the test.
    found = store.PullFrame(ReplySpec(), &out, 60000, &stop);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let it poll; correctness waits on state
  stop = true;
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  puller.join();
  EXPECT_FALSE(found);
}

TEST(DataCenter, PullFrameWaitsForAReplyArrivingInPieces) {
  DataCenter store;
  Bytes out;
  std::thread device([&] {
    // The leading '>' and ' ' are skipped until the 0x3C header, and the reply is assembled from
    // six one-byte chunks.
    const Bytes stream = {'>', ' ', 0x3C, 7, 8, 0xC3};
    for (uint8_t b : stream) {
      store.PushUart(&b, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(store.PullFrame(ReplySpec(), &out, 3000, nullptr));
  device.join();
  EXPECT_EQ(out, (Bytes{0x3C, 7, 8, 0xC3}));
}

TEST(DataCenter, TwoRepliesInOneChunkAreBothDelivered) {
  DataCenter store;
  // The 0x00 before the first header is discarded, and the bytes after the first whole reply go
  // back into the queue.
  store.PushUart(Bytes{0x00, 0x3C, 1, 2, 0xC3, 0x3C, 3, 4, 0xC3, 0x3C, 5});
  Bytes out;
  ASSERT_TRUE(store.PullFrame(ReplySpec(), &out, 100, nullptr));
  EXPECT_EQ(out, (Bytes{0x3C, 1, 2, 0xC3}));
  EXPECT_EQ(store.uart_size(), 6u);  // the second reply and the start of a third went back
  ASSERT_TRUE(store.PullFrame(ReplySpec(), &out, 0 + 100, nullptr));
  EXPECT_EQ(out, (Bytes{0x3C, 3, 4, 0xC3}));
  // The held 3C 05 joins the new 06 C3 to make the third reply.
  store.PushUart(Bytes{6, 0xC3});
  ASSERT_TRUE(store.PullFrame(ReplySpec(), &out, 100, nullptr));
  EXPECT_EQ(out, (Bytes{0x3C, 5, 6, 0xC3}));
}

TEST(DataCenter, PullStreamFrameKeepsTheSecondReplyInItsExtractor) {
  DataCenter store;
  // The extractor keeps leftover bytes between calls, where PullFrame puts them back in the queue.
  FrameExtractor extractor(ReplySpec());
  store.PushUart(Bytes{0x3C, 1, 2, 0xC3, 0x3C, 3, 4, 0xC3});
  Bytes out;
  ASSERT_TRUE(store.PullStreamFrame(&extractor, &out, 100, nullptr));
  EXPECT_EQ(store.uart_size(), 0u);
  ASSERT_TRUE(store.PullStreamFrame(&extractor, &out, 0, nullptr));  // no new chunk needed
  EXPECT_EQ(out, (Bytes{0x3C, 3, 4, 0xC3}));
  // A null extractor gives false.
  EXPECT_FALSE(store.PullStreamFrame(nullptr, &out, 100, nullptr));
}

TEST(DataCenter, MirrorCopiesEveryConsumedChunkOnce) {
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    DataCenter store;
    // With mirroring on, each consumed chunk is copied to the display queue. The 4 bytes put back
    // after the first reply are not copied again, so the count is 8, not 12.
    store.mirror_to_display = mirror;
    store.PushUart(Bytes{0x3C, 1, 2, 0xC3, 0x3C, 3, 4, 0xC3});
    Bytes out;
    ASSERT_TRUE(store.PullFrame(ReplySpec(), &out, 100, nullptr));
    ASSERT_TRUE(store.PullFrame(ReplySpec(), &out, 100, nullptr));  // from the bytes put back
    EXPECT_EQ(store.display_uart_size(), mirror ? 8u : 0u);
  }
}

TEST(DataCenter, ConcurrentWritersAndReadersLoseNothing) {
  DataCenter store;
  constexpr int kPackets = 20000;
  std::thread writer([&] {
    for (int i = 0; i < kPackets; ++i) {
      // Identifiers alternate 0x100 and 0x101, so each identifier pull should collect half the
      // packets. The low byte of i goes in the data.
      store.PushCan(Packet(0x100 + (i % 2), static_cast<uint8_t>(i)));
      store.PushDisplayCan(Packet(0x100));
    }
  });
  int pulled_even = 0;
  int pulled_odd = 0;
  size_t displayed = 0;
  // The loop spins until every packet has been pulled by identifier, with display pulls running
  // alongside.
  while (pulled_even + pulled_odd < kPackets) {
    if (store.TryPullCan(0x100)) ++pulled_even;
    if (store.TryPullCan(0x101)) ++pulled_odd;
    displayed += store.PullAllDisplayCan().size();
  }
  writer.join();
  displayed += store.PullAllDisplayCan().size();
  EXPECT_EQ(pulled_even, kPackets / 2);
  EXPECT_EQ(pulled_odd, kPackets / 2);
  EXPECT_EQ(displayed, static_cast<size_t>(kPackets));
}

}  // namespace
}  // namespace jz::core
