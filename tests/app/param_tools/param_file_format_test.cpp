// The parameter file's text on its own: floats written in their shortest exact form, any record read back
// bit for bit, and the reading rules on small files.
#include "app/pages/param_file_format.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QStringList>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using param_file::ReadResult;
using Status = param_file::ReadResult::Status;

float FloatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }

uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

QByteArray Raw(const ESC_INF& record) { return QByteArray(reinterpret_cast<const char*>(&record), sizeof record); }

TEST(ParamFileText, FloatsAreWrittenInTheirShortestExactForm) {
  const struct {
    const char* why;
    float value;
    const char* text;
  } cases[] = {
      {"a whole number has no point", 3.0f, "3"},
      {"a small value takes an exponent", 1e-05f, "1e-05"},
      {"a resistance as the drive identifies it", 0.0125f, "0.0125"},
      {"an inductance as the drive identifies it", 0.000123f, "0.000123"},
      {"the float just above one", 1.00000012f, "1.0000001"},
      {"negative zero keeps its sign", -0.0f, "-0"},
      {"the largest float in Qt's shortest form", std::numeric_limits<float>::max(), "3.4028235e+38"},
      {"the smallest subnormal", FloatOfBits(0x00000001), "1e-45"},
      {"the smallest normal float", std::numeric_limits<float>::min(), "1.1754944e-38"},
      {"infinity has no number", std::numeric_limits<float>::infinity(), "inf"},
      {"nor has minus infinity", -std::numeric_limits<float>::infinity(), "-inf"},
      {"every NaN is written alike: the text has no sign or payload for it", FloatOfBits(0xFFC00123), "nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(param_file::FloatText(c.value), QLatin1String(c.text));
  }
}

TEST(ParamFileText, AnyRecordReadsBackBitForBit) {
  std::mt19937 random(20251214);
  for (int round = 0; round < 2000; ++round) {
    ESC_INF record;
    auto* words = reinterpret_cast<uint32_t*>(&record);
    for (int i = 0; i < kEscInfFieldCount; ++i) words[i] = random();
    // Float fields hold finite values: NaN payloads have no text of their own.
    const QMetaObject& meta = ESC_INF::staticMetaObject;
    for (int i = 0; i < kEscInfFieldCount; ++i)
      if (meta.property(i).metaType().id() == QMetaType::Float)
        while (!std::isfinite(FloatOfBits(words[i]))) words[i] = random();
    // The ids and the mode hold what the page holds for them.
    record.ESC_ID &= 0xFFu;
    record.MST_ID &= 0xFFu;
    record.cmode %= 8u;
    const ReadResult read = param_file::Read(param_file::Write(record, 39), ESC_INF{}, 39);
    ASSERT_EQ(read.status, Status::kOk);
    ASSERT_EQ(Raw(read.record), Raw(record)) << param_file::Write(record, 39).toStdString();
  }
}

TEST(ParamFileText, TheFileIsTheVersionLineThenOneLinePerFieldInOrder) {
  ESC_INF record;
  record.UV_Value = 18.5f;
  record.GREF2 = 0.25f;
  record.can_br = 4294967295u;
  const QStringList lines = param_file::Write(record, 37).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 1 + kEscInfFieldCount + 1);  // the last line end leaves an empty tail
  EXPECT_EQ(lines.first(), "ParamVer: 37");
  EXPECT_EQ(lines[1], "UV_Value: 18.5");
  EXPECT_EQ(lines[32], "Deta: 0.25");
  EXPECT_EQ(lines[36], "can_br: 4294967295");
  EXPECT_EQ(lines[39], "KD_MAX: 0");
  EXPECT_TRUE(lines.last().isEmpty());
}

