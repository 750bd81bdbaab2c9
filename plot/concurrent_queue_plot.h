// ConcurrentQueuePlot: the live waveform widget of every page and result dialog. Named curves are fed
// in batches through bounded lock-free queues, drained every 16 ms (and at once when fed on the plot's
// thread), trimmed to the visible window, scaled and drawn (a queued replot, so that the passes of one
// event-loop turn are drawn once); pan, zoom, pick, crosshair, menus and the
// CSV export act on it. Lives on the GUI thread; enqueueData and curvePoints may be called from any
// thread.
//
// This header derives from QCustomPlot and so includes its (large) header: other headers forward-declare
// ConcurrentQueuePlot and include this one only in .cpp files.
#pragma once

#include <qcustomplot.h>

#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "plot/curve_csv.h"
#include "plot/curve_data.h"
#include "plot/curve_queue.h"

class QIODevice;
class QMenu;
class QTimer;

enum CurveType { Lines = 0, Dots = 1, LinesAndDots = 2 };

struct CurveInfo {
  QString name;
  QCPGraph* curve = nullptr;  // owned by the plot
  CurveData* data = nullptr;  // owned by this record
  QColor color;
  double penWidth = 1.0;
  bool visible = true;  // only visible curves are drained, scaled and picked
  CurveType type = Lines;
  double symbolSize = 3.0;

  std::unique_ptr<CurveData> ownedData;
  bool graphStale = false;  // the graph does not show the latest points yet
};

class ConcurrentQueuePlot : public QCustomPlot {
  Q_OBJECT

 public:
  // Axis ids of setAxisScaleIfChanged: the value axes, then the sample axes.
  enum AxisId { yLeft = 0, yRight = 1, xBottom = 2, xTop = 3 };

  struct PickedPoint {
    QString curveName;
    double x = 0;  // display x
    double y = 0;  // drawn y (raw y times yScale)
  };

  // Milliseconds of a monotonic clock; the replot throttle reads it.
  using Clock = std::function<qint64()>;

  explicit ConcurrentQueuePlot(QWidget* parent = nullptr);
  ~ConcurrentQueuePlot() override;

  void addCurve(const QString& name, const QColor& color, double penWidth, CurveType type);
  void enqueueData(const std::vector<float>& values, const QString& name);
  // Feeds a whole series on the plot's thread in one pass, not in the drain's per-pass steps: for a
  // finished result that is drawn once, while no other thread feeds the curve.
  void loadSeries(const std::vector<float>& values, const QString& name);
  // While held, the plot draws nothing (shown or not) and keeps what it would draw; released, it draws
  // once through the queued replot. Lets a window's plots first draw in turns of their own.
  void holdDrawing();
  void releaseDrawing();
  // Draws on a later pass of the event loop, where the plots that asked draw one per pass: plots that
  // change together (a dialog's four, a page's and a dialog's) do not draw all in one pass, through which
  // the window could take no input.
  void queueReplot();
  // Draws now if the plot waits for its turn, which it then gives up.
  void replotIfQueued();
  void setVisiblePoints(const int& n);
  bool setAxisScaleIfChanged(int axis, double lo, double hi);
  void setAxisScale(int axis, double lo, double hi);  // unconditional, no replot
  bool updateXAxisScale();
  bool collectVisibleCurveStats(QRectF& bounds, double& maxLastX) const;
  void setPlotTitle(const QString& title);
  void setCurveColor(const QString& name, const QColor& color);
  void clear();

  // A copy of the curve's stored points (stored x, raw y), taken under its lock; empty for a missing curve.
  QList<QPointF> curvePoints(const QString& name) const;
  quint64 sampleCounter(const QString& name) const;  // x of the curve's next sample
  size_t queuedPoints(const QString& name) const;
  QCPAxis* axisById(int axis) const;
  int replotCount() const { return replotCount_; }
  void setClock(Clock clock);

  // Writes the CSV of every curve (visible or not) to an open device; false with the error text.
  bool exportCsv(QIODevice& device, QString* error) const;
  // Writes the CSV to a file through a save file: a failed write leaves no partial file behind.
  bool saveCsvFile(const QString& fileName, QString* error) const;

  // Menus, built without being run (tests look at them; the handlers exec them).
  QMenu* buildContextMenu();
  QMenu* buildCurveChoiceMenu();

