// ConcurrentQueuePlot: construction, curves, feeding, the drain pass, scaling, clearing and export.
// Mouse interaction, overlays and menus are in concurrent_queue_plot_interaction.cpp.
#include "plot/concurrent_queue_plot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

#include "plot/curve_csv.h"

namespace {

constexpr int kDrainPeriodMs = 16;
constexpr size_t kMaxPointsPerPass = 1000;

qint64 SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Lower edge and height of the bounds' Y span as drawn (times yScale, which may be negative).
std::pair<double, double> DrawnSpan(const QRectF& bounds, double yScale) {
  const double a = bounds.top() * yScale;
  const double b = (bounds.top() + bounds.height()) * yScale;
  return {std::min(a, b), std::abs(b - a)};
}

// The graph's own data container, written in place: a drain pass rewrites every point (a trim shifts
// all display x), and building a vector to copy in would double the work.
class DisplayPoints : public QCPGraphDataContainer {
 public:
  QCPGraphData* resizeForWrite(int count) {
    mPreallocSize = 0;
    mData.resize(count);
    return mData.data();
  }
};

// The plots waiting to draw, in the order they asked; one draws per pass of the GUI thread's timers. A timer
// rather than a posted call: the loop runs posted calls in passes of their own, two of which may follow each
// other with nothing between, while between two passes of timers it also runs what was posted and its input.
struct ReplotTurns {
  std::deque<QPointer<ConcurrentQueuePlot>> waiting;
  QPointer<QCoreApplication> postedOn;  // the application whose timer will draw the next one, while it stands

  static ReplotTurns& instance() {
    static ReplotTurns turns;  // the GUI thread's only
    return turns;
  }

  void add(ConcurrentQueuePlot* plot) {
    if (std::find(waiting.begin(), waiting.end(), plot) != waiting.end()) return;
    waiting.emplace_back(plot);
    post();
  }

  bool take(ConcurrentQueuePlot* plot) {
    const auto queued = std::find(waiting.begin(), waiting.end(), plot);
    if (queued == waiting.end()) return false;
    waiting.erase(queued);
    return true;
  }

  void post() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || postedOn == application) return;
    postedOn = application;
    QTimer::singleShot(1, Qt::PreciseTimer, application, [] { instance().drawNext(); });
  }

  void drawNext() {
    postedOn = nullptr;
    while (!waiting.empty()) {
      const QPointer<ConcurrentQueuePlot> plot = waiting.front();
      waiting.pop_front();
      if (plot) {
        plot->replot();
        break;
      }
    }
    if (!waiting.empty()) post();
  }
};

}  // namespace

ConcurrentQueuePlot::ConcurrentQueuePlot(QWidget* parent) : QCustomPlot(parent), clock_(SteadyMs) {
  // The axis rect is the canvas: black, gray dotted grid, sub-grid on X only.
  axisRect()->setBackground(Qt::black);
  // Room on the right for the label of the last X tick.
  axisRect()->setMinimumMargins(QMargins(15, 15, 24, 15));
  const QPen gridPen(Qt::gray, 0, Qt::DotLine);
  for (QCPAxis* axis : {xAxis, yAxis}) {
    axis->grid()->setPen(gridPen);
    axis->grid()->setSubGridPen(gridPen);
    axis->grid()->setZeroLinePen(Qt::NoPen);
  }
  xAxis->grid()->setSubGridVisible(true);
  yAxis->grid()->setSubGridVisible(false);
  xAxis->setRange(0, 1);
  setBackground(palette().window());
  // Wide pens (the pages use 1.5 px) drawn segment by segment: about 5x faster than one stroked
  // polyline for 8 curves of 20,000 points.
  setPlottingHint(QCP::phFastPolylines, true);
  // One paint buffer, not two: the library gives its overlay layer a buffer of its own, which each drawing
  // clears and each paint blends over the rest, while nothing is on it until the zoom readout first shows.
  layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
  // The plot's own drag and wheel zoom differ from ours: no library interactions.
  setInteractions(QCP::Interactions());
  setFocusPolicy(Qt::ClickFocus);
  selectionRect()->setPen(QPen(Qt::green));
  connect(this, &QCustomPlot::beforeReplot, this, &ConcurrentQueuePlot::writeStaleGraphs);
  connect(this, &QCustomPlot::afterReplot, this, [this] { ++replotCount_; });

  drainTimer = new QTimer(this);
  connect(drainTimer, &QTimer::timeout, this, &ConcurrentQueuePlot::processQueue);
  drainTimer->start(kDrainPeriodMs);

  trailingReplot_ = new QTimer(this);
  trailingReplot_->setSingleShot(true);
  connect(trailingReplot_, &QTimer::timeout, this, [this] {
    lastReplotMs_ = clock_();
    queueReplot();
  });

  // The library queues a first drawing as it builds the plot; ours comes once the plot is shown, in a turn
  // of its own (the plots of a dialog, built together, would otherwise all draw in one turn).
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  mReplotQueued = false;
  replotWhenShown_ = true;
}

