// CANFrameModel: the frame table's rows, their display texts and the bounded append.
#include "tools/canframemodel.h"

#include <algorithm>
#include <cstring>

// Registering both names lets queued connections carry single frames and whole batches; the
// constructor calls this so that any model instance sets it up.
void RegisterCanFrameMetaTypes() {
  qRegisterMetaType<CANFrameData>("CANFrameData");
  qRegisterMetaType<QList<CANFrameData>>("QList<CANFrameData>");
}

namespace {

// Each byte becomes two lowercase hex digits, with single spaces between bytes. For example, len 3
// with bytes 0x0A, 0xFF, 0x10 gives "0a ff 10", so out is 8. The 192-byte buffer holds the longest
// text, 64 × 3 − 1 = 191 characters.
QString DataText(const CANFrameData& frame) {
  // A length byte above 64 comes from the packet as it was received; only 64 bytes are stored.
  const int count = std::min<int>(frame.len, CANFrameData::kMaxDataBytes);
  // A zero length gives an empty text without touching the buffer.
  if (count == 0) return QString();
  static constexpr char kHex[] = "0123456789abcdef";
  char text[CANFrameData::kMaxDataBytes * 3];
  int out = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text[out++] = ' ';
    text[out++] = kHex[frame.data[i] >> 4];
    text[out++] = kHex[frame.data[i] & 0x0F];
  }
  return QString::fromLatin1(text, out);
}

// For example, "12:34:56.789" followed by a NUL has its NUL at offset 12, so the text is 12
// characters long.
QString TimestampText(const CANFrameData& frame) {
  // Sixteen characters without a NUL are a full stamp, not an overrun.
  const auto* end = static_cast<const char*>(std::memchr(frame.timestamp, '\0', sizeof frame.timestamp));
  const qsizetype length = end ? end - frame.timestamp : qsizetype(sizeof frame.timestamp);
  return QString::fromLatin1(frame.timestamp, length);
}

}  // namespace

// A cap of zero or less is raised to 1, so the table always keeps at least the newest row.
CANFrameModel::CANFrameModel(QObject* parent, int max_rows)
    : QAbstractTableModel(parent), max_rows_(std::max(1, max_rows)) {
  RegisterCanFrameMetaTypes();
}

// A cell has no children: answering a valid parent with the row count would make every cell a tree node.
int CANFrameModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CANFrameModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

// Out-of-range indexes get an empty variant. Every valid cell is centred. Column 0 answers with
// the sequence number as qulonglong, not as text.
QVariant CANFrameModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
      index.column() >= kColumnCount) {
    return QVariant();
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return QVariant();
  const CANFrameData& frame = frameAt(index.row());
  if (index.column() == kSeqColumn) return static_cast<qulonglong>(frame.seq);
  return displayText(frame, index.column());
}

QVariant CANFrameModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kTitles[kColumnCount] = {
      QT_TRANSLATE_NOOP("CANFrameModel", "序号"),     QT_TRANSLATE_NOOP("CANFrameModel", "时间戳"),
      QT_TRANSLATE_NOOP("CANFrameModel", "帧类型"),   QT_TRANSLATE_NOOP("CANFrameModel", "帧格式"),
      QT_TRANSLATE_NOOP("CANFrameModel", "CAN类型"),  QT_TRANSLATE_NOOP("CANFrameModel", "ID"),
      QT_TRANSLATE_NOOP("CANFrameModel", "状态"),     QT_TRANSLATE_NOOP("CANFrameModel", "数据长度"),
      QT_TRANSLATE_NOOP("CANFrameModel", "数据内容"),
  };
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) {
    return QVariant();
  }
  // tr runs at call time, so the headers follow the translator installed now. QT_TRANSLATE_NOOP
  // only marks the titles under the same "CANFrameModel" context.
  return tr(kTitles[section]);
}

// In the adapter table, an unlisted code shows as its decimal number: 7 gives "7". In the serial
// table, every unlisted code shows the default text.
QString CANFrameModel::statusDisplay(uint8_t status, bool statusTableFlag, uint8_t) {
  if (statusTableFlag) {  // USB CAN / CAN-FD adapter
    switch (status) {
      case 0:
        return tr("接收成功");
      case 1:
        return tr("接收失败");
      case 2:
        return tr("发送成功");
      case 3:
        return tr("发送失败");
      default:
        return QString::number(status);
    }
  }
  switch (status) {  // command/status byte of the serial CAN adapter's receive frame
    case 0x00:
      return tr("心跳数据");
    case 0x01:
      return tr("接收失败");
    case 0x02:
      return tr("发送失败");
    case 0x03:
      return tr("波特率设置失败");
    case 0x11:
      return tr("接收成功");
    case 0x12:
      return tr("发送成功");
    case 0x13:
      return tr("波特率设置成功");
    default:
      return tr("位置命令");
  }
}

QString CANFrameModel::idText(uint32_t id) {
  // For example, 0x18DA10F1 gives "18da10f1", which is uppercased and prefixed to "0X18DA10F1".
  return QStringLiteral("0X") + QString::number(id, 16).toUpper();
}

QString CANFrameModel::displayText(const CANFrameData& frame, int column) {
  switch (column) {
    case kSeqColumn:
      return QString::number(frame.seq);
    case kTimestampColumn:
      return TimestampText(frame);
    case kTypeColumn:
      return frame.isDataFrame ? tr("数据帧") : tr("远程帧");
    case kFormatColumn:
      return frame.extended ? tr("扩展帧") : tr("标准帧");
    case kCanTypeColumn:
      // Any other format byte gives an empty cell.
      switch (frame.protoType) {
        case kClassicCan:
          return QStringLiteral("CAN");
        case kCanFd:
          return QStringLiteral("FDCAN");
        case kCanFdBitRateSwitch:
          return tr("FD加速");
        default:
          return QString();
      }
    case kIdColumn:
      return idText(frame.id);
    case kStatusColumn:
      return statusDisplay(frame.status, frame.statusTableFlag, frame.protoType);
    case kLengthColumn:
      // The raw length byte is shown even above 64, while the data column shows at most 64 bytes.
      return QString::number(frame.len);
    case kDataColumn:
      return DataText(frame);
    default:
      return QString();
  }
}

// The insertion is signalled before the trim, so the proxy's rowsInserted handler can read
// rowCount() minus maxRows() to learn which front rows leave next. For example, with a cap of
// 100000, 99990 rows and a batch of 20, rows 99990 to 100009 are inserted, then rows 0 to 9 are
// removed.
void CANFrameModel::appendFrames(const QList<CANFrameData>& frames) {
  if (frames.isEmpty()) return;
  const int count = rowCount();
  beginInsertRows(QModelIndex(), count, count + static_cast<int>(frames.size()) - 1);
  rows_.insert(rows_.end(), frames.begin(), frames.end());
  endInsertRows();
  const int excess = rowCount() - max_rows_;
  if (excess > 0) {
    beginRemoveRows(QModelIndex(), 0, excess - 1);
    rows_.erase(rows_.begin(), rows_.begin() + excess);
    endRemoveRows();
  }
}

void CANFrameModel::clearFrames() {
  beginResetModel();
  rows_.clear();
  // shrink_to_fit gives back the deque's memory, which a full table can hold for up to the whole
  // cap of rows.
  rows_.shrink_to_fit();
  endResetModel();
}
