// EDS (CiA 306) reading: an EDS or DCF file into flat lists of object and sub-index records, and the
// object dictionary's data type names and their sizes in bytes.
#include "canopen/EDSParser.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace {

// Name and byte size pair read by parseDataTypeDLC; -1 marks a type with no fixed size, which
// callers can tell apart from the 0 returned for an unknown name.
struct TypeSize {
  const char* name;
  int bytes;
};

// Searched linearly with an exact, case-sensitive comparison, so only the spellings that
// parseDataType produces from kTypeIndexes match here.
constexpr std::array<TypeSize, 9> kTypeSizes = {{
    {"uint8", 1},
    {"int8", 1},
    {"uint16", 2},
    {"int16", 2},
    {"uint32", 4},
    {"int32", 4},
    {"float32", 4},
    {"float64", 8},
    {"String", -1},  // visible strings have no fixed size
}};

// CiA 301 data type indexes of the names above.
struct TypeIndex {
  qlonglong index;
  const char* name;
};

// parseDataType scans this list linearly, so the gaps between indexes (0x0009, then 0x0011) need
// no handling; for example "0x0007" reads as 7 and yields "uint32".
constexpr std::array<TypeIndex, 9> kTypeIndexes = {{
    {0x0002, "int8"},
    {0x0003, "int16"},
    {0x0004, "int32"},
    {0x0005, "uint8"},
    {0x0006, "uint16"},
    {0x0007, "uint32"},
    {0x0008, "float32"},
    {0x0009, "String"},  // VISIBLE_STRING
    {0x0011, "float64"},
}};

// Header numbers are range-checked against these: an object index must lie in 1 ... 0xFFFF, and a
// sub-index in 0 ... 0xFF.
constexpr int kMaxIndex = 0xFFFF;
constexpr int kMaxSubIndex = 0xFF;
// SubNumber counts sub-index 0 as well, so it may reach 256.
constexpr int kMaxSubNumber = kMaxSubIndex + 1;  // sub-indexes 0 ... 0xFF
// CompactSubObj counts only sub-indexes 1 ... N, so N is at most 255 and the N + 1 entries still
// fit in one object's sub-index range.
constexpr int kMaxCompactCount = kMaxSubIndex;   // sub-indexes 1 ... N besides sub-index 0

// A whole-text number in the C convention: "0x" hexadecimal, leading 0 octal, else decimal.
std::optional<qlonglong> ReadNumber(const QString& text) {
  bool ok = false;
  // Base 0 takes the radix from the prefix: "0x1A" gives 26, "012" gives 10 and "12" gives 12; any
  // trailing non-digit text makes ok false.
  const qlonglong value = text.toLongLong(&ok, 0);
  if (!ok) return std::nullopt;
  return value;
}

// Packs both numbers into one hash key: index 0x1018 with sub-index 3 gives 0x101803. Keys stay
// distinct because a sub-index never exceeds 0xFF and so never reaches the index bits.
int SubIndexKey(int index, int sub_index) { return (index << 8) | sub_index; }

// Keys shared by object and sub-index sections; false for any other key.
template <typename Record>
bool ApplyCommonKey(Record& record, const QString& key, const QString& value) {
  // Keys match regardless of case, so "parametername" sets the same field as "ParameterName"; a
  // key repeated within a section overwrites the earlier value.
  const auto is = [&key](const char* name) {
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  if (is("ParameterName")) {
    record.parameter_name = value;
  } else if (is("ObjectType")) {
    record.object_type = value;
  } else if (is("StorageLocation")) {
    record.storage_location = value;
  } else if (is("DataType")) {
    // A known numeric type is stored under its name, for example "0x0007" as "uint32"; any other
    // text is kept as written.
    record.data_type = parseDataType(value);
  } else if (is("AccessType")) {
    record.access_type = value;
  } else if (is("DefaultValue")) {
    record.default_value = value;
  } else if (is("PDOMapping")) {
    record.pdo_mapping = value;
  } else {
    // Returning false lets parseLine go on to the keys only an object section has, SubNumber and
    // CompactSubObj.
    return false;
  }
  return true;
}

// Line ends of any platform: CR LF, LF, or a lone CR.
QList<QStringView> SplitLines(QStringView text) {
  QList<QStringView> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // The returned views point into the caller's decoded text; parseData keeps that QString alive
    // for as long as it reads the list.
    if (c != u'\n' && c != u'\r') continue;
    lines.append(text.sliced(start, i - start));
    // CR LF counts as one line end, so "a\r\nb" gives two lines and not an empty third; a lone CR
    // ends a line by itself.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A last line with no line end is still kept, while a trailing line end adds no empty line.
  if (start < text.size()) lines.append(text.sliced(start));
  return lines;
}

}  // namespace

