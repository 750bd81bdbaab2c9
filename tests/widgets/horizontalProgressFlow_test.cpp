// Tests of the step progress panel and the painted step circle.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "tests/widgets/widget_grab.h"
#include "widgets/horizontalProgressFlow.h"
#include "widgets/progressNode.h"

namespace {

using widget_test::Blend;
using widget_test::Grab;
using widget_test::Near;
using widget_test::Pixel;

// Looks through every QLabel descendant for an exact text match.
bool HasLabel(const QWidget& widget, const QString& text) {
  for (const QLabel* label : widget.findChildren<QLabel*>()) {
    if (label->text() == text) return true;
  }
  return false;
}

TEST(HorizontalProgressFlow, NewPanelShowsTitleCounterAndGreyEmptyBar) {
  HorizontalProgressFlow flow;
  flow.resize(600, 220);
  flow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&flow));
  EXPECT_TRUE(HasLabel(flow, "任务进度"));
  EXPECT_TRUE(HasLabel(flow, "总体:"));
  // The counter reads "done/total". A new panel has no steps, and index -1 means no step has
  // started.
  EXPECT_EQ(flow.counterLabel()->text(), "0/0");
  EXPECT_EQ(flow.currentStepIndex(), -1);
  EXPECT_EQ(flow.stepCount(), 0);
  QProgressBar* bar = flow.progressBar();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->format(), "%p%");
  EXPECT_EQ(bar->height(), 20);
  EXPECT_TRUE(bar->styleSheet().contains("background-color: #CCCCCC;")) << "grey chunk below 1 %";
  // The node row layout holds only its stretch until steps are added.
  EXPECT_EQ(flow.nodeRowLayout()->count(), 1) << "only the stretch: an empty row";
  EXPECT_EQ(flow.nodeRowLayout()->contentsMargins(), QMargins(20, 20, 20, 20));

  const QImage image = Grab(&flow, "progress_flow_new");
  // The bar's rectangle in panel coordinates, found by mapping its origin, so pixels can be read
  // from the panel grab.
  const QRect barRect(bar->mapTo(&flow, QPoint(0, 0)), bar->size());
  // A quarter of the way along the top edge lies on the grey border, not on a corner.
  EXPECT_TRUE(
      Near(Pixel(image, barRect.left() + barRect.width() / 4, barRect.top()), QColor(0xCC, 0xCC, 0xCC), 12))
      << "grey border";
  // Four pixels in from the left at mid height: white, because no chunk is painted at value 0.
  EXPECT_TRUE(Near(Pixel(image, barRect.left() + 4, barRect.center().y()), Qt::white, 4))
      << "no chunk at 0 %";
  const QWidget* row = flow.nodeRowLayout()->parentWidget();
  const QRect rowRect(row->mapTo(&flow, QPoint(0, 0)), row->size());
  // Tolerance 0: the empty row paints nothing over its white background.
  EXPECT_TRUE(Near(Pixel(image, rowRect.center().x(), rowRect.center().y()), Qt::white, 0))
      << "white, empty row";
}

