// The object dictionary database on a real SQLite file, checked through a second connection.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "canopen/EDSParser.h"
#include "canopen/edsDatabase.h"
#include "tests/canopen/canopen_test_support.h"

namespace {

using jz::test::DebugOutputCapture;

// Qt resource path of the drive's own EDS file. ImportHeron and the closed-database test parse it,
// and the counts asserted below (36 objects, 214 sub-index rows) are what importing it leaves in
// the tables.
const QString kHeronEds = QStringLiteral(":/source/JZ-Heron_V1.0.eds");

// One named QSQLITE connection, removed again when the test ends.
class Connection {
 public:
  // Only registers a named QSQLITE connection on the file; opening is done in the fixture's SetUp,
  // so a failed open becomes a test assertion. Two instances with different names on the same file
  // are two separate connections to one database.
  Connection(const QString& name, const QString& file) : name_(name) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db_.setDatabaseName(file);
  }
  // The order matters: close, then release this object's handle, then remove the connection by
  // name. QSqlDatabase::removeDatabase warns while a handle to the connection still exists, so db_
  // is reset before the call.
  ~Connection() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase& db() { return db_; }

  // Returns the first column of the first row as an int, or -1 when no row comes back. A failed
  // exec is recorded as a non-fatal test failure, and the method then also returns -1.
  int Count(const QString& sql) {
    QSqlQuery query(db_);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    return query.next() ? query.value(0).toInt() : -1;
  }
  QStringList Column(const QString& sql) {
    QStringList values;
    QSqlQuery query(db_);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    while (query.next()) values.append(query.value(0).toString());
    return values;
  }

 private:
  QString name_;
  QSqlDatabase db_;
};

// Each test gets a fresh database file in its own temporary directory. The file is written through
// one connection and read back through a second one, so the assertions only see what actually
// reached the file.
class EdsDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, so no test body sees an unopened
    // connection.
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(writer_.db().open());
    ASSERT_TRUE(checker_.db().open());
  }
  // Both connections use this same file name inside the temporary directory.
  QString File() const { return dir_.filePath(QStringLiteral("JZ-Heron_V1.db")); }
  // A fatal ASSERT inside this void helper only returns from the helper. The calling test keeps
  // running, and its later count checks report the failure.
  void ImportHeron() {
    EDSParser parser;
    ASSERT_TRUE(parser.parseFile(kHeronEds)) << parser.errorString().toStdString();
    ASSERT_TRUE(parser.importToDatabase(writer_.db()));
  }

  // This must stay declared before writer_ and checker_. Members are built in declaration order,
  // and both connection initializers call File(), which needs dir_ to exist. It is also destroyed
  // after them, so the connections close before the directory is removed.
  QTemporaryDir dir_;
  Connection writer_{QStringLiteral("eds_writer"), File()};
  Connection checker_{QStringLiteral("eds_checker"), File()};
};