ConcurrentQueuePlot::~ConcurrentQueuePlot() {
  // Graphs and items belong to the QCustomPlot base; the records and queues are ours.
  for (CurveInfo* info : curves) delete info;
  for (CurveQueue* queue : curveQueues) delete queue;
}

void ConcurrentQueuePlot::setClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(SteadyMs); }

QCPAxis* ConcurrentQueuePlot::axisById(int axis) const {
  switch (axis) {
    case yLeft:
      return yAxis;
    case yRight:
      return yAxis2;
    case xBottom:
      return xAxis;
    case xTop:
      return xAxis2;
    default:
      return nullptr;
  }
}

void ConcurrentQueuePlot::addCurve(const QString& name, const QColor& color, double penWidth,
                                   CurveType type) {
  if (curves.contains(name)) return;
  auto* info = new CurveInfo;
  info->name = name;
  info->color = color;
  info->penWidth = penWidth;
  info->type = type;
  info->ownedData = std::make_unique<CurveData>();
  info->data = info->ownedData.get();

  QCPGraph* graph = addGraph(xAxis, yAxis);
  graph->setName(name);
  const QCPScatterStyle symbol(QCPScatterStyle::ssDisc, color, color, static_cast<int>(info->symbolSize));
  switch (type) {
    case Dots:
      graph->setLineStyle(QCPGraph::lsNone);
      graph->setScatterStyle(symbol);
      break;
    case LinesAndDots:
      graph->setLineStyle(QCPGraph::lsLine);
      graph->setScatterStyle(symbol);
      break;
    default:
      graph->setLineStyle(QCPGraph::lsLine);
      break;
  }
  graph->setPen(QPen(color, penWidth, Qt::SolidLine));
  graph->setAntialiased(false);
  graph->setAntialiasedScatters(false);
  graph->setAdaptiveSampling(true);
  graph->setData(QSharedPointer<QCPGraphDataContainer>(new DisplayPoints));
  info->curve = graph;
  info->data->setMaxPoints(visiblePoints);

  {
    std::unique_lock lock(queuesLock_);
    curveQueues.insert(name, new CurveQueue(visiblePoints));
  }
  curves.insert(name, info);
}

void ConcurrentQueuePlot::setCurveColor(const QString& name, const QColor& color) {
  CurveInfo* info = curves.value(name);
  if (!info) return;
  info->color = color;
  info->curve->setPen(QPen(color, info->penWidth, Qt::SolidLine));
}

void ConcurrentQueuePlot::enqueueData(const std::vector<float>& values, const QString& name) {
  if (values.empty()) return;
  CurveQueue* queue = nullptr;
  {
    std::shared_lock lock(queuesLock_);
    queue = curveQueues.value(name);
  }
  if (!queue) return;
  queue->PushSamples(values);
  if (QThread::currentThread() != thread()) {
    postDrain();
    return;
  }
  processQueue();
  // A plot whose timer the owner stopped drains only here: a batch over the per-pass limit would
  // otherwise wait for the next batch. Later passes come through the event loop, one at a time.
  if (!drainTimer->isActive() && hasVisibleBacklog()) postDrain();
}

bool ConcurrentQueuePlot::hasVisibleBacklog() const {
  for (const CurveInfo* info : curves)
    if (info->visible && curveQueues.value(info->name)->ApproximateSize() > 0) return true;
  return false;
}

