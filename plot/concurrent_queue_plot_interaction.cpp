// ConcurrentQueuePlot: what the user does with the mouse and keys inside the axis rect (pan with a
// crosshair, right-drag and wheel zoom, pick with slope overlay, rectangle zoom) and the two menus.
// Events outside the axis rect, and those left unhandled here, go to QCustomPlot.
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "plot/concurrent_queue_plot.h"

namespace {

constexpr int kClickDistancePx = 3;   // a left release this close to the press picks
constexpr int kRightDragStartPx = 5;  // a right drag this long zooms instead of opening the menu
constexpr double kWheelZoomIn = 0.8;
constexpr double kWheelZoomOut = 1.25;
constexpr int kZoomTrackerOffsetPx = 8;

int Distance(const QPoint& a, const QPoint& b) { return (a - b).manhattanLength(); }

QString Fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace

// The label positions below say on which side of its point a label lies; QCustomPlot's alignment
// names the text's own anchor, the opposite side.
Qt::Alignment ConcurrentQueuePlot::textAnchorFor(Qt::Alignment labelSide) {
  Qt::Alignment anchor;
  if (labelSide & Qt::AlignLeft)
    anchor |= Qt::AlignRight;
  else if (labelSide & Qt::AlignRight)
    anchor |= Qt::AlignLeft;
  else
    anchor |= Qt::AlignHCenter;
  if (labelSide & Qt::AlignTop)
    anchor |= Qt::AlignBottom;
  else if (labelSide & Qt::AlignBottom)
    anchor |= Qt::AlignTop;
  else
    anchor |= Qt::AlignVCenter;
  return anchor;
}

QCPItemText* ConcurrentQueuePlot::makeText(const QColor& colour, Qt::Alignment anchor) {
  auto* text = new QCPItemText(this);
  text->setColor(colour);
  text->setFont(font());
  text->setPositionAlignment(anchor);
  text->setPadding(QMargins(4, 2, 4, 2));
  return text;
}

// ---- mouse and keys ----

void ConcurrentQueuePlot::mousePressEvent(QMouseEvent* event) {
  // The position is in widget pixels and is compared with axisRect()->rect(); a press outside that
  // rect (on the axes, the title or the legend) keeps QCustomPlot's own handling.
  const QPoint pos = event->position().toPoint();
  if (!axisRect()->rect().contains(pos)) {
    QCustomPlot::mousePressEvent(event);
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // lastDragPos is recorded here even though no pan starts, so that mouseReleaseEvent can treat
    // a release within kClickDistancePx of this press as a pick.
    if (zoomRectEnabled) {
      // The selection rectangle of the base starts here; a release close by still picks.
      lastDragPos = pos;
      ignoreNextLeftRelease_ = false;
      QCustomPlot::mousePressEvent(event);
      return;
    }
    // The press is accepted rather than passed on, so QCustomPlot starts no range drag of its own;
    // handleDragMove does the panning instead.
    leftDragging = true;
    ignoreNextLeftRelease_ = false;
    lastDragPos = pos;
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    suppressContextMenu = false;
    // Ctrl with a right press returns the rectangle zoom to its first entry. Setting rightZooming
    // makes the matching release take the zoom branch, so no menu opens.
    if (zoomRectEnabled && (event->modifiers() & Qt::ControlModifier)) {
      zoomStackTo(0);
      rightPressed = false;
      rightZooming = true;  // the release opens no menu
      event->accept();
      return;
    }
    // rightPressPos is the fixed origin for the kRightDragStartPx threshold. rightLastPos is the
    // moving origin from which handleRightDragZoom takes its per-move deltas.
    rightPressed = true;
    rightZooming = false;
    rightPressPos = rightLastPos = pos;
    event->accept();
    return;
  }
  QCustomPlot::mousePressEvent(event);
}

void ConcurrentQueuePlot::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // A left release is handled here after a pan, in rectangle mode, or when it ends a double click.
  // Any other left release goes to the base class.
  if (event->button() == Qt::LeftButton && (leftDragging || zoomRectEnabled || ignoreNextLeftRelease_)) {
    if (zoomRectEnabled) {
      QCustomPlot::mouseReleaseEvent(event);  // ends the selection rectangle
      if (zoomTracker_) zoomTracker_->setVisible(false);
    }
    if (ignoreNextLeftRelease_)
      ignoreNextLeftRelease_ = false;  // the release of a double click
    else if (Distance(pos, lastDragPos) <= kClickDistancePx)
      pickAt(pos);
    // Every handled left release ends the pan, hides the crosshair and draws at once (not through
    // the queued replot), so the hidden crosshair and any new pick show together.
    leftDragging = false;
    setCorsshairVisible(false);
    replotNow();
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton && (rightPressed || rightZooming)) {
    // The flag is read before both flags are reset; it decides between zoom (no menu) and plain
    // click (menu).
    const bool zoomed = rightZooming;
    rightPressed = false;
    rightZooming = false;
    event->accept();
    // suppressContextMenu is consumed by contextMenuEvent, but only for a menu event whose reason
    // is not Mouse.
    if (zoomed) suppressContextMenu = true;
    // The menu opens on the release on every platform, so a right drag can zoom without a menu.
    else
      showContextMenu(event->globalPosition().toPoint());
    return;
  }
  QCustomPlot::mouseReleaseEvent(event);
}

