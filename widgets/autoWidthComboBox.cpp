// Combo box with a self-widening list.
#include "widgets/autoWidthComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kExtraPixels = 2;
}  // namespace

// Runs at construction too; with no items yet it returns at once, so the first real width comes
// from later model changes.
AutoWidthComboBox::AutoWidthComboBox(QWidget* parent) : QComboBox(parent) { adjustViewWidth(); }

void AutoWidthComboBox::setModel(QAbstractItemModel* model) {
  QComboBox::setModel(model);
  if (model != nullptr) {
    // Qt::UniqueConnection keeps a model passed to setModel again from connecting this slot a
    // second time.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AutoWidthComboBox::adjustViewWidth,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &AutoWidthComboBox::adjustViewWidth,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::dataChanged, this, &AutoWidthComboBox::adjustViewWidth,
            Qt::UniqueConnection);
  }
  adjustViewWidth();
}

void AutoWidthComboBox::adjustViewWidth() {
  // An empty combo keeps whatever minimum width its list last had.
  if (count() == 0) return;
  QAbstractItemView* list = view();
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
  // The vertical scroll bar's width is added so the widest text is not covered when the list
  // scrolls. Only the list's minimum width is set, never the combo's.
  list->setMinimumWidth(widest + list->verticalScrollBar()->sizeHint().width() + kExtraPixels);
}
