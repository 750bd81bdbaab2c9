// The custom protocol dialog as its user sees it: the frame read from its controls and previewed, and
// runs of the real engine's custom protocol task started, polled, stopped and finished from the dialog,
// with the periodic motor debug sender paused around CAN runs.
#include "tools/customprotodialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/task_manager.h"
#include "tasks/custom_proto_task.h"
#include "tests/support/pty_pair.h"
#include "tests/support/shipped_catalogue.h"
#include "tests/support/recording_io.h"
#include "transport/customCDC.h"
#include "tests/support/gtest_qtry.h"

namespace {

using jz::core::TaskConfig;
using jz::core::TaskManager;
using Bytes = std::vector<uint8_t>;

// The name simply repeats the id.
TaskConfig Config(const std::string& id, jz::core::Channel channel) {
  TaskConfig config;
  config.id = id;
  config.name = id;
  config.channel = channel;
  return config;
}

// Stands for a task that holds its channel until stopped, or, never started, for the periodic sender
// whose paused flag the dialog sets and clears.
class HoldingTask : public jz::core::TaskBase {
 public:
  using TaskBase::TaskBase;
  // Polls the stop flag every millisecond and then reports itself cancelled, so a started
  // HoldingTask keeps its channel busy until stopped.
  void Run() override {
    while (!IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetCancelled("stopped");
  }
};

// Column 1 holds the source combo, column 2 the length and column 4 the value; column 3 is left as
// it is.
void SetField(CustomProtoDialog& d, int row, const char* source, const QString& length, const QString& value) {
  qobject_cast<QComboBox*>(d.fieldTable->cellWidget(row, 1))->setCurrentText(QString::fromUtf8(source));
  d.fieldTable->item(row, 2)->setText(length);
  d.fieldTable->item(row, 4)->setText(value);
}

// onPreviewFrame writes the hex text, or an error, into previewEdit.
QString Preview(CustomProtoDialog& d) {
  d.onPreviewFrame();
  return d.previewEdit->text();
}

TEST(CustomProtoDialogUi, StartsAsLaidOutWithThreeFields) {
  CustomProtoDialog dialog(nullptr, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("自定义协议调试"));
  EXPECT_EQ(dialog.fieldTable->rowCount(), 3);
  EXPECT_EQ(dialog.fieldTable->item(2, 0)->text(), QStringLiteral("field2"));
  EXPECT_EQ(dialog.canIdEdit->text(), QStringLiteral("7FF"));
  EXPECT_EQ(dialog.intervalSpin->value(), 1000);
  EXPECT_EQ(dialog.countSpin->minimum(), -1);
  EXPECT_EQ(dialog.statusLabel->text(), QStringLiteral("空闲"));
  EXPECT_EQ(dialog.fileLabel->text(), QStringLiteral("未加载"));
  EXPECT_TRUE(dialog.crc32MsbCheck->isChecked());
  EXPECT_FALSE(dialog.crc8MsbCheck->isChecked());
  dialog.show();
  // The screenshot goes to an artifacts folder beside the test binary's folder; mkpath creates it
  // first.
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/custom_proto_dialog.png")));
}

// The dialog keeps its Chinese texts when the program runs in English: the catalogue has none for it.
TEST(CustomProtoDialogUi, ShowsItsChineseTextsInEnglishToo) {
  ShippedEnglish english;
  ASSERT_TRUE(english.loaded());
  // An empty translation means the catalogue has no text for this dialog.
  EXPECT_TRUE(english.translate("CustomProtoDialog", "自定义协议调试").isEmpty());
  EXPECT_TRUE(english.translate("CustomProtoDialog", "添加字段").isEmpty());
  CustomProtoDialog dialog(nullptr, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("自定义协议调试"));
  EXPECT_EQ(dialog.statusLabel->text(), QStringLiteral("空闲"));
  EXPECT_EQ(dialog.fileLabel->text(), QStringLiteral("未加载"));
  EXPECT_EQ(dialog.fieldTable->horizontalHeaderItem(1)->text(), QStringLiteral("来源"));
  QStringList buttons;
  // Collects every button's text, so each label can be looked up regardless of layout.
  for (const QPushButton* button : dialog.findChildren<QPushButton*>()) buttons << button->text();
  for (const char* text : {"添加字段", "删除字段", "上移", "下移", "选择文件", "组帧预览", "单次", "计数发送", "周期发送",
                           "停止", "清空"}) {
    EXPECT_TRUE(buttons.contains(QString::fromUtf8(text))) << text;
  }
}

TEST(CustomProtoDialogUi, PreviewsWhatTheControlsSay) {
  struct Case {
    const char* why;
    // Applied to a fresh dialog before the preview is read.
    std::function<void(CustomProtoDialog&)> edit;
    const char* hex;
  };
  const Case cases[] = {
      {"three initial fields", [](CustomProtoDialog&) {}, "00 00 00"},
      {"SUM16 over the fields",
       [](CustomProtoDialog& d) {
         // Removing the third field leaves two, so the checksum follows them directly.
         d.fieldTable->setCurrentCell(2, 0);
         d.onRemoveField();
         // 18 and 52 are 0x12 and 0x34. Their SUM16 is 0x46, shown as "46 00", low byte first.
         SetField(d, 0, "U8", "1", "18");
         SetField(d, 1, "U8", "1", "52");
         d.checksumCombo->setCurrentText("SUM16");
       },
       "12 34 46 00"},
      {"U16BE of 258", [](CustomProtoDialog& d) { SetField(d, 0, "U16BE", "1", "258"); }, "01 02 00 00"},
      {"U16LE of 258", [](CustomProtoDialog& d) { SetField(d, 0, "U16LE", "1", "258"); }, "02 01 00 00"},
      {"2-byte counter", [](CustomProtoDialog& d) { SetField(d, 0, "计数器", "2", "0"); }, "00 00 00 00"},
      {"decimal 255", [](CustomProtoDialog& d) { SetField(d, 0, "U8", "1", "255"); }, "FF 00 00"},
      {"0xFF is not decimal", [](CustomProtoDialog& d) { SetField(d, 0, "U8", "1", "0xFF"); }, "00 00 00"},
      {"wider than 32 bits", [](CustomProtoDialog& d) { SetField(d, 0, "U8", "1", "4294967296"); }, "00 00 00"},
      {"moved down",
       [](CustomProtoDialog& d) {
         SetField(d, 0, "U16BE", "1", "258");
         // Moving row 0 down one puts the two U16BE bytes after the first zero field.
         d.fieldTable->setCurrentCell(0, 0);
         d.onMoveField(1);
       },
       "00 01 02 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CustomProtoDialog dialog(nullptr, nullptr);
    c.edit(dialog);
    EXPECT_EQ(Preview(dialog), QString::fromLatin1(c.hex));
  }
}

TEST(CustomProtoDialogUi, HexTextsKeepWhatFitsAndCrc8KeepsItsLowByte) {
  CustomProtoDialog dialog(nullptr, nullptr);
  // Only the low byte of 0x1FF is kept: 0xFF.
  dialog.crc8PolyEdit->setText("1FF");
  // Nine hex digits overflow 32 bits, so the value reads as 0.
  dialog.crc32InitEdit->setText("1FFFFFFFF");
  // "G" is not a hex digit, so the identifier reads as 0.
  dialog.canIdEdit->setText("7FG");
  jz::core::CustomProtoConfig config;
  jz::core::CustomFrameDef def;
  dialog.buildConfigFromUi(config, def);
  EXPECT_EQ(def.crc8_poly, 0xFF);
  EXPECT_EQ(def.crc32_init, 0u);
  EXPECT_EQ(config.canId, 0u);
  EXPECT_EQ(def.max_length, 64u);
  EXPECT_EQ(def.fields.size(), 3u);
}

class CustomProtoDialogFile : public ::testing::Test {
 protected:
  // Writes bytes into the temporary folder and returns the file's path.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  void Pick(CustomProtoDialog& d, const QString& path) {
    // Replaces the file chooser with a lambda returning path, so onPickFile opens no window.
    d.setFilePicker([path] { return path; });
    d.onPickFile();
  }
  QTemporaryDir dir;
};

TEST_F(CustomProtoDialogFile, DefaultCrcSettingsGiveTheCatalogueCheckValues) {
  CustomProtoDialog dialog(nullptr, nullptr);
  Pick(dialog, Write("check.bin", "123456789"));
  EXPECT_EQ(dialog.fileLabel->text(), QStringLiteral("check.bin (9 B)"));
  // Removing fields 2 and 1 leaves one field, which takes all nine file bytes.
  dialog.fieldTable->setCurrentCell(2, 0);
  dialog.onRemoveField();
  dialog.fieldTable->setCurrentCell(1, 0);
  dialog.onRemoveField();
  SetField(dialog, 0, "文件数据", "9", "0");
  dialog.checksumCombo->setCurrentText("CRC8");
  EXPECT_EQ(Preview(dialog), QStringLiteral("31 32 33 34 35 36 37 38 39 A1"));
  dialog.checksumCombo->setCurrentText("CRC32");  // 0x0376E6E7, appended little-endian
  EXPECT_EQ(Preview(dialog), QStringLiteral("31 32 33 34 35 36 37 38 39 E7 E6 76 03"));
}

TEST_F(CustomProtoDialogFile, FileAboveTheBoundIsRefusedAndTheLoadedOneKept) {
  CustomProtoDialog dialog(nullptr, nullptr);
  // A one-byte file is loaded first, so the refusal below can be seen to keep it.
  Pick(dialog, Write("small.bin", "\x07"));
  const QString big = Write("big.bin", QByteArray());
  QFile file(big);
  // One byte above kMaxFileBytes.
  ASSERT_TRUE(file.resize(CustomProtoDialog::kMaxFileBytes + 1));
  Pick(dialog, big);
  // The label names the refused file and states the bound.
  EXPECT_TRUE(dialog.fileLabel->text().startsWith(QStringLiteral("big.bin"))) << dialog.fileLabel->text().toStdString();
  EXPECT_TRUE(dialog.fileLabel->text().contains(QStringLiteral("16 MiB")));
  SetField(dialog, 0, "文件数据", "1", "0");
  // The preview still uses the one-byte file: 07.
  EXPECT_EQ(Preview(dialog), QStringLiteral("07 00 00"));

  SetField(dialog, 0, "文件数据", "-1", "0");
  // A negative length makes the frame fail, and the preview shows the failure text.
  EXPECT_EQ(Preview(dialog), QStringLiteral("组帧失败: file data length is negative: -1"));
}

// A fresh engine with the two custom protocol tasks on a recording transmit interface, a task that
// holds the UART when started, and a stand-in periodic motor debug sender.
class CustomProtoDialogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every task send goes through the recording interface.
    engine.io.store(&io);
    uart = std::make_shared<jz::core::CustomProtoTask>(Config("custom_proto", jz::core::Channel::Uart));
    can = std::make_shared<jz::core::CustomProtoTask>(Config("custom_proto_can", jz::core::Channel::Can));
    debugSender = std::make_shared<HoldingTask>(Config("motor_debug_send", jz::core::Channel::Can));
    ASSERT_TRUE(engine.RegisterTask(uart));
    ASSERT_TRUE(engine.RegisterTask(can));
    ASSERT_TRUE(engine.RegisterTask(debugSender));
    // Shares the UART channel, so a started holder makes the dialog's UART start be refused.
    ASSERT_TRUE(engine.RegisterTask(std::make_shared<HoldingTask>(Config("uart_holder", jz::core::Channel::Uart))));
    // Created after registration, so the dialog finds its tasks.
    dialog = std::make_unique<CustomProtoDialog>(nullptr, &engine);
  }
  void TearDown() override {
    // The dialog goes first, then StopAll ends any run still going.
    dialog.reset();
    engine.StopAll();
  }
  bool Finished() { return !dialog->isSending(); }
  QString Status() const { return dialog->statusLabel->text(); }

