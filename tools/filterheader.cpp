// FilterHeaderView: filter combos over the header sections and the choice, refill and re-apply rules.
#include "tools/filterheader.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QStandardItemModel>

namespace {

// Background for the chosen item in a combo's drop-down list, a light green with alpha 100 of 255.
// OnActivated and ReapplyFilters set it, and clearing a choice makes every item transparent again.
const QColor kChosenItemColour(144, 238, 144, 100);

// Returns null for a null combo or for a combo whose model is not a QStandardItemModel. Every
// caller returns or skips that column on null.
QStandardItemModel* ItemModelOf(const QComboBox* combo) {
  return combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
}

// Row 0 holds the column title, so a list matches only when the row count is values + 1 and rows 1
// onward equal the values in order. For example, {"A","B"} matches {title,"A","B"} but not
// {title,"B","A"}.
bool HoldsValues(const QStandardItemModel* items, const QStringList& values) {
  if (items->rowCount() != values.size() + 1) return false;
  for (int i = 0; i < values.size(); ++i) {
    if (items->item(i + 1)->text() != values[i]) return false;
  }
  return true;
}

}  // namespace

// The active style differs from the plain one only by its green background. It marks a column
// whose filter is set, and the two are swapped by OnActivated and ReapplyFilters.
const QString FilterHeaderView::kPlainStyle =
    QStringLiteral("QComboBox { font-size: 11px; padding: 0 2px; }");
const QString FilterHeaderView::kActiveStyle =
    QStringLiteral("QComboBox { font-size: 11px; padding: 0 2px; background-color: rgb(200, 230, 201); }");

// Sections are made clickable so that presses passed on by mousePressEvent can sort. Resizing or
// moving any section lays the combos out again, and column 0 starts as the only sortable section.
FilterHeaderView::FilterHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent), sortable_columns_{0} {
  setSectionsClickable(true);
  connect(this, &QHeaderView::sectionResized, this, &FilterHeaderView::positionCombos);
  connect(this, &QHeaderView::sectionMoved, this, &FilterHeaderView::positionCombos);
}

void FilterHeaderView::SetFilterItems(int column, const QStringList& values) {
  // The title comes from the model's header data and is empty while no model is set.
  const QString title =
      model() ? model()->headerData(column, orientation(), Qt::DisplayRole).toString() : QString();
  QComboBox* combo = combos_.value(column, nullptr);
  if (combo) {
    QStandardItemModel* items = ItemModelOf(combo);
    if (!items) return;
    // All of the combo's own signals are blocked while its rows change and its index returns to 0,
    // so the rebuild reaches none of its listeners.
    const QSignalBlocker blocker(combo);
    items->item(0)->setText(title);
    if (HoldsValues(items, values)) {
      // The page refills the identifier list after most batches; an unchanged list costs a comparison.
      // Fresh items would carry no colour, so neither do these.
      for (int i = 1; i < items->rowCount(); ++i) {
        if (items->item(i)->data(Qt::BackgroundRole).isValid())
          items->item(i)->setData(QVariant(), Qt::BackgroundRole);
      }
    } else {
      // Row 0 is kept and every value row is dropped. filter_rows_ and filter_texts_ stay
      // untouched, so a set filter outlives the refill until ReapplyFilters matches it again.
      if (items->rowCount() > 1) items->removeRows(1, items->rowCount() - 1);
      QList<QStandardItem*> rows;
      rows.reserve(values.size());
      for (const QString& value : values) rows.append(new QStandardItem(value));
      items->invisibleRootItem()->appendRows(rows);  // one insertion for the whole list
    }
    // The combo shows the title again, but its stylesheet is left as it was, so an active column
    // stays green.
    combo->setCurrentIndex(0);
    return;
  }

  // The combo is a child of the header and owns its item model. The lambda captures the column, so
  // OnActivated knows which filter changed.
  combo = new QComboBox(this);
  combo->setStyleSheet(kPlainStyle);
  auto* items = new QStandardItemModel(combo);
  items->appendRow(new QStandardItem(title));
  QList<QStandardItem*> rows;
  rows.reserve(values.size());
  for (const QString& value : values) rows.append(new QStandardItem(value));
  items->invisibleRootItem()->appendRows(rows);
  combo->setModel(items);
  connect(combo, &QComboBox::activated, this, [this, column](int index) { OnActivated(column, index); });
  combos_.insert(column, combo);
  positionCombos();
}

