// The CAN analyzer sender: frame n with its stepped identifier and counter bytes, the count and
// interval rules, and reconfiguration while a run sends.
#include "tasks/can_analyzer_send_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/tasks/user_frame_fixture.h"

namespace jz::core::user_frame_test {
namespace {

using Bytes = std::vector<uint8_t>;

class CanAnalyzerSend : public UserFrameTest {
 protected:
  // Every test reconfigures the one engine task through this accessor.
  CanAnalyzerSendTask& sender() { return task<CanAnalyzerSendTask>("can_analyzer_send"); }
};

// A wrap of 0 means no wrap, leaving plain 32-bit overflow; otherwise identifiers run modulo wrap
// + 1, so the last case gives 5 + 2 × 10 = 25, and 25 mod 16 = 9.
TEST_F(CanAnalyzerSend, IdentifiersStepAndWrap) {
  struct Case {
    const char* why;
    uint32_t base, step, wrap;
    std::vector<uint32_t> ids;  // of frames 0, 1, 2, ...
  };
  const Case cases[] = {
      {"step 2, no wrap", 0x100, 2, 0, {0x100, 0x102, 0x104}},
      {"wrap at the standard range", 0x7FE, 1, 0x7FF, {0x7FE, 0x7FF, 0x000, 0x001}},
      {"no wrap: kept to 32 bits", 0xFFFFFFFF, 1, 0, {0xFFFFFFFF, 0x0, 0x1}},
      {"wrap 0xFFFFFFFF is a modulus of 2^32, not of 0",
       0xFFFFFFFE,
       1,
       0xFFFFFFFF,
       {0xFFFFFFFE, 0xFFFFFFFF, 0x0, 0x1}},
      {"a step past the wrap", 5, 10, 15, {5, 15, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // BuildSendPacket takes the frame number itself, so each case is checked without a run and
    // frames need not be built in order.
    sender().SetFrame(Packet(c.base, {1, 2}), 1, 1);
    sender().SetIdInc(true, c.step, c.wrap);
    for (size_t n = 0; n < c.ids.size(); ++n) {
      EXPECT_EQ(sender().BuildSendPacket(n).id, c.ids[n]) << "frame " << n;
      EXPECT_EQ(sender().BuildSendPacket(n).data, (Bytes{1, 2}));
    }
  }
}

// The frame number is written low byte first into the first counter bytes, never past the data's
// end: frame 256 over two bytes gives {0x00, 0x01}, and 0x04030201 over two bytes keeps only
// {0x01, 0x02}.
TEST_F(CanAnalyzerSend, CounterBytesCarryTheFrameNumber) {
  struct Case {
    const char* why;
    Bytes data;
    int counter_bytes;
    uint64_t n;
    Bytes expected;
  };
  const Bytes eight{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  const Case cases[] = {
      {"two on eight, frame 0", eight, 2, 0, {0, 0, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
      {"two on eight, frame 1", eight, 2, 1, {1, 0, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
      {"two on eight, frame 256", eight, 2, 256, {0, 1, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
      {"four on two: only the two bytes", {0xAA, 0xBB}, 4, 0x04030201, {0x01, 0x02}},
      {"zero counter bytes: unchanged", eight, 0, 7, eight},
      {"twelve on twelve: bytes 8 to 11 repeat bytes 0 to 3",
       Bytes(12, 0xEE),
       12,
       0x0807060504030201,
       {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sender().SetFrame(Packet(0x50, c.data), 1, 1);
    sender().SetIdInc(false, 1, 0);
    sender().SetDataInc(true, c.counter_bytes);
    const CanTxPacket packet = sender().BuildSendPacket(c.n);
    EXPECT_EQ(packet.data, c.expected);
    EXPECT_EQ(packet.id, 0x50u);
    // BuildSendPacket writes the counter into a copy; the stored frame keeps its bytes.
    EXPECT_EQ(sender().settings().frame.data, c.data) << "the configured frame stays";
  }
}

TEST_F(CanAnalyzerSend, ARunSendsCountFramesAsThePacketDescribesThem) {
  const CanTxPacket base = Packet(
      0x18FF0000, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB}, 2, 0, 1, 1);
  // Interval 10 ms, count 3; identifiers step by 0x10 with no wrap, and one counter byte replaces
  // data[0].
  sender().SetFrame(base, 10, 3);
  sender().SetIdInc(true, 0x10, 0);
  sender().SetDataInc(true, 1);
  const auto run = Run("can_analyzer_send");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_TRUE(run.progress.empty());
  const auto packets = io.packets();
  ASSERT_EQ(packets.size(), 3u);
  for (uint8_t n = 0; n < 3; ++n) {
    CanTxPacket expected = base;
    expected.id = base.id + 0x10u * n;
    expected.data[0] = n;
    EXPECT_TRUE(SamePacket(packets[n], expected)) << "frame " << int{n};
  }
  const auto sends = io.sends();
  for (size_t i = 1; i < sends.size(); ++i)
    EXPECT_GE(sends[i].at - sends[i - 1].at, std::chrono::milliseconds(10));
  // The run sleeps one interval after the last frame too, so it ends no sooner than 10 ms after
  // that send.
  EXPECT_GE(run.finished_at - sends.back().at, std::chrono::milliseconds(10))
      << "one interval after the last";
}

TEST_F(CanAnalyzerSend, CountAndIntervalRules) {
  struct Case {
    const char* why;
    int interval, count;
    bool success;
    std::string message;
  };
  // Count 0 succeeds before the interval is looked at; a non-positive interval fails any non-zero
  // count, the endless count of -1 included, before anything is sent.
  const Case cases[] = {
      {"count 0 with interval 0: nothing to send, interval not checked", 0, 0, true, ""},
      {"interval 0", 0, 2, false, "interval must be > 0"},
      {"negative interval, endless", -5, -1, false, "interval must be > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sender().SetFrame(Packet(1, {1}), c.interval, c.count);
    const auto run = Run("can_analyzer_send");
    EXPECT_EQ(run.outcome.success, c.success);
    EXPECT_EQ(run.outcome.message, c.message);
    EXPECT_EQ(io.send_count(), 0u);
  }
}

TEST_F(CanAnalyzerSend, AnEndlessRunSendsUntilStopped) {
  // Count -1 runs until stopped; the cast below matches a one-byte counter taking frame n modulo
  // 256.
  sender().SetFrame(Packet(0x10, {0}), 1, -1);
  sender().SetDataInc(true, 1);
  const auto run = Run("can_analyzer_send", [&] {
    ASSERT_TRUE(io.WaitForSends(5));
    engine.Stop("can_analyzer_send");
  });
  ExpectStopped(run);
  const auto packets = io.packets();
  ASSERT_GE(packets.size(), 5u);
  for (size_t n = 0; n < packets.size(); ++n) EXPECT_EQ(packets[n].data, Bytes{static_cast<uint8_t>(n)});
}

TEST_F(CanAnalyzerSend, SettersDuringARunDoNotReachIt) {
  sender().SetFrame(Packet(0x100, {9, 9, 9, 9, 9, 9, 9, 9}), 1, 30);
  sender().SetIdInc(true, 1, 0);
  sender().SetDataInc(false, 0);
  std::atomic<bool> done{false};
  // The page thread runs the setters against the task while it sends, and is joined only after the
  // run returns and done is set.
  std::thread page;
  // Once the first frame is out the run has its copy; from then on the page reconfigures, as it does
  // on every press of its send button, with frames of changing size.
  const auto run = Run("can_analyzer_send", [&] {
    ASSERT_TRUE(io.WaitForSends(1));
    page = std::thread([&] {
      for (uint32_t i = 0; !done.load(); ++i) {
        // Sizes run from 0 to 63 bytes with kind 1, so the run would show any frame taken from the
        // page rather than from its own copy.
        sender().SetFrame(Packet(0x500 + i % 7, Bytes(i % 64, 0x33), 1), 2, -1);
        sender().SetIdInc(i % 2 == 0, i, i);
        sender().SetDataInc(true, static_cast<int>(i % 9));
      }
    });
  });
  done.store(true);
  if (page.joinable()) page.join();
  EXPECT_EQ(sender().settings().count, -1) << "the page's settings stay for the next run";
  EXPECT_TRUE(run.outcome.success);
  const auto packets = io.packets();
  // All 30 frames follow the settings in force at the start: identifiers 0x100 + n, kind 0, eight
  // bytes of 9.
  ASSERT_EQ(packets.size(), 30u);
  for (uint32_t n = 0; n < packets.size(); ++n) {
    EXPECT_EQ(packets[n].id, 0x100u + n);
    EXPECT_EQ(packets[n].kind, 0);
    EXPECT_EQ(packets[n].data, Bytes(8, 9));
  }
}

TEST_F(CanAnalyzerSend, WithoutTransmitInterfaceNothingIsSent) {
  // With no transmit interface bound the run fails before building any frame.
  engine.io.store(nullptr);
  ExpectFailed(Run("can_analyzer_send"), "io not bound");
}

}  // namespace
}  // namespace jz::core::user_frame_test