TEST(HorizontalProgressFlow, StepsAdvanceJumpAndReset) {
  HorizontalProgressFlow flow;
  // Connector flags follow position: the first step has no left line, the last has no right line.
  for (const char* title : {"读参数", "标定", "写参数", "升级"}) flow.addStep(QString::fromUtf8(title));
  EXPECT_EQ(flow.counterLabel()->text(), "0/4");
  EXPECT_FALSE(flow.node(0)->showLeftLine());
  EXPECT_TRUE(flow.node(0)->showRightLine());
  EXPECT_TRUE(flow.node(3)->showLeftLine());
  EXPECT_FALSE(flow.node(3)->showRightLine());

  QSignalSpy changed(&flow, &HorizontalProgressFlow::currentStepChanged);
  QSignalSpy advanced(&flow, &HorizontalProgressFlow::stepAdvanced);
  QSignalSpy jumped(&flow, &HorizontalProgressFlow::jumpedToStep);
  QSignalSpy completed(&flow, &HorizontalProgressFlow::allStepsCompleted);
  QSignalSpy reset(&flow, &HorizontalProgressFlow::progressReset);

  // The first advance only activates step 0 and starts its pulse. The second marks it done and
  // stops the pulse. The counter and bar count done steps only, so 1 of 4 gives 25, with the blue
  // chunk below 100.
  flow.advance();
  EXPECT_EQ(flow.node(0)->state(), ProgressNode::NodeActive);
  EXPECT_TRUE(flow.node(0)->isPulsing());
  flow.advance();
  EXPECT_EQ(flow.node(0)->state(), ProgressNode::NodeDone);
  EXPECT_FALSE(flow.node(0)->isPulsing());
  EXPECT_EQ(flow.counterLabel()->text(), "1/4");
  EXPECT_EQ(flow.progressBar()->value(), 25);
  EXPECT_TRUE(flow.progressBar()->styleSheet().contains("#3498DB"));

  flow.markStepSkipped(2);
  // Step 1, active before the jump, becomes done. Step 2 keeps its skipped state, and step 3
  // becomes active.
  flow.jumpToStep(3);
  EXPECT_EQ(flow.node(1)->state(), ProgressNode::NodeDone);
  EXPECT_EQ(flow.node(2)->state(), ProgressNode::NodeSkipped);
  EXPECT_EQ(flow.node(3)->state(), ProgressNode::NodeActive);
  // Advancing from the last step completes the run. The counter reads 4/4 although step 2 was
  // skipped, and the chunk turns green at 100.
  flow.advance();
  EXPECT_EQ(flow.progressBar()->value(), 100);
  EXPECT_TRUE(flow.progressBar()->styleSheet().contains("#27AE60"));
  EXPECT_EQ(flow.counterLabel()->text(), "4/4");

  // Three step changes and two stepAdvanced signals come from three advances and one jump. The
  // jump reports its target, 3.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(advanced.count(), 2);
  ASSERT_EQ(jumped.count(), 1);
  EXPECT_EQ(jumped.at(0).at(0).toInt(), 3);
  EXPECT_EQ(completed.count(), 1);
  // Advancing after completion emits nothing more.
  flow.advance();
  EXPECT_EQ(completed.count(), 1) << "nothing after the end";

  flow.markStepFailed(1);
  EXPECT_EQ(flow.node(1)->state(), ProgressNode::NodeError);
  // Reset keeps the four steps but returns the index to -1, the counter to 0/4 and every marked
  // node to idle.
  flow.reset();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(flow.currentStepIndex(), -1);
  EXPECT_EQ(flow.counterLabel()->text(), "0/4");
  EXPECT_EQ(flow.node(1)->state(), ProgressNode::NodeIdle);
}

TEST(HorizontalProgressFlowLook, PanelWithSteps) {
  HorizontalProgressFlow flow;
  flow.resize(640, 240);
  for (const char* title : {"读参数", "标定", "写参数", "升级", "校验"})
    flow.addStep(QString::fromUtf8(title));
  // Three advances leave steps 0 and 1 done and step 2 active. Step 1 is then failed, step 2's
  // pulse is stopped and its phase fixed at 0.25, step 3 is skipped, and step 4 stays idle. Each
  // of the five states then appears once in a grab that does not change between runs.
  flow.advance();
  flow.advance();
  flow.advance();
  flow.markStepFailed(1);
  flow.node(2)->stopPulse();
  flow.node(2)->setState(ProgressNode::NodeActive);
  flow.node(2)->setAnimationProgress(0.25f);
  flow.markStepSkipped(3);
  flow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&flow));
  const QImage image = Grab(&flow, "progress_flow_steps");
  for (int i = 0; i < flow.stepCount(); ++i) {
    SCOPED_TRACE(i);
    const QWidget* area = flow.node(i)->circleArea();
    // The circle's centre is at (15, 15) of its 32 px area; its outline runs through y = -1.
    const QPoint topOfCircle = area->mapTo(&flow, QPoint(15, -1));
    // A tolerance of 10 allows for antialiasing of the one-pixel outline.
    EXPECT_FALSE(Near(Pixel(image, topOfCircle.x(), topOfCircle.y()), Qt::white, 10))
        << "each circle is drawn";
  }
}

