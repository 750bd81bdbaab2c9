// Tests of the wrapping label tab bar and the collapsible panel.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "tests/widgets/widget_grab.h"
#include "widgets/collapsibleWidget.h"
#include "widgets/customTabBar.h"

namespace {

using widget_test::Grab;
using widget_test::Near;
using widget_test::Pixel;

// Reads the grid cell of a tab's label and returns it as (column, row). The cast relies on the
// bar's layout being a QGridLayout.
QPoint CellOf(const CustomTabBar& bar, int tab) {
  auto* grid = static_cast<QGridLayout*>(bar.layout());
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(grid->indexOf(bar.tabLabel(tab)), &row, &column, &rowSpan, &columnSpan);
  return {column, row};
}

// A throwaway bar measures the label's size hint, so the tests do not depend on font metrics.
int TabHintWidth(const QString& text) {
  CustomTabBar probe;
  probe.addTab(text);
  return probe.tabLabel(0)->sizeHint().width();
}

// Each tab takes its hint width plus 10, and a row stays on one line while its total does not
// exceed the bar width.
struct WrapCase {
  const char* why;
  int extraWidth;             // bar width minus four tabs' widths (hint + 10 each)
  std::vector<QPoint> cells;  // (column, row) of five equal tabs
};

const WrapCase kWrapCases[] = {
    {"four fit with room to spare, the fifth wraps (300 px bar, 60 px tabs)",
     20,
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}},
    {"four fit exactly: a row may be as wide as the bar", 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}},
    {"one pixel short: the fourth wraps", -1, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}},
};

// With extra 0, four tabs exactly fill the bar and stay in one row. With extra -1 the fourth no
// longer fits and starts row 1.
TEST(CustomTabBar, WrapsRowsAtTheBarWidth) {
  const int tab = TabHintWidth("Tab") + 10;
  for (const WrapCase& c : kWrapCases) {
    SCOPED_TRACE(c.why);
    CustomTabBar bar;
    bar.resize(4 * tab + c.extraWidth, 80);
    for (int i = 0; i < 5; ++i) bar.addTab("Tab");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CellOf(bar, i), c.cells[i]) << "tab " << i;
  }
}

// A label wider than the bar takes row 0 alone, and the next tabs fill row 1 from column 0.
TEST(CustomTabBar, LabelWiderThanTheBarStaysAloneInItsRow) {
  CustomTabBar bar;
  bar.resize(2 * (TabHintWidth("b") + 10) + 5, 80);  // room for "b" and "c" side by side
  bar.addTab("a label far wider than the whole bar");
  ASSERT_GT(bar.tabLabel(0)->sizeHint().width(), bar.width());
  bar.addTab("b");
  bar.addTab("c");
  EXPECT_EQ(CellOf(bar, 0), QPoint(0, 0));
  EXPECT_EQ(CellOf(bar, 1), QPoint(0, 1));
  EXPECT_EQ(CellOf(bar, 2), QPoint(1, 1));
}

// Out-of-range indices, negative or past the end, return empty text instead of failing.
TEST(CustomTabBar, TabLabelsAreCentredPaddedAndAtLeast50Wide) {
  CustomTabBar bar;
  EXPECT_EQ(bar.layout()->spacing(), 2);
  EXPECT_EQ(bar.layout()->contentsMargins(), QMargins(2, 2, 2, 2));
  bar.addTab("MIT");
  QLabel* label = bar.tabLabel(0);
  EXPECT_EQ(label->alignment(), Qt::AlignCenter);
  EXPECT_EQ(label->styleSheet(), "padding: 5px;");
  EXPECT_EQ(label->minimumWidth(), 50);
  EXPECT_EQ(bar.tabText(0), "MIT");
  EXPECT_EQ(bar.tabText(1), "");
  EXPECT_EQ(bar.tabText(-1), "");
}

