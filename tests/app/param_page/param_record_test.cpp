// The parameter record: its 39 properties, the one rule between it and the engine's words, reading and
// writing by name, and the date-code text.
#include "app/pages/param_record.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Bit pattern of a float, for comparisons that must also hold for NaN and negative zero, where ==
// on floats would not.
uint32_t BitsOf(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

// Every word carries its own RID in the low byte, so a word in the wrong field shows.
jz::core::EscInf DistinctWords(jz::core::ParamVersion version) {
  // Word = 0xA5000000 | rid << 8 | rid, so RID 16 gives 0xA5001010; all kParamWordCount words are
  // filled, the ones no version carries included.
  jz::core::EscInf record;
  for (uint32_t rid = 0; rid < jz::core::kParamWordCount; ++rid) record.words[rid] = 0xA5000000u | (rid << 8) | rid;
  record.version = version;
  return record;
}

// Counting from the offset, the gadget's own properties must number kEscInfFieldCount. Each one is
// named as the engine's info for the word kEscInfWordOfField maps it to, and typed float or
// uint32_t by that word's kind.
TEST(ParamRecord, HasTheThirtyNinePropertiesOfTheDriveInWordOrder) {
  const QMetaObject& meta = ESC_INF::staticMetaObject;
  ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), kEscInfFieldCount);
  for (int i = 0; i < kEscInfFieldCount; ++i) {
    const QMetaProperty property = meta.property(meta.propertyOffset() + i);
    const jz::core::ParamInfo& info = jz::core::kParamInfo[kEscInfWordOfField[i]];
    SCOPED_TRACE(property.name());
    EXPECT_EQ(QByteArray(property.name()), QByteArray(info.name.data(), static_cast<int>(info.name.size())));
    EXPECT_TRUE(property.isReadable() && property.isWritable() && property.isStored());
    const bool isFloat = info.kind == jz::core::ParamKind::kFloat;
    EXPECT_EQ(property.metaType(), isFloat ? QMetaType::fromType<float>() : QMetaType::fromType<uint32_t>());
  }
  // After registration, the name "ESC_INF" resolves to the record's meta type.
  RegisterEscInfMetaType();
  EXPECT_EQ(QMetaType::fromName("ESC_INF"), QMetaType::fromType<ESC_INF>());
}

TEST(ParamRecord, ConvertsEachVersionWordForWordWithWords37And38Skipped) {
  struct Case {
    const char* why;
    jz::core::ParamVersion version;
  };
  const Case cases[] = {
      {"32 words: the fields of later versions come from whatever the words hold", jz::core::ParamVersion::kV32},
      {"37 words", jz::core::ParamVersion::kV37},
      {"39 words: KP_MAX and KD_MAX are words 39 and 40", jz::core::ParamVersion::kV39},
  };
  // The record takes every mapped word whatever the version carries, so a version-32 record's
  // later fields hold the marker words.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const jz::core::EscInf words = DistinctWords(c.version);
    const ESC_INF record = EscInfRecordOf(words);
    for (int i = 0; i < kEscInfFieldCount; ++i) {
      const QMetaProperty property = ESC_INF::staticMetaObject.property(ESC_INF::staticMetaObject.propertyOffset() + i);
      const QVariant value = property.readOnGadget(&record);
      const uint32_t bits = value.metaType() == QMetaType::fromType<float>() ? BitsOf(value.value<float>())
                                                                             : value.value<uint32_t>();
      EXPECT_EQ(bits, words.words[kEscInfWordOfField[i]]) << property.name();
    }

    jz::core::EscInf back;  // zeroed: only the 39 carried words are written
    EscInfFromEscInf(record, back);
    EXPECT_EQ(static_cast<int>(back.version), 0) << "the version travels beside the record";
    for (size_t rid = 0; rid < jz::core::kParamWordCount; ++rid) {
      // The record carries words 0 to 36, 39 and 40; words 37 and 38 and those past 40 are not
      // written back.
      const bool carried = rid <= 36 || rid == 39 || rid == 40;
      EXPECT_EQ(back.words[rid], carried ? words.words[rid] : 0u) << rid;
    }
  }
}

TEST(ParamRecord, AVersion32RecordOfTheEngineHasTheLaterFieldsAtZero) {
  jz::core::EscInf decoded;  // as the engine decodes a 32-word reply: the rest is 0
  for (size_t rid = 0; rid < 32; ++rid) decoded.words[rid] = 1000 + static_cast<uint32_t>(rid);
  decoded.version = jz::core::ParamVersion::kV32;
  const ESC_INF record = EscInfRecordOf(decoded);
  EXPECT_EQ(BitsOf(record.V_BW), 0u);
  EXPECT_EQ(BitsOf(record.IQ_cl), 0u);
  EXPECT_EQ(BitsOf(record.VL_cl), 0u);
  EXPECT_EQ(record.can_br, 0u);
  EXPECT_EQ(record.sub_ver, 0u);
  EXPECT_EQ(BitsOf(record.KP_MAX), 0u);
  EXPECT_EQ(BitsOf(record.KD_MAX), 0u);
  // POLE is word 16, so it reads 1000 + 16.
  EXPECT_EQ(record.POLE, 1016u);
}

