// Wrapping label tab bar.
#include "widgets/customTabBar.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int kSpacing = 2;
constexpr int kMargin = 2;
constexpr int kMinimumTabWidth = 50;
// A label whose size hint is 60 pixels wide counts as 70 toward the row width.
constexpr int kTabGap = 10;  // added to each label's width when filling a row
const char kTabStyle[] = "padding: 5px;";
const char kSelectedStyle[] = "padding: 5px; background-color: white;";
const char kUnselectedStyle[] = "padding: 5px; background-color: #f0f0f0;";
}  // namespace

// The grid is created with the bar as parent, which installs it as the bar's layout.
CustomTabBar::CustomTabBar(QWidget* parent) : QWidget(parent), layout_(new QGridLayout(this)) {
  layout_->setSpacing(kSpacing);
  layout_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
}

void CustomTabBar::addTab(const QString& text) {
  auto* label = new QLabel(text, this);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QString::fromLatin1(kTabStyle));
  label->setMinimumWidth(kMinimumTabWidth);
  // The bar watches its own labels so that eventFilter can turn a press into a selection.
  label->installEventFilter(this);
  layout_->addWidget(label);
  labels_.append(label);
  updateLayout();
}

void CustomTabBar::setTabText(int index, const QString& text) {
  // tabLabel returns null for an index out of range, which makes this a no-op.
  if (QLabel* label = tabLabel(index)) label->setText(text);
}

QString CustomTabBar::tabText(int index) const {
  const QLabel* label = tabLabel(index);
  return label != nullptr ? label->text() : QString();
}

QLabel* CustomTabBar::tabLabel(int index) const {
  if (index < 0 || index >= labels_.size()) return nullptr;
  return labels_.at(index);
}

void CustomTabBar::setCurrentTab(int index) {
  if (index < 0 || index >= labels_.size()) return;
  // index_ is set before the signal so a slot that reads currentIndex sees the new tab.
  index_ = index;
  emit tabClicked(index);
  for (int i = 0; i < labels_.size(); ++i) {
    QLabel* label = labels_.at(i);
    // A style sheet change resets the palette; keep a text colour given by setFontColor.
    const QPalette palette = label->palette();
    label->setStyleSheet(QString::fromLatin1(i == index ? kSelectedStyle : kUnselectedStyle));
    label->setPalette(palette);
  }
}

void CustomTabBar::setFontColor(const QColor& color) {
  for (QLabel* label : labels_) {
    QPalette palette = label->palette();
    // QPalette::All sets the colour for the active, inactive and disabled groups alike.
    palette.setBrush(QPalette::All, QPalette::WindowText, color);
    label->setPalette(palette);
  }
}

void CustomTabBar::updateLayout() {
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;  // the labels stay

  // With a bar 200 wide and three labels hinted 60 wide, the rows sum 70, 140, then 210 > 200, so
  // the third label starts row 1 at column 0 with rowWidth 70.
  const int barWidth = width();
  int row = 0;
  int column = 0;
  int rowWidth = 0;
  for (QLabel* label : labels_) {
    const int tabWidth = label->sizeHint().width() + kTabGap;
    rowWidth += tabWidth;
    // A label wider than the bar stays alone at the start of its row.
    if (rowWidth > barWidth && column > 0) {
      ++row;
      column = 0;
      rowWidth = tabWidth;
    }
    layout_->addWidget(label, row, column);
    ++column;
  }
}

bool CustomTabBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // For a watched object that is not one of the labels, indexOf yields -1 and nothing is
    // selected.
    const int index = labels_.indexOf(static_cast<QLabel*>(watched));
    if (index >= 0) setCurrentTab(index);
  }
  return false;  // the label sees the press as well
}