void ConcurrentQueuePlot::postDrain() {
  // One posted drain at a time: a fast producer on another thread does not flood the event queue.
  if (drainPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        drainPosted_.store(false);
        processQueue();
        if (!drainTimer->isActive() && hasVisibleBacklog()) postDrain();
      },
      Qt::QueuedConnection);
}

QList<QPointF> ConcurrentQueuePlot::curvePoints(const QString& name) const {
  const CurveInfo* info = curves.value(name);
  return info ? info->data->storedPoints() : QList<QPointF>();
}

quint64 ConcurrentQueuePlot::sampleCounter(const QString& name) const {
  std::shared_lock lock(queuesLock_);
  const CurveQueue* queue = curveQueues.value(name);
  return queue ? queue->NextSampleNumber() : 0;
}

size_t ConcurrentQueuePlot::queuedPoints(const QString& name) const {
  std::shared_lock lock(queuesLock_);
  const CurveQueue* queue = curveQueues.value(name);
  return queue ? queue->ApproximateSize() : 0;
}

bool ConcurrentQueuePlot::drainCurve(CurveInfo* info, bool whole) {
  QPointF batch[kMaxPointsPerPass];
  CurveQueue* queue = curveQueues.value(info->name);
  bool added = false;
  do {
    uint64_t dropped = 0;
    const size_t got = queue->Pop(batch, kMaxPointsPerPass, &dropped);
    if (got == 0 && dropped == 0) break;
    info->data->append(batch, static_cast<int>(got), dropped);
    info->graphStale = true;
    added = true;
  } while (whole);
  return added;
}

void ConcurrentQueuePlot::loadSeries(const std::vector<float>& values, const QString& name) {
  CurveInfo* info = curves.value(name);
  if (values.empty() || !info) return;
  CurveQueue* queue = curveQueues.value(name);
  if (!info->visible) {
    queue->PushSamples(values);  // a hidden curve keeps its points queued, as when fed
    return;
  }
  // What was queued before goes first; then the series straight into the curve, numbered as the queue
  // would number it (a NaN takes its number without becoming a point).
  drainCurve(info, true);
  const uint64_t first = queue->TakeSampleNumbers(values.size());
  std::vector<QPointF> points;
  points.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!std::isnan(values[i])) points.emplace_back(static_cast<double>(first + i), static_cast<double>(values[i]));
  }
  info->data->append(points.data(), static_cast<int>(points.size()));
  info->graphStale = true;
  rescaleAndReplot();
}

void ConcurrentQueuePlot::processQueue() {
  bool added = false;
  for (CurveInfo* info : std::as_const(curves)) {
    // Hidden curves keep their points queued; the queue's cap bounds them.
    if (info->visible && drainCurve(info, false)) added = true;
  }
  if (added) rescaleAndReplot();
}

void ConcurrentQueuePlot::rescaleAndReplot() {

  const bool xChanged = autoScaleX && updateXAxisScale();
  bool yChanged = false;
  if (fixedYRange) {
    yChanged = setAxisScaleIfChanged(yLeft, fixedYMin, fixedYMax);
  } else if (autoScaleY) {
    QRectF bounds;
    double maxLastX = 0;
    if (collectVisibleCurveStats(bounds, maxLastX)) {
      const auto [y0, h] = DrawnSpan(bounds, yScale);
      double pad = 0.1 * h;
      if (pad <= 0) pad = 1.0;
      yChanged = setAxisScaleIfChanged(yLeft, y0 - pad, y0 + h + pad);
    }
  }

  const qint64 now = clock_();
  if (yChanged || xChanged || forceReplot || lastReplotMs_ < 0 || now - lastReplotMs_ >= replotIntervalMs) {
    if (isVisible() && !drawingHeld_) {
      // Drawn once the event loop comes round: the passes of one turn (a feed of several curves, a backlog
      // drained in steps) share one replot.
      queueReplot();
      lastReplotMs_ = now;
      trailingReplot_->stop();
    } else {
      replotWhenShown_ = true;  // nobody sees it: draw once when the page is shown
    }
  } else if (isVisible() && !drawingHeld_ && !trailingReplot_->isActive()) {
    // Held back by the throttle: drawn when the interval is up, also if no further point comes.
    trailingReplot_->start(static_cast<int>(replotIntervalMs - (now - lastReplotMs_)));
  }
  forceReplot = false;
}

