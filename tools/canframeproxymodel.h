// CANFrameProxyModel: filters the CAN frame table by one exact text per column, sorts it by one column and
// highlights the filtered columns, over its own map of visible rows; keeps the identifier and length lists
// that the filter header offers.
// GUI thread only. A batch from the source costs work in proportion to the batch (plus linear passes over the
// map, no re-sort), and reaches the view as at most one contiguous insertion or removal and one layout
// change, with persistent indexes moved, so the selection and the current row survive a busy bus.
#pragma once

#include <QAbstractProxyModel>
#include <QCollator>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "tools/canframemodel.h"

class CANFrameProxyModel : public QAbstractProxyModel {
  Q_OBJECT

 public:
  // A bus full of distinct extended identifiers would otherwise grow the list and its combo without end.
  static constexpr int kMaxListedIdentifiers = 4096;

  explicit CANFrameProxyModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // The same column and order as in force cost one check and move nothing (the page re-sorts every batch).
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  void setSourceModel(QAbstractItemModel* model) override;
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

  // Keeps the rows whose cell text in `column` equals the value's text (columns 2 to 7); columns 0, 1 and 8
  // only highlight. An invalid or null value removes the column's filter; a column outside 0 to 8 is ignored.
  void SetFilter(int column, const QVariant& value);
  void ClearFilters();
  bool isFilterActive(int column) const;

  // Adds the identifier texts (column 5) or length texts (column 7) of a batch of new rows to the column's
  // list; true when the list grew. The lists outlive filters, trimming and clearing.
  bool AddSeenValues(int column, const QList<CANFrameData>& rows);
  // The distinct texts of a column in plain text order ("12" before "8"): the seen list when it has values,
  // otherwise the texts of the rows held.
  QStringList ColumnValues(int column) const;

  int sortColumn() const { return sort_column_; }
  Qt::SortOrder sortOrder() const { return sort_order_; }

  // Whether the source row passes every active filter; every row passes without a CANFrameModel source.
  bool filterAcceptsRow(int sourceRow) const;

 private:
  struct Filter {
    bool active = false;
    QVariant value;
    QString text;
  };
  enum class KeyKind { kArrival, kIdentifier, kLength, kText };
  // One visible row. Rows are named by their arrival number (source row + rows trimmed before it), which does
  // not change when the source drops its oldest rows. The numeric sort key travels with the entry, so that
  // merging a batch compares entries of one compact list instead of frames spread over the table.
  struct MapEntry {
    int64_t arrival = 0;
    uint32_t key = 0;  // identifier or length when sorting by them, 0 otherwise
  };

  int64_t ArrivalOf(int source_row) const { return first_arrival_ + source_row; }
  int SourceRowOf(int64_t arrival) const { return static_cast<int>(arrival - first_arrival_); }
  const CANFrameData& FrameOf(int64_t arrival) const { return frame_model_->frameAt(SourceRowOf(arrival)); }
  MapEntry EntryOf(int source_row) const;

  KeyKind SortKeyKind() const;
  void UpdateSortKind();
  // Strict total order of the current sort: the column's key, then arrival; descending reverses both.
  bool Before(const MapEntry& a, const MapEntry& b) const;
  const QCollatorSortKey& KeyOf(int64_t arrival) const;
  void EnsureTextKey(int64_t arrival);
  QCollatorSortKey MakeTextKey(const QString& text);
  void ResetTextKeys();
  void ResetKeys();  // after the sort column or the language changed

  // The three ways the map changes, each announced as the view needs it.
  void RemoveEntries(const std::vector<int>& doomed_positions);  // ascending proxy rows
  // Rows of arrival below `leaving_before` are about to leave: they end up together at the end.
  void InsertEntries(std::vector<MapEntry> entries, int64_t leaving_before);
  void Reorder();
  // One layout change to the same entries in another order, persistent indexes moved along.
  void Rearrange(std::vector<MapEntry> arrangement);
  static void ReserveMap(std::vector<MapEntry>& map, size_t entries);
  void MovePersistentIndexes(const std::vector<MapEntry>& old_map);
  void InvalidateSourceIndex() { source_index_valid_ = false; }
  void BuildSourceIndex() const;

  void rebuildMapping();
  void ResetMapping();  // inside a model reset: for source resets and changes a frame table never makes
  bool LanguageChanged();

  void OnRowsInserted(const QModelIndex& parent, int first, int last);
  void OnRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
  void OnRowsRemoved(const QModelIndex& parent, int first, int last);
  void OnSourceAboutToReset();
  void OnSourceReset();

  std::array<Filter, CANFrameModel::kColumnCount> filters_;
  std::array<QSet<QString>, CANFrameModel::kColumnCount> seen_values_;
  QSet<uint32_t> seen_ids_;
  std::bitset<256> seen_lengths_;
  bool identifier_cap_logged_ = false;
  mutable std::array<std::optional<QStringList>, CANFrameModel::kColumnCount> listed_values_;

  std::vector<MapEntry> row_map_;  // proxy row -> entry, in the current sort order
  std::vector<MapEntry> spare_map_;    // the previous arrangement's storage, reused by the next one
  std::vector<MapEntry> leaving_map_;  // scratch of InsertEntries
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  KeyKind key_kind_ = KeyKind::kArrival;  // SortKeyKind() of the current column and source
  bool descending_ = false;

  CANFrameModel* frame_model_ = nullptr;
  QList<QMetaObject::Connection> source_connections_;
  int64_t first_arrival_ = 0;  // arrival number of source row 0
  bool removing_front_ = false;
  bool resetting_ = false;

  // Sort keys of the text columns, made once per row and for the sort column only (deque index = source row).
  QCollator collator_;
  std::deque<std::optional<QCollatorSortKey>> text_keys_;
  QHash<QString, QCollatorSortKey> key_memo_;  // texts repeat (timestamps of a batch, frame kinds)
  QString language_fingerprint_;

  mutable std::vector<int> source_to_proxy_;  // rebuilt when asked after the map changed
  mutable bool source_index_valid_ = false;
};
