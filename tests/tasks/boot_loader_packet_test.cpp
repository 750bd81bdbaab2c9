// The boot loader's packet and the image checks made before anything is sent.
#include "tasks/boot_loader_packet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace jz::core {
namespace {

using ::testing::ElementsAre;

// "123456789" is the standard input for a CRC check value, so the expected 0xA1 pins the algorithm
// itself and not just one implementation's output.
TEST(BootLoaderPacket, CrcIsCrc8Maxim) {
  const std::string digits = "123456789";
  // Catalogue check value of CRC-8/MAXIM-DOW.
  EXPECT_EQ(BootPacketCrc(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xA1);
}

// Seven bytes are a five-byte header, the single data byte and the trailing CRC byte. The
// following-packet count 0 sits in byte 1, and the length 1 sits little-endian in bytes 3 and 4.
TEST(BootLoaderPacket, OneByteImageIsOneSevenBytePacket) {
  const uint8_t byte = 0x41;
  EXPECT_THAT(BuildBootPacket(&byte, 1, 0), ElementsAre(0x23, 0x00, 0x23, 0x01, 0x00, 0x41, 0x18));
}

// 8192 data bytes plus the same six bytes of overhead give 8198. The length 8192 is 0x2000, so
// bytes 3 and 4 read 0x00 then 0x20, and the count 7 appears in byte 1. The last byte must equal
// the CRC over the data alone.
TEST(BootLoaderPacket, FullPacketCarriesItsLengthLittleEndianAndTheFollowingCount) {
  const std::vector<uint8_t> data(8192, 0x5A);
  const std::vector<uint8_t> packet = BuildBootPacket(data.data(), data.size(), 7);
  ASSERT_EQ(packet.size(), 8198u);
  EXPECT_THAT(std::vector<uint8_t>(packet.begin(), packet.begin() + 5),
              ElementsAre(0x23, 7, 0x23, 0x00, 0x20));
  EXPECT_EQ(packet.back(), BootPacketCrc(data.data(), data.size()));
}

TEST(BootLoaderPacket, ImagesAndPacketSizesTheProtocolCannotCarryAreNamed) {
  struct Case {
    const char* why;
    size_t image;
    uint64_t packet_size;
    const char* problem;  // null: carried
  };
  // The image sizes trace the count byte's limit: 256 × 8192 = 2097152 bytes fill exactly 256
  // packets, while one more byte, 2097153, needs a 257th.
  const Case cases[] = {
      {"a packet size of 0 would divide by zero", 100, 0, "invalid packet size: 0"},
      {"the length field holds at most 65535", 100, 65536, "invalid packet size: 65536 (at most 65535)"},
      {"65535 is the largest length", 100, 65535, nullptr},
      {"256 packets: the first says 255 follow", 256 * 8192, 8192, nullptr},
      {"257 packets would wrap the count byte", 256 * 8192 + 1, 8192,
       "firmware image too large: 2097153 bytes need 257 packets (at most 256)"},
      {"one byte", 1, 8192, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto problem = BootImageProblem(c.image, c.packet_size);
    if (c.problem == nullptr) {
      // This streams *problem only when the expectation fails, which is exactly when problem holds
      // a value to print.
      EXPECT_FALSE(problem) << *problem;
    } else {
      // ASSERT stops this iteration's checks before *problem is read from an empty optional.
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, c.problem);
    }
  }
}

TEST(BootLoaderPacket, TextIsFoundOnlyWithinTheGivenBytes) {
  const std::string text = "xxOKyy";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // With all six bytes, "OK" is found at offset 2. With three bytes only "xxO" is searched, so the
  // match that crosses the limit must not count; with zero bytes nothing can match.
  EXPECT_TRUE(ContainsText(bytes, text.size(), "OK"));
  EXPECT_FALSE(ContainsText(bytes, 3, "OK"));
  EXPECT_FALSE(ContainsText(bytes, 0, "OK"));
}

}  // namespace
}  // namespace jz::core
