// Step circle painting.
#include "widgets/progressNode.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kCircleDiameter = 2 * ProgressNode::kCircleRadius;
// Room above the circle for the largest halo (radius 20).
constexpr int kTopMargin = 6;
constexpr int kMinimumNodeWidth = 90;
constexpr int kPulseMs = 1500;

const QColor kConnectorGrey(0xCC, 0xCC, 0xCC);
const QColor kActiveBlue(0x34, 0x98, 0xDB);
// This colour's own alpha of 100 is further scaled by kHaloOpacity when painted, so the halo shows
// only faintly.
const QColor kHaloFill(52, 152, 219, 100);
constexpr qreal kHaloOpacity = 0.3;

struct StateColours {
  QColor outline;
  QColor fill;
};

// setState accepts any int; a value outside idle to skipped is drawn as a plain black ring.
bool IsKnownState(int state) { return state >= ProgressNode::NodeIdle && state <= ProgressNode::NodeSkipped; }

StateColours ColoursOf(int state) {
  switch (state) {
    case ProgressNode::NodeActive:
      return {kActiveBlue, QColor(0xEA, 0xF2, 0xF8)};
    case ProgressNode::NodeDone:
      return {QColor(0x27, 0xAE, 0x60), QColor(0xEA, 0xFA, 0xEF)};
    case ProgressNode::NodeError:
      return {QColor(0xE7, 0x4C, 0x3C), QColor(0xFD, 0xED, 0xEC)};
    case ProgressNode::NodeSkipped:
      return {QColor(0x95, 0xA5, 0xA6), QColor(0xF8, 0xF9, 0xF9)};
    case ProgressNode::NodeIdle:
    default:
      return {kConnectorGrey, Qt::white};
  }
}

QPen SymbolPen(const QColor& colour) { return QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin); }

}  // namespace

ProgressNode::ProgressNode(const QString& title, QWidget* parent)
    : QWidget(parent),
      circleArea_(new QWidget(this)),
      title_(title),
      titleLabel_(new QLabel(title, this)),
      pulse_(new QPropertyAnimation(this, "animationProgress", this)) {
  circleArea_->setFixedSize(kCircleDiameter, kCircleDiameter);
  // The area only places the circle that the node paints beneath it; a background or border inherited
  // from a styled container would cover the circle.
  circleArea_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  titleLabel_->setWordWrap(true);
  titleLabel_->setStyleSheet(QStringLiteral("font-size: 12px; color: #555555; border: none;"));
  setMinimumWidth(kMinimumNodeWidth);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kTopMargin, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(circleArea_, 0, Qt::AlignHCenter);
  layout->addWidget(titleLabel_);

  // The animation writes the animationProgress property, so every tick goes through
  // setAnimationProgress and repaints: 0 to 1 over 1500 ms, looped without end (-1).
  pulse_->setStartValue(0.0f);
  pulse_->setEndValue(1.0f);
  pulse_->setDuration(kPulseMs);
  pulse_->setLoopCount(-1);
}

void ProgressNode::setState(int state) {
  // An unchanged state returns early with no repaint. Entering the active state does not start the
  // pulse; call startPulse afterwards, since it only runs once the state is already active.
  if (state_ == state) return;
  state_ = state;
  if (state_ != NodeActive) stopPulse();
  update();
}

void ProgressNode::setShowLeftLine(bool show) {
  if (showLeftLine_ == show) return;
  showLeftLine_ = show;
  update();
}

void ProgressNode::setShowRightLine(bool show) {
  if (showRightLine_ == show) return;
  showRightLine_ = show;
  update();
}

void ProgressNode::setAnimationProgress(float progress) {
  animationProgress_ = progress;
  update();
}

void ProgressNode::setTitle(const QString& title) {
  title_ = title;
  titleLabel_->setText(title);
}

void ProgressNode::startPulse() {
  if (state_ == NodeActive && !isPulsing()) pulse_->start();
}

void ProgressNode::stopPulse() {
  if (!isPulsing()) return;
  pulse_->stop();
  // Resetting to 0 removes the halo and the blue connector, which are drawn only above 0, and
  // returns the dot to its starting angle.
  setAnimationProgress(0.0f);
}

bool ProgressNode::isPulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

