// CANFrameProxyModel: the frame table's filter, sort order, highlighting and filter lists.
#include "tools/canframeproxymodel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>
#include <utility>

#include "services/log.h"

namespace {

constexpr int kKeyMemoLimit = 4096;

bool IsColumn(int column) { return column >= 0 && column < CANFrameModel::kColumnCount; }

// Only these columns are compared; the sequence number, the timestamp and the data bytes only highlight.
bool FilterTestsColumn(int column) {
  return column >= CANFrameModel::kTypeColumn && column <= CANFrameModel::kLengthColumn;
}

// The translated texts that text keys of columns 2, 3, 4 and 6 were made from; a change means a new language.
QString TranslatedTextsFingerprint() {
  QString texts;
  CANFrameData frame;
  for (uint8_t flag : {0, 1}) {
    frame.isDataFrame = flag;
    frame.extended = flag;
    texts += CANFrameModel::displayText(frame, CANFrameModel::kTypeColumn);
    texts += CANFrameModel::displayText(frame, CANFrameModel::kFormatColumn);
  }
  frame.protoType = kCanFdBitRateSwitch;
  texts += CANFrameModel::displayText(frame, CANFrameModel::kCanTypeColumn);
  for (uint8_t status : {0x00, 0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x20}) {
    texts += CANFrameModel::statusDisplay(status, false, kClassicCan);
    texts += CANFrameModel::statusDisplay(status, true, kClassicCan);
  }
  return texts;
}

}  // namespace

CANFrameProxyModel::CANFrameProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

// ---- the flat table ----

QModelIndex CANFrameProxyModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= static_cast<int>(row_map_.size()) || !IsColumn(column)) {
    return QModelIndex();
  }
  return createIndex(row, column);
}

QModelIndex CANFrameProxyModel::parent(const QModelIndex&) const { return QModelIndex(); }

// A cell has no children: a view or checker that asks a valid parent gets nothing.
int CANFrameProxyModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(row_map_.size());
}

int CANFrameProxyModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : CANFrameModel::kColumnCount;
}

bool CANFrameProxyModel::hasChildren(const QModelIndex& parent) const {
  return !parent.isValid() && !row_map_.empty();
}

QModelIndex CANFrameProxyModel::mapToSource(const QModelIndex& proxyIndex) const {
  if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= static_cast<int>(row_map_.size())) {
    return QModelIndex();
  }
  return sourceModel()->index(SourceRowOf(row_map_[static_cast<size_t>(proxyIndex.row())].arrival),
                              proxyIndex.column());
}

QModelIndex CANFrameProxyModel::mapFromSource(const QModelIndex& sourceIndex) const {
  if (!sourceIndex.isValid() || !sourceModel() || sourceIndex.model() != sourceModel()) return QModelIndex();
  BuildSourceIndex();
  const int row = sourceIndex.row();
  if (row < 0 || row >= static_cast<int>(source_to_proxy_.size())) return QModelIndex();
  const int proxy_row = source_to_proxy_[static_cast<size_t>(row)];
  return proxy_row < 0 ? QModelIndex() : index(proxy_row, sourceIndex.column());
}

void CANFrameProxyModel::BuildSourceIndex() const {
  if (source_index_valid_) return;
  source_to_proxy_.assign(sourceModel() ? static_cast<size_t>(sourceModel()->rowCount()) : 0, -1);
  for (size_t i = 0; i < row_map_.size(); ++i) {
    const int source_row = SourceRowOf(row_map_[i].arrival);
    if (source_row >= 0 && source_row < static_cast<int>(source_to_proxy_.size())) {
      source_to_proxy_[static_cast<size_t>(source_row)] = static_cast<int>(i);
    }
  }
  source_index_valid_ = true;
}

QVariant CANFrameProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

QVariant CANFrameProxyModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const bool highlight_role =
      role == Qt::FontRole || role == Qt::BackgroundRole || role == Qt::ForegroundRole;
  if (highlight_role && IsColumn(index.column()) && filters_[static_cast<size_t>(index.column())].active) {
    if (role == Qt::ForegroundRole) return QBrush(QColor(27, 94, 32));
    if (role == Qt::BackgroundRole) return QBrush(QColor(232, 245, 233));
    const QVariant source_font =
        sourceModel() ? sourceModel()->data(mapToSource(index), Qt::FontRole) : QVariant();
    QFont font = source_font.canConvert<QFont>() ? source_font.value<QFont>() : QFont();
    font.setWeight(QFont::Bold);
    return font;
  }
  return sourceModel() ? sourceModel()->data(mapToSource(index), role) : QVariant();
}

