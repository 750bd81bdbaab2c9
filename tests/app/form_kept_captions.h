// Captions of the main form that its own widths leave too narrow in either language: kept as the form has
// them. (Each is a layout matter of the form, not of a translation.)
#pragma once

#include <QList>

#include "tests/support/text_fit.h"

inline QList<jz::test::KeptCaption> FormKeptCaptions() {
  return {
      {"msLabel_2", "ms"},          // 16 pixels wide
      {"POS_MINLabel_2", nullptr},  // 40 pixels for "-12.5" (the PVT page's position minimum)
      {"QLabel", "任务进度"},       // the task progress panel's title in its 91-pixel panel
      {"motorTempLabel", nullptr},  // "25 ℃" in 31 pixels
      {"driverTempLabel", nullptr},
      // The control-mode tabs share their grid's columns between the two rows: at some widths the second
      // row's four-character tabs get a pixel less than their text.
      {"QLabel", "周期位置"},
      {"QLabel", "周期扭矩"},
      // The English of those tabs, "Cycle-" in full, is some four pixels wider than the narrowest of them.
      {"QLabel", "Cycle-Pos"},
      {"QLabel", "Cycle-Vel"},
      {"QLabel", "Cycle-Tor"},
  };
}