int ProgressNode::haloRadius(float progress) {
  // The sine swings the radius between 12 and 20 once per loop: progress 0.25 gives 20, 0.75 gives
  // 12, and 0 and 0.5 give 16; the int cast truncates.
  return static_cast<int>(std::sin(progress * 3.14159 * 2) * 4 + 16);
}

void ProgressNode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  const QRect area = circleArea_->geometry();
  const int cy = area.top() + area.height() / 2;
  const int left = area.x();
  const int right = area.x() + area.width() - 1;

  painter.setPen(QPen(kConnectorGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
  // The left line runs from the node's left edge to the circle, and the right one runs from the
  // circle to the node's right edge.
  if (showLeftLine_) painter.drawLine(0, cy, left, cy);
  if (showRightLine_) {
    painter.drawLine(right, cy, width(), cy);
    if (state_ == NodeActive && animationProgress_ > 0) {
      // The connector fills in blue towards the next step as the active step runs.
      painter.setPen(QPen(kActiveBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
      // For a node 90 wide, the 32 px circle sits at x 29, so right is 60; at progress 0.5 the
      // blue part ends at 60 + 15 = 75.
      const int end = right + static_cast<int>(static_cast<float>(width() - right) * animationProgress_);
      painter.drawLine(right, cy, end, cy);
    }
  }
  drawNodeCircle(painter);
}

void ProgressNode::drawNodeCircle(QPainter& painter) {
  const QRect area = circleArea_->geometry();
  // A QRect's right and bottom are one less than left plus width, so for an area spanning x 29 to
  // 60 the centre is x 44.
  const int cx = (area.left() + area.right()) / 2;
  const int cy = (area.top() + area.bottom()) / 2;
  const int r = kCircleRadius;

  if (!IsKnownState(state_)) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRect(cx - r, cy - r, 2 * r, 2 * r));
    return;
  }
  const StateColours colours = ColoursOf(state_);
  const QPen outline(colours.outline, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);

  // The halo is painted before the circle, so the circle covers the halo's inner part.
  if (state_ == NodeActive && animationProgress_ > 0) {
    const int halo = haloRadius(animationProgress_);
    painter.setOpacity(kHaloOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kHaloFill);
    painter.drawEllipse(QRect(cx - halo, cy - halo, 2 * halo, 2 * halo));
    // Opacity returns to full before the outline; otherwise the circle and its symbol would be
    // faded too.
    painter.setOpacity(1.0);
  }

  painter.setPen(outline);
  painter.setBrush(colours.fill);
  painter.drawEllipse(QRect(cx - r, cy - r, 2 * r, 2 * r));

  // The symbol cases change pen, brush and transform; save and restore keep those changes from
  // reaching any later drawing with this painter.
  painter.save();
  switch (state_) {
    case NodeIdle:
      // The idle state draws an inner 8 px ring with the outline pen still set.
      painter.setBrush(Qt::transparent);
      painter.drawEllipse(QRect(cx - 4, cy - 4, 8, 8));
      break;
    case NodeActive:
      painter.setBrush(kActiveBlue);
      // The painter is moved to the centre and turned by 360 degrees times progress, so the 6 px
      // dot, centred 6 px right of the centre, circles once per pulse.
      painter.translate(cx, cy);
      painter.rotate(360.0 * animationProgress_);
      painter.drawEllipse(QRect(3, -3, 6, 6));
      break;
    case NodeDone:
      painter.setPen(SymbolPen(colours.outline));
      painter.drawLine(cx - 4, cy, cx - 1, cy + 5);
      painter.drawLine(cx - 1, cy + 5, cx + 6, cy - 4);
      break;
    case NodeError:
      painter.setPen(SymbolPen(colours.outline));
      painter.drawLine(cx - 5, cy - 5, cx + 5, cy + 5);
      painter.drawLine(cx + 5, cy - 5, cx - 5, cy + 5);
      break;
    case NodeSkipped:
      painter.setPen(SymbolPen(colours.outline));
      painter.drawLine(cx - 4, cy, cx + 4, cy);
      painter.drawLine(cx + 4, cy, cx + 1, cy - 3);
      painter.drawLine(cx + 4, cy, cx + 1, cy + 3);
      break;
    default:
      break;
  }
  painter.restore();
}
