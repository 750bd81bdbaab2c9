// The EDS parser on the public EDS files of other makers, kept outside the tree. This file is built only
// when that folder is there (tests/CMakeLists.txt says so at configure time).
#include <gtest/gtest.h>

#include <QFile>

#include "canopen/EDSParser.h"
#include "tests/canopen/canopen_test_support.h"

namespace {

using jz::test::FindObject;
using jz::test::SubsOf;

// The folder of the public files (JZ_EDS_TESTDATA names another one).
QString SharedEdsFolder() {
  return qEnvironmentVariable("JZ_EDS_TESTDATA", QStringLiteral(JZ_SHARED_EDS_DIR));
}

struct SharedFileCase {
  const char* file;
  int objects;
  int sub_indexes;
};

constexpr SharedFileCase kSharedFiles[] = {
    {"canopennode_example_DS301_profile.eds", 33, 160},
    {"pycanopen_test_datatypes.eds", 24, 5},
    {"pycanopen_test_sample.eds", 40,
     107},  // 78 sub-sections plus the compact arrays 3004 (1 + 3), 3006 (1 + 24)
};

TEST(EdsParserSharedFiles, LoadsOtherMakersFiles) {
  for (const SharedFileCase& c : kSharedFiles) {
    SCOPED_TRACE(c.file);
    const QString path = SharedEdsFolder() + QLatin1Char('/') + QLatin1String(c.file);
    ASSERT_TRUE(QFile::exists(path)) << "test data missing: " << path.toStdString();
    EDSParser parser;
    ASSERT_TRUE(parser.parseFile(path)) << parser.errorString().toStdString();
    EXPECT_EQ(parser.indexInfoList.size(), c.objects);
    EXPECT_EQ(parser.subIndexInfoList.size(), c.sub_indexes);
  }
}

TEST(EdsParserSharedFiles, SampleFileTypesAndCompactArrays) {
  EDSParser parser;
  ASSERT_TRUE(parser.parseFile(SharedEdsFolder() + QStringLiteral("/pycanopen_test_sample.eds")));
  // Written DataType=7 and DataType=5 in the file, which an exact-text comparison would leave unsized.
  const QList<SubIndexInfo> rpdo = SubsOf(parser, 0x1400);
  ASSERT_FALSE(rpdo.isEmpty());
  for (const SubIndexInfo& sub : rpdo)
    EXPECT_GT(parseDataTypeDLC(sub.data_type), 0) << sub.data_type.toStdString();

  const QList<SubIndexInfo> sensors = SubsOf(parser, 0x3004);
  ASSERT_EQ(sensors.size(), 4);
  EXPECT_EQ(sensors[1].parameter_name, QStringLiteral("Sensor Status 1"));
  EXPECT_EQ(sensors[3].parameter_name, QStringLiteral("Sensor Status 3"));
  EXPECT_EQ(sensors[3].data_type, QStringLiteral("uint16"));
  const QList<SubIndexInfo> valves = SubsOf(parser, 0x3006);
  ASSERT_EQ(valves.size(), 25);
  EXPECT_EQ(valves[24].sub_index_num, 24);
  EXPECT_EQ(valves[24].data_type, QStringLiteral("float32"));
  EXPECT_EQ(FindObject(parser, 0x3006)->sub_number, 25);
  EXPECT_EQ(SubsOf(parser, 0x3010).size(), 1) << "[3010Sub0] with a capital S";
}

}  // namespace