void ConcurrentQueuePlot::replotNow() {
  // A plot nobody sees (a dialog being built, a hidden page) draws once when it is shown.
  if (!isVisible() || drawingHeld_) {
    replotWhenShown_ = true;
    return;
  }
  // Draw into the plot's buffers now; the widget shows them on its next paint, which Qt coalesces
  // with the window's other updates.
  replot(QCustomPlot::rpQueuedRefresh);
}

void ConcurrentQueuePlot::queueReplot() { ReplotTurns::instance().add(this); }

void ConcurrentQueuePlot::replotIfQueued() {
  if (ReplotTurns::instance().take(this)) replot();
}

void ConcurrentQueuePlot::holdDrawing() { drawingHeld_ = true; }

void ConcurrentQueuePlot::releaseDrawing() {
  drawingHeld_ = false;
  drawWhatWaitedToBeSeen();
}

void ConcurrentQueuePlot::drawWhatWaitedToBeSeen() {
  if (!replotWhenShown_ || !isVisible() || drawingHeld_) return;
  replotWhenShown_ = false;
  lastReplotMs_ = clock_();
  queueReplot();
}

void ConcurrentQueuePlot::resizeEvent(QResizeEvent* event) {
  // A plot that is not shown yet (a dialog being shown lays its plots out first) takes its new size and
  // draws once it is shown, through the queued replot, instead of drawing everything at once here.
  if (!isVisible() || drawingHeld_) {
    setViewport(rect());
    replotWhenShown_ = true;
    return;
  }
  QCustomPlot::resizeEvent(event);
}

void ConcurrentQueuePlot::showEvent(QShowEvent* event) {
  QCustomPlot::showEvent(event);
  drawWhatWaitedToBeSeen();
}

void ConcurrentQueuePlot::writeStaleGraphs() {
  const bool rescaled = drawnYScale_ != yScale;
  drawnYScale_ = yScale;
  const double scale = yScale;
  for (CurveInfo* info : std::as_const(curves)) {
    if (!info->graphStale && !rescaled) continue;
    info->graphStale = false;
    auto* display = static_cast<DisplayPoints*>(info->curve->data().data());
    info->data->readPoints([&](const QPointF* points, qsizetype count, double xOffset) {
      QCPGraphData* out = display->resizeForWrite(static_cast<int>(count));
      for (qsizetype i = 0; i < count; ++i) {
        out[i].key = points[i].x() - xOffset;
        out[i].value = points[i].y() * scale;
      }
    });
  }
}

bool ConcurrentQueuePlot::setAxisScaleIfChanged(int axis, double lo, double hi) {
  QCPAxis* target = axisById(axis);
  if (!target) return false;
  if (hi <= lo) hi = lo + 1;
  const QCPRange current = target->range();
  if (std::abs(current.lower - lo) < 1e-9 && std::abs(current.upper - hi) < 1e-9) return false;
  target->setRange(lo, hi);
  return true;
}

void ConcurrentQueuePlot::setAxisScale(int axis, double lo, double hi) {
  if (QCPAxis* target = axisById(axis)) target->setRange(lo, hi);
}

bool ConcurrentQueuePlot::updateXAxisScale() {
  if (xScaleLocked) return false;
  double newest = 0;
  for (const CurveInfo* info : std::as_const(curves)) {
    if (!info->visible) continue;
    bool any = false;
    const double last = info->data->lastDisplayX(&any);
    if (any) newest = std::max(newest, last);
  }
  if (newest <= 0) newest = 1;
  if (newest <= visibleWindow) return setAxisScaleIfChanged(xBottom, 0, std::max(newest, 1.0));
  return setAxisScaleIfChanged(xBottom, 0, visibleWindow);
}

bool ConcurrentQueuePlot::collectVisibleCurveStats(QRectF& bounds, double& maxLastX) const {
  maxLastX = 0;
  bool found = false;
  for (const CurveInfo* info : curves) {
    if (!info->visible) continue;
    bool any = false;
    const double last = info->data->lastDisplayX(&any);
    if (!any) continue;
    const QRectF rect = info->data->boundingRect();
    if (rect.width() <= 0 && rect.height() <= 0) continue;
    bounds = found ? bounds.united(rect) : rect;
    found = true;
    maxLastX = std::max(maxLastX, last);
  }
  return found;
}

