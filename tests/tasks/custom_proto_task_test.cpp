// The custom protocol sender: frames as built per index, channel limits, pacing, the received-frame
// store and its cursor, on the recording interface and the engine's real receive stores.
#include "tasks/custom_proto_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/data_center.h"
#include "tests/tasks/user_frame_fixture.h"

namespace jz::core::user_frame_test {
namespace {

using std::chrono::microseconds;
using Bytes = std::vector<uint8_t>;

// A one-byte field with a fixed value.
CustomField Fixed(uint32_t value) {
  return {"k", static_cast<uint32_t>(CustomSource::kFixedByte), 1, 0, value};
}
// A counter `bytes` wide; the poller test shows two bytes go out low byte first.
CustomField Counter(int32_t bytes) {
  return {"n", static_cast<uint32_t>(CustomSource::kCounter), bytes, 0, 0};
}
// `length` bytes of config.payload, starting at `offset`; with the four-byte payload of the
// refusal test, offset 10 is refused.
CustomField FileData(int32_t length, int32_t offset) {
  return {"f", static_cast<uint32_t>(CustomSource::kFileData), length, offset, 0};
}

CustomFrameDef Def(std::vector<CustomField> fields) {
  CustomFrameDef def;
  def.fields = std::move(fields);
  return def;
}

// Channel 0 is the UART and 1 is CAN, as used by uart() and can(); count is the number of frames
// to send.
CustomProtoConfig Config(uint32_t channel, int32_t count, uint32_t interval_us) {
  CustomProtoConfig config;
  config.channel = channel;
  config.count = count;
  config.intervalUs = interval_us;
  return config;
}

class CustomProto : public UserFrameTest {
 protected:
  CustomProtoTask& uart() { return task<CustomProtoTask>("custom_proto"); }
  CustomProtoTask& can() { return task<CustomProtoTask>("custom_proto_can"); }
};

// 60,000,000 µs is one minute; a run that waited it would exceed any run limit.
TEST_F(CustomProto, CountOneSendsOneFrameAndSucceedsWithoutWaitingTheInterval) {
  // An interval of a minute: the run must not wait it after its only frame.
  uart().SetConfig(Config(0, 1, 60'000'000), Def({Fixed(0x55), Fixed(0xAA)}));
  const auto run = Run("custom_proto");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  ASSERT_EQ(io.send_count(), 1u);
  EXPECT_EQ(io.sends()[0].kind, test::RecordingIo::Kind::kUart);
  EXPECT_EQ(io.sends()[0].data, (Bytes{0x55, 0xAA}));
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back(), "custom_proto done");
}

TEST_F(CustomProto, CountZeroOrNegativeSendsUntilStopped) {
  for (int32_t count : {0, -1}) {
    SCOPED_TRACE(count);
    io.Clear();
    uart().SetConfig(Config(0, count, 0), Def({Fixed(1)}));
    const auto run = Run("custom_proto", [&] {
      // Waits for 50 sends before stopping, proving a count of 0 or -1 never ends the run by
      // itself.
      EXPECT_TRUE(io.WaitForSends(50));
      engine.Stop("custom_proto");
    });
    ExpectStopped(run);
    EXPECT_GE(io.send_count(), 50u);
  }
}

TEST_F(CustomProto, FramesAreAtLeastTheIntervalApart) {
  struct Case {
    const char* why;
    uint32_t interval_us;
  };
  const Case cases[] = {{"slept", 1000}, {"busy-waited", 999}, {"back to back", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    io.Clear();
    uart().SetConfig(Config(0, 20, c.interval_us), Def({Counter(1)}));
    const auto run = Run("custom_proto");
    EXPECT_TRUE(run.outcome.success) << run.outcome.message;
    const auto sends = io.sends();
    ASSERT_EQ(sends.size(), 20u);
    for (size_t i = 1; i < sends.size(); ++i) {
      EXPECT_GE(sends[i].at - sends[i - 1].at, microseconds(c.interval_us)) << "frame " << i;
      // A one-byte counter makes frame i carry the byte i, so order and content are checked
      // together.
      EXPECT_EQ(sends[i].data, Bytes{static_cast<uint8_t>(i)});
    }
  }
}

TEST_F(CustomProto, NineBytesAreRefusedOnClassicCanAndSentWithFd) {
  CustomProtoConfig config = Config(1, 1, 0);
  config.canId = 0x123;
  config.payload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const CustomFrameDef nine = Def({FileData(9, 0)});

  can().SetConfig(config, nine);
  // Nine bytes exceed the 8 a classic CAN frame holds; the run fails before sending.
  ExpectFailed(Run("custom_proto_can"), "frame exceeds channel limit: 9");
  EXPECT_EQ(io.send_count(), 0u);

  config.fd = true;
  can().SetConfig(config, nine);
  EXPECT_TRUE(Run("custom_proto_can").outcome.success);
  ASSERT_EQ(io.send_count(), 1u);
  EXPECT_EQ(io.sends()[0].kind, test::RecordingIo::Kind::kCan);
  EXPECT_EQ(io.sends()[0].id, 0x123u);
  // With fd set, the same nine payload bytes go out unchanged on 0x123.
  EXPECT_EQ(io.sends()[0].data, config.payload);
}

TEST_F(CustomProto, ACounterFieldCountsFromZeroInEveryRun) {
  uart().SetConfig(Config(0, 3, 0), Def({Fixed(0xA5), Counter(1)}));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    io.Clear();
    EXPECT_TRUE(Run("custom_proto").outcome.success);
    // Both runs start the counter at 0.
    EXPECT_EQ(SentData(), (std::vector<Bytes>{{0xA5, 0}, {0xA5, 1}, {0xA5, 2}}));
  }
}

TEST_F(CustomProto, ABuilderRefusalFailsTheRunBeforeAnythingIsSent) {
  CustomFrameDef bad_range = Def({Fixed(1), Fixed(2)});
  bad_range.checksum = static_cast<uint32_t>(CustomChecksum::kXor);
  // A start past the end makes the XOR range backwards.
  bad_range.range_start = 2;
  bad_range.range_end = 1;
  CustomFrameDef too_long = Def({Fixed(1), Fixed(2), Fixed(3)});
  // Three one-byte fields give length 3 against a limit of 2.
  too_long.max_length = 2;
  struct Case {
    const char* why;
    CustomFrameDef def;
    std::string message;
  };
  const Case cases[] = {
      {"file data beyond the data file", Def({FileData(2, 10)}),
       "build frame failed: file offset out of range: 10"},
      {"checksum range backwards", bad_range, "build frame failed: invalid checksum range"},
      {"longer than the definition allows", too_long, "build frame failed: frame too long: 3 > max 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    io.Clear();
    CustomProtoConfig config = Config(0, 5, 0);
    config.payload = {1, 2, 3, 4};
    uart().SetConfig(config, c.def);
    ExpectFailed(Run("custom_proto"), c.message);
    // Every refusal comes before the first of the five frames is sent.
    EXPECT_EQ(io.send_count(), 0u);
  }
}

TEST_F(CustomProto, OneReceivedCanPacketIsStoredPerFrame) {
  for (uint8_t i = 0; i < 3; ++i) {
    CanPacket packet;
    packet.id = 0x200u + i;
    packet.length = 2;
    packet.data[0] = i;
    packet.data[1] = 0xEE;
    // Three packets wait in the store before the run, which sends only two frames.
    engine.can_store.PushCan(packet);
  }
  can().SetConfig(Config(1, 2, 0), Def({Fixed(0x11)}));
  EXPECT_TRUE(Run("custom_proto_can").outcome.success);
  std::vector<Bytes> stored;
  // A cursor of 0 yields both stored packets, and the returned cursor is 2.
  EXPECT_EQ(can().PullNewRx(0, &stored), 2u);
  EXPECT_EQ(stored, (std::vector<Bytes>{{0, 0xEE}, {1, 0xEE}}));
  EXPECT_EQ(engine.can_store.can_size(), 1u) << "the third packet waits for a later frame";
}

TEST_F(CustomProto, UartChunksAreStoredAsTheyCame) {
  engine.uart_store.PushUart(Bytes{'o', 'k'});
  uart().SetConfig(Config(0, 2, 0), Def({Fixed(1)}));
  EXPECT_TRUE(Run("custom_proto").outcome.success);
  std::vector<Bytes> stored;
  uart().PullNewRx(0, &stored);
  EXPECT_EQ(stored, (std::vector<Bytes>{{'o', 'k'}}));
}

TEST_F(CustomProto, AReceiveFrameSpecCutsOneFramePerSentFrame) {
  FrameSpec spec;
  spec.header = {0xAA};
  spec.min_length = 3;
  spec.fixed_length = 3;
  spec.fixed = true;
  uart().SetReceiveFrameSpec(spec);
  // The leading 'x' is skipped to the header 0xAA; the second frame takes its last byte 4 from the
  // next chunk, and the trailing 'y' never forms a frame.
  engine.uart_store.PushUart(Bytes{'x', 0xAA, 1, 2, 0xAA, 3});
  engine.uart_store.PushUart(Bytes{4, 'y'});
  uart().SetConfig(Config(0, 3, 0), Def({Fixed(1)}));
  EXPECT_TRUE(Run("custom_proto").outcome.success);
  uart().SetReceiveFrameSpec(std::nullopt);
  std::vector<Bytes> stored;
  uart().PullNewRx(0, &stored);
  EXPECT_EQ(stored, (std::vector<Bytes>{{0xAA, 1, 2}, {0xAA, 3, 4}}));
}

TEST_F(CustomProto, PullNewRxFollowsItsCursor) {
  CustomProtoTask& t = uart();
  const Bytes marker{0xFF};
  // Five items stored, so a cursor of 5 already sees them all.
  for (uint8_t i = 0; i < 5; ++i) t.StoreRx({i});
  std::vector<Bytes> out{marker};
  EXPECT_EQ(t.PullNewRx(5, &out), 5u);
  EXPECT_EQ(out, std::vector<Bytes>{marker}) << "nothing new: out untouched";
  for (uint8_t i = 5; i < 8; ++i) t.StoreRx({i});
  // `out` is replaced, not appended to: the marker is gone.
  EXPECT_EQ(t.PullNewRx(5, &out), 8u);
  EXPECT_EQ(out, (std::vector<Bytes>{{5}, {6}, {7}}));
  // A cursor of 9 is past the count of 8; the count is returned and `out` is left as it was.
  EXPECT_EQ(t.PullNewRx(9, &out), 8u);
  EXPECT_EQ(out, (std::vector<Bytes>{{5}, {6}, {7}}));
}

TEST_F(CustomProto, TheStoreKeepsTheNewestItemsAndCountsThemAll) {
  CustomProtoTask& t = uart();
  // Ten items more than the store keeps, so the 10 oldest are dropped.
  const size_t total = CustomProtoTask::kRxStoreLimit + 10;
  for (size_t i = 0; i < total; ++i) t.StoreRx({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  EXPECT_EQ(t.stored_count(), total);
  std::vector<Bytes> out;
  // Cursor 3 falls among the dropped items, so pulling starts at the oldest kept item, {10, 0}.
  EXPECT_EQ(t.PullNewRx(3, &out), total) << "a cursor older than the oldest kept starts there";
  ASSERT_EQ(out.size(), CustomProtoTask::kRxStoreLimit);
  EXPECT_EQ(out.front(), (Bytes{10, 0}));
  EXPECT_EQ(out.back(), (Bytes{static_cast<uint8_t>(total - 1), static_cast<uint8_t>((total - 1) >> 8)}));
  // A cursor two items short of the total yields exactly the last two items.
  EXPECT_EQ(t.PullNewRx(total - 2, &out), total);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(CustomProto, APollerPullingWhileTheRunAppendsSeesEveryItemOnceInOrder) {
  // Every frame sent comes straight back as a packet carrying its two counter bytes.
  io.SetCanPeer([this](uint32_t id, const Bytes& data) {
    CanPacket echo;
    echo.id = id;
    echo.length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), echo.data.begin());
    engine.can_store.PushCan(echo);
  });
  constexpr int kFrames = 3000;
  can().SetConfig(Config(1, kFrames, 0), Def({Counter(2)}));
  std::vector<Bytes> seen;
  std::atomic<bool> done{false};
  std::thread poller([&] {
    uint64_t cursor = 0;
    auto pull = [&] {
      std::vector<Bytes> batch;
      cursor = can().PullNewRx(cursor, &batch);
      seen.insert(seen.end(), batch.begin(), batch.end());
    };
    while (!done.load()) pull();
    // One last pull after done picks up whatever the run stored after the loop's final check.
    pull();
  });
  const auto run = Run("custom_proto_can");
  done.store(true);
  poller.join();
  EXPECT_TRUE(run.outcome.success);
  // The echo of frame i arrives during frame i, so frame i stores it: all but none are lost.
  ASSERT_EQ(seen.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(seen[i], (Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)})) << i;
}

TEST_F(CustomProto, WithoutSettingsOneEmptyFrameGoesOverTheUart) {
  // With no settings the task uses a count of one and an empty frame definition.
  EXPECT_TRUE(Run("custom_proto").outcome.success);
  ASSERT_EQ(io.send_count(), 1u);
  EXPECT_EQ(io.sends()[0].kind, test::RecordingIo::Kind::kUart);
  EXPECT_TRUE(io.sends()[0].data.empty());
}

TEST_F(CustomProto, WithoutTransmitInterfaceNothingIsSent) {
  // The fixture's recording interface is removed, so the run has no way to send.
  engine.io.store(nullptr);
  ExpectFailed(Run("custom_proto"), "io not bound");
}

}  // namespace
}  // namespace jz::core::user_frame_test
