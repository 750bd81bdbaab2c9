// The history slider with real mouse events on a 524 px widget (track 500 px): handle geometry, drag
// steps and their refusals, the slot a plot calls, and narrow widgets or empty spans that must paint
// and hit-test without dividing by zero.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <limits>

#include "plot/history_range_slider.h"

namespace {

constexpr int kCy = 18;  // centre line of a 36 px high slider

QString ArtifactPath(const QString& name) {
  // build/bin/<test> writes to build/artifacts.
  const QString dir =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artifacts"));
  QDir().mkpath(dir);
  return dir + '/' + name;
}

struct SliderFixture {
  explicit SliderFixture(int width = 524) {
    slider.resize(width, 36);
    slider.show();
  }
  QList<QList<QVariant>> Drag(QPoint from, QList<int> xs) {
    QSignalSpy spy(&slider, &HistoryRangeSlider::rangeChanged);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, from);
    for (int x : xs) QTest::mouseMove(&slider, QPoint(x, from.y()));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier,
                        QPoint(xs.isEmpty() ? from.x() : xs.last(), from.y()));
    EXPECT_EQ(slider.dragMode, 0);
    return {spy.begin(), spy.end()};
  }
  HistoryRangeSlider slider;
};

QList<int> Steps(int from, int step, int count) {
  QList<int> xs;
  for (int i = 1; i <= count; ++i) xs << from + step * i;
  return xs;
}

TEST(HistoryRangeSlider, DefaultsAndGeometry) {
  SliderFixture f;
  EXPECT_EQ(f.slider.minimumHeight(), 36);
  EXPECT_TRUE(f.slider.hasMouseTracking());
  EXPECT_EQ(f.slider.trackLength(), 500);
  EXPECT_EQ(f.slider.valueToPixel(f.slider.leftValue), 312);
  EXPECT_EQ(f.slider.valueToPixel(f.slider.rightValue), 512);
  EXPECT_EQ(f.slider.leftHandleRect(), QRect(QPoint(304, 10), QPoint(319, 25)));
  EXPECT_EQ(f.slider.rightHandleRect(), QRect(QPoint(503, 10), QPoint(518, 25)));
  EXPECT_EQ(f.slider.gripRect(), QRect(QPoint(399, 8), QPoint(422, 27)));  // mid 411

  const QImage image = f.slider.grab().toImage();
  EXPECT_TRUE(image.save(ArtifactPath("history_range_slider.png")));
  EXPECT_EQ(image.pixelColor(200, kCy), QColor(70, 70, 70));     // track left of the range
  EXPECT_EQ(image.pixelColor(350, kCy + 3), QColor(0, 180, 0));  // selected range beside the grip
  EXPECT_EQ(image.pixelColor(312, kCy), QColor(230, 230, 230));  // left handle
  EXPECT_EQ(image.pixelColor(411, kCy), QColor(210, 210, 210));  // grip
}

TEST(HistoryRangeSlider, RightHandleTenPixelsLeft) {
  SliderFixture f;
  const auto emitted = f.Drag({512, kCy}, {502});
  ASSERT_EQ(emitted.size(), 1);
  EXPECT_EQ(emitted[0], (QList<QVariant>{12000, 19600}));
  EXPECT_EQ(f.slider.rightValue, 19600);
}

TEST(HistoryRangeSlider, LeftHandleStopsAtItsLastStepBeforeTheGap) {
  SliderFixture f;
  // 10 px steps of 400: 19 are accepted (19600); the 20th would come within 100 of the right end.
  const auto emitted = f.Drag({312, kCy}, Steps(312, 10, 25));
  ASSERT_EQ(emitted.size(), 19);
  EXPECT_EQ(emitted.last(), (QList<QVariant>{19600, 20000}));
  EXPECT_EQ(f.slider.leftValue, 19600);
  // Once refused, the pointer's travel is spent: dragging back moves from where the handle stayed.
  f.Drag({f.slider.valueToPixel(19600), kCy}, {f.slider.valueToPixel(19600) - 10});
  EXPECT_EQ(f.slider.leftValue, 19200);
}

TEST(HistoryRangeSlider, SlowDragOverShortSpanEmitsUnchangedValues) {
  SliderFixture f;
  f.slider.maxValue = 300;
  f.slider.leftValue = 100;
  f.slider.rightValue = 300;
  const int lx = f.slider.valueToPixel(100);
  ASSERT_EQ(lx, 178);
  const auto emitted = f.Drag({lx, kCy}, Steps(lx, 1, 5));  // each pixel is 0.6 of a value: truncated to 0
  ASSERT_EQ(emitted.size(), 5);
  for (const auto& args : emitted) EXPECT_EQ(args, (QList<QVariant>{100, 300}));
  EXPECT_EQ(f.slider.leftValue, 100);
}

