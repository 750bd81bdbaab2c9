// Link-like label.
#include "widgets/clickableLabel.h"

#include <QMouseEvent>

// normalStyle_ starts as the label's current style sheet, and the cursor is a pointing hand before
// any setClickable call.
ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  normalStyle_ = styleSheet();
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(normalStyle_);
}

// Only the cursor follows the flag; the style sheet stays as it is.
void ClickableLabel::setClickable(bool clickable) {
  clickable_ = clickable;
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ClickableLabel::setClickStyle(const QString& style) {
  normalStyle_ = style;
  setStyleSheet(style);
}

void ClickableLabel::setHoverStyle(const QString& style) { hoverStyle_ = style; }

void ClickableLabel::onMouseEnter() {}

void ClickableLabel::onMouseLeave() {}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  // A left press only arms pressed_; the click fires on release, so a press that began on another
  // widget and ends here never counts.
  if (clickable_ && event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Like a link: the release counts wherever the pointer is by then.
  if (clickable_ && pressed_ && event->button() == Qt::LeftButton) {
    // Cleared before emitting, so a slot that disables the label or opens a dialog leaves no armed
    // press behind.
    pressed_ = false;
    emit clicked(event);
    event->accept();
    return;
  }
  // Releases without an armed left press go on to QLabel.
  QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers the second press of a double click here rather than to mousePressEvent, so a
  // double click emits clicked once for the first press, then doubleClicked. Any button triggers
  // it.
  if (clickable_) {
    emit doubleClicked(event);
    event->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void ClickableLabel::enterEvent(QEnterEvent* event) { QLabel::enterEvent(event); }

void ClickableLabel::leaveEvent(QEvent* event) { QLabel::leaveEvent(event); }
