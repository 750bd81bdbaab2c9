// Helpers of the plot tests: a real plot shown offscreen with its timer stopped (so each drain pass is
// the test's own), bounded waits, and mouse events with explicit button state.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <vector>

#include "plot/concurrent_queue_plot.h"
#include "tests/engine/qt_event_pump.h"

class ConcurrentQueuePlotTestAccess {
 public:
  static CurveQueue* queue(ConcurrentQueuePlot& plot, const QString& name) {
    return plot.curveQueues.value(name);
  }
  static QList<QCPAbstractItem*> pickItems(ConcurrentQueuePlot& plot) { return plot.pickItems; }
  static QCPItemText* crosshairYLabel(ConcurrentQueuePlot& plot) { return plot.crosshairYLabel; }
};

namespace plot_test {

inline std::unique_ptr<ConcurrentQueuePlot> MakePlot(int width = 600, int height = 300) {
  auto plot = std::make_unique<ConcurrentQueuePlot>();
  plot->drainTimer->stop();
  plot->resize(width, height);
  plot->show();
  plot->replot();
  plot->replotIfQueued();  // the replot queued while showing
  return plot;
}

// Drain passes until no visible curve has queued points; returns the number of passes.
inline int DrainAll(ConcurrentQueuePlot& plot) {
  int passes = 0;
  auto backlog = [&] {
    for (const CurveInfo* info : plot.curves)
      if (info->visible && plot.queuedPoints(info->name) > 0) return true;
    return false;
  };
  while (backlog() && passes < 100000) {
    plot.processQueue();
    ++passes;
  }
  return passes;
}

// Runs the replot a drain pass queued, as the next turn of the event loop would.
inline void DrawQueued(ConcurrentQueuePlot& plot) {
  QCoreApplication::sendPostedEvents(&plot, QEvent::MetaCall);  // posted drains
  plot.replotIfQueued();
}

// Waits for a condition while the event loop runs; the bound only stops a broken test from hanging.
inline bool WaitUntil(const std::function<bool()>& done) {
  return jz::core::test_support::PumpUntil(done, 30000);
}

inline std::vector<float> Ramp(int n, float start = 0, float step = 1) {
  std::vector<float> values(n);
  for (int i = 0; i < n; ++i) values[i] = start + step * i;
  return values;
}

inline QPoint PixelOf(ConcurrentQueuePlot& plot, double x, double y) {
  return QPoint(static_cast<int>(plot.xAxis->coordToPixel(x)), static_cast<int>(plot.yAxis->coordToPixel(y)));
}

inline void SendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                      QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, held, mods);
  QApplication::sendEvent(&w, &event);
}

inline void Press(QWidget& w, Qt::MouseButton b, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
  SendMouse(w, QEvent::MouseButtonPress, b, b, p, m);
}
inline void Move(QWidget& w, Qt::MouseButtons held, QPoint p) {
  SendMouse(w, QEvent::MouseMove, Qt::NoButton, held, p);
}
inline void Release(QWidget& w, Qt::MouseButton b, QPoint p) {
  SendMouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton, p);
}
inline void Click(QWidget& w, QPoint p) {
  Press(w, Qt::LeftButton, p);
  Release(w, Qt::LeftButton, p);
}

inline void Wheel(QWidget& w, QPoint pos, int delta_y) {
  QWheelEvent event(QPointF(pos), QPointF(w.mapToGlobal(pos)), QPoint(), QPoint(0, delta_y), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &event);
}

}  // namespace plot_test
