// The drive's own EDS, read from the program's resources by the same parser the page uses.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSet>

#include "canopen/EDSParser.h"

namespace {

// The one resource path used both by the parser fixture and by the raw-file test.
const QString kHeronEds = QStringLiteral(":/source/JZ-Heron_V1.0.eds");

class HeronEds : public ::testing::Test {
 protected:
  // An assertion failure in SetUp ends the test before its body runs, so no test reads a
  // half-filled parser.
  void SetUp() override { ASSERT_TRUE(parser_.parseFile(kHeronEds)) << parser_.errorString().toStdString(); }

  // Linear scan returning the first match or nullptr; the pointer aims into parser_'s list and is
  // valid only while that list is unchanged.
  const SubIndexInfo* Find(int index, int sub_index) const {
    for (const SubIndexInfo& sub : parser_.subIndexInfoList)
      if (sub.index_num == index && sub.sub_index_num == sub_index) return &sub;
    return nullptr;
  }
  // Keeps the parser's list order, so element 0 is the first sub-section read for that index.
  QList<const SubIndexInfo*> SubsOf(int index) const {
    QList<const SubIndexInfo*> subs;
    for (const SubIndexInfo& sub : parser_.subIndexInfoList)
      if (sub.index_num == index) subs.append(&sub);
    return subs;
  }

  EDSParser parser_;
};

// Checks the raw bytes: a size window, and an equal count of CR LF pairs and line feeds, which
// means no line ends in a bare LF.
TEST_F(HeronEds, IsATextFileWithCrLfLineEnds) {
  QFile file(kHeronEds);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  EXPECT_GT(content.size(), 37000);
  EXPECT_LT(content.size(), 40000);
  EXPECT_EQ(content.count("\r\n"), content.count('\n')) << "every line ends in CR LF";
  // No line starts with StorageLocation, which fits the empty storage_location on every object
  // below.
  EXPECT_FALSE(content.contains("\nStorageLocation")) << "StorageLocation lines are commented out";
}

// 36 objects and 214 sub-indexes, with the list in file order (1018 before 1003) and 0x2002 last.
TEST_F(HeronEds, HoldsTheObjectsInListOrder) {
  EXPECT_EQ(parser_.indexInfoList.size(), 36);
  EXPECT_EQ(parser_.subIndexInfoList.size(), 214);
  const QList<int> first = {0x1000, 0x1001, 0x1018, 0x1003, 0x1005};
  for (int i = 0; i < first.size(); ++i) EXPECT_EQ(parser_.indexInfoList[i].index_num, first[i]);
  EXPECT_EQ(parser_.indexInfoList.last().index_num, 0x2002);

  int with_sub_indexes = 0;
  for (const IndexInfo& object : parser_.indexInfoList) {
    SCOPED_TRACE(object.index_num);
    EXPECT_TRUE(object.storage_location.isEmpty());
    // For every object the sub_number read from the file equals the number of sub-index sections
    // parsed for it.
    EXPECT_EQ(object.sub_number, SubsOf(object.index_num).size())
        << "SubNumber counts the sub-index sections";
    if (object.sub_number > 0) ++with_sub_indexes;
  }
  EXPECT_EQ(with_sub_indexes, 26);  // 14 chooser names: four groups of four objects share one name each
}

// Every sub-index is typed uint8, uint16 or uint32, and so is every object that has no
// sub-indexes.
TEST_F(HeronEds, UsesOnlyTheThreeUnsignedTypes) {
  const QSet<QString> allowed = {"uint8", "uint16", "uint32"};
  for (const SubIndexInfo& sub : parser_.subIndexInfoList) EXPECT_TRUE(allowed.contains(sub.data_type));
  for (const IndexInfo& object : parser_.indexInfoList) {
    if (object.sub_number > 0) continue;  // arrays and records carry their types on the sub-indexes
    EXPECT_TRUE(allowed.contains(object.data_type)) << object.index_num;
  }
}

// Object 0x2000 holds sub-index 0 plus 37 named rw uint32 parameters at sub-indexes 1 to 37.
TEST_F(HeronEds, MotorParametersInTheDrivesOrder) {
  const QStringList names = {"UV_Value", "KT_Value", "OT_Value", "OC_Value", "ACC",    "DEC",     "MAX_SPD",
                             "MST_ID",   "ESC_ID",   "TIMEOUT",  "cmode",    "Damp",   "Inertia", "hw_ver",
                             "sw_ver",   "SN",       "POLE",     "Rs",       "Ls",     "Flux",    "Gr",
                             "PMAX",     "VMAX",     "TMAX",     "I_BW",     "KP_ASR", "KI_ASR",  "KP_APR",
                             "KI_APR",   "OV_Value", "GREF",     "Deta",     "V_BW",   "Io_BW",   "Vo_BW",
                             "can_br",   "sub_ver"};
  ASSERT_EQ(names.size(), 37);
  const QList<const SubIndexInfo*> subs = SubsOf(0x2000);
  ASSERT_EQ(subs.size(), 38);
  EXPECT_EQ(subs[0]->parameter_name, QStringLiteral("Highest sub-index supported"));
  // 0x25 is 37, the highest sub-index, matching the count of names.
  EXPECT_EQ(subs[0]->default_value, QStringLiteral("0x25"));
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_EQ(subs[i + 1]->sub_index_num, i + 1);
    EXPECT_EQ(subs[i + 1]->parameter_name, names[i]);
    EXPECT_EQ(subs[i + 1]->data_type, QStringLiteral("uint32"));
    EXPECT_EQ(subs[i + 1]->access_type, QStringLiteral("rw"));
  }
}

