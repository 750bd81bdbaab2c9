// The numbered message table and the codes waiting behind an open box.
#include "app/message_codes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

namespace {

// One expected row: the code, its box kind, and the title and text as they read with no translator
// installed.
struct CodeCase {
  int code;
  MessageKind kind;
  const char* title;
  const char* text;
};

// Codes 0 to 16 and 100 are listed; 17 to 99 have no entry.
const CodeCase kCodes[] = {
    {0, MessageKind::kWarning, "提示", "请打开设备"},
    {1, MessageKind::kCritical, "错误", "打开设备时出现错误"},
    {2, MessageKind::kCritical, "错误", "数据接收错误"},
    {3, MessageKind::kCritical, "错误", "canid不能为空"},
    {4, MessageKind::kWarning, "提示", "参数不能为空"},
    {5, MessageKind::kWarning, "提示", "设备无应答，请重新校准！！"},
    {6, MessageKind::kCritical, "错误", "数据传输错误！"},
    {7, MessageKind::kInformation, "提示", "写参数成功"},
    {8, MessageKind::kWarning, "提示", "请配置FDCAN并打开设备后重试！"},
    {9, MessageKind::kCritical, "错误", "未选择固件文件！"},
    {10, MessageKind::kWarning, "提示", "请打开fdcan设备"},
    {11, MessageKind::kCritical, "错误", "固件升级失败！"},
    {12, MessageKind::kInformation, "提示", "校准成功！"},
    {13, MessageKind::kWarning, "提示", "新老校准判别失败！"},
    {14, MessageKind::kWarning, "提示", "补偿表接收失败！"},
    {15, MessageKind::kWarning, "提示", "波特率配置成功"},  // a success in a warning box, as drives' users know it
    {16, MessageKind::kWarning, "提示", "波特率配置失败"},
    {100, MessageKind::kWarning, "提示", "请更新FDCAN模块到最新固件(单路更新至1004及以上)！"},
};

TEST(MessageCodes, TableOfKnownCodes) {
  // The size check ensures the table holds no codes beyond these eighteen rows.
  EXPECT_EQ(KnownMessageCodes().size(), static_cast<qsizetype>(std::size(kCodes)));
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.code);
    const MessageCode* message = FindMessageCode(c.code);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->kind, c.kind);
    // No translator is installed here, so the translated texts come back as the source strings.
    EXPECT_EQ(TranslatedMessageTitle(*message), QString::fromUtf8(c.title));
    EXPECT_EQ(TranslatedMessageText(*message), QString::fromUtf8(c.text));
  }
}

TEST(MessageCodes, CodesOutsideTheTableShowNoBox) {
  // Each probe sits just outside a listed range: -1 below 0, 17 above 16, 99 and 101 on either
  // side of 100, plus one far value.
  for (int code : {-1, 17, 99, 101, 1000}) EXPECT_EQ(FindMessageCode(code), nullptr) << code;
}

TEST(MessageCodes, EnglishCatalogueTranslatesTheBoxes) {
  QTranslator english;
  ASSERT_TRUE(english.load(":/i18n/kestrane_en.qm"));
  QCoreApplication::installTranslator(&english);
  const MessageCode* message = FindMessageCode(11);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(TranslatedMessageTitle(*message), "Error");
  EXPECT_EQ(TranslatedMessageText(*message), "Firmware upgrade failed!");
  // After the translator is removed, the source text comes back, which shows the translation is
  // looked up at each call rather than kept.
  QCoreApplication::removeTranslator(&english);
  EXPECT_EQ(TranslatedMessageText(*message), "固件升级失败！");
}

TEST(PendingMessageCodes, OneEntryPerDistinctCodeInArrivalOrder) {
  PendingMessageCodes pending;
  const int showing = 7;
  // Add returns true only when the code is newly queued; it refuses the code on screen and a code
  // that is already waiting.
  EXPECT_FALSE(pending.Add(7, showing)) << "the code on screen is not shown again";
  EXPECT_TRUE(pending.Add(11, showing));
  EXPECT_TRUE(pending.Add(17, showing)) << "a code without a box still waits for its wake-up";
  EXPECT_FALSE(pending.Add(11, showing));
  EXPECT_TRUE(pending.Add(0, showing));
  EXPECT_EQ(pending.codes(), (QList<int>{11, 17, 0}));
  EXPECT_EQ(pending.TakeFirst(), 11);
  // TakeFirst removed 11 from the front, so with 17 now on screen, 11 queues again at the back,
  // giving 17, 0, 11.
  EXPECT_TRUE(pending.Add(11, 17)) << "once shown, a code may wait again";
  EXPECT_EQ(pending.codes(), (QList<int>{17, 0, 11}));
}

}  // namespace