// Indices outside 0 to count-1 change nothing and emit nothing. Selecting the current tab again
// still emits tabClicked, so both calls with 2 are counted.
TEST(CustomTabBar, SelectionIgnoresOutOfRangeAndRepeatsTheSignal) {
  CustomTabBar bar;
  for (const char* text : {"MIT", "位置", "速度"}) bar.addTab(QString::fromUtf8(text));
  EXPECT_EQ(bar.currentIndex(), 0) << "before the first selection";
  QSignalSpy spy(&bar, &CustomTabBar::tabClicked);
  bar.setCurrentTab(-1);
  bar.setCurrentTab(3);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(bar.currentIndex(), 0);
  bar.setCurrentTab(2);
  bar.setCurrentTab(2);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
  EXPECT_EQ(bar.currentIndex(), 2);
}

// A press alone, with any button, selects, and the signal follows the order of the presses.
TEST(CustomTabBar, AnyMouseButtonSelectsATab) {
  CustomTabBar bar;
  bar.resize(300, 50);
  for (const char* text : {"MIT", "位置", "速度"}) bar.addTab(QString::fromUtf8(text));
  QSignalSpy spy(&bar, &CustomTabBar::tabClicked);
  QTest::mousePress(bar.tabLabel(1), Qt::RightButton);
  QTest::mousePress(bar.tabLabel(2), Qt::LeftButton);
  QTest::mousePress(bar.tabLabel(0), Qt::MiddleButton);
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
  EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
  EXPECT_EQ(spy.at(2).at(0).toInt(), 0);
}

// setTabText changes the label but not the grid; only addTab lays the rows out again. Index 5 is
// out of range and ignored.
TEST(CustomTabBar, SetTabTextDoesNotReflowUntilTheNextTab) {
  CustomTabBar bar;
  bar.resize(300, 80);
  bar.addTab("a");
  bar.addTab("b");
  bar.setTabText(0, "a much longer text than fits beside anything in a 300 px bar");
  bar.setTabText(5, "ignored");
  EXPECT_EQ(CellOf(bar, 1), QPoint(1, 0)) << "rows unchanged";
  bar.addTab("c");
  EXPECT_EQ(CellOf(bar, 1), QPoint(0, 1)) << "the next tab reflows them";
}

