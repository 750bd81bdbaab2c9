// The object dictionary in the local SQLite database: the schema, the import of a parse result in one
// transaction, and the lookups by name and index.
#include "canopen/edsDatabase.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "canopen/EDSParser.h"
#include "services/log.h"

namespace {

// No PRAGMA foreign_keys: SQLite leaves the reference unenforced, as the page has always relied on.
const char* const kCreateIndexTable =
    "CREATE TABLE IF NOT EXISTS index_info ("
    "index_num INTEGER PRIMARY KEY, parameter_name TEXT, object_type TEXT, storage_location TEXT, "
    "data_type TEXT, access_type TEXT, default_value TEXT, pdo_mapping TEXT, sub_number INTEGER)";
const char* const kCreateSubIndexTable =
    "CREATE TABLE IF NOT EXISTS sub_index_info ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, index_num INTEGER, sub_index_num INTEGER, parameter_name TEXT, "
    "object_type TEXT, storage_location TEXT, data_type TEXT, access_type TEXT, default_value TEXT, "
    "pdo_mapping TEXT, FOREIGN KEY(index_num) REFERENCES index_info(index_num))";
const char* const kCreateSubIndexLookup =
    "CREATE INDEX IF NOT EXISTS sub_index_info_by_index ON sub_index_info (index_num)";
const char* const kInsertIndex =
    "INSERT INTO index_info (index_num, parameter_name, object_type, storage_location, data_type, "
    "access_type, default_value, pdo_mapping, sub_number) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kInsertSubIndex =
    "INSERT INTO sub_index_info (index_num, sub_index_num, parameter_name, object_type, storage_location, "
    "data_type, access_type, default_value, pdo_mapping) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Rolls back and reports; the import then leaves the previous dictionary in place.
bool AbortImport(QSqlDatabase& db, const char* what, const QString& reason) {
  qDebug().noquote() << what << reason;
  db.rollback();
  return false;
}

// Prepares and runs a lookup with its one bound argument (if any); false after writing the reason.
bool RunLookup(QSqlQuery& query, const char* statement, const QVariant& argument = QVariant()) {
  if (!query.prepare(QLatin1String(statement))) {
    qDebug().noquote() << "查询主索引失败：" << query.lastError().text();
    return false;
  }
  if (argument.isValid()) query.addBindValue(argument);
  if (!query.exec()) {
    qDebug().noquote() << "查询主索引失败：" << query.lastError().text();
    return false;
  }
  return true;
}

// The texts both tables share, in the order of both INSERT statements; real_value is not stored.
template <typename Record>
void BindRecordTexts(QSqlQuery& query, const Record& info) {
  query.addBindValue(info.parameter_name);
  query.addBindValue(info.object_type);
  query.addBindValue(info.storage_location);
  query.addBindValue(info.data_type);
  query.addBindValue(info.access_type);
  query.addBindValue(info.default_value);
  query.addBindValue(info.pdo_mapping);
}

// The columns both tables share, read by name; real_value is never stored and stays empty.
template <typename Record>
Record ReadRecordColumns(const QSqlQuery& query) {
  Record info;
  info.index_num = query.value(QStringLiteral("index_num")).toInt();
  info.parameter_name = query.value(QStringLiteral("parameter_name")).toString();
  info.object_type = query.value(QStringLiteral("object_type")).toString();
  info.storage_location = query.value(QStringLiteral("storage_location")).toString();
  info.data_type = query.value(QStringLiteral("data_type")).toString();
  info.access_type = query.value(QStringLiteral("access_type")).toString();
  info.default_value = query.value(QStringLiteral("default_value")).toString();
  info.pdo_mapping = query.value(QStringLiteral("pdo_mapping")).toString();
  return info;
}

}  // namespace

bool EDSParser::createTables(QSqlDatabase& db) {
  QSqlQuery query(db);
  if (!query.exec(QLatin1String(kCreateIndexTable))) {
    qDebug().noquote() << "创建主索引表失败:" << query.lastError().text();
    return false;
  }
  if (!query.exec(QLatin1String(kCreateSubIndexTable))) {
    qDebug().noquote() << "创建子索引表失败:" << query.lastError().text();
    return false;
  }
  // The PDO page looks an object's sub-indexes up each time one is chosen: without an index that reads the
  // whole table, tens of milliseconds on the GUI thread for a dictionary of tens of thousands of objects.
  // The lookups work without it, so a failure only costs that time.
  if (!query.exec(QLatin1String(kCreateSubIndexLookup))) {
    qDebug().noquote() << "创建子索引查找失败:" << query.lastError().text();
  }
  return true;
}

