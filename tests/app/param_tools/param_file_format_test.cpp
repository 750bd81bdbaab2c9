// The parameter file's text on its own: floats written in their shortest exact form, any record read back
// bit for bit, and the reading rules on small files.
#include "app/pages/param_file_format.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QStringList>
#include <cmath>
#include <bit>
#include <limits>
#include <random>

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
      {"the largest float: eight digits read back as beyond it", std::numeric_limits<float>::max(), "3.40282347e+38"},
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
      {"unknown names and other lines are skipped", "ParamVer: 39\nFoo: x\nno colon\na:b:c\nPOLE:\nRs: 3", Status::kOk,
       7, 3.0f, 0},
      {"exponent without a point", "ParamVer: 39\nRs: 5e-3", Status::kOk, 7, 5e-3f, 0},
      {"a float that is no number", "ParamVer: 39\nPOLE: 9\nRs: abc", Status::kBadLine, 7, 1.5f, 3},
      {"a float beyond the float range", "ParamVer: 39\nRs: 1e39", Status::kBadLine, 7, 1.5f, 2},
      {"a negative count", "ParamVer: 39\nPOLE: -1", Status::kBadLine, 7, 1.5f, 2},
      {"a count beyond 32 bits", "ParamVer: 39\nPOLE: 4294967296", Status::kBadLine, 7, 1.5f, 2},
      {"a count with a point", "ParamVer: 39\nPOLE: 3.0", Status::kBadLine, 7, 1.5f, 2},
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
