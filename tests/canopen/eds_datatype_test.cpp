// Sizes of the object dictionary's data type names, as the PDO mapping and the SDO page use them.
#include <gtest/gtest.h>

#include <QString>

#include "canopen/EDSParser.h"
#include "canopen/subIndexInfo.h"

namespace {

// One table row: why is shown through SCOPED_TRACE when a check fails, name is the type text, and
// expected is the size parseDataTypeDLC should return.
struct SizeCase {
  const char* why;
  const char* name;
  int expected;
};

// Fixed types give 1, 2, 4 or 8 bytes, and String gives -1. Any text not matched exactly, such as
// a different letter case, a leading blank, an unconverted type number or the empty string, gives
// 0.
constexpr SizeCase kSizeCases[] = {
    {"unsigned byte", "uint8", 1},
    {"signed byte", "int8", 1},
    {"unsigned 16-bit", "uint16", 2},
    {"signed 16-bit", "int16", 2},
    {"unsigned 32-bit", "uint32", 4},
    {"signed 32-bit", "int32", 4},
    {"single precision", "float32", 4},
    {"double precision", "float64", 8},
    {"visible string has no fixed size", "String", -1},
    {"names are case-sensitive: only String is a string", "string", 0},
    {"upper-case name is unknown", "UINT8", 0},
    {"an EDS data type index that was not turned into a name", "0x0007", 0},
    {"blanks are not trimmed", " uint8", 0},
    {"empty name", "", 0},
};

TEST(ParseDataTypeDlc, GivesTheSizeOfEachKnownName) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(parseDataTypeDLC(QString::fromLatin1(c.name)), c.expected);
  }
}

// A default SubIndexInfo has zero numbers and empty text. The copy is independent: setting the
// original's data_type to "uint8" afterwards leaves the copy at "uint32".
TEST(SubIndexInfo, StartsEmptyAndCopiesAsAValue) {
  SubIndexInfo info;
  EXPECT_EQ(info.index_num, 0);
  EXPECT_EQ(info.sub_index_num, 0);
  EXPECT_TRUE(info.data_type.isEmpty());
  EXPECT_TRUE(info.real_value.isEmpty());

  info.index_num = 0x2002;
  info.sub_index_num = 7;
  info.parameter_name = QStringLiteral("Torque Setpoint");
  info.data_type = QStringLiteral("uint32");
  SubIndexInfo copy = info;
  info.data_type = QStringLiteral("uint8");
  EXPECT_EQ(copy.index_num, 0x2002);
  EXPECT_EQ(copy.sub_index_num, 7);
  EXPECT_EQ(copy.parameter_name, QStringLiteral("Torque Setpoint"));
  EXPECT_EQ(copy.data_type, QStringLiteral("uint32"));
}

}  // namespace
