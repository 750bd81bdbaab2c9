// The serial terminal against the simulated drive on a pseudo-terminal, through the real window offscreen:
// sends arrive byte-exact, the echo, the hex view, the drive's CAN bit rate in the status bar, the
// new-protocol parser, passthrough, and a running UART task keeping its bytes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <string>

#include "engine/task_manager.h"
#include "engine/v0_proto.h"
#include "tests/app/connection_test_support.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/modal_watcher.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"

namespace {

using namespace connection_test;
using jz::sim::Bytes;

class SerialTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(drive.ok()) << drive.error();
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DeviceConnectionTestAccess>(DeviceConnectionTestAccess{*window});
    window->resize(1400, 900);
    window->show();
    fake.ports = {ConsolePort(QString::fromStdString(drive.port_name()))};
    access->manager()->setSources(fake.Sources());
    QTest::mouseClick(access->ui()->btn_comRefreash, Qt::LeftButton);
    QTest::mouseClick(access->ui()->btn_comSwitch, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return DeviceOpen(); }));
    drive.ClearLog();
  }
  void TearDown() override { window.reset(); }

  Ui_MainWindow* ui() const { return access->ui(); }
  QString Output() const { return ui()->comOutput->toPlainText(); }
  void Send(const QString& text) {
    window->comInputChanged(text);
    QTest::mouseClick(ui()->btn_NormalSend, Qt::LeftButton);
  }
  void SetSwitch(SwitchButton* button, bool on) {
    if (button->checked() != on) QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(button->checked(), on);
  }
  bool DriveGot(const Bytes& expected) {
    return WaitUntil([&] { return drive.received_bytes().size() >= expected.size(); });
  }

  jz::sim::DriveSimulator drive;
  connection_test::WindowHome home;
  ModalWatcher modals;
  FakePorts fake;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DeviceConnectionTestAccess> access;
};

struct SendCase {
  const char* why;
  bool hex;
  QString input;
  Bytes sent;
};

TEST_F(SerialTerminalTest, SendsArriveByteExactWithTheirEcho) {
  const SendCase cases[] = {
      {"text goes as typed, nothing appended", false, QStringLiteral("help"), Bytes{'h', 'e', 'l', 'p'}},
      {"a line feed the user put in stays the only one", false, QStringLiteral("ver\n"),
       Bytes{'v', 'e', 'r', '\n'}},
      {"hex tokens: 2 is 02, ZZ is skipped, 1FF gives its low byte", true, QStringLiteral("01 2 ZZ 1FF"),
       Bytes{0x01, 0x02, 0xFF}},
      {"hex with double blanks", true, QStringLiteral("AA  55"), Bytes{0xAA, 0x55}},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.why);
    drive.ClearLog();
    SetSwitch(ui()->sw_btn_ASCIIHex, c.hex);
    Send(c.input);
    ASSERT_TRUE(DriveGot(c.sent));
    QTest::qWait(50);  // anything appended would follow at once
    EXPECT_EQ(drive.received_bytes(), c.sent);
    EXPECT_TRUE(Output().endsWith(QStringLiteral(">>") + c.input)) << Output().toStdString();
  }
  EXPECT_EQ(ui()->comInput->toPlainText(), cases[3].input);  // the input is not cleared
}

TEST_F(SerialTerminalTest, TheEchoIsWrittenAlsoWhileTheDisplayIsPaused) {
  SetSwitch(ui()->sw_btn_RecvDisplay, true);
  drive.SendRaw(Bytes{'h', 'i', 'd', 'd', 'e', 'n'});
  Send(QStringLiteral("abc"));
  ASSERT_TRUE(DriveGot({'a', 'b', 'c'}));
  QTest::qWait(300);  // three pull ticks: the drive's bytes are taken and dropped
  EXPECT_TRUE(Output().endsWith(QStringLiteral(">>abc")));
  EXPECT_FALSE(Output().contains(QStringLiteral("hidden")));
}

