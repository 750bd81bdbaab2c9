// The EDS parser on made-up files (every record here is invented for the case it shows); the public EDS
// files of other makers are read in eds_shared_files_test.cpp.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "canopen/EDSParser.h"
#include "tests/canopen/canopen_test_support.h"

namespace {

using jz::test::FindObject;
using jz::test::DebugOutputCapture;
using jz::test::FindObject;
using jz::test::SubsOf;

// A thin wrapper so the table-driven tests can pass byte arrays straight to parseData.
bool Parse(EDSParser& parser, const QByteArray& text) { return parser.parseData(text); }

// ---- data type names ----

struct TypeCase {
  const char* why;
  const char* eds_text;
  const char* name;
};

// The DataType text is read as a number in C notation: a 0x or 0X prefix means hexadecimal, a
// leading 0 means octal, anything else is decimal. So "010" is 8, which is 0x0008 and gives
// float32. A number with no name here, text that is not a number, and the empty string all come
// back exactly as written.
constexpr TypeCase kTypeCases[] = {
    {"CiA 301 UNSIGNED8", "0x0005", "uint8"},
    {"CiA 301 UNSIGNED16", "0x0006", "uint16"},
    {"CiA 301 UNSIGNED32", "0x0007", "uint32"},
    {"CiA 301 INTEGER8", "0x0002", "int8"},
    {"CiA 301 INTEGER16", "0x0003", "int16"},
    {"CiA 301 INTEGER32", "0x0004", "int32"},
    {"CiA 301 REAL32", "0x0008", "float32"},
    {"CiA 301 REAL64", "0x0011", "float64"},
    {"CiA 301 VISIBLE_STRING", "0x0009", "String"},
    {"short hexadecimal is the same number", "0x6", "uint16"},
    {"decimal as many editors write it", "7", "uint32"},
    {"two-digit hexadecimal", "0x05", "uint8"},
    {"upper-case prefix", "0X0007", "uint32"},
    {"leading zero reads as octal, C convention", "010", "float32"},
    {"BOOLEAN has no name here: kept as written", "0x0001", "0x0001"},
    {"DOMAIN kept as written", "0x000F", "0x000F"},
    {"a manufacturer type kept as written", "0x40", "0x40"},
    {"not a number kept as written", "uint32", "uint32"},
    {"empty stays empty", "", ""},
};

TEST(ParseDataType, NamesTheCiA301TypeIndexesReadAsNumbers) {
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(parseDataType(QString::fromLatin1(c.eds_text)), QString::fromLatin1(c.name));
  }
}

// ---- the edge cases of a well-formed file ----

TEST(EdsParser, KeysIgnoreBlanksAndLetterCase) {
  // Keys match whatever their letter case or surrounding blanks, and values lose their outer
  // blanks, so "  Identity  " reads as "Identity". An object-level DataType is converted to its
  // name in the same way as a sub-index's.
  EDSParser parser;
  ASSERT_TRUE(Parse(parser,
                    "[1018]\nParameterName=Identity\n"
                    "[1019]\n  ParameterName  =  Identity  \n"
                    "[101A]\nparametername=Identity\nDatatype=0x0007\nACCESSTYPE=ro\n"));
  ASSERT_EQ(parser.indexInfoList.size(), 3);
  for (const IndexInfo& info : parser.indexInfoList)
    EXPECT_EQ(info.parameter_name, QStringLiteral("Identity"));
  EXPECT_EQ(parser.indexInfoList[2].data_type, QStringLiteral("uint32"));
  EXPECT_EQ(parser.indexInfoList[2].access_type, QStringLiteral("ro"));
}

struct SubNumberCase {
  const char* why;
  const char* value;
  int expected;
};

// SubNumber is read with the same C rules: "010" is 8. "0x100" (256) is the largest value
// accepted; 0x101 is refused in the table further down.
constexpr SubNumberCase kSubNumberCases[] = {
    {"hexadecimal", "0x5", 5},
    {"leading zero is octal", "010", 8},
    {"decimal", "38", 38},
    {"all 256 sub-indexes", "0x100", 256},
};