// Phase 0.25 gives the widest halo (19) and 0.75 the narrowest (12). Phases 0.0 and 0.5 both give
// 16, and 1.0 gives 15, not the value at 0.0.
TEST(ProgressNode, HaloRadiusFollowsTheAnimationPhase) {
  struct {
    float progress;
    int radius;
  } const cases[] = {{0.25f, 19}, {0.75f, 12}, {1.0f, 15}, {0.5f, 16}, {0.0f, 16}};
  for (const auto& c : cases) EXPECT_EQ(ProgressNode::haloRadius(c.progress), c.radius) << c.progress;
}

// Expected pixels for one node state: outline, fill, and one point of the state's symbol.
struct NodeLook {
  const char* name;
  int state;
  QColor outline;
  QColor fill;
  QPoint symbolOffset;  // from the circle's centre
  QColor symbol;
};

// The idle symbol is sampled 4 px above the centre. The active one is sampled 6 px to the right,
// where the rotating dot sits at phase 0.
const NodeLook kLooks[] = {
    {"idle", ProgressNode::NodeIdle, QColor("#CCCCCC"), Qt::white, {0, -4}, QColor("#CCCCCC")},
    {"active", ProgressNode::NodeActive, QColor("#3498DB"), QColor("#EAF2F8"), {6, 0}, QColor("#3498DB")},
    {"done", ProgressNode::NodeDone, QColor("#27AE60"), QColor("#EAFAEF"), {2, 0}, QColor("#27AE60")},
    {"error", ProgressNode::NodeError, QColor("#E74C3C"), QColor("#FDEDEC"), {0, 0}, QColor("#E74C3C")},
    {"skipped", ProgressNode::NodeSkipped, QColor("#95A5A6"), QColor("#F8F9F9"), {0, 0}, QColor("#95A5A6")},
};

// A node on a white background, laid out so its circle sits where a test can find it.
struct NodeFixture {
  ProgressNode node{"step"};
  // A white window palette with autoFillBackground makes untouched pixels exactly white, so the
  // checks below can use tolerance 0.
  NodeFixture() {
    QPalette palette = node.palette();
    palette.setColor(QPalette::Window, Qt::white);
    node.setPalette(palette);
    node.setAutoFillBackground(true);
    node.resize(120, 80);
    node.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&node));
  }
  // Uses inclusive edges, so a 32 px area starting at L gives (L + L+31)/2 = L+15 after integer
  // division.
  QPoint centre() const {
    const QRect r = node.circleArea()->geometry();
    return {(r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2};
  }
  // top + 32/2 = top + 16, one row below centre().
  int connectorY() const {
    const QRect r = node.circleArea()->geometry();
    return r.top() + r.height() / 2;
  }
};

TEST(ProgressNodeLook, EveryStateHasItsColoursAndSymbol) {
  for (const NodeLook& look : kLooks) {
    SCOPED_TRACE(look.name);
    // A fresh fixture for each state, so no painting carries over from the previous one.
    NodeFixture f;
    f.node.setState(look.state);
    const QImage image = Grab(&f.node, QStringLiteral("progress_node_%1").arg(look.name));
    const QPoint c = f.centre();
    EXPECT_EQ(f.node.circleArea()->size(), QSize(32, 32));
    // c.y() - 16 is one row above the area's top (top = c.y() - 15), where the outline is drawn.
    EXPECT_TRUE(Near(Pixel(image, c.x(), c.y() - 16), look.outline, 10)) << "outline";
    // Ten pixels up and left of the centre is inside the circle but clear of the symbol: only fill
    // shows there.
    EXPECT_TRUE(Near(Pixel(image, c.x() - 10, c.y() - 10), look.fill, 3)) << "fill";
    const QPoint s = c + look.symbolOffset;
    // A wide tolerance of 40, because the symbols are thin and antialiased.
    EXPECT_TRUE(Near(Pixel(image, s.x(), s.y()), look.symbol, 40)) << "symbol";
    // Five rows beyond the outline, past the halo's largest radius, the panel stays white.
    EXPECT_TRUE(Near(Pixel(image, c.x(), c.y() - 21), Qt::white, 0)) << "nothing beyond the circle";
  }
}