TEST_F(SerialTerminalTest, ShowsTheConsoleInHexAndItsCanBitRateInTheStatusBar) {
  drive.SendRaw(Bytes{'b', 'o', 'o', 't', '\r', '\n'});
  ASSERT_TRUE(WaitUntil([&] { return Output().contains(QStringLiteral("boot")); }));

  SetSwitch(ui()->sw_btn_ASCIIHex_3, true);
  EXPECT_TRUE(Output().startsWith(QStringLiteral("62 6F 6F 74"))) << Output().toStdString();
  drive.SendRaw(Bytes{0x0A, 0xFF});
  ASSERT_TRUE(WaitUntil([&] { return Output().endsWith(QStringLiteral("\n0A FF ")); }))
      << Output().toStdString();
  SetSwitch(ui()->sw_btn_ASCIIHex_3, false);
  EXPECT_TRUE(Output().startsWith(QStringLiteral("boot")));

  const std::string line = "CAN Baud: 1000000 bps\r\nCAN ID: 1\r\n";
  drive.SendRaw(Bytes(line.begin(), line.end()));
  ASSERT_TRUE(
      WaitUntil([&] { return access->motorBaudLabel()->text() != MainWindow::tr("电机波特率未识别"); }));
  EXPECT_EQ(access->motorBaudLabel()->text(), MainWindow::tr("电机波特率") + ":1000000");
  EXPECT_EQ(access->motorBaudLabel()->palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
  Grab(ui()->tab_SerialPort, QStringLiteral("serial_terminal"));
}

// A fast console's pull (tens of kilobytes) is laid out a slice of whole lines per event-loop turn: the
// handler returns after the first slice, the rest follows in order, and the view ends as one append would
// have left it. The clear action drops what was not shown yet.
TEST_F(SerialTerminalTest, ABigConsolePullIsShownInSlicesOfWholeLinesAndEndsComplete) {
  ui()->comOutput->clear();
  QByteArray burst;
  QStringList lines;
  for (int i = 0; i < 3000; ++i) {
    lines << QStringLiteral("line %1 \x1b[32mok\x1b[0m temperature 36.5").arg(i);
    burst += lines.last().toLatin1() + '\n';
  }
  emit window->uartByteMsg(burst);
  const int shownAtOnce = ui()->comOutput->blockCount();
  EXPECT_GT(shownAtOnce, 1);
  EXPECT_LT(shownAtOnce, 1000) << "one slice, not the whole pull, in the handler";
  ASSERT_TRUE(WaitUntil([&] { return ui()->comOutput->blockCount() > 3000; }));
  QStringList shown = Output().split(QLatin1Char('\n'));
  EXPECT_EQ(shown.takeLast(), QString()) << "the burst ends with a line end";
  ASSERT_EQ(shown.size(), lines.size());
  for (qsizetype i = 0; i < shown.size(); i += 299)
    EXPECT_EQ(shown[i], QStringLiteral("line %1 ok temperature 36.5").arg(i));

  emit window->uartByteMsg(burst);
  QMetaObject::invokeMethod(window.get(), "on_actClear_triggered");
  QTest::qWait(50);
  EXPECT_TRUE(Output().isEmpty()) << Output().left(200).toStdString();
}

// A console that prints for hours: the view keeps its newest 100,000 lines, the oldest go, and what stays
// runs whole and in order up to the newest line. The lines reach the view as whole-line pulls, as the
// neighbouring test's do: a read that ends inside a line would start the rest on a line of its own.
TEST_F(SerialTerminalTest, TheViewKeepsTheNewestHundredThousandLines) {
  constexpr int kBound = 100000;
  constexpr int kLines = kBound + 500;
  constexpr int kLinesPerSend = 5000;
  ui()->comOutput->clear();
  QTextDocument* document = ui()->comOutput->document();
  const auto lastLine = [document] {
    const QTextBlock last = document->lastBlock();  // empty after a line end
    return last.text().isEmpty() ? last.previous().text() : last.text();
  };
  for (int first = 0; first < kLines; first += kLinesPerSend) {
    const int end = std::min(kLines, first + kLinesPerSend);
    QByteArray pull;
    for (int i = first; i < end; ++i) pull += "L" + QByteArray::number(i) + "\n";
    emit window->uartByteMsg(pull);
    const QString newest = QStringLiteral("L%1").arg(end - 1);
    ASSERT_TRUE(WaitUntil([&] { return lastLine() == newest; }, 120000)) << lastLine().toStdString();
  }
  ASSERT_EQ(document->blockCount(), kBound);
  // The lines and the empty block after the last line end: the oldest kept is the one kBound - 1 lines back.
  int number = kLines - (kBound - 1);
  for (QTextBlock block = document->firstBlock(); block != document->lastBlock(); block = block.next(), ++number)
    ASSERT_EQ(block.text(), QStringLiteral("L%1").arg(number));
  EXPECT_EQ(number, kLines);
  EXPECT_TRUE(document->lastBlock().text().isEmpty());
}

TEST_F(SerialTerminalTest, TheNewProtocolShowsOnlyWhatIsNoFrame) {
  ui()->newProtoCheckBox->setChecked(true);
  const uint8_t payload[] = {1, 2, 3};
  const Bytes frame = jz::core::v0::Encode(1, 2, 0, 0, payload, sizeof(payload), false, 0, 0);
  ASSERT_FALSE(frame.empty());
  Bytes bytes = {'o', 'k', ' '};
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  const std::string tail = " CAN Baud: 500000 bps\r\n";
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  drive.SendRaw(bytes);
  ASSERT_TRUE(WaitUntil([&] { return Output().contains(QStringLiteral("500000")); }));
  EXPECT_TRUE(Output().contains(QStringLiteral("ok ")));
  EXPECT_FALSE(Output().contains(QChar(frame[0])));  // the frame went to the mailbox, not the view
  // No bit-rate detection with the new protocol.
  EXPECT_EQ(access->motorBaudLabel()->text(), MainWindow::tr("电机波特率未识别"));
  ui()->newProtoCheckBox->setChecked(false);
}

TEST_F(SerialTerminalTest, ARunningUartTaskKeepsItsBytesAndPassthroughShowsThem) {
  ui()->serialPassthroughCheckBox->setChecked(true);
  EXPECT_TRUE(jz::core::TaskManager::instance().uart_store.mirror_to_display.load());
  // The reply comes late: the terminal's pulls run meanwhile and must leave it to the task.
  jz::sim::ReplyBehaviour late;
  late.delay = std::chrono::milliseconds(400);
  drive.SetBehaviour(jz::sim::kReadVersion, late);
  std::atomic<int> finished{0};
  std::atomic<bool> succeeded{false};
  jz::core::TaskCallbacks callbacks;
  callbacks.on_finished = [&](const std::string&, const jz::core::TaskOutcome& outcome) {
    succeeded = outcome.success;
    ++finished;
  };
  ASSERT_TRUE(jz::core::TaskManager::instance().Start("read_version", callbacks));
  ASSERT_TRUE(WaitUntil([&] { return finished.load() == 1; }));
  EXPECT_TRUE(succeeded.load()) << "the terminal took the task's reply";
  // What the task pulled ('f' and the version bytes) reached the view through passthrough.
  ASSERT_TRUE(WaitUntil([&] { return Output().contains(QLatin1Char('f')); })) << Output().toStdString();
  ui()->serialPassthroughCheckBox->setChecked(false);
  EXPECT_FALSE(jz::core::TaskManager::instance().uart_store.mirror_to_display.load());
}

}  // namespace
