// The production rule file: one "Name: value" or "Name: min ~ max" per line, read into an AutoRule.
#pragma once

#include <QString>
#include <QStringList>

#include "plot/auto_rule.h"

namespace rule_file {

// A rule file is a few hundred bytes; a file far larger is some other file and is not read.
inline constexpr qint64 kMaxFileBytes = 1024 * 1024;
// The message box names this many bad lines and counts the rest.
inline constexpr int kListedBadLines = 10;

// Reads `text` into `rule`. A line that cannot be read whole (no or several colons, an empty value, an
// unknown name, a number its property cannot hold, a range without exactly one "~" and two numbers, a
// range whose minimum is above its maximum) is reported, one entry per bad line ("第N行: ..."); blank
// lines are no error. `rule` is changed only when the list comes back empty, so a typo never moves a limit
// silently.
QStringList Parse(const QString& text, AutoRule& rule);

// The bad lines for the message box: the first `listed`, then how many more.
QString BadLinesText(const QStringList& errors, int listed = kListedBadLines);

}  // namespace rule_file
