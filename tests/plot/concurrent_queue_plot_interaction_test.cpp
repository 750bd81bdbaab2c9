// The plot under the mouse: picks and their overlay, pan, right-drag and wheel zoom, rectangle zoom,
// the two menus, and what the user sees (grabbed pixels).
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>

#include "tests/plot/plot_fixture.h"

using namespace plot_test;

namespace {

// Records context-menu requests instead of running the menu.
class RecordingPlot : public ConcurrentQueuePlot {
 public:
  int menus = 0;

 protected:
  // Counts each context-menu request in menus so a test can assert whether a menu would have
  // opened: a short right click or the menu key adds one, while a zoom drag or a Ctrl right click
  // adds none.
  void showContextMenu(const QPoint&) override { ++menus; }
};

// Stops the drain timer so queued samples move only when a test drives them. The plot is shown,
// sized 600 x 300 and replotted so the axis rect has its geometry before any pixel is converted to
// data coordinates.
std::unique_ptr<RecordingPlot> MakeRecordingPlot() {
  auto plot = std::make_unique<RecordingPlot>();
  plot->drainTimer->stop();
  plot->resize(600, 300);
  plot->show();
  plot->replot();
  return plot;
}

// A curve through (0, 0), (1, 0.5), (2, 1) on fixed axes: picks land on known points.
void AddRamp(ConcurrentQueuePlot& plot) {
  // Auto-scaling is turned off first, otherwise the ranges set below could be replaced once the
  // data arrive.
  plot.autoScaleX = plot.autoScaleY = false;
  plot.addCurve("A", Qt::red, 1.5, Lines);
  // Only values are queued; the x of each sample is its index, which gives the three points named
  // above.
  plot.enqueueData({0, 0.5f, 1}, "A");
  // Ranges of -1..3 and -1..2 leave every ramp point well inside the axis rect, so clicks on them
  // are never clipped.
  plot.xAxis->setRange(-1, 3);
  plot.yAxis->setRange(-1, 2);
  plot.replot();
}

// Collects the strings of the visible text items in item order. Hidden labels, such as a crosshair
// label after release, are left out, so the expected lists name only what the user sees.
QStringList Texts(ConcurrentQueuePlot& plot) {
  QStringList texts;
  for (int i = 0; i < plot.itemCount(); ++i)
    if (auto* text = qobject_cast<QCPItemText*>(plot.item(i)); text && text->visible()) texts << text->text();
  return texts;
}

// Counts tracers whether they are visible or not, so a cleared pick must really remove its marker.
int CountTracers(ConcurrentQueuePlot& plot) {
  int n = 0;
  for (int i = 0; i < plot.itemCount(); ++i) n += qobject_cast<QCPItemTracer*>(plot.item(i)) != nullptr;
  return n;
}

// Resolves a path beside the test binary's directory. mkpath also succeeds when the directory
// already exists.
QString ArtifactPath(const QString& name) {
  // build/bin/<test> writes to build/artifacts.
  const QString dir =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artifacts"));
  QDir().mkpath(dir);
  return dir + '/' + name;
}

}  // namespace