// ---- source ----

void CANFrameProxyModel::setSourceModel(QAbstractItemModel* model) {
  beginResetModel();
  for (const QMetaObject::Connection& connection : std::as_const(source_connections_)) disconnect(connection);
  source_connections_.clear();
  QAbstractProxyModel::setSourceModel(model);
  frame_model_ = qobject_cast<CANFrameModel*>(model);
  UpdateSortKind();
  first_arrival_ = 0;
  if (model) {
    source_connections_ = {
        connect(model, &QAbstractItemModel::rowsInserted, this, &CANFrameProxyModel::OnRowsInserted),
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                &CANFrameProxyModel::OnRowsAboutToBeRemoved),
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CANFrameProxyModel::OnRowsRemoved),
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                &CANFrameProxyModel::OnSourceAboutToReset),
        connect(model, &QAbstractItemModel::modelReset, this, &CANFrameProxyModel::OnSourceReset),
        // A frame table never moves rows; any other source that does gets a fresh mapping.
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &CANFrameProxyModel::OnSourceAboutToReset),
        connect(model, &QAbstractItemModel::layoutChanged, this, &CANFrameProxyModel::OnSourceReset),
        connect(model, &QObject::destroyed, this,
                [this] {
                  beginResetModel();
                  frame_model_ = nullptr;
                  UpdateSortKind();
                  row_map_.clear();
                  text_keys_.clear();
                  InvalidateSourceIndex();
                  endResetModel();
                }),
    };
  }
  ResetMapping();
  endResetModel();
}

void CANFrameProxyModel::ResetMapping() {
  row_map_.clear();
  text_keys_.clear();
  key_memo_.clear();
  InvalidateSourceIndex();
  const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
  for (int row = 0; row < rows; ++row) {
    if (filterAcceptsRow(row)) row_map_.push_back(EntryOf(row));
  }
  if (key_kind_ == KeyKind::kText) ResetTextKeys();
  std::sort(row_map_.begin(), row_map_.end(),
            [this](const MapEntry& a, const MapEntry& b) { return Before(a, b); });
}

void CANFrameProxyModel::OnSourceAboutToReset() {
  resetting_ = true;
  beginResetModel();
}

void CANFrameProxyModel::OnSourceReset() {
  resetting_ = false;
  ResetMapping();
  endResetModel();
}

void CANFrameProxyModel::OnRowsInserted(const QModelIndex& parent, int first, int last) {
  if (parent.isValid()) return;
  if (last != sourceModel()->rowCount() - 1) {  // not an append: a frame table never does this
    beginResetModel();
    ResetMapping();
    endResetModel();
    return;
  }
  const bool text_keys = key_kind_ == KeyKind::kText;
  if (text_keys) text_keys_.resize(text_keys_.size() + static_cast<size_t>(last - first + 1));
  std::vector<MapEntry> accepted;
  accepted.reserve(static_cast<size_t>(last - first + 1));
  for (int row = first; row <= last; ++row) {
    if (!filterAcceptsRow(row)) continue;
    if (text_keys) EnsureTextKey(ArrivalOf(row));
    accepted.push_back(EntryOf(row));
  }
  // A frame table over its cap drops its oldest rows right after this insertion: the layout change that
  // merges the new rows in also gathers the rows about to leave at the end, so that they leave as one block.
  const int excess = frame_model_ ? frame_model_->rowCount() - frame_model_->maxRows() : 0;
  InsertEntries(std::move(accepted), excess > 0 ? ArrivalOf(excess) : first_arrival_);
}

void CANFrameProxyModel::OnRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
  if (parent.isValid()) return;
  if (first != 0) {  // a frame table only drops its oldest rows
    OnSourceAboutToReset();
    return;
  }
  // While the source still holds the rows, so that the view can be told where they were.
  removing_front_ = true;
  const int64_t end = ArrivalOf(last + 1);
  std::vector<int> doomed;
  for (size_t i = 0; i < row_map_.size(); ++i) {
    if (row_map_[i].arrival < end) doomed.push_back(static_cast<int>(i));
  }
  RemoveEntries(doomed);
}