  jz::test::RecordingIo io;
  TaskManager engine;
  std::shared_ptr<jz::core::CustomProtoTask> uart, can;
  std::shared_ptr<HoldingTask> debugSender;
  std::unique_ptr<CustomProtoDialog> dialog;
};

TEST_F(CustomProtoDialogRun, CountedUartSendMatchesThePreviewWithTheCounterAdvancing) {
  SetField(*dialog, 0, "计数器", "2", "0");
  // An interval of 0 lets the three sends happen back to back.
  dialog->intervalSpin->setValue(0);
  dialog->countSpin->setValue(3);
  const QString preview = Preview(*dialog);
  dialog->onSend(dialog->countSpin->value());
  EXPECT_EQ(Status(), QStringLiteral("发送中..."));
  QTRY_VERIFY_WITH_TIMEOUT(Finished(), 5000);
  EXPECT_EQ(Status(), QStringLiteral("完成"));
  const auto sends = io.sends();
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(dialog->toHex(sends[0].data), preview);
  // The counter is written low byte first: {1, 0} and then {2, 0}, followed by the two zero
  // fields.
  EXPECT_EQ(sends[1].data, (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(sends[2].data, (Bytes{2, 0, 0, 0}));
}

TEST_F(CustomProtoDialogRun, EndlessRunsPauseTheDebugSenderOnCanUntilStopped) {
  // Index 1 selects the CAN channel.
  dialog->channelCombo->setCurrentIndex(1);
  dialog->canIdEdit->setText("123");
  dialog->intervalSpin->setValue(1000);
  // Counts 0 and -1 both run until stopped.
  for (int count : {0, -1}) {
    SCOPED_TRACE(count);
    io.Clear();
    dialog->countSpin->setValue(count);
    dialog->onSend(dialog->countSpin->value());
    ASSERT_TRUE(dialog->isSending());
    // The periodic sender on CAN is paused while the CAN run lasts.
    EXPECT_TRUE(debugSender->IsPauseRequested());
    EXPECT_FALSE(dialog->channelCombo->isEnabled());
    dialog->channelCombo->setCurrentIndex(0);  // cannot happen through the window; the run keeps its task
    dialog->onSend(1);                         // ignored while sending
    ASSERT_TRUE(io.WaitForSends(5));
    dialog->onStopSend();
    QTRY_VERIFY_WITH_TIMEOUT(Finished(), 5000);
    // A stopped run reports a status beginning with "失败: ".
    EXPECT_TRUE(Status().startsWith(QStringLiteral("失败: "))) << Status().toStdString();
    EXPECT_FALSE(debugSender->IsPauseRequested());
    EXPECT_TRUE(dialog->channelCombo->isEnabled());
    // Every send went out on CAN with identifier 0x123 and the three zero fields, despite the
    // combo change during the run.
    for (const auto& send : io.sends()) {
      EXPECT_EQ(send.kind, jz::test::RecordingIo::Kind::kCan);
      EXPECT_EQ(send.id, 0x123u);
      EXPECT_EQ(send.data, (Bytes{0, 0, 0}));
    }
    // Restores the CAN channel for the next count.
    dialog->channelCombo->setCurrentIndex(1);
  }
}

TEST_F(CustomProtoDialogRun, ASenderPausedByOthersStaysPaused) {
  // The sender is already paused before the dialog runs, so the dialog must not resume it
  // afterwards.
  engine.Suspend("motor_debug_send");
  dialog->channelCombo->setCurrentIndex(1);
  dialog->onSend(1);
  QTRY_VERIFY_WITH_TIMEOUT(Finished(), 5000);
  EXPECT_EQ(Status(), QStringLiteral("完成"));
  EXPECT_TRUE(debugSender->IsPauseRequested());
}

TEST_F(CustomProtoDialogRun, ClosingMidSendStopsTheRunAndResumesTheSender) {
  dialog->channelCombo->setCurrentIndex(1);
  dialog->onSend(-1);
  ASSERT_TRUE(dialog->isSending());
  ASSERT_TRUE(debugSender->IsPauseRequested());
  // Destroying the dialog resumes the sender at once; the task then stops on its own.
  dialog.reset();
  EXPECT_FALSE(debugSender->IsPauseRequested());
  QTRY_VERIFY_WITH_TIMEOUT(!engine.IsRunning("custom_proto_can"), 5000);
  QCoreApplication::processEvents();  // the dropped finish report reaches nothing
}

TEST_F(CustomProtoDialogRun, RefusedStartAndUnknownTaskAreReported) {
  // Holding the UART makes the dialog's start be refused.
  ASSERT_TRUE(engine.Start("uart_holder", {}));
  dialog->onSend(1);
  EXPECT_FALSE(dialog->isSending());
  EXPECT_EQ(Status(), QStringLiteral("启动失败(信道被占用)"));
  // A later report replaces the refusal text with a failure text.
  QTRY_VERIFY_WITH_TIMEOUT(Status().startsWith(QStringLiteral("失败: ")), 5000);
  EXPECT_GT(Status().size(), 4);

  // A manager with no tasks, so the dialog finds none to start.
  TaskManager empty;
  CustomProtoDialog lone(nullptr, &empty);
  lone.onSend(1);
  EXPECT_EQ(lone.statusLabel->text(), QStringLiteral("任务未注册"));
}

TEST_F(CustomProtoDialogRun, OnlyHexIdentifiersUpTo29BitsStartACanSend) {
  struct Case {
    const char* text;
    bool starts;
  };
  // 1FFFFFFF is the largest 29-bit identifier. 20000000 goes one past it, 7FG is not hex and the
  // empty text has no digits.
  const Case cases[] = {{"7FF", true}, {"1FFFFFFF", true}, {"20000000", false}, {"7FG", false}, {"", false}};
  dialog->channelCombo->setCurrentIndex(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    io.Clear();
    dialog->canIdEdit->setText(QString::fromLatin1(c.text));
    dialog->onSend(1);
    if (c.starts) {
      QTRY_VERIFY_WITH_TIMEOUT(Finished(), 5000);
      ASSERT_EQ(io.send_count(), 1u);
      // The identifier sent is the text read as hex.
      EXPECT_EQ(io.sends()[0].id, QString::fromLatin1(c.text).toUInt(nullptr, 16));
    } else {
      EXPECT_FALSE(dialog->isSending());
      // A refused identifier leaves a status that names the bound, sends nothing and does not
      // pause the sender.
      EXPECT_TRUE(Status().contains(QStringLiteral("1FFFFFFF")));
      EXPECT_EQ(io.send_count(), 0u);
      EXPECT_FALSE(debugSender->IsPauseRequested());
    }
  }
}

TEST_F(CustomProtoDialogRun, ReceivedItemsAppearInTheLogAndTheLogIsBounded) {
  dialog->onSend(-1);
  ASSERT_TRUE(dialog->isSending());
  ASSERT_TRUE(io.WaitForSends(1));  // the run has begun and cleared its store
  // Feeds the UART task's receive store; the dialog then logs the item as a line ending in its hex
  // bytes.
  uart->StoreRx({0xAB, 0x01});
  QTRY_VERIFY_WITH_TIMEOUT(dialog->rxLog->toPlainText().endsWith(QStringLiteral("  AB 01")), 1000);
  dialog->onClearRx();
  // After clearing, the same item shows up in the log again.
  QTRY_VERIFY_WITH_TIMEOUT(dialog->rxLog->toPlainText().endsWith(QStringLiteral("  AB 01")), 1000);
  dialog->onStopSend();
  QTRY_VERIFY_WITH_TIMEOUT(Finished(), 5000);
  // The log is bounded by its block count.
  EXPECT_EQ(dialog->rxLog->maximumBlockCount(), CustomProtoDialog::kMaxRxLines);
}

}  // namespace

namespace {

// The whole road to a device: the dialog, the engine's task, the transport hub and the real serial port
// on a pseudo-terminal whose far end the test plays.
class CustomProtoDialogSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    // The serial port opens the pseudo-terminal's far end, while the test reads and writes its
    // master side.
    hub.setPortName(pty.slavePath());
    hub.setBaudRate(921600);
    // Received bytes go to the engine's stores, where the task and the dialog read them.
    hub.setReceiveStores(&engine.uart_store, &engine.can_store);
    ASSERT_TRUE(hub.CustomSerialPort::OpenSerialPort());
    engine.io.store(&hub);
    ASSERT_TRUE(engine.RegisterTask(
        std::make_shared<jz::core::CustomProtoTask>(Config("custom_proto", jz::core::Channel::Uart))));
    dialog = std::make_unique<CustomProtoDialog>(nullptr, &engine);
  }
  void TearDown() override {
    dialog.reset();
    engine.StopAll();
    // The port is closed only after every task has stopped.
    hub.CloseSerialPort();
  }

  jz::test::PtyPair pty;
  TaskManager engine;
  CustomCDC hub{nullptr, nullptr};
  std::unique_ptr<CustomProtoDialog> dialog;
};

