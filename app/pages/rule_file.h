// The production rule file: one "Name: value" or "Name: min ~ max" per line, read into an AutoRule.
#pragma once

#include <QString>
#include <QStringList>

#include "plot/auto_rule.h"

namespace rule_file {

// Reads `text` into `rule`. A line that cannot be read whole (no or several colons, an empty value, an
// unknown name, a number its property cannot hold, a range without exactly one "~" and two numbers) is
// reported, one entry per bad line ("第N行: ..."); blank lines are no error. `rule` is changed only when
// the list comes back empty, so a typo never moves a limit silently.
QStringList Parse(const QString& text, AutoRule& rule);

}  // namespace rule_file