void CANFrameProxyModel::OnRowsRemoved(const QModelIndex& parent, int first, int last) {
  if (parent.isValid()) return;
  if (resetting_) {
    OnSourceReset();
    return;
  }
  if (!removing_front_) return;
  removing_front_ = false;
  const int count = last - first + 1;
  first_arrival_ += count;
  const size_t dropped = std::min(text_keys_.size(), static_cast<size_t>(count));
  text_keys_.erase(text_keys_.begin(), text_keys_.begin() + static_cast<std::ptrdiff_t>(dropped));
  InvalidateSourceIndex();
}

// ---- changes of the map, as the view is told of them ----

void CANFrameProxyModel::RemoveEntries(const std::vector<int>& doomed) {
  if (doomed.empty()) return;
  const int size = static_cast<int>(row_map_.size());
  const int count = static_cast<int>(doomed.size());
  if (doomed.back() - doomed.front() + 1 == count) {
    beginRemoveRows(QModelIndex(), doomed.front(), doomed.back());
    row_map_.erase(row_map_.begin() + doomed.front(), row_map_.begin() + doomed.back() + 1);
    InvalidateSourceIndex();
    endRemoveRows();
    return;
  }
  // Scattered rows: one layout change gathers them at the end (the rest keep their order), then one removal.
  // Row by row removals would cost the view one update each.
  std::vector<MapEntry> gathered = std::move(spare_map_);
  gathered.clear();
  ReserveMap(gathered, row_map_.size());
  size_t next = 0;
  for (int i = 0; i < size; ++i) {
    if (next < doomed.size() && doomed[next] == i) {
      ++next;
    } else {
      gathered.push_back(row_map_[static_cast<size_t>(i)]);
    }
  }
  for (int position : doomed) gathered.push_back(row_map_[static_cast<size_t>(position)]);
  Rearrange(std::move(gathered));

  beginRemoveRows(QModelIndex(), size - count, size - 1);
  row_map_.resize(static_cast<size_t>(size - count));
  InvalidateSourceIndex();
  endRemoveRows();
}

void CANFrameProxyModel::InsertEntries(std::vector<MapEntry> arrivals, int64_t leaving_before) {
  if (arrivals.empty() && leaving_before <= first_arrival_) return;
  const auto before = [this](const MapEntry& a, const MapEntry& b) { return Before(a, b); };
  std::sort(arrivals.begin(), arrivals.end(), before);
  const int size = static_cast<int>(row_map_.size());
  const int count = static_cast<int>(arrivals.size());
  const auto leaving = [leaving_before](const MapEntry& entry) { return entry.arrival < leaving_before; };
  // Where the rows about to leave are now: one block (or none) lets them leave without a layout change.
  int leaving_first = -1, leaving_last = -1, leaving_count = 0;
  if (leaving_before > first_arrival_) {
    for (int i = 0; i < size; ++i) {
      if (!leaving(row_map_[static_cast<size_t>(i)])) continue;
      if (leaving_first < 0) leaving_first = i;
      leaving_last = i;
      ++leaving_count;
    }
  }
  const bool leaving_together = leaving_count == 0 || leaving_last - leaving_first + 1 == leaving_count;
  if (leaving_together && std::none_of(arrivals.cbegin(), arrivals.cend(), leaving)) {
    if (arrivals.empty()) return;
    const auto first_gap = std::lower_bound(row_map_.begin(), row_map_.end(), arrivals.front(), before);
    const auto last_gap = std::lower_bound(first_gap, row_map_.end(), arrivals.back(), before);
    const int at = static_cast<int>(first_gap - row_map_.begin());
    // All land together (the common case when sorted by arrival) and not inside the leaving block.
    if (first_gap == last_gap && (leaving_count == 0 || at <= leaving_first || at > leaving_last)) {
      beginInsertRows(QModelIndex(), at, at + count - 1);
      row_map_.insert(row_map_.begin() + at, arrivals.begin(), arrivals.end());
      InvalidateSourceIndex();
      endInsertRows();
      return;
    }
  }
  // Scattered places: one insertion at the end, then one layout change merges them in (and moves the rows
  // about to leave to the end, in their order).
  if (count > 0) {
    beginInsertRows(QModelIndex(), size, size + count - 1);
    row_map_.insert(row_map_.end(), arrivals.begin(), arrivals.end());
    InvalidateSourceIndex();
    endInsertRows();
  }

  std::vector<MapEntry> merged = std::move(spare_map_);
  merged.clear();
  ReserveMap(merged, row_map_.size());
  leaving_map_.clear();
  const auto keep = [&](auto from, auto to) {
    for (; from != to; ++from) (leaving(*from) ? leaving_map_ : merged).push_back(*from);
  };
  auto from = row_map_.cbegin();
  const auto old_end = row_map_.cbegin() + size;
  for (const MapEntry& entry : arrivals) {
    const auto gap = std::lower_bound(from, old_end, entry, before);
    keep(from, gap);
    (leaving(entry) ? leaving_map_ : merged).push_back(entry);
    from = gap;
  }
  keep(from, old_end);
  merged.insert(merged.end(), leaving_map_.cbegin(), leaving_map_.cend());
  Rearrange(std::move(merged));
}