TEST(ParamFileText, ReadingRulesOnSmallFiles) {
  ESC_INF base;
  base.POLE = 7;
  base.Rs = 1.5f;
  const struct {
    const char* why;
    const char* text;
    Status status;
    uint32_t pole;
    float rs;
    int line;
  } cases[] = {
      {"empty file", "", Status::kNoVersionLine, 7, 1.5f, 0},
      {"first line is a field", "POLE: 9\nRs: 2", Status::kNoVersionLine, 7, 1.5f, 0},
      {"other version", "ParamVer: 37\nPOLE: 9", Status::kVersionMismatch, 7, 1.5f, 0},
      {"version is no number", "ParamVer: x\nPOLE: 9", Status::kVersionMismatch, 7, 1.5f, 0},
      {"spaces around the header's name and colon", " ParamVer : 39 \nPOLE: 9", Status::kOk, 9, 1.5f, 0},
      {"a byte-order mark before the header", "\xEF\xBB\xBFParamVer: 39\nPOLE: 9", Status::kOk, 9, 1.5f, 0},
      {"CR LF line ends", "ParamVer: 39\r\nPOLE: 9\r\nRs: 2\r\n", Status::kOk, 9, 2.0f, 0},
      {"spaces inside a value are dropped", "ParamVer: 39\nPOLE: 1 2", Status::kOk, 12, 1.5f, 0},
      {"a name with a space before it is no field", "ParamVer: 39\n POLE: 9", Status::kOk, 7, 1.5f, 0},
      {"unknown names and other lines are skipped", "ParamVer: 39\nFoo: x\nno colon\na:b:c\nPOLE:\nRs: 3",
       Status::kOk, 7, 3.0f, 0},
      {"exponent without a point", "ParamVer: 39\nRs: 5e-3", Status::kOk, 7, 5e-3f, 0},
      {"a float that is no number", "ParamVer: 39\nPOLE: 9\nRs: abc", Status::kBadLine, 7, 1.5f, 3},
      {"a float beyond the float range", "ParamVer: 39\nRs: 1e39", Status::kBadLine, 7, 1.5f, 2},
      {"a negative count", "ParamVer: 39\nPOLE: -1", Status::kBadLine, 7, 1.5f, 2},
      {"a count beyond 32 bits", "ParamVer: 39\nPOLE: 4294967296", Status::kBadLine, 7, 1.5f, 2},
      {"a count with a point", "ParamVer: 39\nPOLE: 3.0", Status::kBadLine, 7, 1.5f, 2},
      {"the largest float as an older writer gave it", "ParamVer: 39\nRs: 3.40282347e+38", Status::kOk, 7,
       std::numeric_limits<float>::max(), 0},
      {"minus the largest float", "ParamVer: 39\nRs: -3.40282347e+38", Status::kOk, 7,
       -std::numeric_limits<float>::max(), 0},
      {"negative zero over a value", "ParamVer: 39\nRs: -0", Status::kOk, 7, -0.0f, 0},
      {"a plus sign", "ParamVer: 39\nRs: +2.5", Status::kOk, 7, 2.5f, 0},
      {"the smallest subnormal", "ParamVer: 39\nRs: 1e-45", Status::kOk, 7, FloatOfBits(0x00000001), 0},
      {"nan is no value the drive takes", "ParamVer: 39\nPOLE: 9\nRs: nan", Status::kBadLine, 7, 1.5f, 3},
      {"nor is inf", "ParamVer: 39\nRs: inf", Status::kBadLine, 7, 1.5f, 2},
      {"nor -inf", "ParamVer: 39\nRs: -inf", Status::kBadLine, 7, 1.5f, 2},
      {"nor infinity written out", "ParamVer: 39\nRs: +infinity", Status::kBadLine, 7, 1.5f, 2},
      {"a NaN with a payload", "ParamVer: 39\nRs: nan(123)", Status::kBadLine, 7, 1.5f, 2},
      {"a float so small it reads as 0", "ParamVer: 39\nRs: 1e-50", Status::kBadLine, 7, 1.5f, 2},
      {"a float beyond the float range, negative", "ParamVer: 39\nRs: -1e39", Status::kBadLine, 7, 1.5f, 2},
      {"two signs", "ParamVer: 39\nRs: +-1", Status::kBadLine, 7, 1.5f, 2},
      {"hexadecimal", "ParamVer: 39\nRs: 0x10", Status::kBadLine, 7, 1.5f, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ReadResult read = param_file::Read(QString::fromUtf8(c.text), base, 39);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.record.POLE, c.pole);
    EXPECT_EQ(BitsOf(read.record.Rs), BitsOf(c.rs));
    EXPECT_EQ(read.lineNumber, c.line);
  }
}

