// CAN frame CSV: the export writer, the import reader and the replayer of imported frames.
#include "app/pages/can_csv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/task_manager.h"

namespace can_csv {

namespace {

// A line with fewer fields is rejected. Extra fields are ignored.
constexpr int kFieldCount = 9;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
constexpr uint32_t kMaxStandardId = 0x7FF;
// Lengths that only CAN FD allows. Lengths 0 to 8 are valid for both kinds.
constexpr std::array<int, 7> kFdOnlyLengths = {12, 16, 20, 24, 32, 48, 64};
constexpr int kMaxClassicLength = 8;

QString Tr(const char* text) { return QCoreApplication::translate("CanCsv", text); }

// The frame table's own texts, in Chinese and in the language the file may have been written in.
bool IsTableText(const QString& field, const char* text) {
  // Accepts either the raw UTF-8 text or its CANFrameModel translation, so files written under
  // either language import.
  return field == QString::fromUtf8(text) || field == QCoreApplication::translate("CANFrameModel", text);
}

QString WithoutHexPrefix(const QString& text) {
  return text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2) : text;
}

// Empty text is not hex, so a bare "0x" fails as well.
bool AllHex(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.toLower().unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
  });
}

// For example, 12 is valid only for FD, and 9 is never valid.
bool IsFrameLength(int length, bool fd) {
  if (length >= 0 && length <= kMaxClassicLength) return true;
  return fd && std::find(kFdOnlyLengths.begin(), kFdOnlyLengths.end(), length) != kFdOnlyLengths.end();
}

}  // namespace

// Every field is quoted, and inner quotes are doubled: a"b becomes "a""b".
QString Field(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// QSaveFile writes to a temporary file and replaces the target only on commit. Any failure leaves
// an existing target unchanged. opened and written tell the caller how far the export got.
ExportResult WriteFile(const ExportRequest& request) {
  ExportResult result;
  QSaveFile file(request.fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    result.error = file.errorString();
    return result;
  }
  result.opened = true;
  QTextStream out(&file);
  // Uses the system encoding, the same one ReadFile reads with.
  out.setEncoding(QStringConverter::System);
  QStringList fields;
  for (const QString& title : request.titles) fields << Field(title);
  out << fields.join(QLatin1Char(',')) << '\n';
  for (const CANFrameData& row : request.rows) {
    fields.clear();
    for (int column : request.columns) fields << Field(CANFrameModel::displayText(row, column));
    out << fields.join(QLatin1Char(',')) << '\n';
    // Stops at the first stream error. The check after the loop reports it and cancels the write.
    if (out.status() != QTextStream::Ok) break;
  }
  out.flush();
  if (out.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
    result.error = file.errorString();
    file.cancelWriting();
    return result;
  }
  if (!file.commit()) {
    result.error = file.errorString();
    return result;
  }
  result.written = true;
  return result;
}

// Splits one CSV line. Commas inside quotes are kept, and a doubled quote inside quotes becomes
// one quote. For example, "a,b", c gives a,b and c. A trailing comma adds an empty field, and
// every field is trimmed.
QStringList SplitFields(const QString& line) {
  QStringList fields;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c != QLatin1Char('"'))
        field += c;
      else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
        field += line[++i];
      else
        quoted = false;
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      fields << field.trimmed();
      field.clear();
    } else {
      field += c;
    }
  }
  fields << field.trimmed();
  return fields;
}

