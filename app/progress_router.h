// What a running task's progress text means for the window: the pole-pair count, the upgrade
// percentage, raw console text for the terminal, the calibration print format, or a log line.
// A pure function of the text; the window applies the effect (result_routing.cpp).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <variant>

namespace progress {

struct PolePairs {
  uint32_t count = 0;
};
// 0 when the reported value lies outside 0..100.
struct UpgradePercent {
  int percent = 0;
};
struct TerminalBytes {
  QByteArray bytes;
};
// The calibration task announced its print format; `header` (a source text, translated in the
// context "MainWindow") heads the columns that follow in the terminal.
struct CalibrationFormat {
  int format = 0;
  const char* header = "";
};
struct InfoLogLine {
  QString text;
};

using Effect = std::variant<std::monostate, PolePairs, UpgradePercent, TerminalBytes, CalibrationFormat, InfoLogLine>;

// The first rule that matches decides; std::monostate for a text that means nothing to the window.
Effect Route(const std::string& text);

}  // namespace progress