  // Public state, written by the owners.
  QMap<QString, CurveInfo*> curves;  // name order is the order of every per-curve loop
  QTimer* drainTimer = nullptr;
  double fixedYMin = 0.0;
  double fixedYMax = 1.0;
  bool fixedYRange = false;
  bool xScaleLocked = false;
  bool autoScaleX = true;
  bool autoScaleY = true;
  double yScale = 1.0;  // multiplies every drawn value; stored points and the CSV stay raw
  double xFixedMin = 0.0;
  double xFixedMax = 1.0;
  // The pages' names for the same settings.
  QTimer*& refreshTimer = drainTimer;
  double& yFixedMin = fixedYMin;
  double& yFixedMax = fixedYMax;
  bool& yAutoScale = autoScaleY;
  bool& fixedXRange = xScaleLocked;

  bool zoomRectEnabled = false;
  QList<PickedPoint> pickedPoints;
  double pickRadiusPx = 12.0;

 signals:
  void rangeChanged(int left, int right);

 public slots:
  void processQueue();
  void on_actZoomReset_triggered();
  void on_actZoomSave_triggered();
  void on_actZoomRect_toggled(bool on);
  virtual void on_paramSelect_triggered();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void processRectZoom(QRect rect, QMouseEvent* event) override;

  virtual void showContextMenu(const QPoint& globalPos);

  void handleDragMove(const QPoint& pos);
  void handleRightDragZoom(const QPoint& pos);
  void handleWheelZoom(QWheelEvent* event);
  void updateCrosshair(const QPoint& pos);
  void setCorsshairVisible(bool on);
  void pickAt(const QPoint& pos);
  void addSegment(const QPointF& from, const QPointF& to, const QColor& colour, Qt::PenStyle style);
  void addTextMarker(const QPointF& position, const QString& text, Qt::Alignment alignment);
  void addSlopeOverlay(const QPointF& first, const QPointF& second);
  void clearPickItems();
  void rebuildPickOverlay();

 private:
  struct AxisRanges {
    QCPRange x, y;
  };

  void writeStaleGraphs();  // before each replot
  bool drainCurve(CurveInfo* info, bool whole);  // one pass's points, or all queued; true when any came
  void rescaleAndReplot();                        // after a drain that brought points
  void replotNow();
  void drawWhatWaitedToBeSeen();  // the drawing held back while hidden or held, once shown and released
  bool zoomAxis(QCPAxis* axis, double factor, bool emitRange);
  void postDrain();
  bool hasVisibleBacklog() const;
  QCPItemText* makeText(const QColor& colour, Qt::Alignment anchor);
  AxisRanges currentRanges() const;
  void applyRanges(const AxisRanges& ranges);
  void zoomStackTo(int index);
  void updateZoomTracker(const QPoint& pos);
  static Qt::Alignment textAnchorFor(Qt::Alignment labelSide);
  QList<CurveSnapshot> snapshotCurves() const;

  QMap<QString, CurveQueue*> curveQueues;
  // addCurve (plot thread) inserts while producers on other threads look queues up.
  mutable std::shared_mutex queuesLock_;
  double visibleWindow = 20000.0;
  int visiblePoints = 20000;
  bool forceReplot = true;
  Clock clock_;
  qint64 lastReplotMs_ = -1;  // -1: never replotted
  int replotIntervalMs = 33;
  double drawnYScale_ = 1.0;  // yScale the graphs were last written with
  bool replotWhenShown_ = false;
  bool drawingHeld_ = false;
  std::atomic<bool> drainPosted_{false};
  QTimer* trailingReplot_ = nullptr;  // draws what the replot throttle held back
  int replotCount_ = 0;

  QCPTextElement* title_ = nullptr;

  // Mouse interaction.
  bool leftDragging = false;
  QPoint lastDragPos;
  bool ignoreNextLeftRelease_ = false;
  bool rightPressed = false;
  bool rightZooming = false;
  bool suppressContextMenu = false;
  QPoint rightPressPos;
  QPoint rightLastPos;
  QList<QCPAbstractItem*> pickItems;
  QCPItemStraightLine* crosshairHLine = nullptr;
  QCPItemStraightLine* crosshairVLine = nullptr;
  QCPItemText* crosshairXLabel = nullptr;
  QCPItemText* crosshairYLabel = nullptr;

  // Rectangle zoom: the ranges at switch-on are entry 0.
  QList<AxisRanges> zoomStack_;
  int zoomIndex_ = 0;
  QCPItemText* zoomTracker_ = nullptr;

  friend class ConcurrentQueuePlotTestAccess;
};