// The colour goes into the existing labels' palettes, so selection style sheets do not override
// it. A label added later keeps the default colour.
TEST(CustomTabBar, FontColourSurvivesTheSelectionStyle) {
  CustomTabBar bar;
  bar.addTab("MIT");
  bar.addTab("PVT");
  bar.setFontColor(Qt::red);
  bar.setCurrentTab(1);
  EXPECT_EQ(bar.tabLabel(0)->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(bar.tabLabel(1)->styleSheet(), "padding: 5px; background-color: white;");
  EXPECT_EQ(bar.tabLabel(0)->styleSheet(), "padding: 5px; background-color: #f0f0f0;");
  bar.addTab("later");
  EXPECT_NE(bar.tabLabel(2)->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// The fixed width of 251 forces the seven labels onto several rows, and each cell is sampled at
// (2, 2), inside the 5px padding, with zero colour tolerance.
TEST(CustomTabBarLook, SelectedTabIsWhiteAndTheOthersGrey) {
  CustomTabBar bar;
  bar.setFixedSize(251, 50);
  for (const char* text : {"MIT", "位置", "速度", "PVT", "周期位置", "周期速度", "周期扭矩"}) {
    bar.addTab(QString::fromUtf8(text));
  }
  bar.setCurrentTab(2);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  const QImage image = Grab(&bar, "tab_bar_selected");
  for (int i = 0; i < bar.count(); ++i) {
    SCOPED_TRACE(i);
    const QRect cell = bar.tabLabel(i)->geometry();
    ASSERT_FALSE(cell.isEmpty());
    // The padding corner holds no glyph.
    const QColor expected = i == 2 ? QColor(Qt::white) : QColor(0xf0, 0xf0, 0xf0);
    EXPECT_TRUE(Near(Pixel(image, cell.left() + 2, cell.top() + 2), expected, 0));
  }
}

// Returns an unparented label whose fixed height gives the panel a known content height.
QWidget* ContentOfHeight(int height) {
  auto* content = new QLabel("content");
  content->setFixedHeight(height);
  return content;
}

// Before any content, the area's maximum height is unbounded; setting content clamps it to the
// content's height, 80.
TEST(CollapsibleWidget, StartsExpandedWithItsParts) {
  CollapsibleWidget panel(nullptr, "高级");
  EXPECT_EQ(panel.toggleButton()->text(), "高级");
  EXPECT_TRUE(panel.toggleButton()->isChecked());
  EXPECT_EQ(panel.toggleButton()->arrowType(), Qt::DownArrow);
  EXPECT_EQ(panel.contentArea()->maximumHeight(), QWIDGETSIZE_MAX);
  EXPECT_EQ(panel.heightAnimation()->duration(), 200);
  EXPECT_EQ(panel.heightAnimation()->easingCurve().type(), QEasingCurve::InOutQuad);
  EXPECT_EQ(panel.heightAnimation()->propertyName(), "maximumHeight");
  panel.setContentWidget(ContentOfHeight(80));
  EXPECT_EQ(panel.contentHeight(), 80);
  EXPECT_EQ(panel.contentArea()->maximumHeight(), 80);
  panel.setTitle("Advanced");
  EXPECT_EQ(panel.toggleButton()->text(), "Advanced");
}

// The timer starts before the click, so the elapsed check covers the whole 200 ms animation. The
// wait allows up to 3 s. valueChanged records intermediate heights, which show that the height
// really was animated.
TEST(CollapsibleWidget, CollapsesToZeroAfter200MsAndExpandsBack) {
  CollapsibleWidget panel(nullptr, "section");
  panel.setContentWidget(ContentOfHeight(80));
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QList<int> heights;
  QObject::connect(panel.heightAnimation(), &QVariantAnimation::valueChanged,
                   [&](const QVariant& value) { heights.append(value.toInt()); });

  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(panel.toggleButton(), Qt::LeftButton);
  EXPECT_EQ(panel.toggleButton()->arrowType(), Qt::RightArrow);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel.heightAnimation()->state() == QAbstractAnimation::Stopped; }, 3000));
  EXPECT_GE(clock.elapsed(), 200) << "the height is animated over 200 ms";
  EXPECT_EQ(panel.contentArea()->maximumHeight(), 0);
  EXPECT_TRUE(std::any_of(heights.begin(), heights.end(), [](int h) { return h > 0 && h < 80; }))
      << "it passed through heights in between";

  QTest::mouseClick(panel.toggleButton(), Qt::LeftButton);
  EXPECT_EQ(panel.toggleButton()->arrowType(), Qt::DownArrow);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel.heightAnimation()->state() == QAbstractAnimation::Stopped; }, 3000));
  EXPECT_EQ(panel.contentArea()->maximumHeight(), 80);
}

TEST(CollapsibleWidget, ToggleDuringTheAnimationStartsFromTheHeightReached) {
  CollapsibleWidget panel;
  panel.setContentWidget(ContentOfHeight(120));
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // Collapsing from 120 is then waited on until the height is strictly between 0 and 100, so the
  // reverse toggle lands mid-animation.
  panel.toggle(false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const int h = panel.contentArea()->maximumHeight();
        return h > 0 && h < 100;
      },
      3000));
  panel.toggle(true);
  // The new animation's start value must be the height already reached, neither 0 nor 120, so the
  // panel does not jump.
  const int reached = panel.heightAnimation()->startValue().toInt();
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, 120);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel.heightAnimation()->state() == QAbstractAnimation::Stopped; }, 3000));
  EXPECT_EQ(panel.contentArea()->maximumHeight(), 120);
}

}  // namespace
