// Per-topic notification counts and the badges and buttons that follow them, with real widgets offscreen.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "services/notificationbadge.h"
#include "services/notificationcenter.h"

namespace {

// Renders the widget and its children into a transparent image and reports whether the centre
// pixel is pure red; a badge with count 0 leaves the centre unpainted.
bool PaintsRed(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QColor centre = image.pixelColor(widget->width() / 2, widget->height() / 2);
  return centre == QColor(255, 0, 0);
}

}  // namespace

TEST(NotificationCenter, PushCountsAndAnnounces) {
  // The center is one shared instance, so counts carry over between tests; the topics here use a
  // test. prefix.
  NotificationCenter* center = NotificationCenter::instance();
  QSignalSpy arrived(center, &NotificationCenter::notificationArrived);
  QSignalSpy changed(center, &NotificationCenter::badgeChanged);
  QStringList order;
  QObject context;
  // Both signals record into one list so their order within each push can be checked; context
  // disconnects the lambdas when it goes out of scope.
  QObject::connect(center, &NotificationCenter::notificationArrived, &context,
                   [&](const QString& type, const QVariant&) { order << "arrived " + type; });
  QObject::connect(center, &NotificationCenter::badgeChanged, &context, [&](const QString& type, int count) {
    order << QStringLiteral("changed %1 %2").arg(type).arg(count);
  });

  // Each push emits notificationArrived with its payload, then badgeChanged with the new count: 1,
  // 2, 3.
  for (int i = 0; i < 3; ++i) center->push("test.a", i);
  EXPECT_EQ(order, (QStringList{"arrived test.a", "changed test.a 1", "arrived test.a", "changed test.a 2",
                                "arrived test.a", "changed test.a 3"}));
  // The third push carried payload i = 2.
  EXPECT_EQ(arrived.at(2).at(1).toInt(), 2);
  EXPECT_EQ(center->count("test.a"), 3);

  // Clearing a topic that was never pushed still announces count 0 for it.
  center->clear("test.never-pushed");
  EXPECT_EQ(changed.last().at(0).toString(), "test.never-pushed");
  EXPECT_EQ(changed.last().at(1).toInt(), 0);
  center->clear("test.a");
  center->clear("test.a");  // announced again even when already 0
  // Three pushes plus three clears give six badgeChanged signals.
  EXPECT_EQ(changed.count(), 6);
}

TEST(NotificationBadge, FollowsItsTopicOnly) {
  QWidget target;
  target.resize(80, 30);
  // Created without a parent; attachTo makes target its parent, so target deletes it.
  auto* badge = new NotificationBadge;
  badge->registerTopic("motorUpgrade");
  EXPECT_EQ(badge->size(), QSize(12, 12));
  EXPECT_TRUE(badge->isHidden());
  badge->attachTo(&target);
  target.show();
  EXPECT_EQ(badge->parentWidget(), &target);
  // Top-right corner: 80 − 12 = 68, at y 0.
  EXPECT_EQ(badge->pos(), QPoint(68, 0));
  EXPECT_TRUE(badge->isVisible()) << "attached badges are shown whatever their count";
  EXPECT_FALSE(PaintsRed(badge)) << "count 0 paints nothing";

  // A topic that only begins with the badge's topic does not change it; the topic must match
  // exactly.
  NotificationCenter::instance()->push("motorUpgradeDetect");
  EXPECT_EQ(badge->count(), 0);
  NotificationCenter::instance()->push("motorUpgrade");
  // Compared with the center's count, not with 1, because the shared center may hold earlier
  // pushes.
  EXPECT_EQ(badge->count(), NotificationCenter::instance()->count("motorUpgrade"));
  EXPECT_TRUE(badge->isVisible());
  EXPECT_TRUE(PaintsRed(badge));

  NotificationCenter::instance()->clear("motorUpgrade");
  EXPECT_EQ(badge->count(), 0);
  // After a clear the badge hides, unlike right after attaching, where it shows at count 0.
  EXPECT_FALSE(badge->isVisible());

  target.resize(120, 30);  // the badge keeps to the corner
  QApplication::processEvents();
  // The badge follows the resize: 120 − 12 = 108.
  EXPECT_EQ(badge->pos(), QPoint(108, 0));
}

TEST(NotificationBadge, CountSetBeforeAttachingShowsAtOnce) {
  QWidget target;
  target.resize(50, 20);
  auto* badge = new NotificationBadge;
  // Count and text set before attaching are kept, so the badge shows and paints as soon as the
  // target is shown.
  badge->setCount(1);
  badge->setText("new firmware");
  badge->attachTo(&target);
  target.show();
  EXPECT_TRUE(badge->isVisible());
  EXPECT_TRUE(PaintsRed(badge));
  EXPECT_EQ(badge->text(), "new firmware");
}

TEST(NotificationButton, CarriesABadgeForItsTopic) {
  NotificationButton button("test.button");
  button.resize(40, 24);
  button.show();
  EXPECT_EQ(button.text(), "!");
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  // Top-right corner: 40 − 12 = 32.
  EXPECT_EQ(button.badge()->pos(), QPoint(32, 0));
  EXPECT_TRUE(button.badge()->isHidden());
  NotificationCenter::instance()->push("test.other");
  EXPECT_TRUE(button.badge()->isHidden());
  NotificationCenter::instance()->push("test.button");
  EXPECT_EQ(button.badge()->count(), 1);
  EXPECT_TRUE(button.badge()->isVisible());
  button.resize(60, 24);
  QApplication::processEvents();
  // 60 − 12 = 52 after the resize.
  EXPECT_EQ(button.badge()->pos(), QPoint(52, 0));
}

TEST(NotificationBadge, HoverShowsTheTextOnlyWhileTheCountIsAboveZero) {
  QWidget target;
  target.resize(50, 20);
  auto* badge = new NotificationBadge;
  badge->setText("发现新固件");
  badge->attachTo(&target);
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

  const QPointF centre(5, 5);
  // An enter event at (5, 5), with the position also mapped into the window and onto the screen.
  QEnterEvent enter(centre, badge->mapTo(&target, centre), badge->mapToGlobal(centre));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(badge, &enter);
  EXPECT_FALSE(QToolTip::isVisible()) << "count 0: no tool tip";

  badge->setCount(2);
  QApplication::sendEvent(badge, &enter);
  // Once the count is 2, the same event shows the badge's text as a tool tip.
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "发现新固件");

  QApplication::sendEvent(badge, &leave);
  // The tool tip hides asynchronously after the leave event, so the test waits up to 2 s.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}