void CANFrameProxyModel::Reorder() {
  if (row_map_.empty()) return;
  std::vector<MapEntry> sorted = std::move(spare_map_);
  sorted.clear();
  ReserveMap(sorted, row_map_.size());
  sorted.assign(row_map_.cbegin(), row_map_.cend());
  std::sort(sorted.begin(), sorted.end(),
            [this](const MapEntry& a, const MapEntry& b) { return Before(a, b); });
  Rearrange(std::move(sorted));
}

// A map that becomes the row map takes the next batches too: while the table grows towards its cap, a map
// sized to the rows of the moment would be outgrown by the next batch and moved to fresh memory each time.
void CANFrameProxyModel::ReserveMap(std::vector<MapEntry>& map, size_t entries) {
  if (map.capacity() < entries) map.reserve(entries + entries / 2);
}

void CANFrameProxyModel::Rearrange(std::vector<MapEntry> arrangement) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The old map's storage serves the next arrangement: no fresh 100,000-entry buffers per batch.
  spare_map_ = std::exchange(row_map_, std::move(arrangement));
  InvalidateSourceIndex();
  MovePersistentIndexes(spare_map_);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CANFrameProxyModel::MovePersistentIndexes(const std::vector<MapEntry>& old_map) {
  const QModelIndexList from = persistentIndexList();
  if (from.isEmpty()) return;
  BuildSourceIndex();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& old_index : from) {
    const int old_row = old_index.row();
    int new_row = -1;
    if (old_row >= 0 && old_row < static_cast<int>(old_map.size())) {
      const int source_row = SourceRowOf(old_map[static_cast<size_t>(old_row)].arrival);
      if (source_row >= 0 && source_row < static_cast<int>(source_to_proxy_.size())) {
        new_row = source_to_proxy_[static_cast<size_t>(source_row)];
      }
    }
    to.append(new_row >= 0 ? createIndex(new_row, old_index.column()) : QModelIndex());
  }
  changePersistentIndexList(from, to);
}

// ---- filters ----

bool CANFrameProxyModel::filterAcceptsRow(int sourceRow) const {
  if (!frame_model_) return true;
  if (sourceRow < 0 || sourceRow >= frame_model_->rowCount()) return false;
  const CANFrameData& frame = frame_model_->frameAt(sourceRow);
  for (int column = CANFrameModel::kTypeColumn; column <= CANFrameModel::kLengthColumn; ++column) {
    const Filter& filter = filters_[static_cast<size_t>(column)];
    // The header offers exact cell texts: "1" must not keep lengths 12 and 16, nor "CAN" the FDCAN rows.
    if (filter.active && CANFrameModel::displayText(frame, column) != filter.text) return false;
  }
  return true;
}

bool CANFrameProxyModel::isFilterActive(int column) const {
  return IsColumn(column) && filters_[static_cast<size_t>(column)].active;
}

void CANFrameProxyModel::SetFilter(int column, const QVariant& value) {
  if (!IsColumn(column)) return;
  Filter& filter = filters_[static_cast<size_t>(column)];
  const bool was_active = filter.active;
  filter.value = value;
  // Qt 6 no longer calls a variant holding a null text null; an empty text is no choice either.
  filter.text = value.isValid() && !value.isNull() ? value.toString() : QString();
  filter.active = !filter.text.isEmpty();
  if (LanguageChanged()) {
    ResetTextKeys();
    Reorder();
  }
  if (FilterTestsColumn(column)) rebuildMapping();
  if ((was_active || filter.active) && !row_map_.empty()) {
    emit dataChanged(index(0, column), index(rowCount() - 1, column),
                     {Qt::FontRole, Qt::BackgroundRole, Qt::ForegroundRole});
  }
}

