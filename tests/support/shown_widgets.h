// What a screenshot of a page must show, as checks: the page is the one its tab widget shows and is on
// screen, a widget is visible on it, two widgets do not overlap, a picture is not blank.
#pragma once

#include <QImage>
#include <QRect>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace jz::test {

// The part of the widget its ancestors leave visible, in the widget's own coordinates (empty when a scroll
// area or a too small parent clips it away entirely).
inline QRect VisibleRect(const QWidget* w) {
  QRect clip = w->rect();
  QPoint offset;  // of `w` within the ancestor reached so far
  for (const QWidget* at = w; !at->isWindow() && at->parentWidget() != nullptr; at = at->parentWidget()) {
    offset += at->pos();
    clip &= at->parentWidget()->rect().translated(-offset);
  }
  return clip;
}

// Visible and not clipped away entirely by its ancestors.
inline bool OnScreen(const QWidget* w) { return w != nullptr && w->isVisible() && !VisibleRect(w).isEmpty(); }

// The page is the current one of its tab widget (or stacked widget) and on screen.
inline ::testing::AssertionResult IsTheShownPage(QWidget* page) {
  if (page == nullptr) return ::testing::AssertionFailure() << "no page";
  for (QWidget* at = page->parentWidget(); at != nullptr; at = at->parentWidget()) {
    if (auto* stack = qobject_cast<QStackedWidget*>(at)) {
      if (stack->currentWidget() != page && !stack->currentWidget()->isAncestorOf(page)) {
        return ::testing::AssertionFailure()
               << page->objectName().toStdString() << " is not the current page";
      }
      break;
    }
  }
  if (!OnScreen(page))
    return ::testing::AssertionFailure() << page->objectName().toStdString() << " is not on screen";
  return ::testing::AssertionSuccess();
}

// The two widgets' rectangles, in their window's coordinates, share no pixel.
inline ::testing::AssertionResult Apart(const QWidget* a, const QWidget* b) {
  const QRect ra(a->mapTo(a->window(), QPoint(0, 0)), a->size());
  const QRect rb(b->mapTo(b->window(), QPoint(0, 0)), b->size());
  if (!ra.intersects(rb)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
}

// The number of distinct colours in a picture, sampled every `step` pixels: a blank grab has one or two.
inline int Colours(const QImage& image, int step = 3) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += step) {
    for (int x = 0; x < image.width(); x += step) seen.insert(image.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

}  // namespace jz::test
