// Tests of the multi-key editor: Return signals, the hex rewrite with its limit and caret rule, the pad
// operations.
#include "widgets/customPlainTextEdit.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <cstring>
#include <vector>

namespace {

// One user action per step. The key field also holds a caret position, a selection anchor or a
// byte limit, depending on kind.
struct Step {
  enum Kind { kType, kKey, kSetText, kCaret, kSelect, kLimit } kind;
  QString text;   // typed or set text
  int key = 0;    // key, or caret position, or selection anchor, or limit
  int extra = 0;  // selection end
};

// Each builder fills only the fields its kind reads; the rest stay 0 or empty.
Step Type(const QString& text) { return {Step::kType, text}; }
Step Key(int key) { return {Step::kKey, {}, key}; }
Step SetText(const QString& text) { return {Step::kSetText, text}; }
Step Caret(int position) { return {Step::kCaret, {}, position}; }
Step Select(int anchor, int position) { return {Step::kSelect, {}, anchor, position}; }
Step Limit(int bytes) { return {Step::kLimit, {}, bytes}; }

struct HexCase {
  const char* why;
  int limit;
  std::vector<Step> steps;
  const char* expectedText;
  int expectedCaret;
  // When no anchor is expected, the test instead requires that the caret has no selection.
  int expectedAnchor = -1;  // -1: no selection expected
};

// clang-format off
const HexCase kHexCases[] = {
    // why, byte limit, steps, text after, caret after, anchor after
    {"typing groups upper-case pairs", -1, {Type("a1b2c")}, "A1 B2 C", 7},
    {"a non-hex letter is dropped", -1, {Type("a1b2cg")}, "A1 B2 C", 7},
    {"a space at the end is dropped", -1, {Type("a1b2c ")}, "A1 B2 C", 7},
    {"typing in the middle keeps the caret after the typed digit", -1,
     {SetText("AB CD"), Caret(4), Type("e")}, "AB CE D", 5},
    {"typing over a selection", -1, {Type("1234"), Select(1, 4), Type("f")}, "1F 4", 2},
    {"a kept selection is mapped onto the new text", -1,
     {Type("ab45"), Select(1, 3), Key(Qt::Key_F5)}, "AB 45", 2, 1},
    {"limit 8: the 17th digit is undone", 8, {Type("0123456789abcdef0")}, "01 23 45 67 89 AB CD EF", 23},
    {"limit 0: every digit is undone", 0, {Type("12")}, "", 0},
    {"negative limit: no limit", -1, {Type("0123456789abcdef01")}, "01 23 45 67 89 AB CD EF 01", 26},
    {"a lowered limit undoes even a deletion that leaves too many digits", -1,
     {Type("123456"), Limit(1), Key(Qt::Key_Backspace)}, "12 34 56", 8},
    {"a lowered limit lets an edit through that brings the text within it", -1,
     {Type("1234"), Limit(1), Select(0, 5), Key(Qt::Key_Backspace), Type("9")}, "9", 1},
    {"set or pasted text waits for the next key", -1,
     {SetText("de ad,be"), Key(Qt::Key_End), Key(Qt::Key_F5)}, "DE AD BE", 8},
    {"navigation keys do not rewrite", -1,
     {SetText("ab cd"), Caret(0), Key(Qt::Key_Right), Key(Qt::Key_Right), Key(Qt::Key_Right)}, "ab cd", 3},
    {"End, Home and a lone Shift leave the text alone", -1,
     {SetText("x1"), Key(Qt::Key_End), Key(Qt::Key_Home), Key(Qt::Key_Shift)}, "x1", 0},
    {"navigation keys do not undo under a lowered limit", -1,
     {Type("1234"), Limit(1), Key(Qt::Key_Left)}, "12 34", 4},
};
// clang-format on

// A data edit as the main window sets it up.
struct HexEdit {
  // Hex mode and the limit are public fields, set directly as the main window does; limit -1 means
  // no limit.
  CustomPlainTextEdit edit;
  explicit HexEdit(int limit) {
    edit.hexMode = true;
    edit.byteLimit = limit;
  }
};

// Only kType and kKey go through key events, which trigger the hex rewrite. Set text, caret moves
// and limit changes bypass them, so their effect shows only at the next key, as the pasted-text
// case relies on.
void Apply(CustomPlainTextEdit& edit, const Step& step) {
  switch (step.kind) {
    case Step::kType:
      QTest::keyClicks(&edit, step.text);
      break;
    case Step::kKey:
      QTest::keyClick(&edit, static_cast<Qt::Key>(step.key));
      break;
    case Step::kSetText:
      edit.setPlainText(step.text);
      break;
    case Step::kCaret: {
      QTextCursor cursor = edit.textCursor();
      cursor.setPosition(step.key);
      edit.setTextCursor(cursor);
      break;
    }
    case Step::kSelect: {
      QTextCursor cursor = edit.textCursor();
      // The anchor is set first and then the position with KeepAnchor, so the selection runs from
      // key to extra.
      cursor.setPosition(step.key);
      cursor.setPosition(step.extra, QTextCursor::KeepAnchor);
      edit.setTextCursor(cursor);
      break;
    }
    case Step::kLimit:
      edit.byteLimit = step.key;
      break;
  }
}

// Worked case: limit 8 allows 16 digits, so the 17th is undone, leaving 8 pairs and 7 spaces (23
// characters, caret at the end). With 6 digits and the limit lowered to 1, a Backspace that would
// leave 5 digits (still over 2) is undone, and the caret stays at 8.
TEST(CustomPlainTextEdit, HexModeKeySequences) {
  for (const HexCase& c : kHexCases) {
    SCOPED_TRACE(c.why);
    HexEdit hex(c.limit);
    CustomPlainTextEdit& edit = hex.edit;
    for (const Step& step : c.steps) Apply(edit, step);
    EXPECT_EQ(edit.toPlainText().toStdString(), c.expectedText);
    const QTextCursor cursor = edit.textCursor();
    EXPECT_EQ(cursor.position(), c.expectedCaret);
    if (c.expectedAnchor >= 0) {
      EXPECT_EQ(cursor.anchor(), c.expectedAnchor);
    } else {
      EXPECT_FALSE(cursor.hasSelection());
    }
  }
}

// By default the edit is in plain mode with byteLimit 0, so punctuation and non-hex letters
// survive.
TEST(CustomPlainTextEdit, PlainModeKeepsWhatIsTyped) {
  CustomPlainTextEdit edit;
  EXPECT_FALSE(edit.hexMode);
  EXPECT_EQ(edit.byteLimit, 0);
  QTest::keyClicks(&edit, "hello, g!");
  EXPECT_EQ(edit.toPlainText(), "hello, g!");
}

struct ReturnCase {
  const char* why;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  // Exactly one of the three spies is expected to fire, and the other two stay at zero.
  int expectedSignal;  // 0 returnPressed, 1 shiftReturnPressed, 2 ctrlReturnPressed
};

const ReturnCase kReturnCases[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier, 0},
    {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, 1},
    {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 2},
    {"Ctrl+Shift+Return: Shift wins", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, 1},
    {"Alt+Return counts as Return", Qt::Key_Return, Qt::AltModifier, 0},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 0},
    {"Shift+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, 1},
    {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, 2},
};

