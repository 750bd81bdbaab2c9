// The v0 frame codec: byte layout, CRC-8, encoder, decoder and the stream-cutting description.
// Pure functions over bytes; callable from any thread.
//
// Wire frame of L bytes (8 <= L <= 1023):
//   0      start byte 0x5A
//   1-2    length word (LE): bits 0-1 low bits, 2-11 L, 12 and 13 flags, 14-15 reserved
//   3, 4   two nibble pairs (high nibble, low nibble)
//   5, 6   command set, command
//   7..    payload (L - 8 bytes)
//   L-1    CRC-8 over bytes 0 .. L-2
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/crc.h"
#include "engine/frame_extractor.h"
#include "engine/v0_frame.h"

namespace jz::core::v0 {

inline constexpr uint8_t kStartByte = 0x5A;
inline constexpr size_t kFrameOverhead = 8;      // start, length word, b3, b4, set, command, CRC
inline constexpr size_t kMaxFrameLength = 1023;  // the length field is 10 bits wide
inline constexpr size_t kMaxPayload = kMaxFrameLength - kFrameOverhead;
inline constexpr uint8_t kCrc8Init = 0x26;

// The CRC-8/MAXIM table (reflected polynomial 0x8C), shared with the other CRC-8 users.
inline const std::array<uint8_t, 256>& kCrc8Table = kCrc8MaximTable;

// Reflected CRC-8, polynomial 0x8C, init 0x26, no final XOR.
uint8_t Crc8(const uint8_t* data, size_t len);

// Empty when the payload exceeds kMaxPayload. Nibble arguments use their low four bits.
// The argument order is the historical one, not the wire order.
std::vector<uint8_t> Encode(uint8_t cmd_set, uint8_t cmd_id, uint8_t b4_high, uint8_t b4_low,
                            const uint8_t* payload, size_t payload_len, bool word_bit12, uint8_t b3_high,
                            uint8_t b3_low);

// False (and *out untouched) for a null pointer, fewer than 8 bytes, a wrong start byte, a length
// field below 8 or past `len`, or a wrong CRC. Bytes after the frame are ignored.
bool Decode(const uint8_t* data, size_t len, uint8_t channel, ProtoFrame* out);

// Total length L from the length word of a frame starting at `data` (at least 3 bytes).
size_t LengthField(const uint8_t* data);

}  // namespace jz::core::v0

namespace jz::core::proto {

// "v0_proto": header 0x5A, minimum 8, length from the length word, CRC-checked.
FrameSpec MakeV0FrameSpec();

}  // namespace jz::core::proto
