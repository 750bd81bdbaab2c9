// On/off switch: state, knob travel and painting.
#include "widgets/switchbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int kTickMs = 30;
constexpr int kEnabledTrackAlpha = 150;
}  // namespace

// The timer is a child of the widget and only runs while the knob travels; each 30 ms timeout
// calls updateValue for one step.
SwitchButton::SwitchButton(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &SwitchButton::updateValue);
}

bool SwitchButton::isAnimating() const { return timer_->isActive(); }

void SwitchButton::mousePressEvent(QMouseEvent* event) {
  // The state is flipped before startToggle, because startToggle reads checked_ to pick the knob's
  // target and the signal's value.
  checked_ = !checked_;
  event->accept();
  startToggle();
}

void SwitchButton::setChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  startToggle();
}

void SwitchButton::startToggle() {
  emit statusChanged(checked_);
  // A switch narrower than 10 px would get a step of 0 and its timer would never stop.
  step_ = std::max(1, width() / 10);
  // The knob is a square of the widget's height, so its left edge rests at width minus height when
  // on. For example, a 60×20 switch gives a target of 40 and a step of 6.
  endX_ = checked_ ? width() - height() : 0;
  if (animation_) {
    timer_->start();
  } else {
    // Without animation the knob jumps straight to the target in one repaint.
    startX_ = endX_;
    update();
  }
}

void SwitchButton::updateValue() {
  // Steps can overshoot. In the 60×20 case the knob goes 0, 6, …, 36, 42; the next tick fails the
  // test, snaps it back to 40 and stops the timer. The timer ignores animation_, so a travel
  // already running finishes even if animation is switched off.
  if (checked_ && startX_ < endX_) {
    startX_ += step_;
  } else if (!checked_ && startX_ > endX_) {
    startX_ -= step_;
  } else {
    startX_ = endX_;
    timer_->stop();
  }
  update();
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  drawBackGround(&painter);
  drawSlider(&painter);
}

void SwitchButton::drawBackGround(QPainter* painter) {
  painter->save();
  painter->setPen(Qt::NoPen);
  const int w = width();
  const int h = height();
  const int m = std::min(w, h);

  QColor track = checked_ ? bgColorOn_ : bgColorOff_;
  // Only an enabled switch gets the translucent track; a disabled one keeps the colour's own
  // alpha.
  if (isEnabled()) track.setAlpha(kEnabledTrackAlpha);
  painter->setBrush(track);

  // One path, so the translucent track is filled once where the circles and the rectangle overlap.
  QPainterPath left;
  left.addEllipse(QRectF(0, 0, m, m));
  QPainterPath right;
  right.addEllipse(QRectF(w - m, 0, m, m));
  QPainterPath middle;
  // The rectangle runs from the left circle's centre to the right one's, closing the pill between
  // them.
  middle.addRect(QRectF(m / 2, 0, w - m, h));
  painter->drawPath(left.united(right).united(middle));

  // s shifts the text box away from the knob's side. With m = 20 and space 2, s = 11.
  const int s = m - 2 * space_ - 5;
  painter->setPen(textColor_);
  if (checked_) {
    painter->drawText(QRect(0, 0, w - s, h), Qt::AlignCenter, textOn_);
  } else {
    painter->drawText(QRect(s, 0, w - s, h), Qt::AlignCenter, textOff_);
  }
  painter->restore();
}

void SwitchButton::drawSlider(QPainter* painter) {
  painter->save();
  painter->setPen(Qt::NoPen);
  painter->setBrush(checked_ ? sliderColorOn_ : sliderColorOff_);
  // The knob is inset by space_ on every side, so its diameter is the short side minus twice that.
  const int d = std::min(width(), height()) - 2 * space_;
  painter->drawEllipse(QRect(startX_ + space_, space_, d, d));
  painter->restore();
}

template <typename T>
void SwitchButton::storeAndRepaint(T& field, const T& value) {
  // Setting an equal value does not repaint.
  if (field == value) return;
  field = value;
  update();
}

void SwitchButton::setSpace(int space) { storeAndRepaint(space_, space); }
void SwitchButton::setRadius(int radius) { storeAndRepaint(radius_, radius); }
void SwitchButton::setShowText(bool show) { storeAndRepaint(showText_, show); }
void SwitchButton::setShowCircle(bool show) { storeAndRepaint(showCircle_, show); }
void SwitchButton::setAnimation(bool ok) { storeAndRepaint(animation_, ok); }
void SwitchButton::setBgColorOn(const QColor& color) { storeAndRepaint(bgColorOn_, color); }
void SwitchButton::setBgColorOff(const QColor& color) { storeAndRepaint(bgColorOff_, color); }
void SwitchButton::setSliderColorOn(const QColor& color) { storeAndRepaint(sliderColorOn_, color); }
void SwitchButton::setSliderColorOff(const QColor& color) { storeAndRepaint(sliderColorOff_, color); }
void SwitchButton::setTextColor(const QColor& color) { storeAndRepaint(textColor_, color); }
void SwitchButton::setTextOn(const QString& text) { storeAndRepaint(textOn_, text); }
void SwitchButton::setTextOff(const QString& text) { storeAndRepaint(textOff_, text); }