void CANFrameProxyModel::ClearFilters() {
  std::vector<int> highlighted;
  for (int column = 0; column < CANFrameModel::kColumnCount; ++column) {
    Filter& filter = filters_[static_cast<size_t>(column)];
    if (filter.active) highlighted.push_back(column);
    filter = Filter();
  }
  if (LanguageChanged()) {
    ResetTextKeys();
    Reorder();
  }
  rebuildMapping();
  for (int column : highlighted) {
    if (row_map_.empty()) break;
    emit dataChanged(index(0, column), index(rowCount() - 1, column),
                     {Qt::FontRole, Qt::BackgroundRole, Qt::ForegroundRole});
  }
}

// A filter change keeps the rows that still pass where they are (so a selected row stays selected): rows that
// no longer pass leave, rows that now pass come in at their sorted places.
void CANFrameProxyModel::rebuildMapping() {
  if (!sourceModel()) return;
  const int rows = sourceModel()->rowCount();
  std::vector<char> accepted(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) accepted[static_cast<size_t>(row)] = filterAcceptsRow(row);

  std::vector<int> doomed;
  for (size_t i = 0; i < row_map_.size(); ++i) {
    if (!accepted[static_cast<size_t>(SourceRowOf(row_map_[i].arrival))])
      doomed.push_back(static_cast<int>(i));
  }
  RemoveEntries(doomed);

  std::vector<char> mapped(static_cast<size_t>(rows));
  for (const MapEntry& entry : row_map_) mapped[static_cast<size_t>(SourceRowOf(entry.arrival))] = 1;
  const bool text_keys = key_kind_ == KeyKind::kText;
  std::vector<MapEntry> added;
  for (int row = 0; row < rows; ++row) {
    if (!accepted[static_cast<size_t>(row)] || mapped[static_cast<size_t>(row)]) continue;
    if (text_keys) EnsureTextKey(ArrivalOf(row));
    added.push_back(EntryOf(row));
  }
  InsertEntries(std::move(added), first_arrival_);
}

// ---- sorting ----

CANFrameProxyModel::KeyKind CANFrameProxyModel::SortKeyKind() const {
  if (!frame_model_) return KeyKind::kArrival;  // no frame table: source order
  switch (sort_column_) {
    case CANFrameModel::kSeqColumn:
      return KeyKind::kArrival;  // arrival is also seq order
    case CANFrameModel::kIdColumn:
      return KeyKind::kIdentifier;
    case CANFrameModel::kLengthColumn:
      return KeyKind::kLength;
    default:
      return IsColumn(sort_column_) ? KeyKind::kText : KeyKind::kArrival;
  }
}

CANFrameProxyModel::MapEntry CANFrameProxyModel::EntryOf(int source_row) const {
  MapEntry entry{ArrivalOf(source_row), 0};
  if (key_kind_ == KeyKind::kIdentifier) entry.key = frame_model_->frameAt(source_row).id;
  if (key_kind_ == KeyKind::kLength) entry.key = frame_model_->frameAt(source_row).len;
  return entry;
}

bool CANFrameProxyModel::Before(const MapEntry& a, const MapEntry& b) const {
  int order = a.key < b.key ? -1 : (a.key > b.key ? 1 : 0);
  if (order == 0 && key_kind_ == KeyKind::kText) order = KeyOf(a.arrival).compare(KeyOf(b.arrival));
  // Equal keys keep arrival order, so every order is total and a batch can be merged in.
  if (order == 0) order = a.arrival < b.arrival ? -1 : (a.arrival > b.arrival ? 1 : 0);
  return descending_ ? order > 0 : order < 0;
}

const QCollatorSortKey& CANFrameProxyModel::KeyOf(int64_t arrival) const {
  return *text_keys_[static_cast<size_t>(SourceRowOf(arrival))];
}

void CANFrameProxyModel::EnsureTextKey(int64_t arrival) {
  std::optional<QCollatorSortKey>& key = text_keys_[static_cast<size_t>(SourceRowOf(arrival))];
  if (!key) key = MakeTextKey(CANFrameModel::displayText(FrameOf(arrival), sort_column_));
}

QCollatorSortKey CANFrameProxyModel::MakeTextKey(const QString& text) {
  const auto known = key_memo_.constFind(text);
  if (known != key_memo_.constEnd()) return *known;
  if (key_memo_.size() >= kKeyMemoLimit) key_memo_.clear();
  return *key_memo_.insert(text, collator_.sortKey(text));
}