TEST(EdsParser, ReadsSubNumberInTheCConvention) {
  for (const SubNumberCase& c : kSubNumberCases) {
    SCOPED_TRACE(c.why);
    EDSParser parser;
    ASSERT_TRUE(Parse(parser, QByteArray("[1018]\nSubNumber=") + c.value + "\n"))
        << parser.errorString().toStdString();
    EXPECT_EQ(parser.indexInfoList.value(0).sub_number, c.expected);
  }
  EDSParser parser;
  ASSERT_TRUE(Parse(parser, "[1000]\nParameterName=Device type\n"));
  EXPECT_EQ(parser.indexInfoList.value(0).sub_number, 0) << "an object without SubNumber";
}

TEST(EdsParser, ReadsSubIndexHeadersInAnyLetterCase) {
  EDSParser parser;
  // "sub1A" and "SUB1a" are both read as sub-index 0x1A, which is 26. The word "sub" and the hex
  // digits are matched in any letter case.
  ASSERT_TRUE(Parse(parser, "[2000]\nSubNumber=0x1B\n[2000sub1A]\nParameterName=Low\n[2001]\n[2001SUB1a]\n"));
  ASSERT_EQ(parser.subIndexInfoList.size(), 2);
  for (const SubIndexInfo& sub : parser.subIndexInfoList) EXPECT_EQ(sub.sub_index_num, 26);
  EXPECT_EQ(parser.subIndexInfoList[0].index_num, 0x2000);
  EXPECT_EQ(parser.subIndexInfoList[1].index_num, 0x2001);
}

// Both lists keep file order: object 0x1018 before 0x1000, and sub-indexes in the order 2, 0, 1,
// with no sorting by number.
TEST(EdsParser, KeepsFileOrderOfObjectsAndSubIndexes) {
  EDSParser parser;
  ASSERT_TRUE(Parse(parser,
                    "[1018]\nParameterName=Identity\nSubNumber=3\n"
                    "[1018sub2]\nParameterName=Product code\n[1018sub0]\nParameterName=Count\n"
                    "[1018sub1]\nParameterName=Vendor-ID\n"
                    "[1000]\nParameterName=Device type\n"));
  ASSERT_EQ(parser.indexInfoList.size(), 2);
  EXPECT_EQ(parser.indexInfoList[0].index_num, 0x1018);
  EXPECT_EQ(parser.indexInfoList[1].index_num, 0x1000);
  ASSERT_EQ(parser.subIndexInfoList.size(), 3);
  EXPECT_EQ(parser.subIndexInfoList[0].sub_index_num, 2);
  EXPECT_EQ(parser.subIndexInfoList[1].sub_index_num, 0);
  EXPECT_EQ(parser.subIndexInfoList[2].sub_index_num, 1);
  EXPECT_EQ(parser.subIndexInfoList[2].parameter_name, QStringLiteral("Vendor-ID"));
}

// A ';' at the start of a line comments out the whole line, so the first DefaultValue is skipped.
// "$NODEID+0x600" is stored as text and not evaluated. A ';' inside a value is kept, and only the
// first '=' splits the key from the value, so the value is "x=1=2".
TEST(EdsParser, ValuesAreKeptAsWrittenAndCommentsOnlyStartALine) {
  EDSParser parser;
  ASSERT_TRUE(
      Parse(parser,
            "[1200]\nSubNumber=2\n"
            "[1200sub1]\nParameterName=COB-ID client to server\n;DefaultValue=0x123\n"
            "DefaultValue=$NODEID+0x600\nPDOMapping=0\n"
            "[1200sub2]\nParameterName=a;b\nDefaultValue=x=1=2\n"));  // last record, no header after it
  ASSERT_EQ(parser.subIndexInfoList.size(), 2);
  EXPECT_EQ(parser.subIndexInfoList[0].default_value, QStringLiteral("$NODEID+0x600"));
  EXPECT_EQ(parser.subIndexInfoList[1].parameter_name, QStringLiteral("a;b"));
  EXPECT_EQ(parser.subIndexInfoList[1].default_value, QStringLiteral("x=1=2"));
  EXPECT_TRUE(parser.subIndexInfoList[1].access_type.isEmpty()) << "a missing key leaves its text empty";
  EXPECT_TRUE(parser.subIndexInfoList[1].real_value.isEmpty());
}

