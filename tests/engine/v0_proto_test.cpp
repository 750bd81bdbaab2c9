// The v0 frame codec: encoder, decoder, CRC-8 and the stream-cutting description.
#include "engine/v0_proto.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "engine/frame_extractor.h"

namespace jz::core::v0 {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixes every field but the command: for set 0, id 1 this gives the byte-exact frame in the next
// test, with 0x30 and 0x10 holding the (3, 0) and (1, 0) nibble pairs.
Bytes EncodeRequest(uint8_t set, uint8_t id, const Bytes& payload = {}) {
  return Encode(set, id, 1, 0, payload.data(), payload.size(), true, 3, 0);
}

TEST(V0Crc8, KnownValues) {
  constexpr std::string_view abc = "abc";
  EXPECT_EQ(Crc8(nullptr, 0), 0x26) << "no bytes give the initial value";
  EXPECT_EQ(Crc8(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()), 0x07);
}

TEST(V0Encode, DeviceInformationRequestIsByteExact) {
  // Command set 0, command 1, no payload: the request every v0 task starts with.
  EXPECT_EQ(EncodeRequest(0, 1), (Bytes{0x5A, 0x20, 0x10, 0x30, 0x10, 0x00, 0x01, 0x40}));
}

TEST(V0Encode, PayloadLimits) {
  // A payload of kMaxPayload bytes plus 8 bytes of framing comes to 1023; one byte more and Encode
  // returns nothing.
  EXPECT_EQ(EncodeRequest(1, 2, Bytes(kMaxPayload, 0xAB)).size(), 1023u);
  EXPECT_TRUE(EncodeRequest(1, 2, Bytes(kMaxPayload + 1)).empty());
  // A null pointer with size 4 still gives 4 payload bytes, all zero, so the frame is 8 + 4 = 12.
  EXPECT_EQ(Encode(0, 1, 0, 0, nullptr, 4, false, 0, 0).size(), 12u) << "null payload: zero bytes";
}

TEST(V0Decode, RoundTripCarriesEveryField) {
  const Bytes payload = {1, 2, 3};
  // total_length is 8 + 3 = 11, and the channel comes from Decode's own argument, not from the
  // frame.
  const Bytes frame = Encode(7, 9, 0xA, 0x5, payload.data(), payload.size(), true, 0xC, 0x3);
  ProtoFrame out;
  ASSERT_TRUE(Decode(frame.data(), frame.size(), 1, &out));
  EXPECT_EQ(out.channel, 1);
  EXPECT_EQ(out.word_bit12, 1);
  EXPECT_EQ(out.word_bit13, 0);
  EXPECT_EQ(out.word_low_bits, 0);
  EXPECT_EQ(out.b3_high, 0xC);
  EXPECT_EQ(out.b3_low, 0x3);
  EXPECT_EQ(out.b4_high, 0xA);
  EXPECT_EQ(out.b4_low, 0x5);
  EXPECT_EQ(out.cmd_set, 7);
  EXPECT_EQ(out.cmd_id, 9);
  EXPECT_EQ(out.total_length, 11);
  EXPECT_EQ(out.payload, payload);
}

TEST(V0Decode, ReceivedFlagBitsReachTheFrame) {
  Bytes frame = EncodeRequest(0, 1);
  frame[1] |= 0x03;  // bits 0-1
  frame[2] |= 0x20;  // bit 13
  // The flag bits alter the frame, so the CRC byte is recomputed over everything before it to keep
  // the frame valid.
  frame.back() = Crc8(frame.data(), frame.size() - 1);
  ProtoFrame out;
  ASSERT_TRUE(Decode(frame.data(), frame.size(), 0, &out));
  EXPECT_EQ(out.word_low_bits, 3);
  EXPECT_EQ(out.word_bit13, 1);
}

TEST(V0Decode, UsesOnlyTheFirstFrameOfTheBuffer) {
  Bytes buffer = EncodeRequest(0, 1);
  buffer.insert(buffer.end(), {0xDE, 0xAD});
  ProtoFrame out;
  ASSERT_TRUE(Decode(buffer.data(), buffer.size(), 0, &out));
  // The length field says 8, so the two trailing bytes are neither decoded nor counted.
  EXPECT_EQ(out.total_length, 8);
  EXPECT_TRUE(out.payload.empty());
}

TEST(V0Decode, RejectsMalformedFramesAndLeavesOutAlone) {
  const Bytes good = EncodeRequest(1, 4, {9, 9});
  struct Case {
    const char* why;
    Bytes bytes;
  };
  Bytes bad_start = good;
  bad_start[0] = 0x5B;
  Bytes bad_crc = good;
  bad_crc.back() ^= 1;
  Bytes short_length = good;
  // A length field of 7 is below the 8-byte minimum; the next case claims one byte more than the
  // data holds.
  short_length[1] = 7 << 2;
  Bytes long_length = good;
  long_length[1] = static_cast<uint8_t>((good.size() + 1) << 2);
  const Case cases[] = {
      {"fewer than 8 bytes", Bytes(good.begin(), good.begin() + 7)},
      {"wrong start byte", bad_start},
      {"wrong CRC", bad_crc},
      {"length field below 8", short_length},
      {"length field past the data", long_length},
      {"truncated frame", Bytes(good.begin(), good.end() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ProtoFrame out;
    // The sentinel shows that a failed decode writes nothing into out.
    out.cmd_set = 0x77;
    EXPECT_FALSE(Decode(c.bytes.data(), c.bytes.size(), 0, &out));
    EXPECT_EQ(out.cmd_set, 0x77);
  }
  EXPECT_FALSE(Decode(good.data(), good.size(), 0, nullptr));
  ProtoFrame out;
  EXPECT_FALSE(Decode(nullptr, 8, 0, &out));
}

TEST(V0FrameSpec, CutsFramesOutOfAStream) {
  FrameExtractor extractor(proto::MakeV0FrameSpec());
  const Bytes frame = EncodeRequest(1, 3, {4, 5, 6});
  // 0x04 >> 2 gives a length of 1, below 8, so this 0x5A cannot start a frame and its bytes become
  // scrap.
  Bytes stream = {0x11, 0x5A, 0x04, 0x00};  // a 0x5A whose length field says 1: dropped
  stream.insert(stream.end(), frame.begin(), frame.end());
  extractor.Append(stream);
  Bytes out;
  ASSERT_TRUE(extractor.TryNextFrame(&out));
  EXPECT_EQ(out, frame);
  EXPECT_EQ(extractor.TakeScrap(), (Bytes{0x11, 0x5A, 0x04, 0x00}));
}

TEST(V0FrameSpec, WaitsForAFrameLongerThanTheBytesSoFar) {
  FrameExtractor extractor(proto::MakeV0FrameSpec());
  const Bytes frame = EncodeRequest(1, 3, Bytes(20, 1));
  // Only 10 of the 28 bytes have arrived; the length field is already readable, so the extractor
  // waits and discards nothing.
  extractor.Append(frame.data(), 10);
  EXPECT_FALSE(extractor.TryNextFrame(nullptr));
  EXPECT_EQ(extractor.scrap_size(), 0u);
  extractor.Append(frame.data() + 10, frame.size() - 10);
  Bytes out;
  ASSERT_TRUE(extractor.TryNextFrame(&out));
  EXPECT_EQ(out, frame);
}

}  // namespace
}  // namespace jz::core::v0