void CANFrameProxyModel::ResetTextKeys() {
  key_memo_.clear();
  text_keys_.assign(sourceModel() ? static_cast<size_t>(sourceModel()->rowCount()) : 0, std::nullopt);
  for (const MapEntry& entry : row_map_) EnsureTextKey(entry.arrival);
  language_fingerprint_ = TranslatedTextsFingerprint();
}

bool CANFrameProxyModel::LanguageChanged() {
  const bool translated_column =
      sort_column_ == CANFrameModel::kTypeColumn || sort_column_ == CANFrameModel::kFormatColumn ||
      sort_column_ == CANFrameModel::kCanTypeColumn || sort_column_ == CANFrameModel::kStatusColumn;
  if (!translated_column || key_kind_ != KeyKind::kText) return false;
  const QString fingerprint = TranslatedTextsFingerprint();
  if (fingerprint == language_fingerprint_) return false;
  language_fingerprint_ = fingerprint;
  return true;
}

void CANFrameProxyModel::sort(int column, Qt::SortOrder order) {
  if (column == sort_column_ && order == sort_order_) {
    // Texts made in another language would sort the old way.
    if (LanguageChanged()) {
      ResetTextKeys();
      Reorder();
    }
    return;
  }
  sort_column_ = column;
  sort_order_ = order;
  ResetKeys();
  Reorder();
}

void CANFrameProxyModel::UpdateSortKind() {
  key_kind_ = SortKeyKind();
  // Without a frame table, or for a column the table does not have, there is nothing to sort by: rows keep
  // the source's order.
  descending_ = sort_order_ == Qt::DescendingOrder && frame_model_ && IsColumn(sort_column_);
}

void CANFrameProxyModel::ResetKeys() {
  UpdateSortKind();
  for (MapEntry& entry : row_map_) entry = EntryOf(SourceRowOf(entry.arrival));
  if (key_kind_ == KeyKind::kText) {
    ResetTextKeys();
  } else {
    text_keys_.clear();
    key_memo_.clear();
  }
}

// ---- filter lists ----

bool CANFrameProxyModel::AddSeenValues(int column, const QList<CANFrameData>& rows) {
  bool grew = false;
  if (column == CANFrameModel::kIdColumn) {
    for (const CANFrameData& frame : rows) {
      if (seen_ids_.contains(frame.id)) continue;
      if (seen_ids_.size() >= kMaxListedIdentifiers) {
        if (!identifier_cap_logged_) {
          identifier_cap_logged_ = true;
          Logger::warning(
              QStringLiteral("more than %1 CAN identifiers seen; the ID filter lists the first %1")
                  .arg(kMaxListedIdentifiers),
              Q_FUNC_INFO);
        }
        continue;
      }
      seen_ids_.insert(frame.id);
      seen_values_[CANFrameModel::kIdColumn].insert(CANFrameModel::idText(frame.id));
      grew = true;
    }
  } else if (column == CANFrameModel::kLengthColumn) {
    for (const CANFrameData& frame : rows) {
      if (seen_lengths_.test(frame.len)) continue;
      seen_lengths_.set(frame.len);
      seen_values_[CANFrameModel::kLengthColumn].insert(QString::number(frame.len));
      grew = true;
    }
  }
  if (grew) listed_values_[static_cast<size_t>(column)].reset();
  return grew;
}

QStringList CANFrameProxyModel::ColumnValues(int column) const {
  if (!IsColumn(column)) return {};
  const QSet<QString>& seen = seen_values_[static_cast<size_t>(column)];
  if (!seen.isEmpty()) {
    std::optional<QStringList>& listed = listed_values_[static_cast<size_t>(column)];
    if (!listed) {
      listed = QStringList(seen.begin(), seen.end());
      std::sort(listed->begin(), listed->end());
    }
    return *listed;
  }
  QSet<QString> texts;
  const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
  for (int row = 0; row < rows; ++row) {
    QString text = frame_model_ ? CANFrameModel::displayText(frame_model_->frameAt(row), column)
                                : sourceModel()->data(sourceModel()->index(row, column)).toString();
    if (column == CANFrameModel::kIdColumn && texts.size() >= kMaxListedIdentifiers &&
        !texts.contains(text)) {
      continue;
    }
    texts.insert(std::move(text));
  }
  QStringList values(texts.begin(), texts.end());
  std::sort(values.begin(), values.end());
  return values;
}
