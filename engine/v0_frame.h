// The decoded v0 frame record and the route filter of the v0 mailboxes.
#pragma once

#include <cstdint>
#include <vector>

namespace jz::core::v0 {

// One decoded v0 frame; `channel` is not on the wire (0: UART bytes, 1: bytes carried in CAN frames).
struct ProtoFrame {
  uint8_t channel = 0;
  uint8_t word_low_bits = 0;  // bits 0-1 of the length word
  uint8_t word_bit12 = 0;
  uint8_t word_bit13 = 0;
  uint8_t b3_high = 0;
  uint8_t b3_low = 0;
  uint8_t b4_high = 0;
  uint8_t b4_low = 0;
  uint8_t cmd_set = 0;  // byte 5
  uint8_t cmd_id = 0;   // byte 6
  uint16_t total_length = 0;
  std::vector<uint8_t> payload;  // bytes 7 .. L-2
};

// Each field is a value to match, or negative for "any".
struct ProtoFilter {
  int32_t channel = -1;
  int32_t b4_high = -1;
  int32_t cmd_set = -1;
  int32_t cmd_id = -1;

  bool Matches(const ProtoFrame& frame) const;
  bool MatchesAll() const { return channel < 0 && b4_high < 0 && cmd_set < 0 && cmd_id < 0; }
};

}  // namespace jz::core::v0