bool EDSParser::importToDatabase(QSqlDatabase& db) {
  if (!db.isOpen()) {
    qDebug().noquote() << "数据库未连接";
    return false;
  }
  if (!createTables(db)) return false;
  if (!db.transaction()) {
    qDebug().noquote() << "开启事务失败:" << db.lastError().text();
    return false;
  }
  {
    QSqlQuery clear(db);
    if (!clear.exec(QStringLiteral("DELETE FROM sub_index_info")) ||
        !clear.exec(QStringLiteral("DELETE FROM index_info"))) {
      return AbortImport(db, "清空表数据失败:", clear.lastError().text());
    }

    // Prepared once, bound per row: every value from the file reaches SQLite as a bound parameter.
    QSqlQuery insert_index(db);
    if (!insert_index.prepare(QLatin1String(kInsertIndex))) {
      return AbortImport(db, "插入主索引失败:", insert_index.lastError().text());
    }
    for (const IndexInfo& info : indexInfoList) {
      insert_index.addBindValue(info.index_num);
      BindRecordTexts(insert_index, info);
      insert_index.addBindValue(info.sub_number);
      if (!insert_index.exec()) return AbortImport(db, "插入主索引失败:", insert_index.lastError().text());
    }

    QSqlQuery insert_sub(db);
    if (!insert_sub.prepare(QLatin1String(kInsertSubIndex))) {
      return AbortImport(db, "插入子索引失败:", insert_sub.lastError().text());
    }
    for (const SubIndexInfo& info : subIndexInfoList) {
      insert_sub.addBindValue(info.index_num);
      insert_sub.addBindValue(info.sub_index_num);
      BindRecordTexts(insert_sub, info);
      if (!insert_sub.exec()) return AbortImport(db, "插入子索引失败:", insert_sub.lastError().text());
    }
  }  // the statements end before the commit, so none holds the database busy
  if (!db.commit()) return AbortImport(db, "提交事务失败:", db.lastError().text());
  return true;
}

QList<int> getIndexByParameterName(QSqlDatabase& db, const QString& name) {
  QList<int> indexes;
  QSqlQuery query(db);
  if (!RunLookup(query, "SELECT index_num FROM index_info WHERE parameter_name = ?", name)) return indexes;
  while (query.next()) indexes.append(query.value(0).toInt());
  Logger::debug(QStringLiteral("找到 %1 条 parameter_name 为 '%2' 的主索引").arg(indexes.size()).arg(name),
                __func__);
  return indexes;
}

QList<QPair<QString, QString>> getParameterNamesByIndex(QSqlDatabase& db, const int& index) {
  QList<QPair<QString, QString>> names;
  QSqlQuery query(db);
  // ORDER BY id: the file order, in which the page reads and writes the drive's parameters.
  if (!RunLookup(query, "SELECT parameter_name,data_type FROM sub_index_info WHERE index_num = ? ORDER BY id",
                 index)) {
    return names;
  }
  while (query.next()) names.append({query.value(0).toString(), query.value(1).toString()});
  Logger::debug(QStringLiteral("找到 %1 条 parameter_name 为 '%2' 的数据").arg(names.size()).arg(index),
                __func__);
  return names;
}

QMap<QString, int> getParameterNameWithIndex(QSqlDatabase& db) {
  QMap<QString, int> names;
  QSqlQuery query(db);
  if (!RunLookup(query,
                 "SELECT index_num,parameter_name FROM index_info WHERE sub_number > 0 ORDER BY index_num")) {
    return names;
  }
  while (query.next()) names.insert(query.value(1).toString(), query.value(0).toInt());  // last row wins
  Logger::debug(QStringLiteral("主索引中找到 %1 条含子索引表的行").arg(names.size()), __func__);
  return names;
}

QList<IndexInfo> getIndexList(QSqlDatabase& db) {
  QList<IndexInfo> list;
  QSqlQuery query(db);
  if (!RunLookup(query, "SELECT * FROM index_info")) return list;
  while (query.next()) {
    IndexInfo info = ReadRecordColumns<IndexInfo>(query);
    info.sub_number = query.value(QStringLiteral("sub_number")).toInt();
    list.append(info);
  }
  Logger::debug(QStringLiteral("主索引中找到 %1 条").arg(list.size()), __func__);
  return list;
}

QList<SubIndexInfo> getSubIndexList(QSqlDatabase& db, const int& index) {
  QList<SubIndexInfo> list;
  QSqlQuery query(db);
  // ORDER BY id: the file order, in which the page lays out the PDO chips.
  if (!RunLookup(query, "SELECT * FROM sub_index_info WHERE index_num = ? ORDER BY id", index)) return list;
  while (query.next()) {
    SubIndexInfo info = ReadRecordColumns<SubIndexInfo>(query);
    info.sub_index_num = query.value(QStringLiteral("sub_index_num")).toInt();
    list.append(info);
  }
  Logger::debug(QStringLiteral("找到 %1 条 targetIndex 为 '%2' 的子索引记录").arg(list.size()).arg(index),
                __func__);
  return list;
}
