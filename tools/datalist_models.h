// The rows of the two data-list senders: console commands (text or hexadecimal bytes) and CAN
// frames, their table models over one of four presets, the frame table's cell editors, and the
// tables that can commit a cell editor still open before the rows are read.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>

struct CommandItem {
  QString cmd;
  bool asciiMode = false;
  int intervalMs = 0;
  int repeatCount = 1;
};

struct CommandPreset {
  QString name;
  QList<CommandItem> commands;
};

struct CanDataListItem {
  uint8_t protoType = 0;    // 0 classic CAN, 1 CAN-FD, 2 CAN-FD with bit-rate switch
  uint8_t frameType = 0;    // 0 data, 1 remote
  uint8_t frameIdType = 0;  // 0 standard, 1 extended
  uint32_t canId = 0x7FF;
  QByteArray data;
  int intervalMs = 0;
  int repeatCount = 1;
};
Q_DECLARE_METATYPE(CanDataListItem)

struct CanDataListPreset {
  QString name;
  QList<CanDataListItem> items;
};

namespace datalist {

constexpr uint32_t kStandardIdMask = 0x7FF;
constexpr uint32_t kExtendedIdMask = 0x1FFFFFFF;
inline uint32_t MaskId(uint32_t id, int frameIdType) {
  return id & (frameIdType != 0 ? kExtendedIdMask : kStandardIdMask);
}
// Data bytes one frame of the kind carries: 8 for classic CAN, 64 for CAN-FD.
inline int MaxDataBytes(int protoType) { return protoType == 0 ? 8 : 64; }
// Hexadecimal pairs with white space ignored; false for an odd count or a pair that is no byte.
bool ParseHexPairs(const QString& text, QByteArray* out);
// The rules the editors apply, for rows read from elsewhere (stored presets).
CanDataListItem Normalised(CanDataListItem item);
// Index of the first row whose data does not fit its frame kind, or -1.
int FirstOversizedRow(const QList<CanDataListItem>& items);

// Commits the open cell editor of the table, if there is one.
void CommitOpenEditor(QTableView* table);

}  // namespace datalist

class CommandListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit CommandListModel(QObject* parent = nullptr);

  void setPreset(CommandPreset* preset);
  QList<CommandItem> getCommands() const;
  void addCommand(int row, const QString& cmd, bool asciiMode, int intervalMs, int repeatCount);
  void removeCommand(int row);
  void moveUp(int row);
  void moveDown(int row);
  void clear();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool inRange(const QModelIndex& index) const;
  CommandPreset* preset_ = nullptr;
};

class UartDataListTableView : public QTableView {
  Q_OBJECT

 public:
  using QTableView::QTableView;
  void commitCurrentEditor() { datalist::CommitOpenEditor(this); }
};

class CanDataListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit CanDataListModel(QObject* parent = nullptr);

  // The panel owns the presets and encloses its own row changes in the model's notifications.
  void setPreset(CanDataListPreset* preset);
  CanDataListPreset* preset() const { return preset_; }
  void beginInsert(int row) { beginInsertRows({}, row, row); }
  void endInsert() { endInsertRows(); }
  void beginRemove(int row) { beginRemoveRows({}, row, row); }
  void endRemove() { endRemoveRows(); }
  void beginReset() { beginResetModel(); }
  void endReset() { endResetModel(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  static QString hexDisplay(const QByteArray& data);

 private:
  bool inRange(const QModelIndex& index) const;
  CanDataListPreset* preset_ = nullptr;
};

class CanDataListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class CanDataListTableView : public QTableView {
  Q_OBJECT

 public:
  using QTableView::QTableView;
  void commitCurrentEditor() { datalist::CommitOpenEditor(this); }
};
