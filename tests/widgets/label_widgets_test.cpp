// Tests of the scaling SVG label, the clickable label, the tool-tip filter and the self-widening combo box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <algorithm>

#include "tests/widgets/widget_grab.h"
#include "widgets/autoWidthComboBox.h"
#include "widgets/clickableLabel.h"
#include "widgets/customLabel.h"
#include "widgets/toolTipFilter.h"

namespace {

using widget_test::Grab;
using widget_test::Near;
using widget_test::Pixel;

// A 10 x 10 picture: red top half, green bottom-left quarter, and an editor's fallback text in black where
// the bottom-right quarter would otherwise be empty. Both forms of light-dark() are used.
constexpr char kSvg[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
  <rect x="0" y="0" width="10" height="5" style="fill: light-dark(rgb(255, 0, 0), rgb(0, 0, 255))"/>
  <rect x="0" y="5" width="5" height="5" fill="light-dark( #00ff00 , #000000 )"/>
  <text x="5" y="9.5" font-size="6" fill="#000000">Text is not SVG – cannot display</text>
</svg>
)svg";

// A picture in blue only.
constexpr char kBlueSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">
  <rect x="0" y="0" width="4" height="4" fill="#0000ff"/></svg>)";

// Writes the bytes of text under name in dir and returns the full path. A failed open is recorded
// as a test failure, but the path is still returned.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const char* text) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

// Paints an opaque white Window colour behind the widget, so anything the label leaves undrawn
// grabs as white and the checks below can treat non-white as drawn.
void UseWhiteBackground(QWidget& widget) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

TEST(CustomLabel, DrawsTheLightColoursScaledAndCentredWithoutTheFallbackText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CustomLabel label;
  UseWhiteBackground(label);
  label.resize(200, 100);
  label.setAutoScaleSvg(WriteFile(dir, "diagram.svg", kSvg));
  ASSERT_TRUE(label.hasSvg());
  // A 200 x 100 label with a 10 x 10 picture scales by the smaller ratio, 100 / 10 = 10, to 100 x
  // 100. It is centred at x = (200 − 100) / 2 = 50.
  EXPECT_EQ(label.svgRect(), QRect(50, 0, 100, 100));

  const QImage image = Grab(&label, "custom_label_svg");
  const QRect inside(50, 0, 100, 100);
  int outsideMarks = 0;
  int textMarks = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool white = Near(Pixel(image, x, y), Qt::white, 8);
      if (!inside.contains(x, y) && !white) ++outsideMarks;
      // The bottom-right quarter of the picture, with a pixel's margin for antialiased edges.
      if (x >= 102 && x < 150 && y >= 52 && !white) ++textMarks;
    }
  }
  EXPECT_EQ(outsideMarks, 0) << "nothing outside (50, 0, 100, 100)";
  EXPECT_EQ(textMarks, 0) << "the fallback text is gone";
  // Points map back into the picture at a tenth of their offset from (50, 0). So (60, 10) and
  // (140, 45) fall in the red top half, and (60, 90) falls in the green bottom-left quarter.
  EXPECT_TRUE(Near(Pixel(image, 60, 10), QColor(255, 0, 0))) << "light rgb() colour, not the dark blue";
  EXPECT_TRUE(Near(Pixel(image, 140, 45), QColor(255, 0, 0)));
  EXPECT_TRUE(Near(Pixel(image, 60, 90), QColor(0, 255, 0))) << "light # colour, not the dark black";
}

TEST(CustomLabel, KeepsOtherTexts) {
  // The same picture with a text of its own: the text is drawn, so the check above can see one.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString svg = QString::fromUtf8(kSvg);
  // Only the text's content changes here. A marked bottom-right quarter therefore shows that the
  // blank quarter in the previous test depends on that content, not on every text element being
  // dropped.
  svg.replace("Text is not SVG", "Valve state");
  CustomLabel label;
  UseWhiteBackground(label);
  label.resize(200, 100);
  label.setAutoScaleSvg(WriteFile(dir, "with_text.svg", svg.toUtf8().constData()));
  const QImage image = Grab(&label, "custom_label_svg_with_text");
  int textMarks = 0;
  for (int y = 52; y < 100; ++y)
    for (int x = 102; x < 150; ++x)
      if (!Near(Pixel(image, x, y), Qt::white, 8)) ++textMarks;
  // More than 20 non-white pixels in the 48 x 48 area counts as drawn text, which leaves room for
  // differences between fonts.
  EXPECT_GT(textMarks, 20);
}

TEST(CustomLabel, IsBlankWithoutSvgAndKeepsThePictureWhenAFileCannotBeRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CustomLabel label;
  UseWhiteBackground(label);
  // Plain QLabel text is set to show that the label paints none of it: with no picture, every
  // pixel must stay white.
  label.setText("a text the label must not show");
  label.resize(40, 40);
  EXPECT_EQ(label.alignment(), Qt::AlignCenter);
  EXPECT_EQ(label.minimumSize(), QSize(1, 1));
  auto allWhite = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (!Near(Pixel(image, x, y), Qt::white, 8)) return false;
    return true;
  };
  EXPECT_TRUE(allWhite(Grab(&label, "custom_label_blank")));

  label.setAutoScaleSvg(WriteFile(dir, "blue.svg", kBlueSvg));
  // A second load from a path that does not exist leaves the blue picture in place instead of
  // blanking the label.
  label.setAutoScaleSvg(dir.filePath("missing.svg"));
  EXPECT_TRUE(label.hasSvg());
  EXPECT_TRUE(Near(Pixel(Grab(&label, "custom_label_kept"), 20, 20), Qt::blue));

  // clearSvg returns the label to the blank state, and the plain text set earlier stays hidden.
  label.clearSvg();
  EXPECT_FALSE(label.hasSvg());
  EXPECT_TRUE(allWhite(label.grab().toImage()));
}

