// HistoryRangeSlider: geometry, painting and the drag steps of the debug plots' history slider.
#include "plot/history_range_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kMargin = 12;  // empty pixels at each end of the track

QPoint RoundedPos(const QMouseEvent* event) {
  // Half away from zero, so a press and the following moves agree on the pixel they land on.
  return QPoint(static_cast<int>(std::lround(event->position().x())),
                static_cast<int>(std::lround(event->position().y())));
}

}  // namespace

HistoryRangeSlider::HistoryRangeSlider(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(36);
  setMouseTracking(true);
}

int HistoryRangeSlider::trackLength() const { return width() - 2 * kMargin; }

int HistoryRangeSlider::valueToPixel(int value) const {
  const int track = std::max(trackLength(), 0);
  // The owners write the fields directly: an empty or inverted span, or a value outside it, must still
  // give a handle on the track, never a division by zero.
  const double span = static_cast<double>(maxValue) - minValue;
  if (span <= 0) return value > minValue ? kMargin + track : kMargin;
  const double offset =
      std::clamp((value - static_cast<double>(minValue)) / span * track, 0.0, static_cast<double>(track));
  return kMargin + static_cast<int>(offset);
}

QRect HistoryRangeSlider::leftHandleRect() const {
  return QRect(valueToPixel(leftValue) - 8, centreY() - 8, 16, 16);
}

QRect HistoryRangeSlider::rightHandleRect() const {
  return QRect(valueToPixel(rightValue) - 9, centreY() - 8, 16, 16);
}

int HistoryRangeSlider::gripCentre() const {
  return (valueToPixel(leftValue) + valueToPixel(rightValue) - 1) / 2;
}

QRect HistoryRangeSlider::gripRect() const { return QRect(gripCentre() - 12, centreY() - 10, 24, 20); }

void HistoryRangeSlider::on_rangeChanged(int left, int right) {
  if (left >= right) return;
  leftValue = std::max(left, minValue);
  rightValue = std::min(right, maxValue);
  update();
  emit rangeChanged(leftValue, rightValue);
}

void HistoryRangeSlider::mousePressEvent(QMouseEvent* event) {
  lastMousePos = RoundedPos(event);
  if (leftHandleRect().contains(lastMousePos))
    dragMode = 1;
  else if (rightHandleRect().contains(lastMousePos))
    dragMode = 2;
  else if (gripRect().contains(lastMousePos))
    dragMode = 3;
  else
    dragMode = 0;
}

void HistoryRangeSlider::mouseReleaseEvent(QMouseEvent*) { dragMode = 0; }

void HistoryRangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (dragMode == 0) return;
  const QPoint pos = RoundedPos(event);
  const int dx = pos.x() - lastMousePos.x();
  lastMousePos = pos;

  // Pixels to values over the track; with no track or no span there is no step to take.
  const int track = trackLength();
  const double span = static_cast<double>(maxValue) - minValue;
  if (track <= 0 || span <= 0) return;
  const double step = std::trunc(static_cast<double>(dx) / track * span);
  if (!std::isfinite(step) || std::abs(step) > std::numeric_limits<int>::max()) return;
  const qint64 delta = static_cast<qint64>(step);

  // Sums in 64 bits: a far drag over a wide span must be refused, not wrap around.
  const qint64 left = leftValue;
  const qint64 right = rightValue;
  switch (dragMode) {
    case 1: {
      const qint64 next = left + delta;
      if (next < minValue || next > right - minGap) return;
      leftValue = static_cast<int>(next);
      break;
    }
    case 2: {
      const qint64 next = right + delta;
      if (next > maxValue || next < left + minGap) return;
      rightValue = static_cast<int>(next);
      break;
    }
    case 3:
      if (delta < 0 && left + delta < minValue) return;
      if (delta > 0 && right + delta > maxValue) return;
      leftValue = static_cast<int>(left + delta);
      rightValue = static_cast<int>(right + delta);
      break;
    default:
      return;
  }
  update();
  emit rangeChanged(leftValue, rightValue);
}

void HistoryRangeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::NoPen);

  const int cy = centreY();
  const int track = trackLength();
  if (track > 0) {
    painter.setBrush(QColor(70, 70, 70));
    painter.drawRoundedRect(QRect(kMargin, cy - 4, track, 8), 4, 4);
  }
  const int lx = valueToPixel(leftValue);
  const int rx = valueToPixel(rightValue);
  if (rx > lx) {
    painter.setBrush(QColor(0, 180, 0));
    painter.drawRoundedRect(QRect(lx, cy - 4, rx - lx, 8), 4, 4);
  }
  painter.setBrush(QColor(230, 230, 230));
  painter.drawEllipse(leftHandleRect());
  painter.drawEllipse(rightHandleRect());
  painter.setBrush(QColor(210, 210, 210));
  painter.drawRoundedRect(gripRect(), 3, 3);
}
