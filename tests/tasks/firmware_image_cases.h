// Test images for the firmware upgrade tasks and what a boot loader must receive for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/boot_loader_packet.h"

namespace jz::core::firmware_test {

// Bytes that differ from packet to packet, so that a packet in the wrong place shows.
inline std::vector<uint8_t> Image(size_t size) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return image;
}

// The packets of an image cut into pieces of `size` bytes.
inline std::vector<std::vector<uint8_t>> ExpectedPackets(const std::vector<uint8_t>& image, size_t size) {
  std::vector<std::vector<uint8_t>> packets;
  const size_t n = (image.size() + size - 1) / size;
  for (size_t i = 0; i < n; ++i) {
    const size_t len = std::min(size, image.size() - i * size);
    packets.push_back(BuildBootPacket(image.data() + i * size, len, static_cast<uint8_t>(n - i - 1)));
  }
  return packets;
}

// The percentage texts and the final "... fw upgrade done" of a run's progress, in order.
inline std::vector<std::string> Percentages(const std::vector<std::string>& progress) {
  std::vector<std::string> out;
  const std::string done = "fw upgrade done";
  for (const auto& text : progress) {
    const bool ends_done =
        text.size() >= done.size() && text.compare(text.size() - done.size(), done.size(), done) == 0;
    if (text.rfind("fw upgrade ", 0) == 0 || ends_done) out.push_back(text);
  }
  return out;
}

}  // namespace jz::core::firmware_test
