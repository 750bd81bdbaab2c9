// CurveData: a curve's points under its own mutex, trimmed to its cap from the front.
#include "plot/curve_data.h"

#include <algorithm>

int CurveData::size() const {
  QMutexLocker lock(&mutex_);
  return static_cast<int>(points_.size());
}

QPointF CurveData::sample(int i) const {
  QMutexLocker lock(&mutex_);
  // An out-of-range index yields the origin instead of failing.
  if (i < 0 || i >= points_.size()) return {0, 0};
  const QPointF& p = points_[i];
  // Display x is stored x minus the dropped count: stored x 25000 with 5000 dropped gives 20000.
  return {p.x() - xOffset_, p.y()};
}

QRectF CurveData::boundingRect() const {
  QMutexLocker lock(&mutex_);
  // An empty curve reports a unit rectangle at the origin and leaves the cache and its flag
  // untouched.
  if (points_.isEmpty()) return {0, 0, 1, 1};
  // A full scan runs only when the flag is set by a trim, a producer drop or clear; plain appends
  // extend the cache in place instead.
  if (boundsDirty_) {
    // Plain comparisons: this runs over every point after each trim, also in unoptimised builds.
    const QPointF* p = points_.constData();
    const qsizetype n = points_.size();
    double left = p[0].x(), right = left;
    double top = p[0].y(), bottom = top;
    for (qsizetype i = 1; i < n; ++i) {
      const double x = p[i].x(), y = p[i].y();
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
    // The offset shifts every x equally, so it is subtracted once after the scan.
    left -= xOffset_;
    right -= xOffset_;
    // A full recompute keeps a small spread; only a degenerate one becomes one unit.
    const double width = right <= left ? 1.0 : right - left;
    const double height = bottom <= top ? 1.0 : bottom - top;
    bounds_ = QRectF(left, top, width, height);
    boundsDirty_ = false;
  }
  return bounds_;
}

void CurveData::extendBoundsLocked(double x, double y) {
  const double oldRight = bounds_.left() + bounds_.width();
  const double oldBottom = bounds_.top() + bounds_.height();
  const double left = std::min(bounds_.left(), x);
  const double top = std::min(bounds_.top(), y);
  const double right = std::max(x, oldRight);
  const double bottom = std::max(y, oldBottom);
  // Grows the cache to take in the point while keeping at least one unit each way. Example: a
  // cached rect from 0 to 1 and a point at x 3 give left 0 and width 3.
  bounds_ = QRectF(left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0));
}

void CurveData::append(const QPointF* points, int count, uint64_t droppedBefore) {
  QMutexLocker lock(&mutex_);
  if (droppedBefore > 0) {
    // Dropped points shift the display x of every kept point, so the cached bounds no longer hold.
    xOffset_ += static_cast<double>(droppedBefore);
    boundsDirty_ = true;
  }
  // A batch with no points still applies droppedBefore.
  if (count <= 0) return;
  const qsizetype first = points_.size();
  points_.resize(first + count);
  std::copy(points, points + count, points_.begin() + first);
  if (!boundsDirty_) {
    // The batch is already in the list; extend as if it had come one point at a time.
    for (qsizetype i = first; i < points_.size(); ++i) {
      // i is 0 only when the list was empty before this batch; that point seeds a unit rectangle
      // which the rest extend.
      if (i == 0)
        bounds_ = QRectF(points_[0].x() - xOffset_, points_[0].y(), 1, 1);
      else
        extendBoundsLocked(points_[i].x() - xOffset_, points_[i].y());
    }
  }
  // Trimming after the copy means a batch larger than the cap keeps only its newest maxPoints.
  trimLocked();
}

void CurveData::trimLocked() {
  const qsizetype surplus = points_.size() - maxPoints_;
  if (surplus <= 0) return;
  // Example: cap 20000 with 20150 points removes the first 150 and adds 150 to the offset, so
  // every kept point's display x drops by 150 and the curve scrolls left.
  points_.remove(0, surplus);
  xOffset_ += static_cast<double>(surplus);
  boundsDirty_ = true;
}

void CurveData::setMaxPoints(int maxPoints) {
  QMutexLocker lock(&mutex_);
  // The cap never falls below 1, so a zero or negative value never empties the curve through a
  // trim.
  maxPoints_ = std::max(maxPoints, 1);
  trimLocked();
}

void CurveData::clear() {
  QMutexLocker lock(&mutex_);
  points_.clear();
  xOffset_ = 0;
  // Bounds are marked dirty, so the first boundingRect after new points rescans instead of
  // extending the reset unit rectangle.
  bounds_ = QRectF(0, 0, 1, 1);
  boundsDirty_ = true;
}

int CurveData::maxPoints() const {
  QMutexLocker lock(&mutex_);
  return maxPoints_;
}

double CurveData::xOffset() const {
  QMutexLocker lock(&mutex_);
  return xOffset_;
}

QList<QPointF> CurveData::storedPoints() const {
  QMutexLocker lock(&mutex_);
  return points_;
}

double CurveData::lastDisplayX(bool* any) const {
  QMutexLocker lock(&mutex_);
  *any = !points_.isEmpty();
  return points_.isEmpty() ? 0.0 : points_.back().x() - xOffset_;
}
