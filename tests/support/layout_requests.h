// Counts the layout passes asked of a widget (the LayoutRequest events it receives) while it lives.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace jz::test {

class LayoutRequests : public QObject {
 public:
  explicit LayoutRequests(QWidget* watched) { watched->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

}  // namespace jz::test
