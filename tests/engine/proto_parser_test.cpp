// The per-channel v0 parser: frames into the mailbox, scrap back, residual flushed when idle.
#include "engine/proto_parser.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/proto_mailbox.h"
#include "engine/v0_proto.h"

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;

// A complete encoded v0 request for the given command set and id, every other argument fixed.
Bytes Request(uint8_t set, uint8_t id) { return v0::Encode(set, id, 1, 0, nullptr, 0, true, 3, 0); }

// Only the channel is set; the other fields keep their defaults, which the mailbox tests show
// match anything.
v0::ProtoFilter AnyOnChannel(int channel) {
  v0::ProtoFilter filter;
  filter.channel = channel;
  return filter;
}

TEST(ProtoParser, RoutesDecodedFramesAndReturnsScrapPerChannel) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("uart", AnyOnChannel(0));
  mailbox.RegisterRoute("can", AnyOnChannel(1));
  ProtoParser parser;
  parser.mailbox = &mailbox;

  Bytes stream = {'o', 'k'};
  const Bytes frame = Request(0, 1);
  stream.insert(stream.end(), frame.begin(), frame.end());
  // The third argument is the channel; each channel keeps its own scrap and partial-frame state,
  // and decoded frames carry the channel they were fed on.
  parser.Feed(stream.data(), stream.size(), 0);
  parser.Feed(frame.data(), frame.size(), 1);

  // The 'o','k' ahead of the frame is channel 0's scrap; channel 1 got a clean frame and has none.
  EXPECT_EQ(parser.TakeScrap(0), (Bytes{'o', 'k'}));
  EXPECT_TRUE(parser.TakeScrap(0).empty()) << "taking empties the scrap";
  EXPECT_TRUE(parser.TakeScrap(1).empty());
  auto uart = mailbox.Pull("uart", std::nullopt, 0, nullptr);
  ASSERT_TRUE(uart.has_value());
  EXPECT_EQ(uart->channel, 0);
  auto can = mailbox.Pull("can", std::nullopt, 0, nullptr);
  ASSERT_TRUE(can.has_value());
  EXPECT_EQ(can->channel, 1);
}

TEST(ProtoParser, FrameSplitAcrossFeedsIsJoined) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("all", v0::ProtoFilter{});
  ProtoParser parser;
  parser.mailbox = &mailbox;
  const Bytes frame = Request(1, 7);
  // Three bytes are not a whole frame, so nothing is routed and nothing is scrapped until the rest
  // comes.
  parser.Feed(frame.data(), 3, 0);
  EXPECT_EQ(mailbox.PendingCount("all"), 0u);
  parser.Feed(frame.data() + 3, frame.size() - 3, 0);
  EXPECT_EQ(mailbox.PendingCount("all"), 1u);
  EXPECT_TRUE(parser.TakeScrap(0).empty());
}

TEST(ProtoParser, IdleTickGivesUpAPartialFrameAfter100Ms) {
  ProtoParser parser;
  const Bytes bytes = {0x12, 0x34, 0x5A, 0x20};
  parser.Feed(bytes.data(), bytes.size(), 0);
  // 12 34 are dropped at once, while 5A 20 are held as a possible frame start.
  EXPECT_EQ(parser.TakeScrap(0), (Bytes{0x12, 0x34}));
  parser.Tick(0);  // too early: the partial frame stays
  EXPECT_TRUE(parser.TakeScrap(0).empty());
  // Age the channel instead of sleeping.
  parser.Channel(0).last_activity -= ProtoParser::kIdleFlush;
  // With last_activity pushed back by kIdleFlush the channel counts as idle, so Tick gives the
  // held bytes up as scrap.
  parser.Tick(0);
  EXPECT_EQ(parser.TakeScrap(0), (Bytes{0x5A, 0x20}));
}

TEST(ProtoParser, WithoutMailboxFramesAreDroppedNotScrapped) {
  ProtoParser parser;
  const Bytes frame = Request(0, 1);
  parser.Feed(frame.data(), frame.size(), 0);
  // A valid frame with no mailbox set is discarded rather than returned as scrap.
  EXPECT_TRUE(parser.TakeScrap(0).empty());
  EXPECT_TRUE(parser.TakeScrap(5).empty()) << "an unknown channel is created empty";
  parser.Feed(nullptr, 4, 0);
  // After Reset channel 0 has no scrap left to take.
  parser.Reset();
  EXPECT_TRUE(parser.TakeScrap(0).empty());
}

TEST(ProtoParser, CorruptFrameBecomesScrapAndNextFrameStillArrives) {
  ProtoMailbox mailbox(64);
  mailbox.RegisterRoute("all", v0::ProtoFilter{});
  ProtoParser parser;
  parser.mailbox = &mailbox;
  Bytes bad = Request(0, 1);
  // Flipping every bit of the last byte breaks the frame; all of it comes back as scrap, and the
  // good frame right after it is still decoded.
  bad.back() ^= 0xFF;
  const Bytes good = Request(0, 2);
  Bytes stream = bad;
  stream.insert(stream.end(), good.begin(), good.end());
  parser.Feed(stream.data(), stream.size(), 0);
  EXPECT_EQ(parser.TakeScrap(0), bad);
  auto frame = mailbox.Pull("all", std::nullopt, 0, nullptr);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->cmd_id, 2);
}

}  // namespace
}  // namespace jz::core
