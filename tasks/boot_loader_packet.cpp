// The drive boot loader's packet and the image checks made before anything is sent.
#include "tasks/boot_loader_packet.h"

#include <algorithm>
#include <cstring>

#include "engine/crc.h"

namespace jz::core {

uint8_t BootPacketCrc(const uint8_t* data, size_t len) { return Crc8Maxim(data, len, 0x00); }

// Only the low 16 bits of len reach the two length bytes, so len is bounded by kBootMaxPacketSize;
// for example, 300 is written as 0x2C, 0x01. The CRC covers the data alone, not the header.
std::vector<uint8_t> BuildBootPacket(const uint8_t* data, size_t len, uint8_t following) {
  std::vector<uint8_t> packet;
  // Reserves the exact final size: the data plus the 6 bytes of framing.
  packet.reserve(len + kBootPacketOverhead);
  packet.push_back(kBootPacketMark);
  packet.push_back(following);
  packet.push_back(kBootPacketMark);
  packet.push_back(static_cast<uint8_t>(len & 0xFF));
  packet.push_back(static_cast<uint8_t>((len >> 8) & 0xFF));
  packet.insert(packet.end(), data, data + len);
  packet.push_back(BootPacketCrc(data, len));
  return packet;
}

// Ceiling division: 1000 bytes in 256-byte pieces gives 4 packets, and an empty image gives 0. A
// zero packet size returns 0 instead of dividing by zero.
size_t BootPacketCount(size_t image_size, size_t packet_size) {
  if (packet_size == 0) return 0;
  return (image_size + packet_size - 1) / packet_size;
}

// packet_size is 64-bit so that it is range-checked before being narrowed to size_t. For example,
// 65536 bytes in 256-byte packets is 256 packets and passes; 65537 bytes needs 257 and is refused.
std::optional<std::string> BootImageProblem(size_t image_size, uint64_t packet_size) {
  if (packet_size == 0) return std::string("invalid packet size: 0");
  if (packet_size > kBootMaxPacketSize)
    return "invalid packet size: " + std::to_string(packet_size) + " (at most 65535)";
  const size_t packets = BootPacketCount(image_size, static_cast<size_t>(packet_size));
  if (packets > kBootMaxPackets)
    return "firmware image too large: " + std::to_string(image_size) + " bytes need " +
           std::to_string(packets) + " packets (at most 256)";
  return std::nullopt;
}

bool ContainsText(const uint8_t* data, size_t len, const char* text) {
  const size_t n = std::strlen(text);
  // An empty text counts as found in any data, even empty data. A shorter buffer is refused before
  // searching.
  if (n == 0) return true;
  if (len < n) return false;
  const auto* begin = reinterpret_cast<const char*>(data);
  return std::search(begin, begin + len, text, text + n) != begin + len;
}

}  // namespace jz::core