TEST(ClickableLabel, LeftPressAndReleaseClickEvenAfterLeavingTheLabel) {
  ClickableLabel label("清除计数");
  label.resize(80, 20);
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(label.isClickable());
  EXPECT_EQ(label.hoverStyle(), "color: #0055aa; text-decoration: underline;");
  // QSignalSpy records only arguments of registered meta types, so QMouseEvent* is registered
  // before the spies are built.
  qRegisterMetaType<QMouseEvent*>();
  QSignalSpy clicked(&label, &ClickableLabel::clicked);
  QSignalSpy doubled(&label, &ClickableLabel::doubleClicked);

  // The press at (5, 5) and the release at (400, 300) lie far outside the 80 x 20 label, yet the
  // pair still counts as one click.
  QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(&label, QPoint(400, 300));
  EXPECT_EQ(clicked.count(), 0) << "a press alone is no click";
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(400, 300));
  EXPECT_EQ(clicked.count(), 1);

  // A right click and an unpaired left release both leave the count at one. A click needs a left
  // press followed by a left release.
  QTest::mouseClick(&label, Qt::RightButton);
  QTest::mouseRelease(&label, Qt::LeftButton);  // a release without its press
  EXPECT_EQ(clicked.count(), 1);

  QTest::mouseDClick(&label, Qt::RightButton);
  EXPECT_EQ(doubled.count(), 1) << "a double click counts for any button";

  // Turning clicking off restores the arrow cursor and silences both signals, double clicks
  // included.
  label.setClickable(false);
  EXPECT_EQ(label.cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(&label, Qt::LeftButton);
  QTest::mouseDClick(&label, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(doubled.count(), 1);
}

TEST(ClickableLabel, ClickStyleIsAppliedAndKept) {
  ClickableLabel label;
  EXPECT_TRUE(label.text().isEmpty());
  label.setClickStyle("color: red;");
  EXPECT_EQ(label.styleSheet(), "color: red;");
  label.setHoverStyle("color: blue;");
  EXPECT_EQ(label.styleSheet(), "color: red;") << "the hover style is stored only";
}

// Delivers a tool-tip request as the window system would, through the application's event filters.
void AskForToolTip(QWidget* widget) {
  const QPoint local(2, 2);
  // The event carries both the local point and its global counterpart. mapToGlobal gives a real
  // global point only because the window is shown before this is called.
  QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
  QApplication::sendEvent(widget, &event);
}

TEST(ToolTipFilter, SwallowsBlankTipsOnly) {
  ToolTipFilter filter;
  // Installed on the application, so it sees tool-tip events of every widget before they reach
  // that widget.
  qApp->installEventFilter(&filter);
  QWidget window;
  window.setToolTip("the window's own tip");
  window.resize(200, 100);
  auto* blank = new QWidget(&window);
  blank->setGeometry(0, 0, 50, 50);
  blank->setToolTip("   ");
  auto* tipped = new QWidget(&window);
  tipped->setGeometry(100, 0, 50, 50);
  tipped->setToolTip("x");
  // Shown and exposed first, so a tip has a screen to appear on and the global positions are real.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QToolTip::hideText();
  AskForToolTip(blank);
  EXPECT_FALSE(QToolTip::isVisible()) << "neither the blank tip nor the window's tip behind it";

  AskForToolTip(tipped);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "x");
  QToolTip::hideText();

  // The filter is removed and the test waits up to two seconds for any tip to close, so neither
  // leaks into later tests.
  qApp->removeEventFilter(&filter);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST(AutoWidthComboBox, WidensItsListWhenTheModelGainsALongerRow) {
  AutoWidthComboBox combo;
  combo.resize(80, 24);
  // The list's minimum width before any model is set is the baseline that an empty model must
  // leave unchanged.
  const int initialListWidth = combo.view()->minimumWidth();
  QStandardItemModel model;
  combo.setModel(&model);
  EXPECT_EQ(combo.view()->minimumWidth(), initialListWidth) << "an empty model leaves the list alone";

  const QString longName = QStringLiteral("COM17 - USB CAN-FD adapter (bus 3, address 12)");
  model.appendRow(new QStandardItem("COM1"));
  model.appendRow(new QStandardItem(longName));
  const QFontMetrics metrics(combo.view()->font());
  // The longest text's advance in the view's font, plus the vertical scroll bar's hinted width,
  // plus 2 pixels.
  const int expected =
      metrics.horizontalAdvance(longName) + combo.view()->verticalScrollBar()->sizeHint().width() + 2;
  EXPECT_EQ(combo.view()->minimumWidth(), expected);
  EXPECT_EQ(combo.width(), 80) << "the combo keeps its own width";

  // Editing an item's text, with no rows added, is enough for the width to be worked out again,
  // here from the two short names.
  model.item(1)->setText("COM2");
  const int shortest = std::max(metrics.horizontalAdvance("COM1"), metrics.horizontalAdvance("COM2"));
  EXPECT_EQ(combo.view()->minimumWidth(),
            shortest + combo.view()->verticalScrollBar()->sizeHint().width() + 2)
      << "a shorter text narrows it again";
}

}  // namespace