// A single object 0x1018 with two sub-indexes. The stored type text is the name, not the EDS
// number: 0x0005 reads back as "uint8" and 0x0007 as "uint32". ObjectType stays as the text "0x9",
// and real_value is empty after import.
TEST_F(EdsDatabase, StoresTheParseResultExactly) {
  EDSParser parser;
  ASSERT_TRUE(
      parser.parseData("[1018]\nParameterName=Identity\nObjectType=0x9\nStorageLocation=ROM\nSubNumber=2\n"
                       "[1018sub0]\nParameterName=Count\nDataType=0x0005\nAccessType=ro\nDefaultValue=1\n"
                       "PDOMapping=0\n[1018sub1]\nParameterName=Vendor-ID\nDataType=0x0007\n"));
  ASSERT_TRUE(parser.importToDatabase(writer_.db()));

  // Both counts are read through the second connection, not the one that wrote them.
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info"), 1);
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM sub_index_info"), 2);
  const QList<IndexInfo> objects = getIndexList(checker_.db());
  ASSERT_EQ(objects.size(), 1);
  EXPECT_EQ(objects[0].index_num, 0x1018);
  EXPECT_EQ(objects[0].parameter_name, QStringLiteral("Identity"));
  EXPECT_EQ(objects[0].object_type, QStringLiteral("0x9"));
  EXPECT_EQ(objects[0].storage_location, QStringLiteral("ROM"));
  EXPECT_EQ(objects[0].sub_number, 2);
  EXPECT_TRUE(objects[0].real_value.isEmpty());
  const QList<SubIndexInfo> subs = getSubIndexList(checker_.db(), 0x1018);
  ASSERT_EQ(subs.size(), 2);
  EXPECT_EQ(subs[0].parameter_name, QStringLiteral("Count"));
  EXPECT_EQ(subs[0].data_type, QStringLiteral("uint8"));
  EXPECT_EQ(subs[0].access_type, QStringLiteral("ro"));
  EXPECT_EQ(subs[0].default_value, QStringLiteral("1"));
  EXPECT_EQ(subs[0].pdo_mapping, QStringLiteral("0"));
  EXPECT_EQ(subs[1].data_type, QStringLiteral("uint32"));
  for (const SubIndexInfo& sub : subs) EXPECT_TRUE(sub.real_value.isEmpty());
}

// Importing the same file twice still leaves 36 objects and 214 sub-index rows, so an import
// replaces the stored dictionary instead of adding to it.
TEST_F(EdsDatabase, ImportingTwiceKeepsTheRowsAndIdsKeepGrowing) {
  ImportHeron();
  ImportHeron();
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info"), 36);
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM sub_index_info"), 214);
  // The first import's 214 rows took ids 1 to 214. The second import's rows start at 215, even
  // though the first import's rows are gone.
  EXPECT_EQ(checker_.Count("SELECT MIN(id) FROM sub_index_info"), 215) << "AUTOINCREMENT never reuses an id";
}

// A parser that parsed nothing still imports successfully, and the result is that both tables are
// emptied.
TEST_F(EdsDatabase, AnEmptyResultEmptiesBothTables) {
  ImportHeron();
  EDSParser empty;
  EXPECT_TRUE(empty.importToDatabase(writer_.db()));
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info"), 0);
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM sub_index_info"), 0);
}

// Two objects share index 0x1000, so the second index_info insert fails. The import returns false
// and logs a message, and the 36 and 214 rows from before are still there: clearing the old
// dictionary does not last past a failed import.
TEST_F(EdsDatabase, ARepeatedIndexFailsAndKeepsThePreviousDictionary) {
  ImportHeron();
  EDSParser parser;
  // The list is filled directly, bypassing parseData, which would refuse a repeated index on its
  // own.
  parser.indexInfoList = {jz::test::Object(0x1000), jz::test::Object(0x1000)};
  // Captures debug output from this point only, so the message searched for must come from this
  // import.
  DebugOutputCapture debug;
  EXPECT_FALSE(parser.importToDatabase(writer_.db()));
  EXPECT_TRUE(debug.contains(QStringLiteral("插入主索引失败:")));
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info"), 36);
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM sub_index_info"), 214);
}