// Checks run in order, and the first failure sets *reason and returns nullopt. reason must not be
// null.
std::optional<fdcan_protocol::usb_rx_frame_t> ParseLine(const QString& line, QString* reason) {
  const QStringList fields = SplitFields(line);
  if (fields.size() < kFieldCount) {
    *reason = Tr("少于9个字段");
    return std::nullopt;
  }
  const QString idText = WithoutHexPrefix(fields[CANFrameModel::kIdColumn]);
  if (!AllHex(idText)) {
    *reason = Tr("ID不是十六进制数: %1").arg(fields[CANFrameModel::kIdColumn]);
    return std::nullopt;
  }
  bool ok = false;
  const qulonglong id = idText.toULongLong(&ok, 16);
  // A conversion failure, for example on too many hex digits, and an id above 29 bits share one
  // reason.
  if (!ok || id > kMaxExtendedId) {
    *reason = Tr("ID超过29位: %1").arg(fields[CANFrameModel::kIdColumn]);
    return std::nullopt;
  }
  const QString& canType = fields[CANFrameModel::kCanTypeColumn];
  const bool fd = canType.contains(QLatin1String("FD"));
  const int length = fields[CANFrameModel::kLengthColumn].toInt(&ok, 10);
  if (!ok || !IsFrameLength(length, fd)) {
    *reason = Tr("数据长度不是CAN或CAN-FD长度: %1").arg(fields[CANFrameModel::kLengthColumn]);
    return std::nullopt;
  }
  const QStringList tokens = fields[CANFrameModel::kDataColumn].split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Tokens beyond the length are ignored.
  if (tokens.size() < length) {
    *reason = Tr("数据字节少于数据长度: %1 < %2").arg(tokens.size()).arg(length);
    return std::nullopt;
  }

  fdcan_protocol::usb_rx_frame_t record;
  // Zeroing first leaves unused data bytes and flags at 0.
  std::memset(&record, 0, sizeof record);
  for (int i = 0; i < length; ++i) {
    const QString token = WithoutHexPrefix(tokens[i].trimmed());
    // "0x1A" and "a" are accepted; "123" and "g1" are rejected.
    if (token.size() > 2 || !AllHex(token)) {
      *reason = Tr("数据字节不是一个十六进制字节: %1").arg(tokens[i]);
      return std::nullopt;
    }
    record.data[i] = static_cast<uint8_t>(token.toUInt(nullptr, 16));
  }
  record.id = static_cast<uint32_t>(id);
  // An id above 0x7FF is always extended, whatever the format column says.
  record.extended = id > kMaxStandardId || IsTableText(fields[CANFrameModel::kFormatColumn], "扩展帧") ? 1 : 0;
  record.fd = fd ? 1 : 0;
  // Bit-rate switching is set only for FD frames whose type column holds the table's accelerated
  // text.
  record.brs = fd && IsTableText(canType, "FD加速") ? 1 : 0;
  record.dlc = static_cast<uint8_t>(fdcan_protocol::GetDlcFromLen(length));
  return record;
}

// The first line is skipped as titles, so numbering starts at 2 and matches the file's line
// numbers. Blank lines are skipped but still counted.
ImportFile ReadFile(const QString& path) {
  ImportFile result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    result.error = file.errorString();
    return result;
  }
  result.opened = true;
  QTextStream in(&file);
  in.setEncoding(QStringConverter::System);
  QString line;
  in.readLineInto(&line);  // the titles
  for (int number = 2; in.readLineInto(&line); ++number) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    QString reason;
    if (std::optional<fdcan_protocol::usb_rx_frame_t> record = ParseLine(trimmed, &reason))
      result.records.push_back(*record);
    else
      result.badLines.append({number, reason});
  }
  return result;
}

// For example, 25 bad lines with shown 10 give the count, ten entries, and a note of 15 more.
QString BadLinesText(const QList<BadLine>& lines, int shown) {
  QStringList text;
  text << Tr("%1 行未导入:").arg(lines.size());
  for (qsizetype i = 0; i < lines.size() && i < shown; ++i)
    text << Tr("第 %1 行: %2").arg(lines[i].line).arg(lines[i].reason);
  if (lines.size() > shown) text << Tr("另有 %1 行未列出").arg(lines.size() - shown);
  return text.join(QLatin1Char('\n'));
}

// ---- replay ----

Replayer::Replayer(QObject* parent, Insert insert) : QObject(parent), insert_(std::move(insert)) {
  // Single-shot, so each step decides when the next one runs.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

// Jobs run first in, first out. The timer is started only when idle, so enqueueing during a job
// does not reset a wait.
void Replayer::enqueue(std::vector<fdcan_protocol::usb_rx_frame_t> records, std::function<void()> done) {
  jobs_.push_back({std::move(records), 0, std::move(done)});
  if (!timer_.isActive()) timer_.start(0);
}

// Counts records not yet inserted, across all queued jobs.
size_t Replayer::pending() const {
  size_t count = 0;
  for (const Job& job : jobs_) count += job.records.size() - job.next;
  return count;
}

// Each tick inserts at most kBatch records from the front job, then re-arms the timer or waits.
void Replayer::step() {
  if (jobs_.empty()) return;
  // Live traffic shares the display queue: keep it at most half full, the pull timer empties it.
  const jz::core::DataCenter& store = jz::core::TaskManager::instance().can_store;
  if (store.display_can_size() + kBatch > jz::core::DataCenter::kCanQueueCapacity / 2) {
    timer_.start(kWaitMs);
    return;
  }
  Job& job = jobs_.front();
  // The last batch may be short. For example, 250 records with next at 200 and kBatch above 50 end
  // at 250.
  const size_t end = std::min(job.records.size(), job.next + kBatch);
  for (; job.next < end; ++job.next) insert_(job.records[job.next]);
  if (job.next < job.records.size()) {
    timer_.start(0);
    return;
  }
  // done is moved out before the job is popped, because popping destroys it.
  std::function<void()> done = std::move(job.done);
  jobs_.pop_front();
  if (!jobs_.empty()) timer_.start(0);
  if (done) done();  // may open a modal box: the state above is settled first
}

}  // namespace can_csv
