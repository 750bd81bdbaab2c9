// The object dictionary in the local SQLite database: lookups by name and index. The import itself is
// EDSParser::createTables and EDSParser::importToDatabase, defined in edsDatabase.cpp with the queries.
// GUI thread only, on the connection the CANopen page keeps open.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include "canopen/indexInfo.h"
#include "canopen/subIndexInfo.h"

class QSqlDatabase;

// Each returns an empty result, and writes "查询主索引失败：" with the reason to the debug output, when the
// query cannot run (closed connection, missing table). Names and indexes are bound, never pasted into SQL.

// Indexes of the objects named `name`.
QList<int> getIndexByParameterName(QSqlDatabase& db, const QString& name);
// (name, data type) of each sub-index of the object, in stored (file) order.
QList<QPair<QString, QString>> getParameterNamesByIndex(QSqlDatabase& db, const int& index);
// Name -> index of every object with sub-indexes; read in index order, so among objects sharing a name the
// highest index wins.
QMap<QString, int> getParameterNameWithIndex(QSqlDatabase& db);
QList<IndexInfo> getIndexList(QSqlDatabase& db);
// The object's sub-indexes in stored (file) order; real_value stays empty.
QList<SubIndexInfo> getSubIndexList(QSqlDatabase& db, const int& index);