// Every item's background is cleared first. A choice at row 1 or later stores its row and text,
// colours it and emits the text. Row 0, which is the title, removes the filter and emits an
// invalid QVariant.
void FilterHeaderView::OnActivated(int column, int index) {
  QComboBox* combo = combos_.value(column, nullptr);
  QStandardItemModel* items = ItemModelOf(combo);
  if (!items) return;
  for (int i = 0; i < items->rowCount(); ++i) items->item(i)->setBackground(QBrush(Qt::transparent));
  if (index >= 1 && index < items->rowCount()) {
    QStandardItem* chosen = items->item(index);
    filter_rows_.insert(column, index);
    filter_texts_.insert(column, chosen->text());
    chosen->setBackground(kChosenItemColour);
    combo->setStyleSheet(kActiveStyle);
    emit filterChanged(column, chosen->text());
  } else {
    filter_texts_.remove(column);
    filter_rows_.remove(column);
    combo->setStyleSheet(kPlainStyle);
    emit filterChanged(column, QVariant());
  }
}

void FilterHeaderView::ReapplyFilters() {
  // The stored position is first moved to the row that still holds the stored text. For example, a
  // stored row 2 reading "Rx" becomes row 4 if the new list has "Rx" there; if "Rx" is gone, row
  // 2's new text becomes the filter.
  for (auto it = filter_rows_.begin(); it != filter_rows_.end(); ++it) {
    QComboBox* combo = combos_.value(it.key(), nullptr);
    QStandardItemModel* items = ItemModelOf(combo);
    if (!items) continue;
    // A list rebuilt in another language holds other texts, and the choice follows it by position. An
    // identifier or length that is still listed keeps its value even when values were listed before it.
    const QString chosen_text = filter_texts_.value(it.key());
    for (int i = 1; i < items->rowCount(); ++i) {
      if (items->item(i)->text() == chosen_text) {
        it.value() = i;
        break;
      }
    }
    // A list now shorter than the stored position keeps the choice for a later refill.
    if (items->rowCount() <= it.value()) continue;
    QStandardItem* chosen = items->item(it.value());
    // The stored text is overwritten, so a later refill matches against the text now shown.
    filter_texts_.insert(it.key(), chosen->text());
    chosen->setBackground(kChosenItemColour);
    combo->setStyleSheet(kActiveStyle);
    emit filterChanged(it.key(), chosen->text());
  }
}

// Each combo covers its whole section and the full header height. show() is needed because a child
// added after the header became visible stays hidden until shown.
void FilterHeaderView::positionCombos() {
  for (auto it = combos_.cbegin(); it != combos_.cend(); ++it) {
    const int x = sectionViewportPosition(it.key());
    const int width = sectionSize(it.key());
    if (x < 0 || width <= 0) continue;
    it.value()->setGeometry(x, 0, width, height());
    it.value()->show();
  }
}

void FilterHeaderView::mousePressEvent(QMouseEvent* event) {
  const QPointF position = event->position();
  // The press position is taken along the header's own axis before it is mapped to a logical
  // section.
  const int section =
      logicalIndexAt(orientation() == Qt::Horizontal ? qRound(position.x()) : qRound(position.y()));
  // Presses outside any section (index -1) or on a sortable section go to QHeaderView, so they can
  // sort. Other presses are ignored and pass on to the parent without a section click.
  if (section < 0 || sortable_columns_.contains(section)) {
    QHeaderView::mousePressEvent(event);
    return;
  }
  event->ignore();
}

void FilterHeaderView::showEvent(QShowEvent* event) {
  QHeaderView::showEvent(event);
  // Section positions are only meaningful once the header is shown, so the combos are laid out
  // again here.
  positionCombos();
}

void FilterHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  QHeaderView::paintSection(painter, rect, logicalIndex);
}
