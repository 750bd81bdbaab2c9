// The custom frame builder: every field kind, every checksum kind, the range and the length limit.
#include "engine/custom_proto.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Fields get an empty name. Value feeds the number kinds, while length and offset feed the
// file-data and counter kinds.
CustomField Field(CustomSource source, uint32_t value = 0, int32_t length = 0, int32_t offset = 0) {
  return CustomField{"", static_cast<uint32_t>(source), length, offset, value};
}

// The range fields keep their defaults, which the CRC test shows run to the frame's end.
CustomFrameDef Def(std::vector<CustomField> fields, CustomChecksum checksum = CustomChecksum::kNone) {
  CustomFrameDef def;
  def.fields = std::move(fields);
  def.checksum = static_cast<uint32_t>(checksum);
  return def;
}

constexpr std::string_view kCheck = "123456789";
const Bytes kCheckBytes(kCheck.begin(), kCheck.end());

TEST(ComputeCrc, CatalogueVariants) {
  struct Case {
    const char* why;
    int width;
    uint32_t poly, init;
    bool msb, ref_in, ref_out;
    uint32_t xor_out, expected;
  };
  // Each row gives width, polynomial, start value, bit order, input and output reflection, final
  // XOR and result. The two MAXIM rows reach 0xA1 both LSB-first with the reversed polynomial 0x8C
  // and MSB-first with 0x31 and both reflections.
  const Case cases[] = {
      {"CRC-32/MPEG-2 (the CRC32 defaults)", 32, 0x04C11DB7, 0xFFFFFFFF, true, false, false, 0, 0x0376E6E7},
      {"CRC-32 (ISO-HDLC)", 32, 0x04C11DB7, 0xFFFFFFFF, true, true, true, 0xFFFFFFFF, 0xCBF43926},
      {"CRC-8/MAXIM-DOW, LSB first", 8, 0x8C, 0, false, false, false, 0, 0xA1},
      {"CRC-8/MAXIM-DOW, MSB first reflected", 8, 0x31, 0, true, true, true, 0, 0xA1},
      {"CRC-16/X-25 through the general routine", 16, 0x8408, 0xFFFF, false, false, false, 0xFFFF, 0x906E},
      {"CRC-8/SMBUS", 8, 0x07, 0, true, false, false, 0, 0xF4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ComputeCrc(kCheckBytes.data(), kCheckBytes.size(), c.width, c.poly, c.init, c.msb, c.ref_in,
                         c.ref_out, c.xor_out),
              c.expected);
  }
}

TEST(BuildCustomFrame, EveryFieldKind) {
  const Bytes file = {10, 11, 12, 13, 14};
  // 0x1A5 keeps its low byte A5, 0x1234 becomes 34 12 or 12 34, and 0x01020304 becomes 04 03 02 01
  // or 01 02 03 04. Two file bytes from offset 3 are 13, 14, and the 3-byte counter takes the low
  // three bytes of 0x01020304 as 04 03 02. Source 8 adds nothing, for 19 bytes in all.
  const auto result = BuildCustomFrame(Def({
                                           Field(CustomSource::kFixedByte, 0x1A5),
                                           Field(CustomSource::kU8, 0x7F),
                                           Field(CustomSource::kU16LE, 0x1234),
                                           Field(CustomSource::kU16BE, 0x1234),
                                           Field(CustomSource::kU32LE, 0x01020304),
                                           Field(CustomSource::kU32BE, 0x01020304),
                                           Field(CustomSource::kFileData, 0, 2, 3),
                                           Field(CustomSource::kCounter, 0, 3),
                                           Field(static_cast<CustomSource>(8), 0xFF),
                                       }),
                                       file, 0x01020304);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes,
            (Bytes{0xA5, 0x7F, 0x34, 0x12, 0x12, 0x34, 4, 3, 2, 1, 1, 2, 3, 4, 13, 14, 4, 3, 2}));
}

TEST(BuildCustomFrame, CounterWidthIsClampedTo1To4) {
  // Counter lengths below 1 become 1 and above 4 become 4, and the byte count shows the width
  // used.
  for (auto [length, expected] : {std::pair{0, 1u}, std::pair{-5, 1u}, std::pair{4, 4u}, std::pair{9, 4u}}) {
    const auto result = BuildCustomFrame(Def({Field(CustomSource::kCounter, 0, length)}), {}, 0xAABBCCDD);
    EXPECT_EQ(result.bytes.size(), expected) << length;
  }
}

TEST(BuildCustomFrame, FileDataIsCutAtTheFileEnd) {
  const Bytes file(50, 7);
  // Offset 10 plus length 100 would pass the 50-byte file's end, so only the 40 bytes from 10 to
  // 49 are copied.
  const auto result = BuildCustomFrame(Def({Field(CustomSource::kFileData, 0, 100, 10)}), file, 0);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bytes.size(), 40u);
}