// A left double click inside the axis rect removes both picks and their overlay items.
void ConcurrentQueuePlot::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !axisRect()->rect().contains(pos)) {
    QCustomPlot::mouseDoubleClickEvent(event);
    return;
  }
  pickedPoints.clear();
  clearPickItems();
  // The release that ends the double click must not pick the point again.
  ignoreNextLeftRelease_ = true;
  // Qt delivers the double click in place of the second press, so no pan is in progress. Clearing
  // leftDragging keeps a stale pan from going on.
  leftDragging = false;
  replotNow();
  event->accept();
}

void ConcurrentQueuePlot::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // buttons() (the held buttons) is checked, not button(), so a pan stops following the mouse once
  // the left button is no longer down, even if the release was missed.
  if (leftDragging && (event->buttons() & Qt::LeftButton)) {
    handleDragMove(pos);
    event->accept();
    return;
  }
  if (rightPressed && (event->buttons() & Qt::RightButton)) {
    if (!rightZooming) {
      // Moves shorter than the threshold are swallowed, so a slightly shaky right click still
      // opens the menu on release.
      if (Distance(pos, rightPressPos) < kRightDragStartPx) {
        event->accept();
        return;
      }
      // Once the threshold is crossed the gesture stays a zoom until the release, even if the
      // mouse comes back near the press point.
      rightZooming = true;
    }
    handleRightDragZoom(pos);
    event->accept();
    return;
  }
  // Plain moves reach QCustomPlot, which draws the selection rectangle; the coordinate readout
  // then follows the cursor while that rectangle is active.
  QCustomPlot::mouseMoveEvent(event);
  if (zoomRectEnabled && selectionRect()->isActive()) updateZoomTracker(pos);
}

void ConcurrentQueuePlot::wheelEvent(QWheelEvent* event) {
  if (!axisRect()->rect().contains(event->position().toPoint())) {
    QCustomPlot::wheelEvent(event);
    return;
  }
  handleWheelZoom(event);
  event->accept();
}

// Keys act only in rectangle-zoom mode. Minus steps back through the zoom history, Plus steps
// forward, and Escape returns to entry 0. Steps past either end are ignored by zoomStackTo.
void ConcurrentQueuePlot::keyPressEvent(QKeyEvent* event) {
  if (!zoomRectEnabled) {
    QCustomPlot::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Minus:
      zoomStackTo(zoomIndex_ - 1);
      break;
    case Qt::Key_Plus:
      zoomStackTo(zoomIndex_ + 1);
      break;
    case Qt::Key_Escape:
      zoomStackTo(0);
      break;
    default:
      QCustomPlot::keyPressEvent(event);
      return;
  }
  event->accept();
}

void ConcurrentQueuePlot::contextMenuEvent(QContextMenuEvent* event) {
  // The event is always accepted so that it does not travel on to the parent widget.
  event->accept();
  // Mouse menus are opened by the right release (above); whether the system's menu event comes
  // after the press or after the release differs between platforms.
  if (event->reason() == QContextMenuEvent::Mouse) {
    suppressContextMenu = false;
    return;
  }
  if (suppressContextMenu) {
    suppressContextMenu = false;
    return;
  }
  showContextMenu(event->globalPos());
}

