// The window benchmarks' application: a QApplication that, with JZ_EVENT_TRACE in the environment, times
// each event the GUI thread's loop dispatches, and each widget's paint within one, and hands them to the stall
// probe, which prints those of each long gap.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <string>

#include "tests/support/gui_stall_probe.h"

namespace jz::bench {

class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!jz::test::EventTraceOn() || receiver == nullptr || QThread::currentThread() != thread())
      return QApplication::notify(receiver, event);
    if (depth_ > 0) {
      // Within an event, the paints only: which widgets a repaint drew, and for how long.
      if (event->type() != QEvent::Paint) return QApplication::notify(receiver, event);
      const std::string what = "  paint of " + Name(receiver);
      const int64_t start = Now();
      const bool done = QApplication::notify(receiver, event);
      jz::test::RecordEvent(start, Now(), what.c_str());
      return done;
    }
    // The receiver may be gone after its event (a single-shot timer deletes itself).
    const QPointer<QObject> alive(receiver);
    const char* className = receiver->metaObject()->className();
    const int type = static_cast<int>(event->type());
    ++depth_;
    const int64_t start = Now();
    const bool done = QApplication::notify(receiver, event);
    const int64_t end = Now();
    --depth_;
    if (end - start < 20000) {
      jz::test::RecordEvent(start, end, "short");  // described only in sum: describing costs more than it
    } else {
      const std::string what = alive ? Describe(receiver, type)
                                     : "type " + std::to_string(type) + " to " + className + " (gone after it)";
      jz::test::RecordEvent(start, end, what.c_str());
    }
    return done;
  }

 private:
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  static std::string Name(const QObject* object) {
    if (object == nullptr) return "-";
    std::string name = object->metaObject()->className();
    if (!object->objectName().isEmpty()) name += "/" + object->objectName().toStdString();
    return name;
  }

  static std::string Describe(QObject* receiver, int type) {
    std::string text = "type " + std::to_string(type) + " to " + Name(receiver);
    // A timer or notifier says little; whose it is says more.
    if (receiver->parent() != nullptr && (qobject_cast<QTimer*>(receiver) != nullptr || type == QEvent::SockAct))
      text += " of " + Name(receiver->parent());
    if (auto* timer = qobject_cast<QTimer*>(receiver)) text += " every " + std::to_string(timer->interval()) + " ms";
    return text;
  }

  int depth_ = 0;
};

}  // namespace jz::bench
