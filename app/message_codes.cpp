// The numbered message table and the waiting codes.
#include "app/message_codes.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

// The translation context for every entry; it must match the "MainWindow" given to
// QT_TRANSLATE_NOOP in the table, since QCoreApplication::translate falls back to the source text
// when it finds no entry under this context.
constexpr const char* kContext = "MainWindow";

// Code 15 reports a success but has always used the warning box; operators know it that way.
const MessageCode kMessageCodes[] = {
    {0, MessageKind::kWarning, QT_TRANSLATE_NOOP("MainWindow", "提示"), QT_TRANSLATE_NOOP("MainWindow", "请打开设备")},
    {1, MessageKind::kCritical, QT_TRANSLATE_NOOP("MainWindow", "错误"),
     QT_TRANSLATE_NOOP("MainWindow", "打开设备时出现错误")},
    {2, MessageKind::kCritical, "错误", QT_TRANSLATE_NOOP("MainWindow", "数据接收错误")},
    {3, MessageKind::kCritical, "错误", QT_TRANSLATE_NOOP("MainWindow", "canid不能为空")},
    {4, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "参数不能为空")},
    {5, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "设备无应答，请重新校准！！")},
    {6, MessageKind::kCritical, "错误", QT_TRANSLATE_NOOP("MainWindow", "数据传输错误！")},
    {7, MessageKind::kInformation, "提示", QT_TRANSLATE_NOOP("MainWindow", "写参数成功")},
    {8, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "请配置FDCAN并打开设备后重试！")},
    {9, MessageKind::kCritical, "错误", QT_TRANSLATE_NOOP("MainWindow", "未选择固件文件！")},
    {10, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "请打开fdcan设备")},
    {11, MessageKind::kCritical, "错误", QT_TRANSLATE_NOOP("MainWindow", "固件升级失败！")},
    {12, MessageKind::kInformation, "提示", QT_TRANSLATE_NOOP("MainWindow", "校准成功！")},
    {13, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "新老校准判别失败！")},
    {14, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "补偿表接收失败！")},
    {15, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "波特率配置成功")},
    {16, MessageKind::kWarning, "提示", QT_TRANSLATE_NOOP("MainWindow", "波特率配置失败")},
    {100, MessageKind::kWarning, "提示",
     QT_TRANSLATE_NOOP("MainWindow", "请更新FDCAN模块到最新固件(单路更新至1004及以上)！")},
};

}  // namespace

// A linear scan that returns the first entry whose code matches; a code outside the table, such as
// 17 or -1, gives null, and showMessageCodeBox then shows nothing.
const MessageCode* FindMessageCode(int code) {
  const auto found = std::find_if(std::begin(kMessageCodes), std::end(kMessageCodes),
                                  [code](const MessageCode& message) { return message.code == code; });
  // find_if yields the end iterator when nothing matches, so callers get null instead of a pointer
  // past the table.
  return found == std::end(kMessageCodes) ? nullptr : found;
}

// The codes come out in table order, which is ascending only because the table is written that way
// (0 to 16, then 100).
QList<int> KnownMessageCodes() {
  QList<int> codes;
  for (const MessageCode& message : kMessageCodes) codes.append(message.code);
  return codes;
}

QString TranslatedMessageTitle(const MessageCode& message) {
  // Translated at each call, with whatever translators are installed at that moment.
  return QCoreApplication::translate(kContext, message.title);
}

QString TranslatedMessageText(const MessageCode& message) {
  return QCoreApplication::translate(kContext, message.text);
}

// With 6 on screen, the calls Add(6, 6), Add(7, 6) and Add(7, 6) return false, true and false,
// leaving [7] waiting.
bool PendingMessageCodes::Add(int code, int showing) {
  if (code == showing || codes_.contains(code)) return false;
  codes_.append(code);
  return true;
}