// Both modes are run with byteLimit -1, so the limit never interferes. Shift takes precedence over
// Ctrl, Alt and the keypad modifier are ignored, and no line break is ever inserted.
TEST(CustomPlainTextEdit, ReturnVariantsGiveTheirSignalAndNoLineBreak) {
  for (bool hex : {false, true}) {
    for (const ReturnCase& c : kReturnCases) {
      SCOPED_TRACE(std::string(c.why) + (hex ? " (hex)" : ""));
      CustomPlainTextEdit edit;
      edit.hexMode = hex;
      edit.byteLimit = -1;
      QTest::keyClicks(&edit, "ab");
      QSignalSpy plain(&edit, &CustomPlainTextEdit::returnPressed);
      QSignalSpy shift(&edit, &CustomPlainTextEdit::shiftReturnPressed);
      QSignalSpy ctrl(&edit, &CustomPlainTextEdit::ctrlReturnPressed);
      QTest::keyClick(&edit, c.key, c.modifiers);
      EXPECT_EQ(plain.count(), c.expectedSignal == 0 ? 1 : 0);
      EXPECT_EQ(shift.count(), c.expectedSignal == 1 ? 1 : 0);
      EXPECT_EQ(ctrl.count(), c.expectedSignal == 2 ? 1 : 0);
      EXPECT_FALSE(edit.toPlainText().contains(QLatin1Char('\n')));
      EXPECT_EQ(edit.toPlainText(), hex ? "AB" : "ab");
    }
  }
}

// A len of -1 falls back to byteLimit; when that is also negative, the text is only formatted.
struct PadCase {
  const char* why;
  const char* text;
  int limit;  // byteLimit, used when len is -1
  int len;
  bool left;
  const char* expected;
};

const PadCase kPadCases[] = {
    {"left pad of an odd count", "1 23", 0, 4, true, "00 00 01 23"},
    {"right pad of an odd count", "1 23", 0, 4, false, "01 23 00 00"},
    {"longer content is not cut (left)", "ABCDEF", 0, 2, true, "AB CD EF"},
    {"longer content is not cut (right)", "ABCDEF", 0, 2, false, "AB CD EF"},
    {"empty edit, left", "", 0, 2, true, "00 00"},
    {"empty edit, right", "", 0, 2, false, "00 00"},
    {"-1 takes the byte limit", "7", 8, -1, true, "00 00 00 00 00 00 00 07"},
    {"-1 with no limit only formats", "a bc", -1, -1, false, "0A BC"},
    {"lower case and spread spaces are tidied", "  de\n ad  b ", 0, 3, false, "0D EA DB"},
    {"only spaces are removed", "x1", 0, 2, true, "00 X1"},
};

// Worked case: "1 23" collapses to the digits 123. The odd count gets a leading 0 (01 23), and a
// left pad to 4 bytes gives 00 00 01 23. Content longer than len is kept whole. Whitespace,
// including the newline, is removed, but the non-hex 'x' stays (upper-cased).
TEST(CustomPlainTextEdit, PadOperations) {
  for (const PadCase& c : kPadCases) {
    SCOPED_TRACE(c.why);
    HexEdit hex(c.limit);
    CustomPlainTextEdit& edit = hex.edit;
    edit.setPlainText(QString::fromUtf8(c.text));
    if (c.left) {
      edit.padHexLeftToLimit(c.len);
    } else {
      edit.padHexRightToLimit(c.len);
    }
    EXPECT_EQ(edit.toPlainText().toStdString(), c.expected);
    // After padding, the caret is placed at the end of the rewritten text.
    EXPECT_EQ(edit.textCursor().position(), static_cast<int>(std::strlen(c.expected))) << "caret at the end";
  }
}

}  // namespace
