/*
 * Implements the row helpers, the two table models and the frame table's cell editors of the
 * data-list senders. Both models read and write rows in place inside a preset they only point to,
 * so with no preset the table is empty and every edit is dropped. The command model inserts,
 * removes and reorders its own rows, while the frame model leaves row changes to its owner through
 * its begin/end wrappers. Frame edits arrive from the delegate as combo indices or trimmed text,
 * and setData clamps, masks or parses them before storing. The free helpers apply the same rules
 * to rows read from elsewhere, and flush a cell editor still open before the rows are read.
 */
#include "tools/datalist_models.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// Background of text-mode command rows and classic CAN rows; kHexOrFdRow colours hexadecimal
// commands and both FD kinds.
const QColor kAsciiOrClassicRow(144, 238, 144);
const QColor kHexOrFdRow(255, 192, 203);

// Removes every run of white space, so "0a 1B\n2c" becomes "0a1B2c" before it is split into pairs.
QString WithoutWhiteSpace(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s+"))); }

}  // namespace

namespace datalist {

bool ParseHexPairs(const QString& text, QByteArray* out) {
  const QString digits = WithoutWhiteSpace(text);
  // An odd digit count cannot split into pairs, so "abc" is refused before any byte is parsed.
  if (digits.size() % 2 != 0) return false;
  QByteArray bytes;
  for (qsizetype i = 0; i < digits.size(); i += 2) {
    bool ok = false;
    // A pair with a character that is not hexadecimal, such as "g1", fails the conversion and
    // refuses the whole text.
    const uint value = digits.mid(i, 2).toUInt(&ok, 16);
    if (!ok || value > 0xFF) return false;
    bytes.append(static_cast<char>(value));
  }
  *out = bytes;
  return true;
}

CanDataListItem Normalised(CanDataListItem item) {
  // Any flag above zero becomes 1 and the kind is capped at 2 before the ID is masked, so the mask
  // follows the normalised format: ID 0x1234 in a standard row becomes 0x234. The interval is left
  // as it is.
  item.protoType = std::min<uint8_t>(item.protoType, 2);
  item.frameType = item.frameType != 0 ? 1 : 0;
  item.frameIdType = item.frameIdType != 0 ? 1 : 0;
  item.canId = MaskId(item.canId, item.frameIdType);
  item.repeatCount = std::max(item.repeatCount, 1);
  return item;
}

// The limit follows each row's kind: nine bytes are oversized in a classic row but fit a row of
// kind 1 or 2.
int FirstOversizedRow(const QList<CanDataListItem>& items) {
  for (qsizetype i = 0; i < items.size(); ++i)
    if (items[i].data.size() > MaxDataBytes(items[i].protoType)) return static_cast<int>(i);
  return -1;
}

// Climbs from the focused widget to the child of the viewport; no focus, or focus outside this
// table, ends at null and commits nothing.
void CommitOpenEditor(QTableView* table) {
  // An open cell editor is the focus widget (or holds it) and is a child of the viewport.
  QWidget* editor = QApplication::focusWidget();
  while (editor != nullptr && editor->parentWidget() != table->viewport()) editor = editor->parentWidget();
  if (editor == nullptr) return;
  // A direct call stores the editor's value before the caller goes on to read the rows.
  QMetaObject::invokeMethod(table, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
}

}  // namespace datalist

// ---- console commands ----

CommandListModel::CommandListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The model keeps only the pointer, so the preset must stay alive while it is set; the reset makes
// attached views reread everything.
void CommandListModel::setPreset(CommandPreset* preset) {
  beginResetModel();
  preset_ = preset;
  endResetModel();
}

// Returns a copy of the rows, or an empty list while no preset is set.
QList<CommandItem> CommandListModel::getCommands() const { return preset_ ? preset_->commands : QList<CommandItem>{}; }

void CommandListModel::addCommand(int row, const QString& cmd, bool asciiMode, int intervalMs, int repeatCount) {
  if (!preset_) return;
  const int count = static_cast<int>(preset_->commands.size());
  // An out-of-range row appends, so row -1 with three commands inserts at index 3.
  if (row < 0 || row > count) row = count;
  beginInsertRows({}, row, row);
  preset_->commands.insert(row, CommandItem{cmd, asciiMode, intervalMs, repeatCount});
  endInsertRows();
}

void CommandListModel::removeCommand(int row) {
  if (!preset_ || row < 0 || row >= preset_->commands.size()) return;
  beginRemoveRows({}, row, row);
  preset_->commands.removeAt(row);
  endRemoveRows();
}

void CommandListModel::moveUp(int row) {
  if (!preset_ || row < 1 || row >= preset_->commands.size()) return;
  // The swap is announced as a reset, which also clears the selection and current cell in attached
  // views.
  beginResetModel();
  preset_->commands.swapItemsAt(row, row - 1);
  endResetModel();
}

void CommandListModel::moveDown(int row) {
  // The last row cannot move down; on an empty list size minus one is -1, so every row is refused.
  if (!preset_ || row < 0 || row >= preset_->commands.size() - 1) return;
  beginResetModel();
  preset_->commands.swapItemsAt(row, row + 1);
  endResetModel();
}

void CommandListModel::clear() {
  if (!preset_) return;
  beginResetModel();
  preset_->commands.clear();
  endResetModel();
}

int CommandListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent asks for children, and there are none.
  return parent.isValid() || !preset_ ? 0 : static_cast<int>(preset_->commands.size());
}

int CommandListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

bool CommandListModel::inRange(const QModelIndex& index) const {
  // Also rejects an index left over from a longer list after the preset changed.
  return index.isValid() && preset_ && index.row() < preset_->commands.size() && index.column() < 3;
}

QVariant CommandListModel::data(const QModelIndex& index, int role) const {
  if (!inRange(index)) return {};
  const CommandItem& item = preset_->commands[index.row()];
  // The colour covers all three columns; roles other than display and edit give nothing.
  if (role == Qt::BackgroundRole) return item.asciiMode ? kAsciiOrClassicRow : kHexOrFdRow;
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case 0: return item.cmd;
    case 1: return item.intervalMs;
    default: return item.repeatCount;
  }
}

bool CommandListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !inRange(index)) return false;
  CommandItem& item = preset_->commands[index.row()];
  if (index.column() == 0) {
    item.cmd = value.toString();
  } else {
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    // Interval accepts 0 but the repeat count needs at least 1; "-5" or "abc" is refused and the
    // row is left unchanged. Command text is stored without checking it against the row's mode.
    if (!ok || number < (index.column() == 1 ? 0 : 1)) return false;
    (index.column() == 1 ? item.intervalMs : item.repeatCount) = number;
  }
  emit dataChanged(index, index);
  return true;
}

QVariant CommandListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the top header has labels; row headers get nothing.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0: return tr("数据");
    case 1: return tr("间隔(ms)");
    case 2: return tr("次数");
    default: return {};
  }
}

Qt::ItemFlags CommandListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

// ---- CAN frames ----

CanDataListModel::CanDataListModel(QObject* parent) : QAbstractTableModel(parent) {}

void CanDataListModel::setPreset(CanDataListPreset* preset) {
  beginResetModel();
  preset_ = preset;
  endResetModel();
}

int CanDataListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !preset_ ? 0 : static_cast<int>(preset_->items.size());
}

// Columns: kind, frame type, ID format, ID, length, data, interval, repeat count.
int CanDataListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

bool CanDataListModel::inRange(const QModelIndex& index) const {
  return index.isValid() && preset_ && index.row() < preset_->items.size() && index.column() < 8;
}

QString CanDataListModel::hexDisplay(const QByteArray& data) {
  QStringList pairs;
  // Lowercase spaced pairs: bytes 0x0A and 0xFF give "0a ff"; empty data gives empty text.
  for (char byte : data) pairs << QStringLiteral("%1").arg(static_cast<uint8_t>(byte), 2, 16, QLatin1Char('0'));
  return pairs.join(QLatin1Char(' '));
}

