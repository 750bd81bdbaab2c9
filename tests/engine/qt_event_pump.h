// Test helper for the Qt engine tests: runs the GUI thread's event loop for a while or until a
// condition holds (bounded), so queued signals are delivered as in the program.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace jz::core::test_support {

inline bool PumpUntil(const std::function<bool()>& condition, int limit_ms = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// For checking that nothing arrives: gives late events a chance, proves nothing by itself.
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace jz::core::test_support
