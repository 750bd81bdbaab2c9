// The EDS parser on arbitrary bytes: a parsed result keeps the dictionary's limits and reads back unchanged
// from an in-memory database; a refused one leaves nothing behind.
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "canopen/EDSParser.h"
#include "canopen/edsDatabase.h"
#include "tests/fuzz/support/fuzz_check.h"

namespace {

// Swallows every Qt message, whatever its type, context or text.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// SQLite plugins load only under an application object; one connection serves every input.
QSqlDatabase& MemoryDatabase() {
  // These are static because QCoreApplication keeps its argc and argv for its whole lifetime, so
  // locals would dangle once the first call returns.
  static int argc = 1;
  static char name[] = "fuzz_eds_parser";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  // The lambda runs once, on the first input; a failed open aborts the run instead of leaving
  // every later input without a database.
  static QSqlDatabase db = [] {
    qInstallMessageHandler(Quiet);  // refused inputs write their reason to the debug output
    QSqlDatabase memory = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
    memory.setDatabaseName(QStringLiteral(":memory:"));
    JZ_FUZZ_CHECK(memory.open());
    return memory;
  }();
  return db;
}

// The argument order matters: a is the parsed object and b the one read back, which must carry no
// real_value; every other field must match exactly.
bool SameObject(const IndexInfo& a, const IndexInfo& b) {
  return a.index_num == b.index_num && a.parameter_name == b.parameter_name &&
         a.object_type == b.object_type && a.storage_location == b.storage_location &&
         a.data_type == b.data_type && a.access_type == b.access_type && a.default_value == b.default_value &&
         a.pdo_mapping == b.pdo_mapping && a.sub_number == b.sub_number && b.real_value.isEmpty();
}

// Same rule for sub-indexes: a comes from the parser, b from the database, and only b's real_value
// is checked, for being empty.
bool SameSubIndex(const SubIndexInfo& a, const SubIndexInfo& b) {
  return a.index_num == b.index_num && a.sub_index_num == b.sub_index_num &&
         a.parameter_name == b.parameter_name && a.object_type == b.object_type &&
         a.storage_location == b.storage_location && a.data_type == b.data_type &&
         a.access_type == b.access_type && a.default_value == b.default_value &&
         a.pdo_mapping == b.pdo_mapping && b.real_value.isEmpty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QSqlDatabase& db = MemoryDatabase();
  EDSParser parser;
  // fromRawData does not copy, so content is valid only while libFuzzer's buffer is, which is for
  // this call.
  const QByteArray content =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // A refused input must give a reason and leave both lists empty, so no partial dictionary
  // reaches the database.
  if (!parser.parseData(content)) {
    JZ_FUZZ_CHECK(!parser.errorString().isEmpty());
    JZ_FUZZ_CHECK(parser.indexInfoList.isEmpty() && parser.subIndexInfoList.isEmpty());
    return 0;
  }
  JZ_FUZZ_CHECK(parser.errorString().isEmpty());
  JZ_FUZZ_CHECK(!parser.indexInfoList.isEmpty());

  // The grouping keeps the parser's order inside each index, which is the order the read-back is
  // compared in.
  QHash<int, QList<SubIndexInfo>> subs_by_index;
  QSet<int> sub_keys;
  for (const SubIndexInfo& sub : parser.subIndexInfoList) {
    JZ_FUZZ_CHECK(sub.sub_index_num >= 0 && sub.sub_index_num <= 0xFF);
    JZ_FUZZ_CHECK(sub.real_value.isEmpty());
    JZ_FUZZ_CHECK(!sub_keys.contains(sub.index_num << 8 | sub.sub_index_num));  // no sub-index twice
    sub_keys.insert(sub.index_num << 8 | sub.sub_index_num);
    subs_by_index[sub.index_num].append(sub);
  }
  QSet<int> indexes;
  for (const IndexInfo& object : parser.indexInfoList) {
    JZ_FUZZ_CHECK(object.index_num >= 1 && object.index_num <= 0xFFFF);
    // 0x100 allows a full set of sub-indexes 0 to 0xFF.
    JZ_FUZZ_CHECK(object.sub_number >= 0 && object.sub_number <= 0x100);
    JZ_FUZZ_CHECK(!indexes.contains(object.index_num));  // no object twice
    indexes.insert(object.index_num);
  }
  // Every sub-index must belong to an object that was parsed.
  for (auto it = subs_by_index.cbegin(); it != subs_by_index.cend(); ++it)
    JZ_FUZZ_CHECK(indexes.contains(it.key()));

  // The connection is shared across inputs, so the size check below holds only if the import
  // leaves no rows from an earlier input.
  JZ_FUZZ_CHECK(parser.importToDatabase(db));
  QList<IndexInfo> stored = getIndexList(db);
  QList<IndexInfo> parsed = parser.indexInfoList;
  // Both lists are sorted by index, so the read-back order does not matter; pairs are then
  // compared by position.
  const auto by_index = [](const IndexInfo& a, const IndexInfo& b) { return a.index_num < b.index_num; };
  std::sort(stored.begin(), stored.end(), by_index);
  std::sort(parsed.begin(), parsed.end(), by_index);
  JZ_FUZZ_CHECK(stored.size() == parsed.size());
  for (qsizetype i = 0; i < parsed.size(); ++i) JZ_FUZZ_CHECK(SameObject(parsed[i], stored[i]));
  for (const IndexInfo& object : parser.indexInfoList) {
    // An object without sub-indexes gives an empty expected list, so the database must return none
    // for it either.
    const QList<SubIndexInfo> expected = subs_by_index.value(object.index_num);
    const QList<SubIndexInfo> read = getSubIndexList(db, object.index_num);
    JZ_FUZZ_CHECK(read.size() == expected.size());
    for (qsizetype i = 0; i < read.size(); ++i) JZ_FUZZ_CHECK(SameSubIndex(expected[i], read[i]));
  }
  return 0;
}