// Every default mapping entry (index << 16 | sub-index << 8 | bit length, CiA 301) names an existing
// sub-index of that size, and no PDO carries more than 64 bits.
TEST_F(HeronEds, DefaultPdoMappingsFitTheirObjects) {
  // Per PDO the expected non-zero mapping entries in slot order; 0x20020110 maps 0x2002 sub-index
  // 1 with 16 bits.
  const QHash<int, QList<quint32>> expected = {{0x1600, {0x20020110, 0x20020210, 0x20020720}},
                                               {0x1601, {0x20020620, 0x20020520}},
                                               {0x1602, {}},
                                               {0x1603, {}},
                                               {0x1A00, {0x20010110, 0x20010210, 0x20010520}},
                                               {0x1A01, {0x20010420, 0x20010320}},
                                               {0x1A02, {}},
                                               {0x1A03, {}}};
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    SCOPED_TRACE(it.key());
    // Sub-index 0 holds the number of active entries, so its default must equal the expected list
    // length.
    const SubIndexInfo* count = Find(it.key(), 0);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->default_value.toInt(), it.value().size());
    QList<quint32> entries;
    int bits = 0;
    // All eight mapping slots must exist; a zero value is an unused slot and is skipped.
    for (int s = 1; s <= 8; ++s) {
      const SubIndexInfo* entry = Find(it.key(), s);
      ASSERT_NE(entry, nullptr);
      bool ok = false;
      // Base 0 lets toUInt read the "0x" prefix as hex.
      const quint32 value = entry->default_value.toUInt(&ok, 0);
      ASSERT_TRUE(ok) << entry->default_value.toStdString();
      if (value == 0) continue;
      entries.append(value);
      const SubIndexInfo* mapped = Find(static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xFF));
      ASSERT_NE(mapped, nullptr) << std::hex << value;
      // The mapped object's byte size times 8 must equal the entry's low byte: a uint16 gives 2 ×
      // 8 = 16 = 0x10.
      EXPECT_EQ(parseDataTypeDLC(mapped->data_type) * 8, static_cast<int>(value & 0xFF));
      EXPECT_EQ(mapped->pdo_mapping, QStringLiteral("1"));
      bits += static_cast<int>(value & 0xFF);
    }
    EXPECT_EQ(entries, it.value());
    // 0x1600 adds 16 + 16 + 32 = 64 bits, exactly the limit.
    EXPECT_LE(bits, 64);
  }
}

// Defaults are kept as the file's text, $NODEID expressions included, with no evaluation.
TEST_F(HeronEds, CommunicationDefaults) {
  struct Case {
    int index;
    int sub_index;
    const char* default_value;
  };
  const Case cases[] = {
      {0x1200, 1, "$NODEID+0x600"},      {0x1200, 2, "$NODEID+0x580"}, {0x1400, 1, "$NODEID+0x80000200"},
      {0x1403, 1, "$NODEID+0x80000500"}, {0x1400, 2, "254"},           {0x1800, 1, "$NODEID+0xC0000180"},
      {0x1803, 1, "$NODEID+0xC0000480"}, {0x1800, 2, "255"},           {0x1801, 2, "254"},
      {0x1018, 2, "0xFFFFFFFF"},         {0x1018, 1, "0x00000000"},    {0x2001, 0, "0x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1sub%2").arg(c.index, 0, 16).arg(c.sub_index).toStdString());
    const SubIndexInfo* sub = Find(c.index, c.sub_index);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->default_value, QString::fromLatin1(c.default_value));
  }
  // The receive PDO parameter 0x1400 has four sub-indexes and the transmit parameter 0x1800 has
  // six.
  EXPECT_EQ(SubsOf(0x1400).size(), 4);
  EXPECT_EQ(SubsOf(0x1800).size(), 6);
  // Uncommon access strings such as "rww" and "rwr" are kept as written.
  EXPECT_EQ(Find(0x2002, 7)->access_type, QStringLiteral("rww"));
  EXPECT_EQ(Find(0x2001, 1)->access_type, QStringLiteral("rwr"));
}

}  // namespace
