// Keyword filter over the repository entries.
#include "widgets/firmwareRepositoryProxyModel.h"

FirmwareRepositoryProxyModel::FirmwareRepositoryProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
  // Case-insensitivity here covers the base class filtering. The keyword match below uses its own
  // case-insensitive expression.
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  // When the source model changes, rows are re-filtered and re-sorted, so new entries appear
  // already filtered.
  setDynamicSortFilter(true);
}

void FirmwareRepositoryProxyModel::setFilterKeyword(const QString& text) {
  // The raw text is kept only to test for emptiness. Matching always uses the compiled expression.
  keyword = text;
  // Escaped: a keyword such as "a+(b" is text to find, not a pattern.
  keywordExpression = QRegularExpression(QRegularExpression::escape(text),
                                         QRegularExpression::CaseInsensitiveOption);
  // Re-runs filterAcceptsRow over every source row with the new keyword.
  invalidateFilter();
}

bool FirmwareRepositoryProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  if (keyword.isEmpty()) return true;
  const QAbstractItemModel* source = sourceModel();
  if (!source) return false;
  const int columns = source->columnCount(source_parent);
  // A row is accepted on the first column whose display text contains the keyword. For example,
  // "v1.2" matches "Motor V1.2.3".
  for (int column = 0; column < columns; ++column) {
    const QString text = source->index(source_row, column, source_parent).data(Qt::DisplayRole).toString();
    if (text.contains(keywordExpression)) return true;
  }
  return false;
}

bool FirmwareRepositoryProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Plain QString comparison sorts by UTF-16 code units, case-sensitively. For example, "10" sorts
  // before "9" and "Z" before "a".
  return left.data(Qt::DisplayRole).toString() < right.data(Qt::DisplayRole).toString();
}