// Every bracketed header closes the record before it, even a header that is not an object. The
// OptionalObjects and M1SubExtend entries never reach 0x1000. "[1001] ; error register" is still
// read as object 0x1001. [1001Value] is not an object, so its ParameterName leaves 0x1001's name
// alone.
TEST(EdsParser, EveryHeaderEndsTheRecordBeforeIt) {
  EDSParser parser;
  ASSERT_TRUE(Parse(parser,
                    "[1000]\nParameterName=Device type\nDefaultValue=0\n"
                    "[OptionalObjects]\nSupportedObjects=1\n1=0x1001\n"
                    "[M1SubExtend]\nDefaultValue=99\nParameterName=module\n"
                    "[1001] ; error register\nParameterName=Error register\n"
                    "[1001Value]\nParameterName=overwritten?\n"));
  ASSERT_EQ(parser.indexInfoList.size(), 2);
  EXPECT_EQ(parser.indexInfoList[0].parameter_name, QStringLiteral("Device type"));
  EXPECT_EQ(parser.indexInfoList[0].default_value, QStringLiteral("0"));
  EXPECT_EQ(parser.indexInfoList[1].index_num, 0x1001) << "an object header may carry a comment";
  EXPECT_EQ(parser.indexInfoList[1].parameter_name, QStringLiteral("Error register"));
}

// The forms 7, 0x05, 0x6 and 0x0006 are all converted to names, while the unknown 0x40 is kept as
// written. The "uint16" from sub-index 3 then gives 2 bytes through parseDataTypeDLC.
TEST(EdsParser, ReadsDataTypeAsANumberInAnyForm) {
  EDSParser parser;
  ASSERT_TRUE(Parse(parser,
                    "[2000]\nSubNumber=5\n[2000sub1]\nDataType=7\n[2000sub2]\nDataType=0x05\n"
                    "[2000sub3]\nDataType=0x6\n[2000sub4]\nDataType=0x0006\n[2000sub5]\nDataType=0x40\n"));
  const QStringList expected = {"uint32", "uint8", "uint16", "uint16", "0x40"};
  ASSERT_EQ(parser.subIndexInfoList.size(), expected.size());
  for (qsizetype i = 0; i < expected.size(); ++i)
    EXPECT_EQ(parser.subIndexInfoList[i].data_type, expected[i]);
  EXPECT_EQ(parseDataTypeDLC(parser.subIndexInfoList[2].data_type), 2);
}

// [DeviceComissioning] is not an object, and its ParameterName is ignored. ParameterValue and
// Denotation inside an object change neither default_value "0" nor the name.
TEST(EdsParser, PassesOverDcfValuesAndCommissioning) {
  EDSParser parser;
  ASSERT_TRUE(Parse(parser,
                    "[DeviceComissioning]\nNodeID=5\nNodeName=bench drive\nParameterName=not an object\n"
                    "[1017]\nParameterName=Producer heartbeat time\nDataType=0x0006\nDefaultValue=0\n"
                    "ParameterValue=1000\nDenotation=heartbeat\n"));
  ASSERT_EQ(parser.indexInfoList.size(), 1);
  EXPECT_EQ(parser.indexInfoList[0].default_value, QStringLiteral("0"));
  EXPECT_EQ(parser.indexInfoList[0].parameter_name, QStringLiteral("Producer heartbeat time"));
}