// ---- pan and zoom ----

void ConcurrentQueuePlot::handleDragMove(const QPoint& pos) {
  // Pixel deltas become axis units through the range-to-pixel ratio. Example: x 0..1000 over 500
  // px is 2 units/px, so a 10 px move right shifts the range to -20..980. Screen y grows downward,
  // so y adds the shift: dragging 10 px down on 0..100 over 200 px gives 5..105, and the data
  // moves down.
  const QPoint delta = pos - lastDragPos;
  lastDragPos = pos;
  const QCPRange x = xAxis->range(), y = yAxis->range();
  // The max(1, ...) guards against dividing by zero while the axis rect has no width or height.
  const double w = std::max(1, axisRect()->width()), h = std::max(1, axisRect()->height());
  const double shiftX = delta.x() * x.size() / w;
  const double shiftY = delta.y() * y.size() / h;
  xAxis->setRange(x.lower - shiftX, x.upper - shiftX);
  yAxis->setRange(y.lower + shiftY, y.upper + shiftY);
  // rangeChanged carries the new x range truncated toward zero to int.
  emit rangeChanged(static_cast<int>(x.lower - shiftX), static_cast<int>(x.upper - shiftX));
  updateCrosshair(pos);
}

void ConcurrentQueuePlot::handleRightDragZoom(const QPoint& pos) {
  const QPoint delta = pos - rightLastPos;
  rightLastPos = pos;
  // Each pixel of movement changes the span by 0.5%, clamped to 0.5..2 per move event. Moving down
  // widens y (zoom out) and moving right narrows x (zoom in). Example: a delta of (20, -10) gives
  // fx = 0.9 and fy = 0.95.
  const double fy = std::clamp(1.0 + 0.005 * delta.y(), 0.5, 2.0);
  const double fx = std::clamp(1.0 - 0.005 * delta.x(), 0.5, 2.0);
  const QCPRange x = xAxis->range(), y = yAxis->range();
  const double centreX = x.center(), halfX = x.size() / 2 * fx;
  // An axis whose new half-span would be 0.5 or less (a width of 1 or less) keeps its range, so
  // repeated zooming cannot collapse it.
  if (halfX > 0.5) xAxis->setRange(centreX - halfX, centreX + halfX);
  const double centreY = y.center(), halfY = y.size() / 2 * fy;
  if (halfY > 0.5) yAxis->setRange(centreY - halfY, centreY + halfY);
  emit rangeChanged(static_cast<int>(centreX - halfX), static_cast<int>(centreX + halfX));
  // Queued rather than immediate, so a burst of move events is drawn once per event-loop turn.
  queueReplot();
}

// Scales the span about its centre and returns false, leaving the axis unchanged, when the result
// would be narrower than 1. Example: a width of 1.1 zoomed in by 0.8 would give 0.88, so it stays.
bool ConcurrentQueuePlot::zoomAxis(QCPAxis* axis, double factor, bool emitRange) {
  const QCPRange range = axis->range();
  const double centre = range.center(), half = range.size() / 2 * factor;
  if ((centre + half) - (centre - half) < 1) return false;
  axis->setRange(centre - half, centre + half);
  if (emitRange) emit rangeChanged(static_cast<int>(centre - half), static_cast<int>(centre + half));
  return true;
}

void ConcurrentQueuePlot::handleWheelZoom(QWheelEvent* event) {
  // About the axis centre, not the mouse position; an axis that would get narrower than 1 stays.
  const double factor = event->angleDelta().y() > 0 ? kWheelZoomIn : kWheelZoomOut;
  // Only the x zoom emits rangeChanged; both axes are drawn at once afterward.
  zoomAxis(xAxis, factor, true);
  zoomAxis(yAxis, factor, false);
  replotNow();
}

// ---- crosshair ----