TEST(ParamRecord, FloatFieldsKeepTheirExactBitsBothWays) {
  const uint32_t quietNan = 0x7FC01234u;  // a NaN with a payload: no arithmetic may touch it
  const uint32_t cases[] = {BitsOf(0.1f), BitsOf(-0.0f), BitsOf(std::numeric_limits<float>::denorm_min()),
                            BitsOf(std::numeric_limits<float>::infinity()), quietNan, BitsOf(123456.789f)};
  for (uint32_t bits : cases) {
    SCOPED_TRACE(bits);
    jz::core::EscInf words;
    words.words[31] = bits;  // GREF2
    words.words[39] = bits;  // KP_MAX
    jz::core::EscInf back;
    // A round trip through the record and back, for an early float field and a later-version one.
    EscInfFromEscInf(EscInfRecordOf(words), back);
    EXPECT_EQ(back.words[31], bits);
    EXPECT_EQ(back.words[39], bits);
  }
}

TEST(ParamRecord, ConversionIntoARecordLeavesOtherWordsAndTheVersion) {
  jz::core::EscInf target = DistinctWords(jz::core::ParamVersion::kV37);
  ESC_INF record;
  // Only POLE is set; every other field of the default record is zero.
  record.POLE = 21;
  EscInfFromEscInf(record, target);
  EXPECT_EQ(target.words[16], 21u);
  // Word 0 takes the default record's zero, so the conversion writes every carried field, changed
  // or not.
  EXPECT_EQ(target.words[0], 0u);
  // DistinctWords({}) gives the same markers, which do not depend on the version.
  for (size_t rid : {37, 38, 41, 63}) EXPECT_EQ(target.words[rid], DistinctWords({}).words[rid]) << rid;
  EXPECT_EQ(target.version, jz::core::ParamVersion::kV37);
}

TEST(ParamRecord, ReadsAndWritesByExactPropertyName) {
  ESC_INF record;
  record.GREF2 = 0.75f;
  record.can_br = 4;
  struct Case {
    const char* why;
    const char* name;
    QVariant expected;
  };
  const Case cases[] = {
      {"the damping factor's property", "GREF2", QVariant::fromValue(0.75f)},
      {"the file's name for it is no property", "Deta", QVariant()},
      {"names are case-sensitive", "gref2", QVariant()},
      {"an unsigned field", "can_br", QVariant::fromValue<uint32_t>(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An unknown or case-variant name gives an invalid QVariant; a known one keeps the field's
    // type.
    const QVariant value = getPropertyValueByName(record, c.name);
    EXPECT_EQ(value.isValid(), c.expected.isValid());
    if (c.expected.isValid()) {
      EXPECT_EQ(value.metaType(), c.expected.metaType());
      EXPECT_EQ(value, c.expected);
    }
  }

  // The setter converts the value: the string "2.5" becomes a float, and the double 14.0 an
  // unsigned 14.
  EXPECT_TRUE(setPropertyValueByName(record, "KD_MAX", QVariant(QStringLiteral("2.5"))));
  EXPECT_EQ(record.KD_MAX, 2.5f);
  EXPECT_TRUE(setPropertyValueByName(record, "POLE", QVariant(14.0)));
  EXPECT_EQ(record.POLE, 14u);
  // A name that is no property sets nothing and returns false.
  EXPECT_FALSE(setPropertyValueByName(record, "Deta", QVariant(1.0f)));
}

TEST(ParamRecord, DateCodeText) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  // Year is 2000 plus bits 0 to 6, month is bits 7 to 10 and day is bits 11 to 15, so 14745 = 25 +
  // 384 + 14336.
  const Case cases[] = {
      {0, "2000-00-00"},                                // nothing written: year 2000, month and day 00
      {14745, "2025-03-07"},                            // 25 | 3 << 7 | 7 << 11
      {0xFFFFu, "2127-15-31"},                          // every bit of the three fields
      {0x10000u | 14745, "2025-03-07"},                 // bits above 15 are no part of the date
  };
  // Each case is compared as Latin-1 text, with its code in the failure message.
  for (const Case& c : cases) EXPECT_EQ(DateCodeText(c.code), QString::fromLatin1(c.text)) << c.code;
}

}  // namespace
