// QByteArray forms of the checksum routines against the CRC catalogue's check values.
#include "engine/crc_qt.h"

#include <gtest/gtest.h>

TEST(CrcQt, CatalogueCheckValues) {
  const QByteArray check("123456789");
  // Both checks run over the nine ASCII digits of the catalogue's check string.
  EXPECT_EQ(calculateCRC32(check), 0x0376E6E7u) << "CRC-32/MPEG-2";
  EXPECT_EQ(CRC_8(check, check.size()), 0xA1) << "CRC-8/MAXIM-DOW";
}

TEST(CrcQt, EmptyAndOverlongInput) {
  // An empty array returns the 0xFFFFFFFF start value unchanged, because this variant applies no
  // final XOR.
  EXPECT_EQ(calculateCRC32(QByteArray()), 0xFFFFFFFFu);
  EXPECT_EQ(CRC_8(QByteArray(), 0), 0);
  const QByteArray check("123456789");
  EXPECT_EQ(CRC_8(check + "tail", check.size()), 0xA1) << "only the first len bytes";
  EXPECT_EQ(CRC_8(check, 1000), 0xA1) << "a length past the array covers the array";
  // A negative length covers no bytes, so the zero start value is returned.
  EXPECT_EQ(CRC_8(check, -1), 0);
}