void ConcurrentQueuePlot::updateCrosshair(const QPoint& pos) {
  // The four crosshair items are created lazily on the first pan and reused after that.
  // setCorsshairVisible(false) hides them on release; they are never deleted here.
  setCorsshairVisible(true);
  const double xv = xAxis->pixelToCoord(pos.x()), yv = yAxis->pixelToCoord(pos.y());
  const QCPRange x = xAxis->range(), y = yAxis->range();
  const QPen pen(QBrush(Qt::green), 1, Qt::DashLine);
  auto makeLine = [&] {
    auto* line = new QCPItemStraightLine(this);
    line->setPen(pen);
    line->setAntialiased(true);
    return line;
  };
  if (!crosshairHLine) crosshairHLine = makeLine();
  crosshairHLine->point1->setCoords(x.lower, yv);
  crosshairHLine->point2->setCoords(x.upper, yv);

  // The value label sits at the left edge of the axis rect, at the line's height.
  if (!crosshairYLabel)
    crosshairYLabel = makeText(Qt::green, textAnchorFor(Qt::AlignLeft | Qt::AlignVCenter));
  const QString yText = Fixed(yv, 3);
  // The label's anchor is its right edge (textAnchorFor flips AlignLeft). Placing the anchor the
  // text width plus 6 px right of x.lower keeps the text inside the left edge. Example: a 50 px
  // label on x 0..1000 over 500 px sits at x = 112.
  const double widthPx = 6 + QFontMetrics(font()).horizontalAdvance(yText);
  crosshairYLabel->setText(yText);
  crosshairYLabel->position->setCoords(x.lower + widthPx * x.size() / std::max(1, axisRect()->width()), yv);

  if (!crosshairVLine) crosshairVLine = makeLine();
  crosshairVLine->point1->setCoords(xv, y.lower);
  crosshairVLine->point2->setCoords(xv, y.upper);

  // Label side AlignTop maps to a bottom anchor, so the x readout sits just above the bottom edge
  // (y.lower), centred on the vertical line.
  if (!crosshairXLabel) crosshairXLabel = makeText(Qt::green, textAnchorFor(Qt::AlignTop | Qt::AlignHCenter));
  crosshairXLabel->setText(Fixed(xv, 3));
  crosshairXLabel->position->setCoords(xv, y.lower);
  queueReplot();
}

void ConcurrentQueuePlot::setCorsshairVisible(bool on) {
  // Null entries are skipped, so calling this before the first pan has created the items is
  // harmless.
  for (QCPAbstractItem* item :
       {static_cast<QCPAbstractItem*>(crosshairHLine), static_cast<QCPAbstractItem*>(crosshairVLine),
        static_cast<QCPAbstractItem*>(crosshairXLabel), static_cast<QCPAbstractItem*>(crosshairYLabel)})
    if (item) item->setVisible(on);
}

// ---- picks ----

void ConcurrentQueuePlot::pickAt(const QPoint& pos) {
  // Squared pixel distances are compared, which avoids a square root. Only samples within
  // pickRadiusPx (12 px by default) of the click can win.
  double best = pickRadiusPx * pickRadiusPx;
  bool found = false;
  PickedPoint pick;
  for (const CurveInfo* info : std::as_const(curves)) {
    // A curve is skipped if either its record's visible flag or its graph's own visibility is off.
    if (!info->visible || !info->curve->visible()) continue;
    // Display coordinates of each sample, read under the curve's lock.
    info->data->readPoints([&](const QPointF* points, qsizetype count, double xOffset) {
      for (qsizetype i = 0; i < count; ++i) {
        // The stored x minus the curve's xOffset and the raw y times yScale give the same display
        // coordinates as the drawn graph. Pixel positions are truncated to int before the distance
        // is measured.
        const double x = points[i].x() - xOffset, y = points[i].y() * yScale;
        const int px = static_cast<int>(xAxis->coordToPixel(x));
        const int py = static_cast<int>(yAxis->coordToPixel(y));
        const double d = double(px - pos.x()) * (px - pos.x()) + double(py - pos.y()) * (py - pos.y());
        if (d <= best) {  // ties go to the later sample and the later curve
          best = d;
          found = true;
          pick = {info->name, x, y};
        }
      }
    });
  }
  // A click that hits no sample leaves the existing picks and overlay unchanged.
  if (!found) return;
  // Picks come in pairs. With two already held, a new hit clears both and starts a fresh pair with
  // itself.
  if (pickedPoints.size() >= 2) {
    pickedPoints.clear();
    clearPickItems();
  }
  pickedPoints.append(pick);
  rebuildPickOverlay();
}

