// UsbCallbackGuard: how the USB adapter's callbacks reach the main window. The driver keeps its subscriber
// lists for the life of the process (the error list even past stop_unpack_center) and has no way to leave
// them, so a callback holds this guard instead of the window: it runs its step only while the window lives,
// and the window's destructor closes the guard first, waiting for a callback that is inside it. The serial
// CAN adapter's frames, handed on by the hub's splitter thread, reach the window through the same guard.
// Threads: run() on the adapter's threads and the hub's splitter, close() on the GUI thread.
#pragma once

#include <mutex>

class MainWindow;

class UsbCallbackGuard {
 public:
  explicit UsbCallbackGuard(MainWindow* window) : window_(window) {}

  // Calls step(window) under the guard; false (step not called) once the guard is closed.
  template <typename Step>
  bool run(Step&& step) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return false;
    step(window_);
    return true;
  }

  void close() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
  }

 private:
  std::mutex mutex_;
  MainWindow* window_;
};