QString parseDataType(QString dataType) {
  const std::optional<qlonglong> index = ReadNumber(dataType);
  // Text that is not a number, such as "uint8", passes through unchanged, so applying the function
  // to its own output changes nothing.
  if (!index) return dataType;
  for (const TypeIndex& type : kTypeIndexes) {
    if (*index == type.index) return QLatin1String(type.name);
  }
  return dataType;
}

int parseDataTypeDLC(QString dataType) {
  for (const TypeSize& type : kTypeSizes) {
    if (dataType == QLatin1String(type.name)) return type.bytes;
  }
  return 0;
}

EDSParser::EDSParser(QObject* parent) : QObject(parent) {}

// Also empties the duplicate-detection maps. Without this, headers from content parsed earlier
// would be reported as duplicates of the new content's sections.
void EDSParser::reset() {
  indexInfoList.clear();
  subIndexInfoList.clear();
  currentIndexInfo = IndexInfo{};
  currentSubIndexInfo = SubIndexInfo{};
  inSubIndexBlock = false;
  section_ = Section::kNone;
  line_number_ = 0;
  section_line_ = 0;
  current_compact_count_ = 0;
  names_index_ = 0;
  object_lines_.clear();
  sub_index_lines_.clear();
  sub_index_record_lines_.clear();
  names_.clear();
  compact_arrays_.clear();
  error_string_.clear();
  error_line_ = 0;
}

bool EDSParser::fail(int line, const QString& reason) {
  // Only the first failure is kept; the constant false lets callers end with return fail(...).
  if (failed()) return false;  // the first reason is the one worth showing
  error_line_ = line;
  // A line of 0 leaves the reason without the line prefix.
  error_string_ = line > 0 ? tr("第 %1 行：%2").arg(line).arg(reason) : reason;
  return false;
}

// Unlike fail, this overwrites any earlier reason and leaves the lists untouched, so a file
// refused here keeps the previous parse result.
bool EDSParser::refuseFile(const QString& reason) {
  error_string_ = reason;
  error_line_ = 0;
  qDebug().noquote() << reason;
  return false;
}

