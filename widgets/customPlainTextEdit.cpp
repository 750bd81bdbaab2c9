// Multi-key text editor with hex mode.
#include "widgets/customPlainTextEdit.h"

#include <QKeyEvent>
#include <QTextCursor>

namespace {

bool IsReturnKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Keys that only move the caret, and modifiers pressed alone: they change no text, so the content is
// neither limited nor rewritten (a rewrite would also pull a caret back across a byte's separator).
bool LeavesTextAlone(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

bool IsHexDigit(QChar c) {
  if (c.isDigit()) return true;  // any Unicode decimal digit, as typed on other keyboards
  const QChar upper = c.toUpper();
  return upper >= QLatin1Char('A') && upper <= QLatin1Char('F');
}

int CountNonSpace(const QString& text, int length) {
  int count = 0;
  for (int i = 0; i < length && i < text.size(); ++i) {
    if (text.at(i) != QLatin1Char(' ')) ++count;
  }
  return count;
}

QString PairsJoinedBySpaces(const QString& digits) {
  QString out;
  for (int i = 0; i < digits.size(); i += 2) {
    if (i > 0) out += QLatin1Char(' ');
    out += digits.mid(i, 2).toUpper();
  }
  return out;
}

}  // namespace

CustomPlainTextEdit::CustomPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void CustomPlainTextEdit::keyPressEvent(QKeyEvent* event) {
  if (IsReturnKey(event->key())) {
    // Shift wins over Control; the key never reaches the base class, so no line break is inserted.
    if (event->modifiers() & Qt::ShiftModifier) {
      emit shiftReturnPressed();
    } else if (event->modifiers() & Qt::ControlModifier) {
      emit ctrlReturnPressed();
    } else {
      emit returnPressed();
    }
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
  if (!hexMode || LeavesTextAlone(event->key())) return;

  QString digits;
  for (const QChar c : toPlainText()) {
    if (IsHexDigit(c)) digits += c.toUpper();
  }
  hexDigits_ = digits;
  if (byteLimit >= 0 && hexDigits_.size() > 2 * byteLimit) {
    undo();  // reverts what this key press did
    return;
  }
  reformatHex();
}

void CustomPlainTextEdit::reformatHex() {
  if (reformatting_) return;
  reformatting_ = true;

  const QString text = toPlainText();
  const QTextCursor cursor = textCursor();
  const int nP = CountNonSpace(text, cursor.position());
  const int nA = cursor.hasSelection() ? CountNonSpace(text, cursor.anchor()) : nP;

  // The caret lands just after its nP-th digit, before the separator that follows it.
  QString rebuilt;
  int newPosition = 0;
  int newAnchor = 0;
  const int n = hexDigits_.size();
  for (int i = 0; i < n; ++i) {
    rebuilt += hexDigits_.at(i);
    if (i < nP) ++newPosition;
    if (i < nA) ++newAnchor;
    const int k = i + 1;
    if (k % 2 == 0 && k < n) {
      rebuilt += QLatin1Char(' ');
      if (k < nP) ++newPosition;
      if (k < nA) ++newAnchor;
    }
  }

  const bool hadSelection = cursor.hasSelection();
  setPlainText(rebuilt);
  QTextCursor placed = textCursor();
  if (hadSelection) {
    placed.setPosition(newAnchor);
    placed.setPosition(newPosition, QTextCursor::KeepAnchor);
  } else {
    placed.setPosition(newPosition);
  }
  setTextCursor(placed);
  reformatting_ = false;
}

void CustomPlainTextEdit::padHexLeftToLimit(int len) { padHex(len, PadSide::kLeft); }

void CustomPlainTextEdit::padHexRightToLimit(int len) { padHex(len, PadSide::kRight); }

void CustomPlainTextEdit::padHex(int len, PadSide side) {
  if (len == -1) len = byteLimit;
  QString digits = toPlainText().simplified().remove(QLatin1Char(' '));
  if (digits.size() % 2 != 0) digits.prepend(QLatin1Char('0'));
  while (digits.size() / 2 < len) {
    if (side == PadSide::kLeft) {
      digits.prepend(QStringLiteral("00"));
    } else {
      digits.append(QStringLiteral("00"));
    }
  }
  setPlainText(PairsJoinedBySpaces(digits));
  moveCursor(QTextCursor::End);
}