// With CompactSubObj=3, sub_number becomes 4: a generated sub-index 0 plus entries 1 to 3.
// Sub-index 0 is uint8, ro, with the entry count "3" as its default. Each entry copies DataType,
// AccessType, DefaultValue and PDOMapping from the object. Entry names come from [3004Name] by
// number, even though that section appears after another object; an entry with no listed name gets
// the object's name plus its number, as in "Pump 2".
TEST(EdsParser, ExpandsCompactArraysWithTheirNames) {
  EDSParser parser;
  ASSERT_TRUE(
      Parse(parser,
            "[3000]\nParameterName=Before\n"
            "[3004]\nCompactSubObj=3\nParameterName=Pump\nObjectType=0x8\nDataType=0x0006\n"
            "AccessType=ro\nDefaultValue=7\nPDOMapping=1\n"
            "[3005]\nParameterName=Valve\nObjectType=8\nCompactSubObj=2\nDataType=0x0008\nAccessType=rw\n"
            "[3004Name]\nNrOfEntries=2\n1=Inlet pump\n3=Outlet pump\n"
            "[3006]\nSubNumber=1\n[3006sub0]\nParameterName=After\n"));
  ASSERT_EQ(parser.indexInfoList.size(), 4);
  EXPECT_EQ(FindObject(parser, 0x3004)->sub_number, 4);
  EXPECT_EQ(FindObject(parser, 0x3005)->sub_number, 3);

  const QList<SubIndexInfo> pump = SubsOf(parser, 0x3004);
  ASSERT_EQ(pump.size(), 4);
  EXPECT_EQ(pump[0].parameter_name, QStringLiteral("Highest sub-index supported"));
  EXPECT_EQ(pump[0].data_type, QStringLiteral("uint8"));
  EXPECT_EQ(pump[0].access_type, QStringLiteral("ro"));
  EXPECT_EQ(pump[0].default_value, QStringLiteral("3"));
  EXPECT_EQ(pump[1].parameter_name, QStringLiteral("Inlet pump"));
  EXPECT_EQ(pump[2].parameter_name, QStringLiteral("Pump 2")) << "no name given for sub-index 2";
  EXPECT_EQ(pump[3].parameter_name, QStringLiteral("Outlet pump"));
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(pump[s].sub_index_num, s);
    EXPECT_EQ(pump[s].data_type, QStringLiteral("uint16"));
    EXPECT_EQ(pump[s].access_type, QStringLiteral("ro"));
    EXPECT_EQ(pump[s].default_value, QStringLiteral("7"));
    EXPECT_EQ(pump[s].pdo_mapping, QStringLiteral("1"));
  }
  const QList<SubIndexInfo> valve = SubsOf(parser, 0x3005);
  ASSERT_EQ(valve.size(), 3);
  EXPECT_EQ(valve[2].parameter_name, QStringLiteral("Valve 2"));
  EXPECT_EQ(valve[2].data_type, QStringLiteral("float32"));

  // The expanded sub-indexes sit where their object stands in the file.
  ASSERT_EQ(parser.subIndexInfoList.size(), 8);
  // Positions 0–3 hold 0x3004's four sub-indexes and 4–6 hold 0x3005's three, so 0x3006's single
  // one lands at 7: 4 + 3 + 1 = 8 in all.
  EXPECT_EQ(parser.subIndexInfoList[0].index_num, 0x3004);
  EXPECT_EQ(parser.subIndexInfoList[4].index_num, 0x3005);
  EXPECT_EQ(parser.subIndexInfoList[7].index_num, 0x3006);
}

