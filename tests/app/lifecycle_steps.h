// The main window's start-up and teardown steps, in the order they must run, as its trace and its log
// name them: the construction, then the destruction (the adapter's callbacks are closed first, and the
// engine's tasks end before the hub).
#pragma once

#include <QStringList>

// Each of the 47 entries is the word "construct" followed by one step. The hidden-page setup comes
// before the wave thread and the pull timers, and LoadSettings runs after the devices, near the
// end. A new list is built on every call, so a caller may reorder or edit its copy without
// changing what the next call returns.
inline QStringList ExpectedConstructionSteps() {
  return {
      "construct SwBtnInit",
      "construct WaveFormInit",
      "construct serialPortViewModelInit",
      "construct canTxViewModelInit",
      "construct canFrameModelInit",
      "construct CustomCDCInit",
      "construct stateStoreInit",
      "construct sliderBindingInit",
      "construct ctrModeInit",
      "construct canBaudInit",
      "construct motorStateInit",
      "construct statusInit",
      "construct shortCutKeysInit",
      "construct CANOpenInit",
      "construct EDSTreeViewInit",
      "construct HarmonicAnalysisInit",
      "construct on_actClear_triggered",
      "construct hex editors",
      "construct version label",
      "construct terminal font",
      "construct feedback labels",
      "construct signalsConnect",
      "construct tool button icons",
      "construct button clicks",
      "construct window title and icon",
      "construct hidden pages",
      "construct wave thread",
      "construct pull timers",
      "construct sub version field",
      "construct hex byte limits",
      "construct feedback format table",
      "construct picture label",
      "construct format table headers",
      "construct speed label colours",
      "construct range labels",
      "construct range label copies",
      "construct frame borders",
      "construct about links",
      "construct debug wave visible points",
      "construct CRC-8 table",
      "construct terminal input",
      "construct devices",
      "construct LoadSettings",
      "construct notification badges",
      "construct network heartbeat",
      "construct debug wave range",
      "construct CAN data page",
  };
}

// Each of the 12 entries is the word "destroy" followed by one step. libusb is released only after
// the USB adapter, its unpack threads, the device handler and the device manager. The form and
// then the members come last of all.
inline QStringList ExpectedDestructionSteps() {
  return {
      "destroy adapter callbacks closed",
      "destroy wave thread",
      "destroy serial port",
      "destroy USB adapter",
      "destroy adapter unpack threads",
      "destroy device handler",
      "destroy device manager",
      "destroy libusb",
      "destroy engine tasks",
      "destroy hub thread",
      "destroy form",
      "destroy members",
  };
}
