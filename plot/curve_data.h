// CurveData: the points one plot curve draws, with their stored x (the curve's sample number), the
// count of points dropped from the front (xOffset) and cached bounds in display coordinates.
// Every operation takes the curve's own mutex, so the drain (plot thread), a reader copying the
// points (any thread) and the drawing never see a half-updated list.
#pragma once

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <cstdint>

class CurveData {
 public:
  static constexpr int kDefaultMaxPoints = 20000;

  CurveData() = default;
  CurveData(const CurveData&) = delete;
  CurveData& operator=(const CurveData&) = delete;

  int size() const;
  QPointF sample(int i) const;  // display coordinates; (0, 0) past the end
  QRectF boundingRect() const;  // display coordinates; recomputed after a trim or a clear

  // Appends a drained batch: first the count of queued points the producer dropped (they shift the
  // offset as a trim would), then the points, extending the cached bounds; then trims to maxPoints.
  void append(const QPointF* points, int count, uint64_t droppedBefore = 0);
  void setMaxPoints(int maxPoints);  // trims at once
  void clear();

  int maxPoints() const;
  double xOffset() const;
  QList<QPointF> storedPoints() const;   // copy with stored x
  double lastDisplayX(bool* any) const;  // display x of the newest point

  // Calls fn(points, count, xOffset) once, under the mutex: the plot writes its graph and picks this
  // way (display x = stored x - xOffset).
  template <typename Fn>
  void readPoints(Fn&& fn) const {
    QMutexLocker lock(&mutex_);
    fn(points_.constData(), points_.size(), xOffset_);
  }

 private:
  void trimLocked();
  void extendBoundsLocked(double x, double y);

  mutable QMutex mutex_;
  QList<QPointF> points_;
  int maxPoints_ = kDefaultMaxPoints;
  mutable QRectF bounds_{0, 0, 1, 1};
  mutable bool boundsDirty_ = true;
  double xOffset_ = 0;
};