// The byte order mark at the start is skipped. "\r\n", a lone "\r" and "\n" each end a line, and
// the name bytes are decoded as UTF-8.
TEST(EdsParser, ReadsUtf8WithByteOrderMarkAndAnyLineEnd) {
  EDSParser parser;
  ASSERT_TRUE(Parse(
      parser, "\xEF\xBB\xBF[1000]\r\nParameterName=\xE8\xAE\xBE\xE5\xA4\x87\r[1001]\nParameterName=E\n"));
  ASSERT_EQ(parser.indexInfoList.size(), 2);
  EXPECT_EQ(parser.indexInfoList[0].parameter_name, QStringLiteral("设备"));
  EXPECT_EQ(parser.indexInfoList[1].parameter_name, QStringLiteral("E"));
}

// A second parse clears both lists and the error string before reading the new text.
TEST(EdsParser, ANewFileReplacesTheLastOne) {
  EDSParser parser;
  ASSERT_TRUE(Parse(parser, "[1000]\n[1001]\n[1001sub0]\n"));
  ASSERT_TRUE(Parse(parser, "[2000]\n"));
  EXPECT_EQ(parser.indexInfoList.size(), 1);
  EXPECT_TRUE(parser.subIndexInfoList.isEmpty());
  EXPECT_TRUE(parser.errorString().isEmpty());
}

// ---- refused content ----

struct RefusedCase {
  const char* why;
  QByteArray text;
  int line;
  const char* reason;  // part of errorString()
};

// Each row gives the content, the line the error is reported on, and a piece of errorString. The
// line is 0 for an empty file and 4, the last line, when no object section appears at all. A
// repeated object is reported at the line of the repeat, and the message also carries the first
// occurrence's line in the same "第 N 行" form the prefix uses. Letter case and leading zeros do not
// make an index or sub-index different. SubNumber must be between 0 and 0x100, and CompactSubObj
// must be below 256.
const RefusedCase kRefusedCases[] = {
    {"an empty file is not an EDS", "", 0, "没有对象段"},
    {"only information sections", "[FileInfo]\nFileName=x.eds\n[DeviceInfo]\nVendorName=x\n", 4,
     "没有对象段"},
    {"NUL bytes: not a text file",
     QByteArray("[1000]\nParameterName=a\nDefault") + QByteArray(1, '\0') + "=1\n", 3, "NUL"},
    {"index 0", "[1000]\n[0000]\n", 2, "0000"},
    {"index above 0xFFFF", "[10000]\n", 1, "10000"},
    {"index too long for 64 bits", "[1000]\n\n[123456789ABCDEF012345]\n", 3, "123456789ABCDEF012345"},
    {"sub-index above 0xFF", "[1000]\n[1000sub100]\n", 2, "100"},
    {"an object given twice", "[1000]\n[1001]\n[1000]\n", 3, "第 1 行"},
    {"the same object in another letter case", "[1A00]\n[1a00]\n", 2, "重复"},
    {"a sub-index given twice", "[1000]\n[1000sub1]\n[1000sub01]\n", 3, "第 2 行"},
    {"a sub-index section without its object", "[1000]\n[1000sub0]\n[2000sub1]\nParameterName=x\n", 3,
     "[2000]"},
    {"SubNumber that is not a number", "[1000]\nSubNumber=five\n", 2, "SubNumber"},
    {"SubNumber that is empty", "[1000]\nSubNumber=\n", 2, "SubNumber"},
    {"SubNumber above 256 sub-indexes", "[1000]\nSubNumber=0x101\n", 2, "SubNumber"},
    {"negative SubNumber", "[1000]\nSubNumber=-1\n", 2, "SubNumber"},
    {"CompactSubObj that is not a number", "[1000]\nCompactSubObj=lots\n", 2, "CompactSubObj"},
    {"CompactSubObj past sub-index 0xFF", "[1000]\nCompactSubObj=256\n", 2, "CompactSubObj"},
    {"a compact array and an explicit sub-index section", "[3000]\nCompactSubObj=2\n[3000sub2]\n", 3,
     "CompactSubObj"},
};

