// The numbered messages every page reports through (MessageInfo(code)): the fixed box of each known
// code, and the codes that wait while another box is open. Plain data and logic, no widgets; the
// window shows the boxes (message_boxes.cpp).
#pragma once

#include <QList>
#include <QString>

enum class MessageKind { kWarning, kCritical, kInformation };

struct MessageCode {
  int code;
  MessageKind kind;
  const char* title;  // source texts, translated in the context "MainWindow"
  const char* text;
};

// The box of `code`, or null for a code that shows no box (any code outside the table).
const MessageCode* FindMessageCode(int code);
// Every code of the table, in ascending order.
QList<int> KnownMessageCodes();
QString TranslatedMessageTitle(const MessageCode& message);
QString TranslatedMessageText(const MessageCode& message);

// Codes that arrive while a box is open: one entry per distinct code, in arrival order; a code
// that is already waiting, or is the one on screen, is not added again.
class PendingMessageCodes {
 public:
  // Called while the box of `showing` is open. False when the code was already there.
  bool Add(int code, int showing);
  bool IsEmpty() const { return codes_.isEmpty(); }
  int TakeFirst() { return codes_.takeFirst(); }
  const QList<int>& codes() const { return codes_; }

 private:
  QList<int> codes_;
};
