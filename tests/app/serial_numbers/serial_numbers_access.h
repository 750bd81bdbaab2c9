// The window's members the serial-number and adapter-command tests reach (the window names this struct its
// friend).
#pragma once

#include <QDate>
#include <atomic>
#include <functional>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/qt_task_manager.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/serialPortModel.h"
#include "widgets/tabManager.h"

struct SerialNumbersTestAccess {
  MainWindow& window;
  Ui_MainWindow& ui() const { return *window.ui; }
  TabManager* tabManager() const { return window.tabManager.get(); }
  void setMode(uint8_t mode) const { window.autoTaskMode = mode; }
  std::function<QDate()>& date() const { return window.autoDate; }
  bool& snLoopActive() const { return window.snLoopActive; }
  std::atomic<bool>& loopRunning() const { return window.autoLoopRunning; }
  CustomCDC* hub() const { return window.cdc.data(); }
  jz::core::QtTaskManager* bridge() const { return window.qtTaskManager; }
  // Opens `device` as the connection panel does: the window owns the handler from here on.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
};
