// The drive's parameter record: payload parse and serialise for record versions 32, 37 and 39.
#include "engine/esc_inf.h"

#include <gtest/gtest.h>

#include <vector>

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Word j of the payload holds 0x1000 + j, so every word tells where it came from.
Bytes NumberedPayload(size_t words) {
  Bytes payload;
  for (size_t j = 0; j < words; ++j) {
    const uint32_t w = 0x1000 + static_cast<uint32_t>(j);
    // Each word is written low byte first, so word 1 (0x1001) becomes the bytes 01 10 00 00.
    for (int b = 0; b < 4; ++b) payload.push_back(static_cast<uint8_t>(w >> (8 * b)));
  }
  return payload;
}

// Payload position i carries RID kParamRidOrder[i]; positions 36, 37 and 38 map to RIDs 36, 39 and
// 40, so no payload position ever fills RIDs 37 or 38.
TEST(EscInf, RidOrderSkips37And38) {
  ASSERT_EQ(kParamRidOrder.size(), 39u);
  EXPECT_EQ(kParamRidOrder[36], 36);
  EXPECT_EQ(kParamRidOrder[37], 39);
  EXPECT_EQ(kParamRidOrder[38], 40);
  EXPECT_EQ(kParamInfo[8].name, "ESC_ID");
  EXPECT_EQ(kParamInfo[40].name, "KD_MAX");
}

TEST(EscInf, ParsesEachVersionAndZeroesTheRest) {
  struct Case {
    ParamVersion version;
    size_t last_rid;  // highest RID carried
  };
  for (const Case c :
       {Case{ParamVersion::kV32, 31}, Case{ParamVersion::kV37, 36}, Case{ParamVersion::kV39, 40}}) {
    SCOPED_TRACE(static_cast<int>(c.version));
    // The version's numeric value is the payload's word count, so kV37 means 37 words, or 148
    // bytes.
    const size_t words = static_cast<size_t>(c.version);
    const Bytes payload = NumberedPayload(words);
    EscInf record;
    // Filling first shows that parsing zeroes the words the version does not carry, rather than
    // leaving what was there.
    record.words.fill(0xFFFFFFFF);
    ASSERT_TRUE(record.ParsePayload(payload.data(), payload.size(), c.version));
    EXPECT_EQ(record.version, c.version);
    EXPECT_EQ(record.words[0], 0x1000u);
    // The payload's last word, j = words - 1, lands in the version's highest RID: 0x1000 + 38 in
    // RID 40 for kV39.
    EXPECT_EQ(record.words[c.last_rid], 0x1000u + words - 1);
    EXPECT_EQ(record.words[37], 0u);
    EXPECT_EQ(record.words[38], 0u);
    EXPECT_EQ(record.words[63], 0u);
    EXPECT_EQ(record.SerializePayload(), payload) << "both directions agree";
  }
}

TEST(EscInf, Version39PlacesTheLastTwoWordsInRids39And40) {
  const Bytes payload = NumberedPayload(39);
  EscInf record;
  ASSERT_TRUE(record.ParsePayload(payload.data(), payload.size(), ParamVersion::kV39));
  EXPECT_EQ(record.words[39], 0x1000u + 37) << "payload offset 148";
  EXPECT_EQ(record.words[40], 0x1000u + 38) << "payload offset 152";
}

TEST(EscInf, RefusesAPayloadOfTheWrongSize) {
  const Bytes payload = NumberedPayload(37);
  EscInf record;
  record.words[5] = 42;
  record.version = ParamVersion::kV32;
  // 37 words (148 bytes) do not fit kV39's 39 words; a refused parse leaves the record's words and
  // version as they were.
  EXPECT_FALSE(record.ParsePayload(payload.data(), payload.size(), ParamVersion::kV39));
  EXPECT_FALSE(record.ParsePayload(nullptr, 0, static_cast<ParamVersion>(0)));
  EXPECT_EQ(record.words[5], 42u);
  EXPECT_EQ(record.version, ParamVersion::kV32);
}

TEST(EscInf, SerialisesOnlyKnownVersions) {
  EXPECT_TRUE(EscInf{}.SerializePayload().empty()) << "a fresh record has version 0";
  const Bytes payload = NumberedPayload(38);
  EscInf record;
  // 38 words is no known version, yet a parse of 38 words is accepted; only serialising then
  // refuses the version.
  ASSERT_TRUE(record.ParsePayload(payload.data(), payload.size(), static_cast<ParamVersion>(38)));
  EXPECT_TRUE(record.SerializePayload().empty());
  record.version = ParamVersion::kV37;
  const Bytes out = record.SerializePayload();
  ASSERT_EQ(out.size(), 148u);
  // Byte 144 is the low byte of payload word 36, which holds 0x1000 + 36 from position 36 of the
  // parsed payload.
  EXPECT_EQ(out[144], static_cast<uint8_t>(0x1000 + 36)) << "the last word is RID 36";
}

TEST(EscInf, OversizedVersionDoesNotReadPastTheOrder) {
  const Bytes payload = NumberedPayload(60);
  EscInf record;
  // Only the 39 positions of the order are read: position 38 fills RID 40, payload words 39 to 59
  // go nowhere, and RID 41 stays zero.
  ASSERT_TRUE(record.ParsePayload(payload.data(), payload.size(), static_cast<ParamVersion>(60)));
  EXPECT_EQ(record.words[40], 0x1000u + 38);
  EXPECT_EQ(record.words[41], 0u);
}

}  // namespace
}  // namespace jz::core