// Every case starts from a parser that holds a good earlier result. A refused parse empties both
// lists rather than keeping that result, and the same message also goes to the debug output.
TEST(EdsParser, RefusesBrokenContentWithTheLineAndEmptyLists) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.why);
    EDSParser parser;
    ASSERT_TRUE(Parse(parser, "[1000]\n[1000sub0]\n"));  // an earlier good file
    DebugOutputCapture debug;
    EXPECT_FALSE(Parse(parser, c.text));
    EXPECT_EQ(parser.errorLine(), c.line);
    EXPECT_TRUE(parser.errorString().contains(QString::fromUtf8(c.reason)))
        << parser.errorString().toStdString();
    if (c.line > 0) {
      EXPECT_TRUE(parser.errorString().startsWith(QStringLiteral("第 %1 行").arg(c.line)));
    }
    EXPECT_TRUE(parser.indexInfoList.isEmpty());
    EXPECT_TRUE(parser.subIndexInfoList.isEmpty());
    EXPECT_TRUE(debug.contains(parser.errorString())) << "the reason also goes to the debug output";
  }
}

// ---- files that cannot be used ----

class EdsParserFile : public ::testing::Test {
 protected:
  // Writes the content into the temporary directory and returns the full path. A failed open is
  // recorded as a non-fatal failure, and the path is returned anyway.
  QString Write(const QString& name, const QByteArray& content) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
  }
  QTemporaryDir dir_;
};

TEST_F(EdsParserFile, ParsesAFileFromDisk) {
  EDSParser parser;
  ASSERT_TRUE(parser.parseFile(Write("drive.eds", "[1000]\r\nParameterName=Device type\r\n")));
  ASSERT_EQ(parser.indexInfoList.size(), 1);
  EXPECT_EQ(parser.indexInfoList[0].parameter_name, QStringLiteral("Device type"));
}

// Unlike refused content above, a file that cannot be used at all leaves the earlier result in
// place, with errorLine 0.
TEST_F(EdsParserFile, AFileThatCannotBeUsedLeavesTheListsAsTheyWere) {
  const QString big = dir_.filePath("big.eds");
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over kMaxFileBytes, so only the size check can refuse this file.
    ASSERT_TRUE(file.resize(EDSParser::kMaxFileBytes + 1));  // sparse: costs no disk
  }
  const QString fifo = dir_.filePath("pipe.eds");
  // A read from a FIFO would wait for a writer, so it has to be refused as not a regular file
  // before any read starts.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

  struct Case {
    const char* why;
    QString path;
    const char* reason;
  };
  const Case cases[] = {
      {"missing file", dir_.filePath("missing.eds"), "无法打开EDS文件:"},
      {"a folder", dir_.path(), "不是普通文件"},
      {"a FIFO would block the reader", fifo, "不是普通文件"},
      {"larger than 16 MiB", big, "文件过大"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EDSParser parser;
    ASSERT_TRUE(parser.parseFile(Write("good.eds", "[1000]\n")));
    DebugOutputCapture debug;
    EXPECT_FALSE(parser.parseFile(c.path));
    EXPECT_TRUE(parser.errorString().contains(QString::fromUtf8(c.reason)))
        << parser.errorString().toStdString();
    EXPECT_EQ(parser.errorLine(), 0);
    EXPECT_EQ(parser.indexInfoList.size(), 1) << "the earlier result stays";
    // Every case, including the folder, FIFO and size refusals, logs the same open-failure text.
    EXPECT_TRUE(debug.contains(QStringLiteral("无法打开EDS文件:")));
  }
}

TEST_F(EdsParserFile, AFileOfExactlyTheLimitIsRead) {
  QByteArray content = "[1000]\nParameterName=Big\n";
  // The file is padded with spaces to exactly kMaxFileBytes bytes, so a file at the limit is still
  // accepted.
  content.append(QByteArray(EDSParser::kMaxFileBytes - content.size(), ' '));
  EDSParser parser;
  EXPECT_TRUE(parser.parseFile(Write("limit.eds", content))) << parser.errorString().toStdString();
}

}  // namespace