void ConcurrentQueuePlot::clearPickItems() {
  // QCustomPlot::removeItem also deletes the item. The crosshair and zoom-tracker items are not in
  // pickItems, so they survive.
  for (QCPAbstractItem* item : std::as_const(pickItems)) removeItem(item);
  pickItems.clear();
}

void ConcurrentQueuePlot::rebuildPickOverlay() {
  // The overlay is rebuilt from pickedPoints each time. Each pick gets a yellow circle and a
  // coordinate label above-right of it, and two picks also get the slope overlay.
  clearPickItems();
  for (const PickedPoint& p : std::as_const(pickedPoints)) {
    auto* marker = new QCPItemTracer(this);
    // With no graph, the tracer stays at the coordinates set here instead of snapping to a graph's
    // data.
    marker->setGraph(nullptr);
    marker->position->setCoords(p.x, p.y);
    marker->setStyle(QCPItemTracer::tsCircle);
    marker->setSize(8);
    marker->setPen(QPen(Qt::yellow, 2, Qt::SolidLine));
    marker->setBrush(QBrush(Qt::yellow));
    pickItems.append(marker);
    QCPItemText* label = makeText(Qt::yellow, textAnchorFor(Qt::AlignRight | Qt::AlignTop));
    label->setText(QStringLiteral("(%1, %2)").arg(Fixed(p.x, 3), Fixed(p.y, 3)));
    label->position->setCoords(p.x, p.y);
    pickItems.append(label);
  }
  if (pickedPoints.size() == 2)
    addSlopeOverlay({pickedPoints[0].x, pickedPoints[0].y}, {pickedPoints[1].x, pickedPoints[1].y});
  replotNow();
}

void ConcurrentQueuePlot::addSlopeOverlay(const QPointF& p1, const QPointF& p2) {
  // The two picks and the corner form a right triangle with dx and dy drawn as dashed legs.
  // Example: p1 (0,0) and p2 (4,2) give corner (4,0), dx=4, dy=2, k=0.500000.
  const QPointF corner(p2.x(), p1.y());
  const double dx = p2.x() - p1.x(), dy = p2.y() - p1.y();
  addSegment(p1, p2, Qt::yellow, Qt::SolidLine);
  addSegment(p1, corner, Qt::cyan, Qt::DashLine);
  addSegment(corner, p2, Qt::cyan, Qt::DashLine);
  addTextMarker({(p1.x() + p2.x()) / 2, p1.y()}, QStringLiteral("dx=%1").arg(Fixed(dx, 3)),
                Qt::AlignHCenter | Qt::AlignBottom);
  addTextMarker({p2.x(), (p1.y() + p2.y()) / 2}, QStringLiteral("dy=%1").arg(Fixed(dy, 3)),
                Qt::AlignLeft | Qt::AlignVCenter);
  // A horizontal separation of 1e-12 or less prints k=INF instead of dividing.
  const QString slope =
      std::abs(dx) <= 1e-12 ? QStringLiteral("k=INF") : QStringLiteral("k=%1").arg(Fixed(dy / dx, 6));
  addTextMarker({(p1.x() + p2.x()) / 2, (p1.y() + p2.y()) / 2}, slope, Qt::AlignLeft | Qt::AlignTop);
}

void ConcurrentQueuePlot::addSegment(const QPointF& from, const QPointF& to, const QColor& colour,
                                     Qt::PenStyle style) {
  auto* line = new QCPItemLine(this);
  line->setAntialiased(true);
  line->setPen(QPen(QBrush(colour), 1, style, Qt::SquareCap, Qt::BevelJoin));
  line->start->setCoords(from);
  line->end->setCoords(to);
  // Segments go into pickItems so that clearPickItems deletes them together with the markers.
  pickItems.append(line);
}