TEST(ProgressNodeLook, UnknownStateDrawsAPlainOutlineOnly) {
  NodeFixture f;
  // 7 is none of the five named states.
  f.node.setState(7);
  const QImage image = Grab(&f.node, "progress_node_unknown_state");
  const QPoint c = f.centre();
  EXPECT_LT(Pixel(image, c.x(), c.y() - 16).lightness(), 160) << "a thin dark outline";
  EXPECT_TRUE(Near(Pixel(image, c.x(), c.y()), Qt::white, 0)) << "no fill, no symbol";
  EXPECT_TRUE(Near(Pixel(image, c.x() - 10, c.y() - 10), Qt::white, 0));
}

TEST(ProgressNodeLook, ActiveNodeHaloAndConnectorFollowTheProgress) {
  // The halo shows only where it reaches beyond the circle's outline (radius 17).
  const QColor halo = Blend(Qt::white, QColor(52, 152, 219), 100.0 / 255 * 0.3);
  struct {
    float progress;
    bool haloVisible;
    QPoint dot;  // the rotating dot, from the centre
  } const cases[] = {
      {0.0f, false, {6, 0}}, {0.25f, true, {0, 6}}, {0.75f, false, {0, -6}}, {1.0f, false, {6, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    NodeFixture f;
    f.node.setState(ProgressNode::NodeActive);
    f.node.setShowLeftLine(true);
    f.node.setShowRightLine(true);
    f.node.setAnimationProgress(c.progress);
    const QImage image =
        Grab(&f.node, QStringLiteral("progress_node_active_%1").arg(static_cast<int>(c.progress * 100)));
    const QPoint centre = f.centre();
    const QColor ring = Pixel(image, centre.x(), centre.y() - 18);
    if (c.haloVisible) {
      EXPECT_TRUE(Near(ring, halo, 3)) << ring.name().toStdString();
    } else {
      EXPECT_TRUE(Near(ring, Qt::white, 0)) << ring.name().toStdString();
    }
    EXPECT_TRUE(Near(Pixel(image, centre.x(), centre.y() - 21), Qt::white, 0)) << "no halo beyond radius 19";
    EXPECT_TRUE(Near(Pixel(image, centre.x() + c.dot.x(), centre.y() + c.dot.y()), QColor("#3498DB"), 40))
        << "dot";

    // Blue connector from the circle's right edge over the given share of the way to the node's edge.
    const int y = f.connectorY();
    const int xr = f.node.circleArea()->geometry().right();
    // Blue covers the given share of the span from the circle's right edge to the node's right
    // edge. At 0.5 it ends halfway.
    const int blueEnd = xr + static_cast<int>((f.node.width() - xr) * c.progress);
    const QColor nearStart = Pixel(image, xr + 6, y);
    // A connector is drawn even at phase 0, but in grey.
    if (c.progress > 0) {
      EXPECT_TRUE(Near(nearStart, QColor("#3498DB"), 6)) << nearStart.name().toStdString();
    } else {
      EXPECT_TRUE(Near(nearStart, QColor("#CCCCCC"), 6)) << "grey only at progress 0";
    }
    // Skipped when the blue reaches the node's edge, as at phase 1.0.
    if (blueEnd < f.node.width() - 4) {
      EXPECT_TRUE(Near(Pixel(image, blueEnd + 3, y), QColor("#CCCCCC"), 6)) << "grey after the blue part";
    }
    EXPECT_TRUE(Near(Pixel(image, 3, y), QColor("#CCCCCC"), 6)) << "left connector";
  }
}

TEST(ProgressNodeLook, ConnectorsRunOneRowBelowTheCircleCentre) {
  NodeFixture f;
  EXPECT_EQ(f.connectorY(), f.centre().y() + 1) << "a 32 px area: centre at 15, connectors at 16";
}

// The right line is never switched on, so with no flag no connector is drawn to the right at all,
// blue or grey.
TEST(ProgressNodeLook, NoRightLineMeansNoBlueConnector) {
  NodeFixture f;
  f.node.setState(ProgressNode::NodeActive);
  f.node.setAnimationProgress(0.5f);
  const QImage image = Grab(&f.node, "progress_node_active_no_right_line");
  const int y = f.connectorY();
  const int xr = f.node.circleArea()->geometry().right();
  // ASSERT stops at the first non-white pixel and reports its x.
  for (int x = xr + 4; x < f.node.width(); ++x) {
    ASSERT_TRUE(Near(Pixel(image, x, y), Qt::white, 0)) << x;
  }
}

}  // namespace