TEST(HistoryRangeSlider, GripMovesBothEndsWithinTheRange) {
  SliderFixture f;
  auto emitted = f.Drag({411, kCy}, {421});  // the right end would pass maxValue
  EXPECT_TRUE(emitted.isEmpty());
  emitted = f.Drag({411, kCy}, {401, 391});
  ASSERT_EQ(emitted.size(), 2);
  EXPECT_EQ(emitted.last(), (QList<QVariant>{11200, 19200}));
}

TEST(HistoryRangeSlider, TrackPressSelectsNothing) {
  SliderFixture f;
  for (QPoint press : {QPoint(360, kCy), QPoint(200, kCy), QPoint(312, 2)}) {
    SCOPED_TRACE(press.x());
    QSignalSpy spy(&f.slider, &HistoryRangeSlider::rangeChanged);
    QTest::mousePress(&f.slider, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(f.slider.dragMode, 0);
    EXPECT_EQ(f.slider.lastMousePos, press);
    QTest::mouseMove(&f.slider, press + QPoint(40, 0));
    QTest::mouseRelease(&f.slider, Qt::LeftButton, Qt::NoModifier, press + QPoint(40, 0));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(f.slider.leftValue, 12000);
    EXPECT_EQ(f.slider.rightValue, 20000);
  }
  // Moves without a press do nothing either (the widget tracks the mouse).
  QSignalSpy spy(&f.slider, &HistoryRangeSlider::rangeChanged);
  QTest::mouseMove(&f.slider, QPoint(312, kCy));
  QTest::mouseMove(&f.slider, QPoint(330, kCy));
  EXPECT_EQ(spy.count(), 0);
}

TEST(HistoryRangeSlider, RangeFromAPlot) {
  struct Case {
    const char* why;
    int left, right;
    bool emitted;
    int want_left, want_right;
  };
  const Case cases[] = {
      {"empty range ignored", 5, 5, false, 12000, 20000},
      {"inverted range ignored", 7000, 6000, false, 12000, 20000},
      {"clamped to the history", -100, 50000, true, 0, 20000},
      {"the gap is a drag rule only", 19990, 20000, true, 19990, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SliderFixture f;
    QSignalSpy spy(&f.slider, &HistoryRangeSlider::rangeChanged);
    f.slider.on_rangeChanged(c.left, c.right);
    EXPECT_EQ(f.slider.leftValue, c.want_left);
    EXPECT_EQ(f.slider.rightValue, c.want_right);
    ASSERT_EQ(spy.count(), c.emitted ? 1 : 0);
    if (c.emitted) {
      EXPECT_EQ(spy[0], (QList<QVariant>{c.want_left, c.want_right}));
    }
  }
}

TEST(HistoryRangeSlider, NarrowWidgetsAndEmptySpansStaySafe) {
  struct Fields {
    int min, max, left, right;
  };
  const Fields fields[] = {
      {0, 20000, 12000, 20000},                                           // ordinary span
      {0, 0, 0, 0},                                                       // no span
      {500, 100, 200, 400},                                               // inverted span
      {0, 20000, -5000, 90000},                                           // values outside the span
      {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),  // span wider than an int
       std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
  };
  for (int width : {1, 10, 24, 25, 524}) {
    for (const Fields& v : fields) {
      SCOPED_TRACE(QString("width %1, span %2..%3").arg(width).arg(v.min).arg(v.max).toStdString());
      SliderFixture f(width);
      f.slider.minValue = v.min;
      f.slider.maxValue = v.max;
      f.slider.leftValue = v.left;
      f.slider.rightValue = v.right;
      const int track_end = 12 + std::max(width - 24, 0);
      for (int value : {v.min, v.max, v.left, v.right}) {
        EXPECT_GE(f.slider.valueToPixel(value), 12);
        EXPECT_LE(f.slider.valueToPixel(value), track_end);
      }
      EXPECT_FALSE(f.slider.grab().isNull());

      const bool can_step = width > 24 && v.max > v.min;
      for (int which = 0; which < 3; ++which) {
        // Taken afresh each time: an accepted step moves the boxes.
        const QRect box = which == 0   ? f.slider.leftHandleRect()
                          : which == 1 ? f.slider.rightHandleRect()
                                       : f.slider.gripRect();
        const auto emitted = f.Drag(box.center(), {box.center().x() - 30, box.center().x() + 30});
        EXPECT_EQ(f.slider.lastMousePos, box.center() + QPoint(30, 0));  // the moves did arrive
        if (!can_step) {
          EXPECT_TRUE(emitted.isEmpty());
        }
        EXPECT_GE(f.slider.leftValue, std::min(v.left, v.min));
        EXPECT_LE(f.slider.rightValue, std::max(v.right, v.max));
      }
      if (!can_step) {
        EXPECT_EQ(f.slider.leftValue, v.left);
        EXPECT_EQ(f.slider.rightValue, v.right);
      }
    }
  }
}

}  // namespace