bool EDSParser::parseFile(const QString& path) {
  // Cleared here because the refusals below return before parseData's reset runs.
  error_string_.clear();
  error_line_ = 0;
  // Checked before opening: opening a FIFO would wait for a writer, and a device never ends.
  const QFileInfo info(path);
  // A path that does not exist passes this check and is refused when the file is opened.
  if (info.exists() && !info.isFile()) return refuseFile(tr("无法打开EDS文件: 不是普通文件 %1").arg(path));
  if (info.size() > kMaxFileBytes) {
    return refuseFile(
        tr("无法打开EDS文件: 文件过大 (%1 字节，上限 %2 字节)").arg(info.size()).arg(kMaxFileBytes));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return refuseFile(QStringLiteral("无法打开EDS文件:") + file.errorString());
  // One byte more than allowed shows a file that grew after the size check.
  const QByteArray content = file.read(kMaxFileBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return refuseFile(QStringLiteral("无法打开EDS文件:") + file.errorString());
  // A read of kMaxFileBytes + 1 bytes means the file grew after the size check above.
  if (content.size() > kMaxFileBytes) {
    return refuseFile(tr("无法打开EDS文件: 文件过大 (上限 %1 字节)").arg(kMaxFileBytes));
  }
  return parseData(content);
}

bool EDSParser::parseData(const QByteArray& content) {
  reset();
  // UTF-8 unless a byte-order mark names another encoding; the mark itself is dropped.
  QStringDecoder decoder(QStringConverter::encodingForData(content).value_or(QStringConverter::Utf8));
  const QString text = decoder.decode(content);

  const QList<QStringView> lines = SplitLines(text);
  for (const QStringView raw : lines) {
    // Every physical line is counted, blank and comment lines included, so reported line numbers
    // match the file.
    ++line_number_;
    if (raw.contains(QChar(0))) {
      fail(line_number_, tr("含有 NUL 字符，不是文本文件"));
      break;
    }
    const QString line = raw.trimmed().toString();
    // Only a ';' at the start of a line marks a comment; a ';' inside a key line stays part of its
    // value.
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[')) {
      // Every section header ends the record before it, whatever section it opens.
      commitCurrentRecord();
      processNewBlock(line);
    } else {
      parseLine(line);
    }
    // Stops at the first failure, since fail would ignore every later reason anyway.
    if (failed()) break;
  }
  if (!failed()) {
    // The last section has no following header to commit it.
    commitCurrentRecord();
    // The checks here need the whole file: a sub-index section may come before its object's
    // section, and a [<index>Name] section may follow its compact array.
    finish(line_number_);
  }
  if (failed()) {
    qDebug().noquote() << error_string_;
    // Every public result is emptied, so callers never see part of a refused dictionary.
    indexInfoList.clear();
    subIndexInfoList.clear();
    currentIndexInfo = IndexInfo{};
    currentSubIndexInfo = SubIndexInfo{};
    inSubIndexBlock = false;
    return false;
  }
  return true;
}

void EDSParser::processNewBlock(const QString& line) {
  // Compiled once, as function-local statics. Matches "[1018]" and "[1018sub3]" with hex digits of
  // any length; the ranges are checked after the match.
  static const QRegularExpression kObjectHeader(QStringLiteral("^\\[([0-9a-f]+)(sub([0-9a-f]+))?\\]$"),
                                                QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kNamesHeader(QStringLiteral("^\\[([0-9a-f]+)name\\]$"),
                                               QRegularExpression::CaseInsensitiveOption);
  // A header may carry a comment: "[1018] ; identity".
  QString header = line;
  const qsizetype comment = header.indexOf(u';');
  if (comment >= 0) header = header.left(comment).trimmed();
  section_line_ = line_number_;
  inSubIndexBlock = false;
  // Any header that is neither an object nor a valid name section stays kOther, and parseLine then
  // ignores its key lines.
  section_ = Section::kOther;

  const QRegularExpressionMatch object = kObjectHeader.match(header);
  if (!object.hasMatch()) {
    const QRegularExpressionMatch names = kNamesHeader.match(header);
    bool ok = false;
    const qulonglong index = names.hasMatch() ? names.captured(1).toULongLong(&ok, 16) : 0;
    // A name section whose index is out of range is ignored without an error, unlike an object
    // header with the same index.
    if (ok && index >= 1 && index <= kMaxIndex) {
      section_ = Section::kNames;
      names_index_ = static_cast<int>(index);
    }
    return;
  }

  bool ok = false;
  const qulonglong index = object.captured(1).toULongLong(&ok, 16);
  if (!ok || index == 0 || index > kMaxIndex) {
    fail(line_number_, tr("对象索引 %1 不在 1 到 FFFF 之间").arg(object.captured(1)));
    return;
  }
  const int index_num = static_cast<int>(index);

  // The third capture is non-empty only when the "sub" part matched.
  if (object.capturedLength(3) > 0) {
    const qulonglong sub_index = object.captured(3).toULongLong(&ok, 16);
    if (!ok || sub_index > kMaxSubIndex) {
      fail(line_number_, tr("子索引 %1 大于 FF").arg(object.captured(3)));
      return;
    }
    const int key = SubIndexKey(index_num, static_cast<int>(sub_index));
    if (const auto earlier = sub_index_lines_.constFind(key); earlier != sub_index_lines_.cend()) {
      fail(line_number_, tr("段 %1 重复，第 %2 行已有").arg(header).arg(*earlier));
      return;
    }
    sub_index_lines_.insert(key, line_number_);
    // A fresh record; commitCurrentRecord appends it at the next header or at the end of the
    // content.
    currentSubIndexInfo = SubIndexInfo{};
    currentSubIndexInfo.index_num = index_num;
    currentSubIndexInfo.sub_index_num = static_cast<int>(sub_index);
    inSubIndexBlock = true;
    section_ = Section::kSubIndex;
    return;
  }

  if (const auto earlier = object_lines_.constFind(index_num); earlier != object_lines_.cend()) {
    fail(line_number_, tr("段 %1 重复，第 %2 行已有").arg(header).arg(*earlier));
    return;
  }
  object_lines_.insert(index_num, line_number_);
  currentIndexInfo = IndexInfo{};
  currentIndexInfo.index_num = index_num;
  // Reset for each object, so one object's CompactSubObj never carries over to the next object.
  current_compact_count_ = 0;
  section_ = Section::kObject;
}

void EDSParser::parseLine(const QString& line) {
  // Key lines before the first header, or inside ignored sections, are dropped.
  if (section_ == Section::kNone || section_ == Section::kOther) return;
  const qsizetype equals = line.indexOf(u'=');
  if (equals < 0) return;
  const QString key = line.left(equals).trimmed();
  const QString value = line.mid(equals + 1).trimmed();  // keeps any further '='

  if (section_ == Section::kNames) {
    // "<sub-index>=<name>"; NrOfEntries and anything else that is not a sub-index is passed over.
    const std::optional<qlonglong> sub_index = ReadNumber(key);
    // Keys such as NrOfEntries fail ReadNumber and are skipped. "3=Speed" in [2000Name] names
    // sub-index 3 of 0x2000, and a repeated sub-index replaces the earlier name.
    if (sub_index && *sub_index >= 1 && *sub_index <= kMaxSubIndex) {
      names_[names_index_].insert(static_cast<int>(*sub_index), value);
    }
    return;
  }
  if (section_ == Section::kSubIndex) {
    // A sub-index section takes only the common keys; any other key is dropped.
    ApplyCommonKey(currentSubIndexInfo, key, value);
    return;
  }
  if (ApplyCommonKey(currentIndexInfo, key, value)) return;

  const bool is_sub_number = key.compare(QLatin1String("SubNumber"), Qt::CaseInsensitive) == 0;
  const bool is_compact = key.compare(QLatin1String("CompactSubObj"), Qt::CaseInsensitive) == 0;
  if (!is_sub_number && !is_compact) return;
  const std::optional<qlonglong> count = ReadNumber(value);
  if (!count) {
    fail(line_number_, tr("%1 不是数字: %2").arg(key, value));
    return;
  }
  const int limit = is_sub_number ? kMaxSubNumber : kMaxCompactCount;
  // For example, CompactSubObj=0x100 (256) is refused, while SubNumber=0x100 is accepted.
  if (*count < 0 || *count > limit) {
    fail(line_number_, tr("%1 不在 0 到 %2 之间: %3").arg(key).arg(limit).arg(value));
    return;
  }
  if (is_sub_number) {
    // Kept as given unless a nonzero CompactSubObj replaces it at commit.
    currentIndexInfo.sub_number = static_cast<int>(*count);
  } else {
    current_compact_count_ = static_cast<int>(*count);  // 0 means a plain array with its own sub-sections
  }
}

void EDSParser::commitCurrentRecord() {
  if (section_ == Section::kObject) {
    if (current_compact_count_ > 0) {
      // CompactSubObj=4 gives sub_number 5 (sub-index 0 plus 1 ... 4). The recorded position is
      // the current length of subIndexInfoList, which is where the expansion will later be spliced
      // in.
      currentIndexInfo.sub_number = current_compact_count_ + 1;
      compact_arrays_.append({subIndexInfoList.size(), currentIndexInfo, current_compact_count_});
    }
    indexInfoList.append(currentIndexInfo);
  } else if (section_ == Section::kSubIndex) {
    subIndexInfoList.append(currentSubIndexInfo);
    // Kept parallel to subIndexInfoList so that finish can name the header line of an orphaned
    // sub-index.
    sub_index_record_lines_.append(section_line_);
  }
  // Back to kNone, so a second commit with no header between them appends nothing.
  section_ = Section::kNone;
}

void EDSParser::finish(int last_line) {
  if (indexInfoList.isEmpty() && subIndexInfoList.isEmpty()) {
    fail(last_line, tr("没有对象段，不是EDS文件"));
    return;
  }
  for (qsizetype i = 0; i < subIndexInfoList.size(); ++i) {
    const SubIndexInfo& sub = subIndexInfoList[i];
    if (!object_lines_.contains(sub.index_num)) {
      fail(sub_index_record_lines_[i],
           tr("子索引段没有对象段 [%1]").arg(QString::number(sub.index_num, 16).toUpper()));
      return;
    }
  }
  if (compact_arrays_.isEmpty()) return;

  for (const CompactArray& array : compact_arrays_) {
    // The sub-indexes of a compact array, 0 included, must not also be given as their own
    // sections.
    for (int sub_index = 0; sub_index <= array.count; ++sub_index) {
      const auto given = sub_index_lines_.constFind(SubIndexKey(array.object.index_num, sub_index));
      if (given != sub_index_lines_.cend()) {
        fail(*given,
             tr("子索引段与第 %1 行的 CompactSubObj 重复").arg(object_lines_.value(array.object.index_num)));
        return;
      }
    }
  }
  // Each array's sub-indexes go where its object was committed, so the list keeps the file order.
  QList<SubIndexInfo> merged;
  // Positions rise in commit order, so one pass suffices. For example, a compact object of count 2
  // committed at position 0, followed by two explicit sub-index sections, gives its three entries
  // first and then those two.
  qsizetype next = 0;
  for (const CompactArray& array : compact_arrays_) {
    while (next < array.sub_list_position) merged.append(subIndexInfoList[next++]);
    appendCompactArray(array, merged);
  }
  while (next < subIndexInfoList.size()) merged.append(subIndexInfoList[next++]);
  subIndexInfoList = std::move(merged);
}

// Sub-index 0 holds the count; 1 ... N share the object's type, access, default and PDO mapping and are
// named by the [<index>Name] section, else by the object's name and the number.
void EDSParser::appendCompactArray(const CompactArray& array, QList<SubIndexInfo>& out) const {
  SubIndexInfo count;
  count.index_num = array.object.index_num;
  count.sub_index_num = 0;
  // Sub-index 0 is the read-only uint8 count, so its default value is N, as in "4" for
  // CompactSubObj=4.
  count.parameter_name = QStringLiteral("Highest sub-index supported");
  count.object_type = QStringLiteral("0x7");
  count.data_type = QStringLiteral("uint8");
  count.access_type = QStringLiteral("ro");
  count.default_value = QString::number(array.count);
  count.pdo_mapping = QStringLiteral("0");
  out.append(count);

  // An empty map when the object has no name section.
  const QMap<int, QString> names = names_.value(array.object.index_num);
  for (int sub_index = 1; sub_index <= array.count; ++sub_index) {
    SubIndexInfo entry;
    entry.index_num = array.object.index_num;
    entry.sub_index_num = sub_index;
    entry.parameter_name = names.value(sub_index);
    // A missing or empty name falls back to the object's name and the number, so "Speed" with
    // sub-index 2 gives "Speed 2".
    if (entry.parameter_name.isEmpty()) {
      entry.parameter_name = QStringLiteral("%1 %2").arg(array.object.parameter_name).arg(sub_index);
    }
    entry.object_type = QStringLiteral("0x7");
    entry.storage_location = array.object.storage_location;
    entry.data_type = array.object.data_type;
    entry.access_type = array.object.access_type;
    entry.default_value = array.object.default_value;
    entry.pdo_mapping = array.object.pdo_mapping;
    out.append(entry);
  }
}