QVariant CanDataListModel::data(const QModelIndex& index, int role) const {
  if (!inRange(index)) return {};
  const CanDataListItem& item = preset_->items[index.row()];
  // Only kind 0 is green; kinds 1 and 2 share the pink colour.
  if (role == Qt::BackgroundRole) return item.protoType == 0 ? kAsciiOrClassicRow : kHexOrFdRow;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  // Display gives labels; the edit role gives the raw numbers the combo editors select by index,
  // and text the line editors parse back.
  const bool display = role == Qt::DisplayRole;
  if (!display && role != Qt::EditRole) return {};
  switch (index.column()) {
    case 0:
      if (!display) return item.protoType;
      return item.protoType == 0 ? QStringLiteral("CAN")
             : item.protoType == 1 ? QStringLiteral("FDCAN")
             : item.protoType == 2 ? tr("FD加速")
                                   : QString();
    case 1: return display ? (item.frameType == 0 ? tr("数据帧") : tr("远程帧")) : QVariant(item.frameType);
    case 2: return display ? (item.frameIdType == 0 ? tr("标准帧") : tr("扩展帧")) : QVariant(item.frameIdType);
    case 3:
      // The whole text is uppercased, prefix included, so ID 0x7ff shows as "0X7FF"; the editor
      // gets the bare "7FF" that the base-16 parse in setData accepts.
      return display ? QStringLiteral("0x%1").arg(item.canId, 0, 16).toUpper()
                     : QString::number(item.canId, 16).toUpper();
    // Length is derived from the data and has no edit value, matching its read-only flags.
    case 4: return display ? QVariant(static_cast<int>(item.data.size())) : QVariant();
    case 5: return hexDisplay(item.data);
    case 6: return item.intervalMs;
    default: return item.repeatCount;
  }
}

bool CanDataListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !inRange(index)) return false;
  CanDataListItem& item = preset_->items[index.row()];
  bool ok = false;
  switch (index.column()) {
    // A combo index outside 0..2 is clamped, so an unexpected 5 stores kind 2.
    case 0: item.protoType = static_cast<uint8_t>(std::clamp(value.toInt(), 0, 2)); break;
    case 1: item.frameType = value.toInt() != 0 ? 1 : 0; break;
    case 2: item.frameIdType = value.toInt() != 0 ? 1 : 0; break;
    case 3: {
      const uint id = value.toString().trimmed().toUInt(&ok, 16);
      // Masked by the row's current ID format: "12345678" in a standard row stores 0x678.
      if (ok) item.canId = datalist::MaskId(id, item.frameIdType);
      break;
    }
    case 5: {
      QByteArray bytes;
      // A frame carries no more than its kind allows; the link would cut the rest silently.
      if (datalist::ParseHexPairs(value.toString(), &bytes) && bytes.size() <= datalist::MaxDataBytes(item.protoType))
        item.data = bytes;
      break;
    }
    case 6:
    case 7: {
      const int number = value.toString().trimmed().toInt(&ok);
      // Same bounds as the command model: interval from 0, repeat count from 1.
      if (!ok || number < (index.column() == 6 ? 0 : 1)) return false;
      (index.column() == 6 ? item.intervalMs : item.repeatCount) = number;
      break;
    }
    default: return false;
  }
  emit dataChanged(index, index);
  return true;
}

QVariant CanDataListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The strings are only marked for translation here; tr translates them at each call, so a
  // language change takes effect.
  static const char* const kHeaders[] = {QT_TR_NOOP("CAN类型"),  QT_TR_NOOP("帧类型"),       QT_TR_NOOP("帧格式"),
                                         QT_TR_NOOP("帧ID(HEX)"), QT_TR_NOOP("数据长度"),     QT_TR_NOOP("数据内容(HEX)"),
                                         QT_TR_NOOP("间隔(ms)"),  QT_TR_NOOP("次数")};
  if (section < 0 || section > 7) return {};
  return tr(kHeaders[section]);
}

Qt::ItemFlags CanDataListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Length cannot be edited because it follows the data column.
  if (index.column() == 4) return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

// ---- CAN cell editors ----

QWidget* CanDataListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
  // Each combo lists its entries in the order of the stored values, so the combo index is the
  // value itself.
  switch (index.column()) {
    case 0: {
      auto* combo = new QComboBox(parent);
      combo->addItems({QStringLiteral("CAN"), QStringLiteral("FDCAN"), tr("FD加速")});
      return combo;
    }
    case 1: {
      auto* combo = new QComboBox(parent);
      combo->addItems({tr("数据帧"), tr("远程帧")});
      return combo;
    }
    case 2: {
      auto* combo = new QComboBox(parent);
      combo->addItems({tr("标准帧"), tr("扩展帧")});
      return combo;
    }
    default: return new QLineEdit(parent);
  }
}

void CanDataListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const int item = value.toInt();
    // A value outside the list leaves the combo at its first entry.
    if (item >= 0 && item < combo->count()) combo->setCurrentIndex(item);
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(value.toString());
  }
}

// Combos write their index and line editors their trimmed text; the model's setData decides
// whether the value is kept.
void CanDataListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor))
    model->setData(index, combo->currentIndex(), Qt::EditRole);
  else if (auto* line = qobject_cast<QLineEdit*>(editor))
    model->setData(index, line->text().trimmed(), Qt::EditRole);
}
