// The red notification dot and the tool button that carries one.
#include "services/notificationbadge.h"

#include <QEnterEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

#include "services/notificationcenter.h"

namespace {
constexpr int kButtonBadgeInset = 8;
}  // namespace

// Starts hidden because the count starts at zero; setCount shows it once the count rises above
// zero.
NotificationBadge::NotificationBadge(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSize, kSize);
  hide();
}

// Zero and negative counts both hide the dot. update() repaints it, because the dot is only drawn
// while the count is positive.
void NotificationBadge::setCount(int count) {
  m_count = count;
  setVisible(count > 0);
  update();
}

// Each call adds one more connection, and the lambda keeps only this topic's changes. The
// connection's context is the badge, so it ends when the badge is destroyed.
void NotificationBadge::registerTopic(const QString& topic) {
  connect(NotificationCenter::instance(), &NotificationCenter::badgeChanged, this,
          [this, topic](const QString& type, int count) {
            if (type == topic) setCount(count);
          });
}

void NotificationBadge::attachTo(QWidget* target) {
  // The previous target stops being watched; otherwise its resizes would keep moving the badge. A
  // null target detaches the badge but keeps its current parent and position.
  if (m_target != nullptr) m_target->removeEventFilter(this);
  m_target = target;
  if (target == nullptr) return;
  // setParent hides a widget, so show() has to come after it. The badge is shown here even at
  // count zero, when paintEvent draws nothing.
  setParent(target);
  raise();
  show();
  target->installEventFilter(this);
  updatePosition();
}

void NotificationBadge::updatePosition() {
  if (m_target == nullptr) return;
  // This is the target's top-right corner. For example, a target 100 pixels wide puts the 12-pixel
  // badge at x = 88.
  move(m_target->width() - width(), 0);
  raise();
}

bool NotificationBadge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_target && event->type() == QEvent::Resize) updatePosition();
  // The base result is returned, so the resize still reaches the target.
  return QWidget::eventFilter(watched, event);
}

void NotificationBadge::enterEvent(QEnterEvent* event) {
  if (m_count >= 1) {
    // The tooltip appears at the badge's centre: (5, 5) for the 12-pixel badge, mapped to screen
    // coordinates.
    QToolTip::showText(mapToGlobal(QPoint((width() - 1) / 2, (height() - 1) / 2)), m_text, this);
  }
  QWidget::enterEvent(event);
}

void NotificationBadge::leaveEvent(QEvent* event) {
  // Empty text hides whatever tooltip is showing.
  QToolTip::showText(QPoint(), QString());
  QWidget::leaveEvent(event);
}

void NotificationBadge::paintEvent(QPaintEvent*) {
  if (m_count <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 0, 0));
  painter.drawEllipse(rect());
}

NotificationButton::NotificationButton(const QString& topic, QWidget* parent)
    : QToolButton(parent), m_badge(new NotificationBadge(this)), m_topic(topic) {
  setText("!");
  setCursor(Qt::PointingHandCursor);
  // At construction width() is still the button's initial size. resizeEvent moves the badge again
  // once the real size is known.
  m_badge->move(width() - kButtonBadgeInset, 0);
  connect(NotificationCenter::instance(), &NotificationCenter::badgeChanged, this,
          [this](const QString& type, int count) {
            if (type == m_topic) m_badge->setCount(count);
          });
}

void NotificationButton::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  // The new size is taken from the event, eight pixels in from the right edge.
  m_badge->move(event->size().width() - kButtonBadgeInset, 0);
}
