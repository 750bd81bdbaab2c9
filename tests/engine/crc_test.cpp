// Checksum routines against the public CRC catalogue's check values ("123456789").
#include "engine/crc.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Copies the characters as unsigned bytes, which the pointer-and-length routines take.
std::vector<unsigned char> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

constexpr std::string_view kCheck = "123456789";

TEST(Crc, CatalogueCheckValues) {
  auto b = Bytes(kCheck);
  // The older routines are handed the length as an unsigned short.
  const auto n = static_cast<unsigned short>(b.size());
  // BZIP2 and MPEG-2 share polynomial and start value and differ only in the final XOR, which is
  // why the two results differ for the same bytes.
  EXPECT_EQ(GetCRC32(b.data(), n), 0xFC891918u) << "CRC-32/BZIP2";
  EXPECT_EQ(calculate(b.data(), n), 0x0376E6E7u) << "CRC-32/MPEG-2";
  EXPECT_EQ(calculateCRC32(std::vector<char>(kCheck.begin(), kCheck.end())), 0x0376E6E7u) << "CRC-32/MPEG-2";
  EXPECT_EQ(jz::core::Crc32(b.data(), b.size()), 0x0376E6E7u) << "CRC-32/MPEG-2";
  EXPECT_EQ(crc16_x25(b.data(), n), 0x906E) << "CRC-16/X-25";
  EXPECT_EQ(CRC16_IBM(b.data(), n), 0xBB3D) << "CRC-16/ARC";
  EXPECT_EQ(jz::core::Crc8Maxim(b.data(), b.size(), 0), 0xA1) << "CRC-8/MAXIM-DOW";
}

TEST(Crc, EmptyInput) {
  unsigned char none[1] = {0};
  EXPECT_EQ(GetCRC32(none, 0), 0u) << "tests for zero length first";
  EXPECT_EQ(calculate(none, 0), 0xFFFFFFFFu) << "init, no final XOR";
  EXPECT_EQ(calculateCRC32(std::vector<char>{}), 0xFFFFFFFFu);
  EXPECT_EQ(crc16_x25(none, 0), 0) << "init and final XOR cancel";
  EXPECT_EQ(CRC16_IBM(none, 0), 0);
  EXPECT_EQ(CRC_C(none, 0), 0);
  EXPECT_EQ(jz::core::Crc8Maxim(nullptr, 5, 0), 0) << "a null pointer counts as nothing";
}

TEST(Crc, TableEntries) {
  EXPECT_EQ(crcTable[0], 0u);
  EXPECT_EQ(crcTable[1], 0x04C11DB7u) << "entry 1 is the polynomial";
  EXPECT_EQ(jz::core::kCrc8MaximTable[1], 0x5E) << "CRC-8/MAXIM table";
}

TEST(Crc, CrcCIsTheXorOnceTheTableIsBuilt) {
  auto b = Bytes(kCheck);
  // The table may already be built by another test in this process; only this order is defined.
  CRC_8X1_TAB_Creat();
  // Every entry i equals i, so CRC_C reduces to the XOR of the bytes: 0x31 ^ 0x32 ^ … ^ 0x39 over
  // "123456789" gives 0x31.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(CRC_8X1[i], i) << "a rotation by eight bits is the identity";
  EXPECT_EQ(CRC_C(b.data(), static_cast<unsigned char>(b.size())), 0x31);
}

TEST(Crc, LengthArgumentsLimitTheCoveredBytes) {
  auto b = Bytes(kCheck);
  // The appended 'X' is a tenth byte, and results equal to the nine-byte check values show it was
  // left out.
  b.push_back('X');
  // Only the first len bytes count.
  EXPECT_EQ(crc16_x25(b.data(), 9), 0x906E);
  EXPECT_EQ(GetCRC32(b.data(), 9), 0xFC891918u);
}

}  // namespace
