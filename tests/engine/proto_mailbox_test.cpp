// v0 mailbox: routing to matching boxes, the per-box bound, filtered and blocking pulls.
#include "engine/proto_mailbox.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/engine_test_support.h"

namespace jz::core {
namespace {

using testing::WaitFor;
using v0::ProtoFilter;
using v0::ProtoFrame;

// The tag is the only payload byte, so pulled frames can be told apart.
ProtoFrame Frame(uint8_t channel, uint8_t cmd_set, uint8_t cmd_id, uint8_t tag = 0) {
  ProtoFrame frame;
  frame.channel = channel;
  frame.cmd_set = cmd_set;
  frame.cmd_id = cmd_id;
  frame.payload = {tag};
  return frame;
}

struct FilterCase {
  const char* why;
  ProtoFilter filter;
  bool matches;
};

// Brace order is channel, b4_high, cmd_set, cmd_id, as the cases show; the frame is channel 1,
// cmd_set 0, cmd_id 1, b4_high 3, and a default filter matches it.
TEST(ProtoFilter, NegativeFieldsMatchAnything) {
  ProtoFrame frame = Frame(1, 0, 1);
  frame.b4_high = 3;
  const FilterCase cases[] = {
      {"all any", {}, true},
      {"device info over CAN", {1, -1, 0, 1}, true},
      {"encoder calibration set", {1, -1, 1, -1}, false},
      {"UART channel", {0, -1, 0, 1}, false},
      {"b4_high compared", {-1, 3, -1, -1}, true},
      {"b4_high differs", {-1, 2, -1, -1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.filter.Matches(frame), c.matches);
  }
}

TEST(ProtoMailbox, RoutesToEveryMatchingBoxAndDropsTheRest) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("info", {1, -1, 0, 1});
  mailbox.RegisterRoute("sniffer", {1, -1, -1, -1});
  mailbox.Route(Frame(1, 0, 1));
  // Both routes require channel 1, so this frame is dropped; a name never registered reads as 0
  // pending.
  mailbox.Route(Frame(0, 0, 1));  // matches nobody
  EXPECT_EQ(mailbox.PendingCount("info"), 1u);
  EXPECT_EQ(mailbox.PendingCount("sniffer"), 1u);
  EXPECT_EQ(mailbox.PendingCount("nobody"), 0u);
}

TEST(ProtoMailbox, FullBoxLosesItsOldestFrame) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("box", {});
  // Tags 0 to 64 overflow the bound of 64 by one, so tag 0 is the frame lost and tag 1 is the
  // oldest left.
  for (int i = 0; i < 65; ++i) mailbox.Route(Frame(0, 0, 0, static_cast<uint8_t>(i)));
  EXPECT_EQ(mailbox.PendingCount("box"), 64u);
  EXPECT_EQ(mailbox.Pull("box", std::nullopt, 0, nullptr)->payload[0], 1);
  // After the pull leaves 63 frames, Put into the same box brings it back to 64.
  mailbox.Put("box", Frame(0, 0, 0, 99));
  EXPECT_EQ(mailbox.PendingCount("box"), 64u);
}

TEST(ProtoMailbox, FilteredPullTakesTheOldestMatchAndLeavesOthers) {
  ProtoMailbox mailbox(64);
  // Put fills a box by name even though no route is registered for it.
  mailbox.Put("box", Frame(1, 1, 5, 1));
  mailbox.Put("box", Frame(1, 0, 1, 2));
  mailbox.Put("box", Frame(1, 0, 1, 3));
  // Tag 1 fails cmd_set 0, so tag 2 is taken; tag 3 also matches but stays behind in the box.
  auto pulled = mailbox.Pull("box", ProtoFilter{-1, -1, 0, 1}, 0, nullptr);
  ASSERT_TRUE(pulled.has_value());
  EXPECT_EQ(pulled->payload[0], 2);
  EXPECT_FALSE(mailbox.Pull("box", ProtoFilter{-1, -1, 7, -1}, 0, nullptr).has_value());
  EXPECT_EQ(mailbox.Pull("box", ProtoFilter{}, 0, nullptr)->payload[0], 1);  // all-any = no filter
  mailbox.Clear("box");
  EXPECT_EQ(mailbox.PendingCount("box"), 0u);
}

// The delivery may land before or after the pull begins; either way the frame waits in the box, so
// the test holds in both orders.
TEST(ProtoMailbox, PullOnAMissingBoxWaitsForADelivery) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("late", {});
  std::optional<ProtoFrame> pulled;
  std::atomic<bool> returned{false};
  std::thread puller([&] {
    pulled = mailbox.Pull("late", std::nullopt, 5000, nullptr);
    returned = true;
  });
  mailbox.Route(Frame(0, 0, 0, 7));
  ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
  puller.join();
  ASSERT_TRUE(pulled.has_value());
  EXPECT_EQ(pulled->payload[0], 7);
}

TEST(ProtoMailbox, PullEndsAtItsDeadlineOrItsStopFlag) {
  ProtoMailbox mailbox(64);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(mailbox.Pull("none", std::nullopt, 20, nullptr).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(20));

  std::atomic<bool> stop{false};
  std::atomic<bool> returned{false};
  std::thread puller([&] {
    // The 60000 ms timeout is far beyond WaitFor's 10 s limit, so returning shows the stop flag
    // ended the pull; the flag may be set before the pull even starts.
    mailbox.Pull("none", std::nullopt, 60000, &stop);
    returned = true;
  });
  stop = true;  // seen without any delivery
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  puller.join();
}

TEST(ProtoMailbox, UnregisteringKeepsPendingFrames) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("task", {});
  mailbox.Route(Frame(0, 0, 0));
  // Unregistering stops new deliveries but keeps the frame already in the box, and registering
  // again does not clear it.
  mailbox.UnregisterRoute("task");
  mailbox.Route(Frame(0, 0, 0));
  EXPECT_EQ(mailbox.PendingCount("task"), 1u);
  mailbox.RegisterRoute("task", {});
  EXPECT_TRUE(mailbox.Pull("task", std::nullopt, 0, nullptr).has_value());
}

}  // namespace
}  // namespace jz::core
