// The drive boot loader's packet, shared by the UART and the CAN upgrade:
//   '#', count of packets still to follow (low 8 bits), '#', data length (16-bit little-endian),
//   the data, CRC-8/MAXIM of the data only.
// Pure functions, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jz::core {

inline constexpr uint8_t kBootPacketMark = 0x23;  // '#'
inline constexpr size_t kBootPacketOverhead = 6;  // '#', count, '#', length (2), CRC-8
inline constexpr size_t kBootMaxPacketSize = 0xFFFF;
// The count byte names at most 255 packets still to follow: more would wrap, and the boot loader
// would meet a last-packet marker in the middle of the image.
inline constexpr size_t kBootMaxPackets = 256;

// CRC-8/MAXIM (reflected 0x31, init 0, no final XOR) of the packet's data.
uint8_t BootPacketCrc(const uint8_t* data, size_t len);

// One packet: `len` data bytes (at most kBootMaxPacketSize) and the count of packets after it.
std::vector<uint8_t> BuildBootPacket(const uint8_t* data, size_t len, uint8_t following);

// Number of packets for an image of `image_size` bytes cut into `packet_size` pieces (at least 1 for a
// non-empty image).
size_t BootPacketCount(size_t image_size, size_t packet_size);

// Why the protocol cannot carry this image in packets of this size, or nothing when it can.
// An empty image is the caller's own case ("no firmware data") and passes here.
std::optional<std::string> BootImageProblem(size_t image_size, uint64_t packet_size);

// True when `text` occurs in the bytes.
bool ContainsText(const uint8_t* data, size_t len, const char* text);
inline bool ContainsText(const std::vector<uint8_t>& bytes, const char* text) {
  return ContainsText(bytes.data(), bytes.size(), text);
}

}  // namespace jz::core
