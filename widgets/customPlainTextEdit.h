// CustomPlainTextEdit: a multi-line input box that turns Return into three signals (plain, Shift, Ctrl) and,
// in hex mode, keeps its content as upper-case hex byte pairs ("A1 B2 C") up to a byte limit.
// GUI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QString>

class CustomPlainTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CustomPlainTextEdit(QWidget* parent = nullptr);

  // Rewrite the content as hex byte pairs padded with zero bytes to len bytes, at the front or at the end;
  // len -1 means byteLimit. Longer content is kept whole.
  void padHexLeftToLimit(int len = -1);
  void padHexRightToLimit(int len = -1);

  // Set directly by the owners.
  bool hexMode = false;
  int byteLimit = 0;  // bytes (two digits each) accepted in hex mode; negative: no limit

 signals:
  void returnPressed();
  void shiftReturnPressed();
  void ctrlReturnPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class PadSide { kLeft, kRight };
  void padHex(int len, PadSide side);
  void reformatHex();

  QString hexDigits_;          // digits kept by the last key press, upper case, no separators
  bool reformatting_ = false;  // set while the edit rewrites its own text
};
