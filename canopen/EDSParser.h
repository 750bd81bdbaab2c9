// EDS (CiA 306) reading: an EDS or DCF file into flat lists of object and sub-index records, and the
// object dictionary's data type names and their sizes in bytes.
// Used on one thread at a time (the CANopen page's); a parser holds no file or database between calls.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "canopen/indexInfo.h"
#include "canopen/subIndexInfo.h"

class QSqlDatabase;

// Type name of an EDS DataType value, read as a number in the C convention (0x hex, leading-0 octal, else
// decimal), so "0x0007", "0x7" and "7" all give "uint32". The names follow the CiA 301 data type indexes:
// 0x0002 int8, 0x0003 int16, 0x0004 int32, 0x0005 uint8, 0x0006 uint16, 0x0007 uint32, 0x0008 float32,
// 0x0009 String, 0x0011 float64. Any other value, or a text that is not a number, is returned unchanged.
QString parseDataType(QString dataType);

// Size in bytes of a data type given by its name: 1 for uint8 and int8, 2 for uint16 and int16, 4 for
// uint32, int32 and float32, 8 for float64, -1 for String (variable length), 0 for any other name.
// The comparison is exact and case-sensitive: "string" and "UINT8" are unknown names.
int parseDataTypeDLC(QString dataType);

class EDSParser : public QObject {
  Q_OBJECT

 public:
  // A file larger than this is not an EDS: the biggest device descriptions are a few hundred KiB.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

  explicit EDSParser(QObject* parent = nullptr);

  // Reads the whole file and parses it (parseData). False when the file cannot be used (missing, not a
  // regular file, larger than kMaxFileBytes) or its content is refused; errorString() then says why.
  // A file that cannot be used leaves the lists as they were; refused content leaves them empty.
  bool parseFile(const QString& path);
  // Parses the bytes of an EDS file (UTF-8, or the encoding its byte-order mark names). On success the lists
  // hold this content only; on failure both are empty. Refused: NUL characters, no object section, an index
  // outside 0x0001..0xFFFF, a sub-index above 0xFF, a section given twice, a sub-index section whose object
  // is missing, a SubNumber or CompactSubObj that is not a count.
  bool parseData(const QByteArray& content);

  // Reason of the last failure, prefixed with its line ("第 12 行：...") when it belongs to one; empty after
  // a success.
  QString errorString() const { return error_string_; }
  // 1-based line of the last failure; 0 when it concerns the whole file or after a success.
  int errorLine() const { return error_line_; }

  // Part of the object dictionary database (edsDatabase.cpp): creates the two tables if missing, and
  // replaces their rows by the two lists in one transaction.
  bool createTables(QSqlDatabase& db);
  bool importToDatabase(QSqlDatabase& db);

  IndexInfo currentIndexInfo;
  SubIndexInfo currentSubIndexInfo;
  bool inSubIndexBlock = false;
  QList<IndexInfo> indexInfoList;        // committed objects, in file order
  QList<SubIndexInfo> subIndexInfoList;  // committed sub-indexes, in file order (compact arrays expanded)

 private:
  enum class Section { kNone, kObject, kSubIndex, kNames, kOther };

  // A CompactSubObj array, expanded once the whole file (and its [<index>Name] section) has been read.
  struct CompactArray {
    qsizetype sub_list_position = 0;  // where its sub-indexes go in subIndexInfoList
    IndexInfo object;
    int count = 0;
  };

  void reset();
  void processNewBlock(const QString& line);
  void parseLine(const QString& line);
  void commitCurrentRecord();
  void finish(int last_line);
  void appendCompactArray(const CompactArray& array, QList<SubIndexInfo>& out) const;
  bool fail(int line, const QString& reason);
  bool refuseFile(const QString& reason);
  bool failed() const { return !error_string_.isEmpty(); }

  Section section_ = Section::kNone;
  int line_number_ = 0;
  int section_line_ = 0;  // line of the current section's header
  int current_compact_count_ = 0;
  int names_index_ = 0;                   // object of the current [<index>Name] section
  QHash<int, int> object_lines_;          // index -> line of its header
  QHash<int, int> sub_index_lines_;       // (index << 8 | sub-index) -> line of its header
  QList<int> sub_index_record_lines_;     // header line of each record of subIndexInfoList
  QHash<int, QMap<int, QString>> names_;  // [<index>Name]: sub-index -> name
  QList<CompactArray> compact_arrays_;
  QString error_string_;
  int error_line_ = 0;
};