TEST_F(CustomProtoDialogSerial, TheDeviceReceivesThePreviewAndItsRepliesAreLogged) {
  // 90 is 0x5A. XOR over 5A, counter 0 and the zero third field gives 5A, so the preview reads "5A
  // 00 00 5A".
  SetField(*dialog, 0, "U8", "1", "90");
  SetField(*dialog, 1, "计数器", "1", "0");
  dialog->checksumCombo->setCurrentText("XOR");
  dialog->intervalSpin->setValue(2000);
  const QString preview = Preview(*dialog);
  ASSERT_EQ(preview, QStringLiteral("5A 00 00 5A"));
  dialog->onSend(-1);
  ASSERT_TRUE(dialog->isSending());
  QByteArray seen;
  // Reads in 5 ms slices until 12 bytes, three 4-byte frames, have arrived. At 2000 ms per frame
  // that takes about 4 s, within the 5 s limit.
  QTRY_VERIFY_WITH_TIMEOUT((seen += pty.readMaster(12, std::chrono::milliseconds(5)), seen.size() >= 12), 5000);
  const Bytes bytes(seen.begin(), seen.begin() + 12);
  EXPECT_EQ(dialog->toHex(Bytes(bytes.begin(), bytes.begin() + 4)), preview);
  // Byte 5 is offset 1 of the second frame, where its counter sits.
  EXPECT_EQ(bytes[5], 1);  // the counter of the second frame
  EXPECT_EQ(bytes[9], 2);
  // The device's reply of three bytes must reach the dialog's log.
  ASSERT_TRUE(pty.writeMaster(QByteArray::fromHex("C0FFEE")));
  QTRY_VERIFY_WITH_TIMEOUT(dialog->rxLog->toPlainText().contains(QStringLiteral("C0 FF EE")), 2000);
  dialog->onStopSend();
  QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSending(), 5000);
}

}  // namespace