TEST(BuildCustomFrame, FileOffsetAndLengthErrors) {
  const Bytes file(50, 7);
  struct Case {
    int32_t offset, length;
    std::string_view error;
  };
  // An offset equal to the file size already fails, so valid offsets run from 0 to size − 1, and a
  // negative length fails on its own.
  for (const Case c :
       {Case{50, 1, "file offset out of range: 50"}, Case{-3, 1, "file offset out of range: -3"},
        Case{0, -1, "file data length is negative: -1"}}) {
    const auto result =
        BuildCustomFrame(Def({Field(CustomSource::kFileData, 0, c.length, c.offset)}), file, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(BuildCustomFrame, EveryChecksumKind) {
  const Bytes data = {0x01, 0x02, 0xF0, 0xFF};
  std::vector<CustomField> fields;
  for (uint8_t b : data) fields.push_back(Field(CustomSource::kU8, b));
  struct Case {
    CustomChecksum kind;
    Bytes appended;
  };
  // For 01 02 F0 FF the XOR is 0x0C, and the byte sum is 498 = 0x1F2, of which the single sum
  // keeps F2. SUM16 appends 0x01F2 low byte first, and the unknown kind 9 appends nothing.
  const Case cases[] = {
      {CustomChecksum::kNone, {}},
      {CustomChecksum::kXor, {0x01 ^ 0x02 ^ 0xF0 ^ 0xFF}},
      {CustomChecksum::kSum, {static_cast<uint8_t>(0x1F2 & 0xFF)}},
      {CustomChecksum::kSum16, {0xF2, 0x01}},
      {static_cast<CustomChecksum>(9), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto result = BuildCustomFrame(Def(fields, c.kind), {}, 0);
    ASSERT_TRUE(result.ok);
    Bytes expected = data;
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(result.bytes, expected);
  }
}

TEST(BuildCustomFrame, CrcKindsUseTheirSettingsOverTheRange) {
  std::vector<CustomField> fields = {Field(CustomSource::kU8, 0xEE)};
  for (char c : kCheck) fields.push_back(Field(CustomSource::kU8, static_cast<uint8_t>(c)));
  CustomFrameDef crc32 = Def(fields, CustomChecksum::kCrc32);
  crc32.range_start = 1;  // skip the leading 0xEE
  auto result = BuildCustomFrame(crc32, {}, 0);
  ASSERT_TRUE(result.ok);
  // The CRC of the nine digits after 0xEE is 0x0376E6E7, appended low byte first.
  EXPECT_EQ(Bytes(result.bytes.end() - 4, result.bytes.end()), (Bytes{0xE7, 0xE6, 0x76, 0x03}))
      << "MPEG-2, LE";

  CustomFrameDef crc8 = Def(fields, CustomChecksum::kCrc8);
  crc8.range_start = 1;
  result = BuildCustomFrame(crc8, {}, 0);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bytes.back(), 0xA1) << "MAXIM with the CRC8 defaults";
}

TEST(BuildCustomFrame, RangeLimits) {
  const std::vector<CustomField> fields = {Field(CustomSource::kU32LE, 0x04030201)};
  // 0x04030201 written low byte first is 01 02 03 04, whose sum 10 is the checksum over a range
  // ending at 4.
  CustomFrameDef def = Def(fields, CustomChecksum::kSum);
  def.range_end = 4;
  auto result = BuildCustomFrame(def, {}, 0);
  ASSERT_TRUE(result.ok) << "an end equal to the frame length is valid";
  EXPECT_EQ(result.bytes.back(), 10);
  // range_end may equal the frame length but not exceed it, and a start past the end fails with
  // the same message.
  def.range_end = 5;
  result = BuildCustomFrame(def, {}, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "invalid checksum range");
  def.range_start = 3;
  def.range_end = 2;
  EXPECT_EQ(BuildCustomFrame(def, {}, 0).error, "invalid checksum range");
}

TEST(BuildCustomFrame, NoFields) {
  auto result = BuildCustomFrame(Def({}), {}, 0);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.bytes.empty());
  result = BuildCustomFrame(Def({}, CustomChecksum::kSum16), {}, 0);
  ASSERT_TRUE(result.ok) << "an empty range checksums nothing";
  // The empty range sums to zero, which is still written as two bytes.
  EXPECT_EQ(result.bytes, (Bytes{0, 0}));
}

TEST(BuildCustomFrame, MaxLengthIncludesTheChecksum) {
  // 63 data bytes plus the one XOR byte make 64, and one more field makes 65 and fails, so the
  // limit counts the checksum byte.
  std::vector<CustomField> fields(63, Field(CustomSource::kU8, 1));
  auto result = BuildCustomFrame(Def(fields, CustomChecksum::kXor), {}, 0);
  EXPECT_TRUE(result.ok) << "exactly 64 bytes";
  fields.push_back(Field(CustomSource::kU8, 1));
  result = BuildCustomFrame(Def(fields, CustomChecksum::kXor), {}, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "frame too long: 65 > max 64");
}

TEST(CustomProto, DialogTexts) {
  EXPECT_EQ(kSourceNames[0], "固定字节");
  EXPECT_EQ(kSourceNames[7], "计数器");
  EXPECT_EQ(kChecksumNames[5], "SUM16");
}

}  // namespace
}  // namespace jz::core