TEST_F(EdsDatabase, AnImportFailingAtItsLastRowKeepsThePreviousDictionary) {
  ImportHeron();
  // The database itself refuses the very last row of the next import.
  QSqlQuery trigger(checker_.db());
  ASSERT_TRUE(
      trigger.exec("CREATE TRIGGER refuse_last BEFORE INSERT ON sub_index_info "
                   "WHEN NEW.parameter_name = 'last row' BEGIN SELECT RAISE(ABORT, 'refused'); END"))
      << trigger.lastError().text().toStdString();

  EDSParser parser;
  // Object 0x3000 and its sub-index "first row" insert normally; only the last insert of the whole
  // import is refused.
  ASSERT_TRUE(
      parser.parseData("[3000]\nParameterName=New\nSubNumber=2\n[3000sub0]\nParameterName=first row\n"
                       "[3000sub1]\nParameterName=last row\n"));
  DebugOutputCapture debug;
  EXPECT_FALSE(parser.importToDatabase(writer_.db()));
  EXPECT_TRUE(debug.contains(QStringLiteral("插入子索引失败:")));
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info"), 36);
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM sub_index_info"), 214);
  // 12288 is 0x3000. The object row written before the failing sub-index row was undone as well.
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info WHERE index_num = 12288"), 0);
  // A lookup into the earlier dictionary still answers as before.
  EXPECT_EQ(getIndexByParameterName(checker_.db(), QStringLiteral("Motor Parameters")), QList<int>{0x2000});
}

// These names hold SQL quotes, statement separators, LIKE wildcards and tokens that look like
// placeholders. Each must come back byte for byte through every lookup function.
TEST_F(EdsDatabase, NamesWithQuotesAndSqlComeBackUnchanged) {
  const QStringList names = {
      QStringLiteral("Robert'); DROP TABLE index_info;--"),
      QStringLiteral("say \"hello\"; 'twice'"),
      QStringLiteral("%_ LIKE ? :name @p $1"),
      QStringLiteral("温度 ';"),
  };
  QByteArray eds;
  // Builds one object per name at 0x3000 + i, written in hexadecimal with no padding. For example,
  // i = 2 gives sections [3002] and [3002sub0]. The name goes into both ParameterName and
  // DefaultValue.
  for (int i = 0; i < names.size(); ++i) {
    eds +=
        QStringLiteral("[%1]\nParameterName=%2\nSubNumber=1\n[%1sub0]\nParameterName=%2\nDefaultValue=%2\n")
            .arg(0x3000 + i, 0, 16)
            .arg(names[i])
            .toUtf8();
  }
  EDSParser parser;
  ASSERT_TRUE(parser.parseData(eds)) << parser.errorString().toStdString();
  ASSERT_TRUE(parser.importToDatabase(writer_.db()));

  // Had the first name been run as SQL, index_info would no longer exist and this count would
  // fail.
  EXPECT_EQ(checker_.Count("SELECT COUNT(*) FROM index_info"), names.size()) << "the table is still there";
  // Each of these objects has one sub-index, so every name shows up in this name-to-index map.
  const QMap<QString, int> chooser = getParameterNameWithIndex(checker_.db());
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_EQ(getIndexByParameterName(checker_.db(), names[i]), QList<int>{0x3000 + i});
    EXPECT_EQ(chooser.value(names[i], -1), 0x3000 + i);
    const QList<SubIndexInfo> subs = getSubIndexList(checker_.db(), 0x3000 + i);
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs[0].parameter_name, names[i]);
    EXPECT_EQ(subs[0].default_value, names[i]);
  }
}

TEST_F(EdsDatabase, LookupsOfTheDrivesOwnDictionary) {
  ImportHeron();
  const QMap<QString, int> chooser = getParameterNameWithIndex(checker_.db());
  // 14 distinct names, after objects that share a name have collapsed into one entry.
  EXPECT_EQ(chooser.size(), 14);
  // Objects sharing a name: the highest index is read last and wins.
  EXPECT_EQ(chooser.value(QStringLiteral("RPDO communication parameter")), 0x1403);
  EXPECT_EQ(chooser.value(QStringLiteral("RPDO mapping parameter")), 0x1603);
  EXPECT_EQ(chooser.value(QStringLiteral("TPDO communication parameter")), 0x1803);
  EXPECT_EQ(chooser.value(QStringLiteral("TPDO mapping parameter")), 0x1A03);
  EXPECT_FALSE(chooser.contains(QStringLiteral("Device type"))) << "a plain variable has no sub-indexes";

  const QList<int> motor = getIndexByParameterName(checker_.db(), QStringLiteral("Motor Parameters"));
  ASSERT_EQ(motor, QList<int>{0x2000});
  // Returns (name, type) pairs for the sub-indexes of 0x2000. There are 38: sub-index 0 is a uint8
  // count, and the other 37 are all uint32.
  const QList<QPair<QString, QString>> parameters = getParameterNamesByIndex(checker_.db(), motor[0]);
  ASSERT_EQ(parameters.size(), 38);
  EXPECT_EQ(parameters[0], qMakePair(QStringLiteral("Highest sub-index supported"), QStringLiteral("uint8")));
  EXPECT_EQ(parameters[1].first, QStringLiteral("UV_Value"));
  EXPECT_EQ(parameters[37].first, QStringLiteral("sub_ver"));
  for (int i = 1; i < parameters.size(); ++i) EXPECT_EQ(parameters[i].second, QStringLiteral("uint32"));
}

