// Whether the captions a user sees are whole: each visible label, button, check box, group box title and
// header section measured with its own font against the room its widget and the style leave the text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace jz::test {

struct CutCaption {
  QString where;  // object name (or class) and, for a header, the section
  QString text;
  int needed = 0;     // pixels the text takes
  int available = 0;  // pixels the widget leaves it
};

// Every caption under `root` (root included) that is visible on screen and shown only in part. Widgets
// hidden, or outside the visible part of a scroll area, are not looked at; `skip` names objects to leave
// out (with their children).
QList<CutCaption> CutCaptions(QWidget* root, const QStringList& skip = {});

// A caption known not to fit, left as it is: `where` is an object name or the start of a place's description;
// a null `text` stands for whatever text the place shows.
struct KeptCaption {
  const char* where;
  const char* text;
};

// `cut` without the captions `kept` names.
QList<CutCaption> WithoutKept(QList<CutCaption> cut, const QList<KeptCaption>& kept);

// One line per caption, for a failure message.
QString Describe(const QList<CutCaption>& cut);

}  // namespace jz::test
