// FilterHeaderView: the CAN frame table's horizontal header, with a filter combo over each section that was
// given a value list (item 0 is the column title, choosing it removes the filter), and sort presses limited
// to the sortable sections.
// GUI thread only.
#pragma once

#include <QHeaderView>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class QComboBox;

class FilterHeaderView : public QHeaderView {
  Q_OBJECT

 public:
  static const QString kPlainStyle;
  static const QString kActiveStyle;

  FilterHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Gives a column its filter list, or replaces it: a column with an active filter keeps it (and its
  // colour) while the combo shows the title again.
  void SetFilterItems(int column, const QStringList& values);
  // Emits every stored filter again: with its own text while the list still holds it, otherwise with the text
  // now at its stored position, so that a choice follows its list into another language.
  void ReapplyFilters();
  void setSortableColumns(const QSet<int>& columns) { sortable_columns_ = columns; }
  QSet<int> sortableColumns() const { return sortable_columns_; }
  QString filterValue(int column) const { return filter_texts_.value(column); }
  bool isFilterActive(int column) const { return !filter_texts_.value(column).isEmpty(); }
  QComboBox* filterCombo(int column) const { return combos_.value(column, nullptr); }
  // Lays each combo over its section; a section that starts left of the viewport keeps its combo in place.
  void positionCombos();

 signals:
  // `value` is the chosen text, or invalid when the column's filter is removed.
  void filterChanged(int column, QVariant value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  void OnActivated(int column, int index);

  QMap<int, QComboBox*> combos_;  // children of the header
  QMap<int, QString> filter_texts_;
  QMap<int, int> filter_rows_;  // position (1 or more) of the chosen item
  QSet<int> sortable_columns_;
};