// The sub-index sections come in the order 2, 0, 1. Both list functions return them in that file
// order, not sorted by sub-index number.
TEST_F(EdsDatabase, SubIndexListsFollowTheFileNotTheNumbers) {
  EDSParser parser;
  ASSERT_TRUE(
      parser.parseData("[2001]\nSubNumber=3\n[2001sub2]\nParameterName=b\n[2001sub0]\nParameterName=n\n"
                       "[2001sub1]\nParameterName=a\n"));
  ASSERT_TRUE(parser.importToDatabase(writer_.db()));
  QStringList order;
  for (const SubIndexInfo& sub : getSubIndexList(checker_.db(), 0x2001)) order.append(sub.parameter_name);
  EXPECT_EQ(order, QStringList({"b", "n", "a"}));
  QStringList pairs;
  for (const auto& pair : getParameterNamesByIndex(checker_.db(), 0x2001)) pairs.append(pair.first);
  EXPECT_EQ(pairs, order);
}

// A missing index and an object without sub-indexes both give empty results with no failure
// message. This keeps "no rows" apart from "query failed".
TEST_F(EdsDatabase, UnknownIndexesGiveEmptyResultsWithoutError) {
  ImportHeron();
  DebugOutputCapture debug;
  EXPECT_TRUE(getSubIndexList(checker_.db(), 0x1000).isEmpty()) << "an object without sub-indexes";
  EXPECT_TRUE(getSubIndexList(checker_.db(), 0x5555).isEmpty());
  EXPECT_TRUE(getParameterNamesByIndex(checker_.db(), 0x5555).isEmpty());
  EXPECT_TRUE(getIndexByParameterName(checker_.db(), QStringLiteral("nothing")).isEmpty());
  EXPECT_FALSE(debug.contains(QStringLiteral("查询主索引失败")));
}

TEST_F(EdsDatabase, ClosedOrEmptyDatabasesFailWithTheirReason) {
  DebugOutputCapture debug;
  // The file has no tables yet, so the query itself fails, returns an empty list and logs its
  // message.
  EXPECT_TRUE(getIndexList(checker_.db()).isEmpty()) << "no tables yet";
  EXPECT_TRUE(debug.contains(QStringLiteral("查询主索引失败：")));

  ImportHeron();
  // Only the checker is closed. The tables exist now, so the empty results below come from the
  // closed connection, not from missing tables.
  checker_.db().close();
  EXPECT_TRUE(getParameterNameWithIndex(checker_.db()).isEmpty());
  EXPECT_TRUE(getSubIndexList(checker_.db(), 0x2000).isEmpty());

  EDSParser parser;
  ASSERT_TRUE(parser.parseFile(kHeronEds));
  // The parse succeeded, so the false result comes from the closed connection alone.
  EXPECT_FALSE(parser.importToDatabase(checker_.db()));
  EXPECT_TRUE(debug.contains(QStringLiteral("数据库未连接")));
}

}  // namespace