void ConcurrentQueuePlot::addTextMarker(const QPointF& position, const QString& text,
                                        Qt::Alignment alignment) {
  // The alignment names the side of the point on which the label lies; textAnchorFor turns it into
  // the text anchor.
  QCPItemText* label = makeText(Qt::yellow, textAnchorFor(alignment));
  label->setText(text);
  label->position->setCoords(position);
  pickItems.append(label);
}

// ---- rectangle zoom ----

ConcurrentQueuePlot::AxisRanges ConcurrentQueuePlot::currentRanges() const {
  return {xAxis->range(), yAxis->range()};
}

void ConcurrentQueuePlot::applyRanges(const AxisRanges& ranges) {
  xAxis->setRange(ranges.x);
  yAxis->setRange(ranges.y);
}

void ConcurrentQueuePlot::on_actZoomRect_toggled(bool on) {
  // Switching on records the current ranges as entry 0 and drops any earlier history. Switching
  // off keeps the stack but stops rectangle mode. srmZoom makes the base draw the rectangle and
  // call processRectZoom.
  zoomRectEnabled = on;
  if (on) {
    zoomStack_ = {currentRanges()};
    zoomIndex_ = 0;
  }
  setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
}

void ConcurrentQueuePlot::processRectZoom(QRect rect, QMouseEvent*) {
  rect = rect.normalized();
  // Overrides the base zoom and turns the rectangle into ranges itself. Rectangles narrower than 2
  // px in either direction are ignored, since the release logic treats them as clicks.
  if (!zoomRectEnabled || rect.width() < 2 || rect.height() < 2) return;
  AxisRanges zoomed;
  zoomed.x = QCPRange(xAxis->pixelToCoord(rect.left()), xAxis->pixelToCoord(rect.right()));
  // Pixel y grows downward, so the bottom edge gives the lower value. normalize() swaps bounds
  // that come out reversed.
  zoomed.y = QCPRange(yAxis->pixelToCoord(rect.bottom()), yAxis->pixelToCoord(rect.top()));
  zoomed.x.normalize();
  zoomed.y.normalize();
  // The entry we stand on becomes the ranges just before this rectangle (a pan may have moved them);
  // steps forward from there are replaced by the new one.
  if (zoomStack_.isEmpty()) zoomStack_ = {currentRanges()};
  // Example: with stack [A,B,C] at index 1, a new rectangle D truncates to [A,B], replaces B with
  // the current ranges B', and appends D, giving [A,B',D] at index 2.
  zoomIndex_ = std::clamp(zoomIndex_, 0, static_cast<int>(zoomStack_.size()) - 1);
  zoomStack_.resize(zoomIndex_ + 1);
  zoomStack_[zoomIndex_] = currentRanges();
  zoomStack_.append(zoomed);
  ++zoomIndex_;
  applyRanges(zoomed);
  replotNow();
}

void ConcurrentQueuePlot::zoomStackTo(int index) {
  // Indices outside the stack are ignored, so Minus at entry 0 and Plus at the last entry do
  // nothing.
  if (zoomStack_.isEmpty() || index < 0 || index >= zoomStack_.size()) return;
  zoomIndex_ = index;
  applyRanges(zoomStack_[index]);
  replotNow();
}

void ConcurrentQueuePlot::updateZoomTracker(const QPoint& pos) {
  if (!zoomTracker_) {
    // The readout uses absolute pixel coordinates and is not clipped to the axis rect. It sits
    // kZoomTrackerOffsetPx right of and above the cursor.
    zoomTracker_ = makeText(Qt::white, Qt::AlignLeft | Qt::AlignBottom);
    // From now on the overlay keeps a buffer of its own, so that moving the readout redraws it alone.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmBuffered);
    zoomTracker_->setLayer(QStringLiteral("overlay"));
    zoomTracker_->setClipToAxisRect(false);
    zoomTracker_->position->setType(QCPItemPosition::ptAbsolute);
  }
  zoomTracker_->setVisible(true);
  zoomTracker_->setText(QStringLiteral("%1, %2").arg(Fixed(xAxis->pixelToCoord(pos.x()), 4),
                                                     Fixed(yAxis->pixelToCoord(pos.y()), 4)));
  zoomTracker_->position->setCoords(pos.x() + kZoomTrackerOffsetPx, pos.y() - kZoomTrackerOffsetPx);
  // Only the overlay layer is redrawn, not the whole plot, so the readout can follow every move
  // cheaply.
  zoomTracker_->layer()->replot();
}