void ConcurrentQueuePlot::setVisiblePoints(const int& n) {
  if (n <= 0) return;
  for (CurveInfo* info : std::as_const(curves)) {
    info->data->setMaxPoints(n);
    curveQueues.value(info->name)->SetCap(n);
    info->graphStale = true;
  }
  visiblePoints = n;
  visibleWindow = n;
  replotNow();
}

void ConcurrentQueuePlot::setPlotTitle(const QString& title) {
  if (title.isEmpty()) {
    // No title: no title row, so the axes keep the whole height.
    if (title_) {
      plotLayout()->remove(title_);
      plotLayout()->simplify();
      title_ = nullptr;
    }
  } else if (!title_) {
    plotLayout()->insertRow(0);
    title_ = new QCPTextElement(this, title, QFont(font().family(), font().pointSize() + 1, QFont::Bold));
    plotLayout()->addElement(0, 0, title_);
  } else {
    title_->setText(title);
  }
  replotNow();
}

void ConcurrentQueuePlot::clear() {
  for (CurveQueue* queue : std::as_const(curveQueues)) queue->Clear();
  for (CurveInfo* info : std::as_const(curves)) {
    info->data->clear();
    info->graphStale = true;
  }
  // An owner's fixed X range survives the clear; otherwise the sample axis starts again at [0, 1].
  if (xScaleLocked)
    xAxis->setRange(xFixedMin, xFixedMax);
  else
    xAxis->setRange(0, 1);
  forceReplot = true;
  pickedPoints.clear();
  clearPickItems();
  replotNow();
}

void ConcurrentQueuePlot::on_actZoomReset_triggered() {
  QRectF bounds;
  double newest = 0;
  if (!collectVisibleCurveStats(bounds, newest)) return;

  double x0 = 0, x1 = std::max(newest, 1.0);
  if (newest > visibleWindow) {
    x0 = newest - visibleWindow;
    x1 = newest;
  }
  xAxis->setRange(x0, x1);
  emit rangeChanged(static_cast<int>(x0), static_cast<int>(x1));

  if (fixedYRange) {
    yAxis->setRange(fixedYMin, fixedYMax);
  } else {
    const auto [y0, h] = DrawnSpan(bounds, yScale);
    const double pad = std::max(1.0, 0.1 * h);
    yAxis->setRange(y0 - pad, y0 + h + pad);
  }
  replotNow();
  lastReplotMs_ = clock_();
}

QList<CurveSnapshot> ConcurrentQueuePlot::snapshotCurves() const {
  QList<CurveSnapshot> snapshots;
  snapshots.reserve(curves.size());
  for (const CurveInfo* info : curves) snapshots.append({info->name, info->data->storedPoints()});
  return snapshots;
}

bool ConcurrentQueuePlot::exportCsv(QIODevice& device, QString* error) const {
  return WriteCurvesCsv(device, snapshotCurves(), error);
}

bool ConcurrentQueuePlot::saveCsvFile(const QString& fileName, QString* error) const {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    if (error) *error = tr("无法打开文件：%1").arg(file.errorString());
    return false;
  }
  QString writeError;
  if (!exportCsv(file, &writeError)) {
    file.cancelWriting();
    if (error) *error = tr("写入文件失败：%1").arg(writeError);
    return false;
  }
  if (!file.commit()) {
    if (error) *error = tr("写入文件失败：%1").arg(file.errorString());
    return false;
  }
  return true;
}

void ConcurrentQueuePlot::on_actZoomSave_triggered() {
  QString fileName = QFileDialog::getSaveFileName(this, tr("保存波形数据"), QDir::currentPath(),
                                                  tr("CSV文件 (*.csv);;所有文件 (*)"));
  if (fileName.isEmpty()) {
    QMessageBox::warning(this, tr("警告"), tr("请选择保存路径"));
    return;
  }
  fileName = WithCsvExtension(fileName);
  QString error;
  if (!saveCsvFile(fileName, &error)) {
    QMessageBox::warning(this, tr("保存失败"), error);
    return;
  }
  QMessageBox::information(this, tr("保存成功"), tr("波形数据已保存为CSV文件：\n%1").arg(fileName));
}
