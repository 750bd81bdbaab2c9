// The v0 frame codec (layout in v0_proto.h).
#include "engine/v0_proto.h"

#include <algorithm>
#include <optional>

#include "engine/crc.h"

namespace jz::core::v0 {

namespace {

// The length must reach kFrameOverhead before `length - 1` is used, so a short or zero length
// fails here instead of wrapping to a huge index. The CRC sits in the last byte and covers every
// byte before it.
bool CrcMatches(const uint8_t* frame, size_t length) {
  return length >= kFrameOverhead && Crc8(frame, length - 1) == frame[length - 1];
}

}  // namespace

uint8_t Crc8(const uint8_t* data, size_t len) { return Crc8Maxim(data, len, kCrc8Init); }

// Example: bytes 1-2 of 0x28 0x10 give word 0x1028; shifted right by two that is 0x40A, and the
// ten-bit mask leaves 10. Flag bits 12 and 13 and the two low bits never reach the result.
size_t LengthField(const uint8_t* data) {
  const unsigned word = data[1] | (data[2] << 8);
  return (word >> 2) & 0x3FF;
}

// With a two-byte payload, length is 10 and the word is 40 (0x28), or 0x1028 with word_bit12, so
// bytes 1 and 2 are 0x28 and 0x10. Bits 0-1 and 13 of the word are always zero from this encoder.
// The uint8_t casts keep only the low four bits of b3_high and b4_high.
std::vector<uint8_t> Encode(uint8_t cmd_set, uint8_t cmd_id, uint8_t b4_high, uint8_t b4_low,
                            const uint8_t* payload, size_t payload_len, bool word_bit12, uint8_t b3_high,
                            uint8_t b3_low) {
  if (payload_len > kMaxPayload) return {};
  const size_t length = payload_len + kFrameOverhead;
  std::vector<uint8_t> frame(length, 0);
  const unsigned word = ((length << 2) & 0x0FFC) | (word_bit12 ? 0x1000u : 0u);
  frame[0] = kStartByte;
  frame[1] = static_cast<uint8_t>(word & 0xFF);
  frame[2] = static_cast<uint8_t>(word >> 8);
  frame[3] = static_cast<uint8_t>((b3_high << 4) | (b3_low & 0x0F));
  frame[4] = static_cast<uint8_t>((b4_high << 4) | (b4_low & 0x0F));
  frame[5] = cmd_set;
  frame[6] = cmd_id;
  if (payload != nullptr && payload_len != 0) std::copy(payload, payload + payload_len, frame.begin() + 7);
  // The CRC is written last, after every other byte is in place, because it covers bytes 0 to L-2.
  frame[length - 1] = Crc8(frame.data(), length - 1);
  return frame;
}

bool Decode(const uint8_t* data, size_t len, uint8_t channel, ProtoFrame* out) {
  if (out == nullptr || data == nullptr || len < kFrameOverhead) return false;
  if (data[0] != kStartByte) return false;
  const size_t length = LengthField(data);
  // Checking the field against `len` keeps every later read inside the caller's buffer.
  if (length < kFrameOverhead || length > len) return false;
  if (!CrcMatches(data, length)) return false;

  const unsigned word = data[1] | (data[2] << 8);
  ProtoFrame frame;
  frame.channel = channel;
  frame.word_low_bits = static_cast<uint8_t>(word & 0x03);
  frame.word_bit12 = static_cast<uint8_t>((word >> 12) & 1);
  frame.word_bit13 = static_cast<uint8_t>((word >> 13) & 1);
  frame.b3_high = static_cast<uint8_t>(data[3] >> 4);
  frame.b3_low = static_cast<uint8_t>(data[3] & 0x0F);
  frame.b4_high = static_cast<uint8_t>(data[4] >> 4);
  frame.b4_low = static_cast<uint8_t>(data[4] & 0x0F);
  frame.cmd_set = data[5];
  frame.cmd_id = data[6];
  frame.total_length = static_cast<uint16_t>(length);
  // The payload runs from byte 7 up to the CRC byte, so a frame of exactly 8 bytes gives an empty
  // payload.
  frame.payload.assign(data + 7, data + length - 1);
  *out = std::move(frame);
  return true;
}

}  // namespace jz::core::v0

namespace jz::core::proto {

FrameSpec MakeV0FrameSpec() {
  FrameSpec spec;
  spec.header = {v0::kStartByte};
  spec.min_length = v0::kFrameOverhead;
  spec.fixed = false;
  spec.length = [](const uint8_t* data, size_t available) -> std::optional<size_t> {
    // Returning nullopt means the three bytes that hold the length word have not all arrived yet.
    if (available < 3) return std::nullopt;
    const size_t length = v0::LengthField(data);
    return length >= v0::kFrameOverhead ? length : 0;  // 0 is below the minimum: drop the start byte
  };
  spec.validate = [](const uint8_t* data, size_t length) { return v0::CrcMatches(data, length); };
  spec.name = "v0_proto";
  return spec;
}

}  // namespace jz::core::proto
