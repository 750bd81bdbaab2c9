// The main window's start-up and teardown steps, in the order they must run, as its trace and its log
// name them: the construction (steps 4.1 to 11), then the destruction (steps 0 to 10; 0 and 7a are this
// program's own: the adapter's callbacks are closed first, and the engine's tasks end before the hub).
#pragma once

#include <QStringList>

inline QStringList ExpectedConstructionSteps() {
  return {
      "construct 4.1 SwBtnInit",
      "construct 4.2 WaveFormInit",
      "construct 4.3 serialPortViewModelInit",
      "construct 4.4 canTxViewModelInit",
      "construct 4.5 canFrameModelInit",
      "construct 4.6 CustomCDCInit",
      "construct 4.7 stateStoreInit",
      "construct 4.8 sliderBindingInit",
      "construct 4.9 ctrModeInit",
      "construct 4.10 canBaudInit",
      "construct 4.11 motorStateInit",
      "construct 4.12 statusInit",
      "construct 4.13 shortCutKeysInit",
      "construct 4.14 CANOpenInit",
      "construct 4.15 EDSTreeViewInit",
      "construct 4.16 HarmonicAnalysisInit",
      "construct 4.17 on_actClear_triggered",
      "construct 5.1 hex editors",
      "construct 5.2 version label",
      "construct 5.3 terminal font",
      "construct 5.4 feedback labels",
      "construct 5.5 signalsConnect",
      "construct 5.6 tool button icons",
      "construct 5.7 button clicks",
      "construct 5.8 window title and icon",
      "construct 5.9 hidden pages",
      "construct 5.10 wave thread",
      "construct 5.11 pull timers",
      "construct 5.12 sub version field",
      "construct 5.13 hex byte limits",
      "construct 5.14 feedback format table",
      "construct 5.15 picture label",
      "construct 5.16 format table headers",
      "construct 5.17 speed label colours",
      "construct 5.18 range labels",
      "construct 5.19 range label copies",
      "construct 5.20 frame borders",
      "construct 5.21 about links",
      "construct 5.22 debug wave visible points",
      "construct 5.23 CRC-8 table",
      "construct 5.24 terminal input",
      "construct 6 devices",
      "construct 7 LoadSettings",
      "construct 8 notification badges",
      "construct 9 network heartbeat",
      "construct 10 debug wave range",
      "construct 11 CAN data page",
  };
}

inline QStringList ExpectedDestructionSteps() {
  return {
      "destroy 0 adapter callbacks closed",
      "destroy 1 wave thread",
      "destroy 2 serial port",
      "destroy 3 USB adapter",
      "destroy 4 adapter unpack threads",
      "destroy 5 device handler",
      "destroy 6 device manager",
      "destroy 7 libusb",
      "destroy 7a engine tasks",
      "destroy 8 hub thread",
      "destroy 9 form",
      "destroy 10 members",
  };
}