// ---- menus ----

QMenu* ConcurrentQueuePlot::buildContextMenu() {
  // A fresh menu is built on each call, parented to the plot, and its check states mirror the
  // current flags. Turning Y auto-scale on also clears fixedYRange; turning it off leaves
  // fixedYRange as it was.
  auto* menu = new QMenu(this);
  QAction* autoX = menu->addAction(tr("X轴自动缩放"));
  autoX->setCheckable(true);
  autoX->setChecked(autoScaleX);
  connect(autoX, &QAction::toggled, this, [this](bool checked) { autoScaleX = checked; });
  QAction* autoY = menu->addAction(tr("Y轴自动缩放"));
  autoY->setCheckable(true);
  autoY->setChecked(autoScaleY);
  connect(autoY, &QAction::toggled, this, [this](bool checked) {
    autoScaleY = checked;
    if (checked) fixedYRange = false;
  });
  connect(menu->addAction(tr("自动缩放")), &QAction::triggered, this,
          &ConcurrentQueuePlot::on_actZoomReset_triggered);
  QAction* rect = menu->addAction(tr("矩形选取框放大"));
  rect->setCheckable(true);
  rect->setChecked(zoomRectEnabled);
  connect(rect, &QAction::toggled, this, &ConcurrentQueuePlot::on_actZoomRect_toggled);
  connect(menu->addAction(tr("保存波形原始数据")), &QAction::triggered, this,
          &ConcurrentQueuePlot::on_actZoomSave_triggered);
  connect(menu->addAction(tr("参数选择")), &QAction::triggered, this,
          &ConcurrentQueuePlot::on_paramSelect_triggered);
  return menu;
}

void ConcurrentQueuePlot::showContextMenu(const QPoint& globalPos) {
  // exec runs a nested event loop until the menu closes. deleteLater frees the menu afterward, so
  // every call builds and frees a new one.
  QMenu* menu = buildContextMenu();
  menu->exec(globalPos);
  menu->deleteLater();
}

QMenu* ConcurrentQueuePlot::buildCurveChoiceMenu() {
  auto* menu = new QMenu(tr("选择曲线"), this);
  menu->setTitle(tr("选择曲线"));
  // With no curves, the menu holds a single disabled entry.
  if (curves.isEmpty()) {
    menu->addAction(tr("无可用曲线"))->setEnabled(false);
    return menu;
  }
  // Keeps the record's visible flag, the graph's visibility and the legend entry in step. pickAt
  // reads both visibility flags.
  auto setShown = [this](CurveInfo* info, bool on) {
    info->visible = on;
    info->curve->setVisible(on);
    if (on)
      info->curve->addToLegend();
    else
      info->curve->removeFromLegend();
  };
  for (CurveInfo* info : std::as_const(curves)) {
    QAction* action = menu->addAction(info->name);
    action->setCheckable(true);
    action->setChecked(info->visible);
    const QString name = info->name;
    connect(action, &QAction::toggled, this, [this, name, setShown](bool checked) {
      // The name is captured and looked up when the action fires, so a curve no longer in curves
      // is skipped instead of being used through a stale pointer.
      if (CurveInfo* curve = curves.value(name)) {
        setShown(curve, checked);
        replotNow();
      }
    });
  }
  menu->addSeparator();
  connect(menu->addAction(tr("全选")), &QAction::triggered, this, [this, setShown] {
    for (CurveInfo* info : std::as_const(curves)) setShown(info, true);
    replotNow();
  });
  connect(menu->addAction(tr("全不选")), &QAction::triggered, this, [this, setShown] {
    for (CurveInfo* info : std::as_const(curves)) setShown(info, false);
    replotNow();
  });
  return menu;
}

void ConcurrentQueuePlot::on_paramSelect_triggered() {
  QMenu* menu = buildCurveChoiceMenu();
  // The menu opens at the current cursor position.
  menu->exec(QCursor::pos());
  menu->deleteLater();
}