TEST(ConcurrentQueuePlotMouse, ClickWithin3PxPicksAndFrom4PxDoesNot) {
  struct Case {
    const char* why;
    QPoint releaseOffset;
    int picks;
  };
  // The distance is |dx| + |dy|: offset (2, 1) sums to 3 and still picks, while (3, 1) sums to 4
  // and counts as a drag, so nothing is picked.
  const Case cases[] = {
      {"released on the press", {0, 0}, 1},
      {"released 3 px away (|dx| + |dy|)", {2, 1}, 1},
      {"released 4 px away", {3, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto plot = MakePlot();
    AddRamp(*plot);
    const QPoint at = PixelOf(*plot, 0, 0);
    Press(*plot, Qt::LeftButton, at);
    Release(*plot, Qt::LeftButton, at + c.releaseOffset);
    EXPECT_EQ(plot->pickedPoints.size(), c.picks);
  }
}

TEST(ConcurrentQueuePlotMouse, TwoPicksShowTheSlopeAndAThirdStartsOver) {
  auto plot = MakePlot();
  AddRamp(*plot);
  Click(*plot, PixelOf(*plot, 0, 0));
  Click(*plot, PixelOf(*plot, 2, 1));
  ASSERT_EQ(plot->pickedPoints.size(), 2);
  EXPECT_EQ(plot->pickedPoints[1].curveName, "A");
  EXPECT_EQ(Texts(*plot),
            (QStringList{"(0.000, 0.000)", "(2.000, 1.000)", "dx=2.000", "dy=1.000", "k=0.500000"}));
  EXPECT_EQ(CountTracers(*plot), 2);
  // 2 * 2 + 3 + 3 = 10 items: a tracer and a coordinate label for each of the two points, three
  // segments, and the dx, dy and k texts.
  EXPECT_EQ(plot->itemCount(), 2 * 2 + 3 + 3);  // per point a marker and its label; 3 segments; 3 texts

  // A third click removes the whole two-point overlay and starts again, leaving one tracer and its
  // label, two items in all.
  Click(*plot, PixelOf(*plot, 1, 0.5));
  ASSERT_EQ(plot->pickedPoints.size(), 1);
  EXPECT_EQ(CountTracers(*plot), 1);
  EXPECT_EQ(Texts(*plot), QStringList{"(1.000, 0.500)"});
  EXPECT_EQ(plot->itemCount(), 2);
}

TEST(ConcurrentQueuePlotMouse, PicksOnTheSameXShowInfiniteSlope) {
  auto plot = MakePlot();
  AddRamp(*plot);
  plot->addCurve("B", Qt::blue, 1.5, Lines);
  // B holds a single sample at index 0, so it sits directly above A's first point and dx comes out
  // 0.
  plot->enqueueData({1.5f}, "B");  // (0, 1.5): same x as A's first point
  plot->replot();
  Click(*plot, PixelOf(*plot, 0, 0));
  Click(*plot, PixelOf(*plot, 0, 1.5));
  ASSERT_EQ(plot->pickedPoints.size(), 2);
  EXPECT_EQ(plot->pickedPoints[1].curveName, "B");
  const QStringList texts = Texts(*plot);
  EXPECT_TRUE(texts.contains("dx=0.000")) << texts.join('|').toStdString();
  // With dx = 0 the slope is shown as INF rather than being computed by a division.
  EXPECT_TRUE(texts.contains("k=INF")) << texts.join('|').toStdString();
}

TEST(ConcurrentQueuePlotMouse, YScaleSetByTheOwnerScalesTheGraphAndThePicks) {
  auto plot = MakePlot();
  AddRamp(*plot);
  // yScale multiplies the drawn values: A's third sample 1 is drawn as 2. The Y range is widened
  // to -1..3 so that y = 2 stays in view.
  plot->yScale = 2;  // as the velocity plot switching to rpm: set, then replot
  plot->yAxis->setRange(-1, 3);
  plot->replot();
  EXPECT_EQ(plot->curves["A"]->curve->data()->at(2)->value, 2);
  EXPECT_EQ(plot->curvePoints("A").at(2), QPointF(2, 1)) << "stored points stay raw";
  Click(*plot, PixelOf(*plot, 2, 2));
  ASSERT_EQ(plot->pickedPoints.size(), 1);
  // The pick reports the scaled value that is drawn, 2, not the stored raw 1.
  EXPECT_EQ(plot->pickedPoints[0].y, 2);
  EXPECT_EQ(Texts(*plot), QStringList{"(2.000, 2.000)"});
}

TEST(ConcurrentQueuePlotMouse, ClickFarFromAnySampleAndOnHiddenCurvesPicksNothing) {
  auto plot = MakePlot();
  AddRamp(*plot);
  // An offset of (9, 9) is sqrt(81 + 81) ≈ 12.7 px from (0, 0), too far to pick.
  Click(*plot, PixelOf(*plot, 0, 0) + QPoint(9, 9));  // 12.7 px from the nearest sample
  EXPECT_TRUE(plot->pickedPoints.isEmpty());
  // Clearing visible takes the curve out of picking, even at the exact pixel of its sample.
  plot->curves["A"]->visible = false;
  Click(*plot, PixelOf(*plot, 0, 0));
  EXPECT_TRUE(plot->pickedPoints.isEmpty());
}

TEST(ConcurrentQueuePlotMouse, DoubleClickClearsThePicksAndItsReleasePicksNothing) {
  auto plot = MakePlot();
  AddRamp(*plot);
  const QPoint at = PixelOf(*plot, 0, 0);
  Click(*plot, at);
  ASSERT_EQ(plot->pickedPoints.size(), 1);
  SendMouse(*plot, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
  // After the double click clears everything, the following release must not count as a new click,
  // so both the picks and the items stay at zero.
  Release(*plot, Qt::LeftButton, at);
  EXPECT_TRUE(plot->pickedPoints.isEmpty());
  EXPECT_EQ(plot->itemCount(), 0);
}

TEST(ConcurrentQueuePlotMouse, LeftDragPansWithACrosshairThatHidesOnRelease) {
  auto plot = MakePlot();
  AddRamp(*plot);
  QSignalSpy ranges(plot.get(), &ConcurrentQueuePlot::rangeChanged);
  const QPoint start = plot->axisRect()->center();
  // The X range is 4 units (-1..3) spread over the axis rect width, so a 50 px drag shifts the
  // range by 50 * unitsPerPx.
  const double unitsPerPx = plot->xAxis->range().size() / plot->axisRect()->width();
  Press(*plot, Qt::LeftButton, start);
  Move(*plot, Qt::LeftButton, start + QPoint(50, 0));
  // Dragging right lowers both range ends, which moves the data right together with the cursor.
  // The Y range is untouched because the drag is horizontal.
  EXPECT_NEAR(plot->xAxis->range().lower, -1 - 50 * unitsPerPx, 1e-9);  // the data follows the mouse
  EXPECT_NEAR(plot->yAxis->range().lower, -1, 1e-9);
  ASSERT_EQ(ranges.count(), 1);
  // rangeChanged fires once per move, and its first argument is the new X lower bound truncated to
  // int by static_cast.
  EXPECT_EQ(ranges.at(0).at(0).toInt(), static_cast<int>(-1 - 50 * unitsPerPx));
  QCPItemText* yLabel = ConcurrentQueuePlotTestAccess::crosshairYLabel(*plot);
  ASSERT_NE(yLabel, nullptr);
  EXPECT_TRUE(yLabel->visible());
  // The crosshair Y label shows the cursor's y coordinate with three decimals. The drag did not
  // change y, so start.y() is still the cursor row.
  EXPECT_EQ(yLabel->text(), QString::number(plot->yAxis->pixelToCoord(start.y()), 'f', 3));
  Release(*plot, Qt::LeftButton, start + QPoint(50, 0));
  EXPECT_FALSE(yLabel->visible());
}

TEST(ConcurrentQueuePlotMouse, RightDragOf4PxOpensTheMenuAnd5PxZooms) {
  struct Case {
    const char* why;
    int dragPx;
    bool zoomed;
    int menus;
  };
  // The right-drag limit lies between 4 and 5 px: shorter drags count as a click and open the menu
  // on release, while longer ones zoom and suppress the menu.
  const Case cases[] = {{"4 px: no zoom, the menu opens", 4, false, 1},
                        {"5 px: zoom and no menu", 5, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto plot = MakeRecordingPlot();
    AddRamp(*plot);
    const QPoint start = plot->axisRect()->center();
    Press(*plot, Qt::RightButton, start);
    Move(*plot, Qt::RightButton, start + QPoint(c.dragPx, 0));
    Release(*plot, Qt::RightButton, start + QPoint(c.dragPx, 0));
    // The system's own menu event for a mouse click is swallowed: the release decides.
    const QPoint at = start + QPoint(c.dragPx, 0);
    // A mouse-reason context-menu event must not open a second menu. Only the release path counts,
    // so menus stays 1 for the 4 px case and 0 for the 5 px case.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
    QApplication::sendEvent(plot.get(), &menuEvent);
    EXPECT_EQ(plot->menus, c.menus);
    // The starting X range is 4 wide; only a real zoom makes it narrower than that.
    EXPECT_EQ(plot->xAxis->range().size() < 4 - 1e-9, c.zoomed);  // dragging right narrows X
  }
  auto plot = MakeRecordingPlot();
  // A keyboard-reason context-menu event is not swallowed; it opens the menu directly.
  QContextMenuEvent keyboardMenu(QContextMenuEvent::Keyboard, plot->rect().center(),
                                 plot->mapToGlobal(plot->rect().center()));
  QApplication::sendEvent(plot.get(), &keyboardMenu);
  EXPECT_EQ(plot->menus, 1) << "the menu key opens the menu";
}

TEST(ConcurrentQueuePlotMouse, WheelZoomsAboutTheCentre) {
  auto plot = MakePlot();
  // The offset from the centre shows that the zoom is anchored at the range centre, not at the
  // cursor.
  const QPoint at = plot->axisRect()->center() + QPoint(40, 20);  // the mouse position does not matter
  struct Step {
    const char* why;
    int delta;
    QCPRange xBefore, yBefore, xAfter, yAfter;
    QList<QVariant> emitted;
  };
  // Wheel up scales each range by 0.8 about its centre: [0, 100] of size 100 becomes 80 centred on
  // 50, giving [10, 90]. Wheel down divides by 0.8: size 125 gives [-12.5, 112.5]. Y [0, 10] gives
  // [1, 9] and [-1.25, 11.25] in the same way.
  const Step steps[] = {
      {"up over [0, 100]", 120, {0, 100}, {0, 10}, {10, 90}, {1, 9}, {10, 90}},
      {"down over [0, 100]: emitted truncated",
       -120,
       {0, 100},
       {0, 10},
       {-12.5, 112.5},
       {-1.25, 11.25},
       {-12, 112}},
      {"up over a Y width of 1.2: Y keeps its range, X still zooms",
       120,
       {0, 100},
       {0, 1.2},
       {10, 90},
       {0, 1.2},
       {10, 90}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    plot->xAxis->setRange(s.xBefore);
    plot->yAxis->setRange(s.yBefore);
    QSignalSpy ranges(plot.get(), &ConcurrentQueuePlot::rangeChanged);
    Wheel(*plot, at, s.delta);
    EXPECT_NEAR(plot->xAxis->range().lower, s.xAfter.lower, 1e-9);
    EXPECT_NEAR(plot->xAxis->range().upper, s.xAfter.upper, 1e-9);
    EXPECT_NEAR(plot->yAxis->range().lower, s.yAfter.lower, 1e-9);
    EXPECT_NEAR(plot->yAxis->range().upper, s.yAfter.upper, 1e-9);
    ASSERT_EQ(ranges.count(), 1);
    // The signal carries the new X bounds as ints truncated toward zero, so -12.5 and 112.5 arrive
    // as -12 and 112. A narrow Y range is left alone, but X is still zoomed and reported.
    EXPECT_EQ(ranges.at(0), s.emitted);
  }
}

TEST(ConcurrentQueuePlotMouse, RectangleZoomKeepsAStackFromTheSwitchOnRanges) {
  auto plot = MakeRecordingPlot();
  AddRamp(*plot);
  plot->on_actZoomRect_toggled(true);
  EXPECT_EQ(plot->selectionRectMode(), QCP::srmZoom);
  // base is the X range in force when rectangle zoom was switched on. Escape and Ctrl right click
  // both return to it.
  const QCPRange base = plot->xAxis->range();

  auto key = [&](int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(plot.get(), &event);
  };
  auto dragRect = [&](double x0, double y0, double x1, double y1) {
    const QPoint a = PixelOf(*plot, x0, y0), b = PixelOf(*plot, x1, y1);
    Press(*plot, Qt::LeftButton, a);
    // The drag passes through the midpoint before reaching its end, so the rectangle is built from
    // two move events rather than one.
    Move(*plot, Qt::LeftButton, (a + b) / 2);
    Move(*plot, Qt::LeftButton, b);
    Release(*plot, Qt::LeftButton, b);
  };
  {
    // While the rectangle is dragged, white coordinates follow the cursor.
    const QPoint a = PixelOf(*plot, 0, 0), b = PixelOf(*plot, 2, 1);
    Press(*plot, Qt::LeftButton, a);
    Move(*plot, Qt::LeftButton, b);
    QCPItemText* tracker = nullptr;
    for (int i = 0; i < plot->itemCount(); ++i)
      if (auto* text = qobject_cast<QCPItemText*>(plot->item(i)); text && text->color() == QColor(Qt::white))
        tracker = text;
    ASSERT_NE(tracker, nullptr);
    EXPECT_TRUE(tracker->visible());
    EXPECT_TRUE(tracker->text().contains(", "));
    Release(*plot, Qt::LeftButton, b);
    EXPECT_FALSE(tracker->visible());
    // The tracker drag also zoomed; Escape restores base before the zoom stack under test is
    // built.
    key(Qt::Key_Escape);
  }
  dragRect(0, 0, 2, 1);
  const QCPRange first = plot->xAxis->range();
  // The 0.02 tolerance absorbs the rounding of data corners to whole pixels.
  EXPECT_NEAR(first.lower, 0, 0.02);
  EXPECT_NEAR(first.upper, 2, 0.02);
  dragRect(0.5, 0.25, 1, 0.75);
  const QCPRange second = plot->xAxis->range();
  EXPECT_NEAR(second.size(), 0.5, 0.02);

  // Minus steps back to the previous zoom and Plus steps forward again. Escape jumps to base but
  // keeps the entries, so a later Plus reaches first again.
  key(Qt::Key_Minus);
  EXPECT_EQ(plot->xAxis->range(), first);
  key(Qt::Key_Plus);
  EXPECT_EQ(plot->xAxis->range(), second);
  key(Qt::Key_Escape);
  EXPECT_EQ(plot->xAxis->range(), base);
  key(Qt::Key_Plus);
  EXPECT_EQ(plot->xAxis->range(), first);

  // Ctrl with a right click resets to base and must not open the context menu.
  Press(*plot, Qt::RightButton, plot->axisRect()->center(), Qt::ControlModifier);
  Release(*plot, Qt::RightButton, plot->axisRect()->center());
  EXPECT_EQ(plot->xAxis->range(), base);
  EXPECT_EQ(plot->menus, 0);

  plot->on_actZoomRect_toggled(false);
  EXPECT_EQ(plot->selectionRectMode(), QCP::srmNone);
}

TEST(ConcurrentQueuePlotMenus, ContextMenuHoldsTheSixActionsInOrder) {
  auto plot = MakePlot();
  plot->fixedYRange = true;
  plot->autoScaleY = false;
  std::unique_ptr<QMenu> menu(plot->buildContextMenu());
  const QList<QAction*> actions = menu->actions();
  QStringList texts;
  for (QAction* a : actions) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"X轴自动缩放", "Y轴自动缩放", "自动缩放", "矩形选取框放大",
                                "保存波形原始数据", "参数选择"}));
  // Checked states mirror the plot's flags: X auto-scale is on by default, Y auto-scale was turned
  // off above, and rectangle zoom is off. Action 2 is a one-shot command, so it is not checkable.
  EXPECT_TRUE(actions[0]->isCheckable() && actions[0]->isChecked());
  EXPECT_TRUE(actions[1]->isCheckable() && !actions[1]->isChecked());
  EXPECT_FALSE(actions[2]->isCheckable());
  EXPECT_TRUE(actions[3]->isCheckable() && !actions[3]->isChecked());

  actions[0]->setChecked(false);
  EXPECT_FALSE(plot->autoScaleX);
  actions[1]->setChecked(true);
  EXPECT_TRUE(plot->autoScaleY);
  // Enabling Y auto-scale also clears fixedYRange.
  EXPECT_FALSE(plot->fixedYRange);
  actions[3]->setChecked(true);
  EXPECT_TRUE(plot->zoomRectEnabled);
}

TEST(ConcurrentQueuePlotMenus, CurveChoiceShowsAndHidesCurves) {
  auto plot = MakePlot();
  {
    std::unique_ptr<QMenu> menu(plot->buildCurveChoiceMenu());
    // With no curves the menu holds one disabled placeholder action.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "无可用曲线");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
  }
  plot->addCurve("b", Qt::red, 1.5, Lines);
  plot->addCurve("B", Qt::blue, 1.5, Lines);
  plot->addCurve("a", Qt::green, 1.5, Lines);
  std::unique_ptr<QMenu> menu(plot->buildCurveChoiceMenu());
  EXPECT_EQ(menu->title(), "选择曲线");
  const QList<QAction*> actions = menu->actions();
  QStringList texts;
  for (QAction* a : actions) texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
  // Names sort by code point, so uppercase B comes before a and b. After the separator come the
  // select-all and select-none commands, at indices 4 and 5.
  EXPECT_EQ(texts, (QStringList{"B", "a", "b", "---", "全选", "全不选"}));  // case-sensitive name order

  actions[1]->setChecked(false);
  EXPECT_FALSE(plot->curves["a"]->visible);
  // Unchecking a curve clears both the stored flag and the graph's own visibility.
  EXPECT_FALSE(plot->curves["a"]->curve->visible());
  actions[5]->trigger();
  for (const CurveInfo* info : plot->curves) EXPECT_FALSE(info->visible);
  actions[4]->trigger();
  for (const CurveInfo* info : plot->curves) EXPECT_TRUE(info->visible && info->curve->visible());
}

// What the user sees: a black axis rect, the curve's colour on its path, a pick label above right.
TEST(ConcurrentQueuePlotPixels, GrabShowsCurveAndPickLabel) {
  auto plot = MakePlot(600, 300);
  plot->setPlotTitle("Position");
  plot->addCurve("A", Qt::red, 1.5, Lines);
  // Auto-scaling is turned off after enqueueing, and the explicit ranges below frame the 200
  // samples. The checked points (40, 20) and (100, 50) lie on this ramp.
  plot->enqueueData(Ramp(200, 0, 0.5f), "A");
  plot->autoScaleX = plot->autoScaleY = false;
  plot->xAxis->setRange(0, 200);
  plot->yAxis->setRange(-10, 110);
  plot->replot();
  Click(*plot, PixelOf(*plot, 100, 50));
  ASSERT_EQ(plot->pickedPoints.size(), 1);
  const QImage image = plot->grab().toImage();
  image.save(ArtifactPath("plot_pick.png"));

  const QRect rect = plot->axisRect()->rect();
  // The axis rect background is sampled 10 px inside its top-left corner, away from the frame and
  // the ticks.
  EXPECT_EQ(image.pixelColor(rect.left() + 10, rect.top() + 10), QColor(Qt::black));
  // Scans the rectangle with both edges inclusive and returns on the first pixel that matches.
  auto hasColour = [&](QRect area, auto match) {
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (match(image.pixelColor(x, y))) return true;
    return false;
  };
  const QPoint onCurve = PixelOf(*plot, 40, 20);
  EXPECT_TRUE(
      hasColour(QRect(onCurve - QPoint(2, 2), QSize(5, 5)), [](QColor c) { return c == QColor(Qt::red); }));
  const QPoint picked = PixelOf(*plot, plot->pickedPoints[0].x, plot->pickedPoints[0].y);
  // A loose yellow test, high red and green with low blue, accepts antialiased text pixels.
  auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; };
  EXPECT_TRUE(hasColour(QRect(picked + QPoint(6, -20), QSize(60, 14)), yellow))
      << "label above right of the point";
  // The label is expected in a 60 x 14 band starting 6 px right of and 20 px above the pick, and
  // nowhere in the mirrored band below left.
  EXPECT_FALSE(hasColour(QRect(picked + QPoint(-70, 8), QSize(60, 14)), yellow)) << "nothing below left";

  Click(*plot, PixelOf(*plot, 160, 80));  // the slope overlay, for review
  ASSERT_EQ(plot->pickedPoints.size(), 2);
  EXPECT_TRUE(plot->grab().save(ArtifactPath("plot_slope.png")));
}

// Eight curves and the crosshair as the user sees them; the picture goes to build/artifacts.
TEST(ConcurrentQueuePlotPixels, EightCurvesAndTheCrosshairAreDrawn) {
  auto plot = MakePlot(1000, 250);
  const QColor colours[] = {Qt::red,     Qt::blue,  Qt::green, Qt::yellow,
                            Qt::magenta, Qt::white, Qt::cyan,  Qt::darkGreen};
  for (int c = 0; c < 8; ++c) {
    const QString name = QStringLiteral("curve%1").arg(c);
    plot->addCurve(name, colours[c], 1.5, c == 7 ? LinesAndDots : Lines);
    std::vector<float> values(3000);
    // Each curve gets its own period (150 + 30c), amplitude (10 + c) and offset (3c), so the lines
    // separate and each colour gets pixels of its own.
    for (int i = 0; i < 3000; ++i) values[i] = std::sin(i / (150.0 + 30 * c)) * (10 + c) + c * 3;
    plot->enqueueData(values, name);
  }
  // Queued samples reach the graphs only when they are drained; each graph must then hold all 3000
  // samples.
  DrainAll(*plot);
  plot->replot();
  const QPoint at = plot->axisRect()->center();
  Press(*plot, Qt::LeftButton, at);
  // A left-button move pans and shows the crosshair, which is then drawn into the grabbed image.
  Move(*plot, Qt::LeftButton, at + QPoint(30, 10));
  plot->replot();
  const QImage image = plot->grab().toImage();
  EXPECT_TRUE(image.save(ArtifactPath("plot_eight_curves.png")));
  // Every curve holds its points and shows in its colour inside the axes; the crosshair names where it is.
  ASSERT_EQ(plot->graphCount(), 8);
  const QRect area = plot->axisRect()->rect();
  const QColor background = image.pixelColor(area.topLeft() + QPoint(2, 2));
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(plot->graph(c)->data()->size(), 3000);
    // A curve whose colour equals the background cannot be counted by colour, so it is skipped.
    if (QColor(colours[c]) == background) continue;
    int drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) drawn += image.pixelColor(x, y) == QColor(colours[c]);
    // More than 100 pixels of exact colour are required, which a curve drawn across the full width
    // easily exceeds.
    EXPECT_GT(drawn, 100);
  }
  QCPItemText* yLabel = ConcurrentQueuePlotTestAccess::crosshairYLabel(*plot);
  ASSERT_NE(yLabel, nullptr);
  EXPECT_TRUE(yLabel->visible());
  // The cursor moved 10 px down, so the label names the y coordinate of at.y() + 10.
  EXPECT_EQ(yLabel->text(), QString::number(plot->yAxis->pixelToCoord(at.y() + 10), 'f', 3));
  Release(*plot, Qt::LeftButton, at + QPoint(30, 10));
}