// What the page takes for a field is what a file may set: the id boxes hold one byte, the mode list has seven
// modes (0 leaves the page's selection), and the bit-rate word is kept whatever it is.
TEST(ParamFileText, UnsignedFieldsTakeWhatThePageTakes) {
  const struct {
    const char* line;
    bool taken;
  } cases[] = {
      {"ESC_ID: 255", true},        {"ESC_ID: 256", false},
      {"MST_ID: 255", true},        {"MST_ID: 4294967295", false},
      {"cmode: 0", true},           {"cmode: 7", true},
      {"cmode: 8", false},          {"TIMEOUT: 4294967295", true},
      {"can_br: 4294967295", true}, {"SN: 4294967295", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ReadResult read =
        param_file::Read(QStringLiteral("ParamVer: 39\n") + QLatin1String(c.line), ESC_INF{}, 39);
    EXPECT_EQ(read.status, c.taken ? Status::kOk : Status::kBadLine);
    EXPECT_EQ(read.fieldsRead.count(), c.taken ? 1u : 0u);
  }
}

// The patterns a scan of all floats must not miss: both signs of every exponent (subnormals, infinity and NaN
// included) with the edge mantissas, then random patterns.
std::vector<uint32_t> DenseFloatPatterns(size_t randomCount) {
  std::vector<uint32_t> patterns;
  const uint32_t mantissas[] = {0,        1,        2,        3,        0x1FFFFF, 0x200000,
                                0x3FFFFF, 0x400000, 0x400001, 0x7FFFFD, 0x7FFFFE, 0x7FFFFF};
  for (uint32_t sign = 0; sign < 2; ++sign)
    for (uint32_t exponent = 0; exponent < 256; ++exponent)
      for (uint32_t mantissa : mantissas) patterns.push_back(sign << 31 | exponent << 23 | mantissa);
  std::mt19937 random(20261215);
  for (size_t i = 0; i < randomCount; ++i) patterns.push_back(static_cast<uint32_t>(random()));
  return patterns;
}

// Every finite float, written by Write and read by Read, comes back bit for bit; a field that holds no finite
// number is written "inf", "-inf" or "nan" and its line refused with its number. (Every pattern of the 2^32
// is scanned by the parameter-file benchmark; this is the dense part of that scan.)
TEST(ParamFileText, EveryFloatReadsBackBitForBitOrItsLineIsRefused) {
  const QMetaObject& meta = ESC_INF::staticMetaObject;
  std::vector<int> floatFields;
  for (int i = 0; i < kEscInfFieldCount; ++i)
    if (meta.property(meta.propertyOffset() + i).metaType().id() == QMetaType::Float)
      floatFields.push_back(i);
  const std::vector<uint32_t> patterns = DenseFloatPatterns(1000000);
  size_t finite = 0;
  size_t refused = 0;
  for (size_t at = 0; at < patterns.size(); at += floatFields.size()) {
    ESC_INF record;
    auto* words = reinterpret_cast<uint32_t*>(&record);
    size_t firstNonFinite = floatFields.size();
    for (size_t f = 0; f < floatFields.size() && at + f < patterns.size(); ++f) {
      words[floatFields[f]] = patterns[at + f];
      if (!std::isfinite(FloatOfBits(patterns[at + f])) && firstNonFinite == floatFields.size())
        firstNonFinite = f;
    }
    const QString text = param_file::Write(record, 39);
    const ReadResult read = param_file::Read(text, ESC_INF{}, 39);
    if (firstNonFinite == floatFields.size()) {
      ASSERT_EQ(read.status, Status::kOk) << text.toStdString();
      ASSERT_EQ(Raw(read.record), Raw(record)) << text.toStdString();
      finite += floatFields.size();
    } else {
      ASSERT_EQ(read.status, Status::kBadLine) << text.toStdString();
      const int field = floatFields[firstNonFinite];
      ASSERT_EQ(read.lineNumber, 2 + field);  // the version line, then one line per field in order
      const QString value = read.lineText.section(QLatin1String(": "), 1);
      ASSERT_TRUE(value == "inf" || value == "-inf" || value == "nan") << read.lineText.toStdString();
      ASSERT_EQ(Raw(read.record), Raw(ESC_INF{}));
      ++refused;
    }
  }
  EXPECT_GT(finite, 850000u);  // records holding a non-finite field are refused whole
  EXPECT_GT(refused, 100u);
}

// The fields a read set go over a record bit for bit, -0 over +0 included; the others keep their values.
TEST(ParamFileText, ApplyingAReadSetsOnlyTheFieldsOfTheFile) {
  const ReadResult read =
      param_file::Read(QStringLiteral("ParamVer: 39\nRs: -0\nKD_MAX: 3.40282347e+38\n"), ESC_INF{}, 39);
  ASSERT_EQ(read.status, Status::kOk);
  ESC_INF record;
  record.Rs = 0.0f;
  record.Ls = 2.0f;
  record.POLE = 14;
  param_file::ApplyFields(read, record);
  EXPECT_EQ(BitsOf(record.Rs), 0x80000000u);
  EXPECT_EQ(record.KD_MAX, std::numeric_limits<float>::max());
  EXPECT_EQ(record.Ls, 2.0f);
  EXPECT_EQ(record.POLE, 14u);
}

TEST(ParamFileText, BothNamesOfGref2AreTakenButNotTheLowerCaseOne) {
  const struct {
    const char* text;
    float gref2;
  } cases[] = {{"ParamVer: 39\nDeta: 0.5", 0.5f}, {"ParamVer: 39\nGREF2: 0.75", 0.75f}, {"ParamVer: 39\ngref2: 0.5", 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ReadResult read = param_file::Read(QString::fromLatin1(c.text), ESC_INF{}, 39);
    EXPECT_EQ(read.status, Status::kOk);
    EXPECT_EQ(read.record.GREF2, c.gref2);
  }
}

}  // namespace
