// The window's members the parameter tools' tests reach (the window names this struct its friend).
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/task_base.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/serialPortModel.h"

struct ParamToolsTestAccess {
  MainWindow& window;
  Ui_MainWindow& ui() const { return *window.ui; }
  jz::core::EscInf& lastEscInf() const { return window.lastEscInf; }
  ESC_INF& legacyParams() const { return window.legacyParams; }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  std::map<uint32_t, std::pair<uint32_t, uint32_t>>& found() const { return window.scanResults; }
  void setSpecialMotorType(int type) const { window.specialMotorType = type; }
  void setChoosers(MainWindow::ParamFileChooser save, MainWindow::ParamFileChooser open) const {
    window.paramSaveChooser = std::move(save);
    window.paramOpenChooser = std::move(open);
  }
  void precalcResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) const {
    window.onParamCalibrationResult(std::move(task), outcome);
  }
  // Opens `device` as the connection panel does: the window owns the handler from here on.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void closeDevice() const {
    WindowDeviceTestAccess::Close(window);
  }
};
