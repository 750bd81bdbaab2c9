// Tests of the chat dialog against a real child process: a small shell chatbot written to a temporary folder
// that answers each line, and on request answers in Chinese, splits a character across two writes, writes to
// standard error, exits or kills itself.
#include "widgets/jzchat.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "services/log.h"
#include "tests/widgets/widget_grab.h"
#include "widgets/customPlainTextEdit.h"
#include "tests/support/gtest_qtry.h"

namespace {

// 你 is E4 BD A0, 好 is E5 A5 BD: "half" ends inside 你, "rest" completes it.
const char kChatbot[] = R"(#!/bin/sh
while IFS= read -r line; do
  case "$line" in
    quit) exit 3 ;;
    die) kill -9 $$ ;;
    zh) printf '你好，世界！\n' ;;
    half) printf '\344\275' ;;
    rest) printf '\240\345\245\275\n' ;;
    err) printf 'boom 错误\n' >&2 ;;
    two) printf 'Hello there! How are you?\n' ;;
    markup) printf '<img src="/etc/hostname"> <b>bold</b> & more\n' ;;
    *) printf 'echo: %s\n' "$line" ;;
  esac
done
)";

// Keeps every byte it reads in the file named by its first argument.
const char kRecorder[] = "#!/bin/sh\nexec cat > \"$(dirname \"$0\")/received.bin\"\n";

// Scripts live in a temporary folder, and the logger spy records every log line from the moment
// the fixture is built.
class JZChatTest : public ::testing::Test {
 protected:
  // Owner execute permission lets the process start the script directly through its shebang line.
  QString Script(const char* name, const char* body) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // Starts the dialog on the chatbot script and waits until the program runs.
  void Open(const char* body = kChatbot) {
    // Construction starts the program. Open then polls the log for up to 10 s until the start
    // message appears.
    chat_ = std::make_unique<JZChat>(nullptr, Script("chatbot", body));
    QTRY_VERIFY_WITH_TIMEOUT(Logged("Jovra智能chat已启动"), 10000);
  }
  // Return sends; Shift+Return only adds a paragraph, as the last test shows.
  void Send(const QString& text) {
    chat_->inputEdit->setPlainText(text);
    QTest::keyClick(chat_->inputEdit, Qt::Key_Return);
  }
  QString Shown() const { return chat_->chatView->toPlainText(); }
  // Matches a substring of the first argument of any logWrite call seen so far.
  bool Logged(const QString& part) const {
    for (const QList<QVariant>& call : logs_) {
      if (call.at(0).toString().contains(part)) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the dialog and its process go before the spy and
  // the folder holding the scripts.
  QTemporaryDir dir_;
  QSignalSpy logs_{Logger::instance(), &Logger::logWrite};
  std::unique_ptr<JZChat> chat_;
};

TEST_F(JZChatTest, TrimmedMessageGoesOutAsOneLine) {
  // Sent at once, before the program has reported its start: the line waits in the process object.
  chat_ = std::make_unique<JZChat>(nullptr, Script("recorder", kRecorder));
  // The text is trimmed on both sides and shown after the sender prefix, and the input is cleared.
  // The program receives "hello\n", 6 bytes.
  Send(QStringLiteral("  hello  "));
  EXPECT_TRUE(chat_->inputEdit->toPlainText().isEmpty());
  EXPECT_EQ(Shown(), QStringLiteral("上帝: hello"));
  QFile received(dir_.filePath("received.bin"));
  // Polls the size on disk, since the recorder writes asynchronously.
  QTRY_COMPARE_WITH_TIMEOUT(received.size(), 6, 10000);
  ASSERT_TRUE(received.open(QIODevice::ReadOnly));
  EXPECT_EQ(received.readAll(), QByteArray("hello\n"));

  // Blank input is ignored: nothing shown, nothing sent, the input kept.
  chat_->inputEdit->setPlainText(QStringLiteral("   \n  "));
  QTest::mouseClick(chat_->sendButton, Qt::LeftButton);
  EXPECT_EQ(chat_->inputEdit->toPlainText(), QStringLiteral("   \n  "));
  EXPECT_EQ(Shown(), QStringLiteral("上帝: hello"));
  Send(QStringLiteral("z"));
  // "z\n" adds 2 bytes to the 6 already written, giving 8.
  QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(received.fileName()).size(), 8, 10000);
}

TEST_F(JZChatTest, RepliesAreShownAndCutIntoSentences) {
  Open();
  // invokeQtFunction is emitted once per sentence cut from a reply.
  QSignalSpy sentences(chat_.get(), &JZChat::invokeQtFunction);
  Send(QStringLiteral("two"));
  QTRY_COMPARE_WITH_TIMEOUT(sentences.count(), 2, 10000);
  EXPECT_EQ(sentences.at(0).at(0).toString(), QStringLiteral("Hello there!"));
  EXPECT_EQ(sentences.at(1).at(0).toString(), QStringLiteral("How are you?"));
  EXPECT_EQ(Shown(), QStringLiteral("上帝: two\norvoChat: Hello there! How are you?"));

  Send(QStringLiteral("zh"));
  QTRY_COMPARE_WITH_TIMEOUT(sentences.count(), 4, 10000);
  // Full-width comma and exclamation marks end sentences as well as ASCII ones.
  EXPECT_EQ(sentences.at(2).at(0).toString(), QStringLiteral("你好，"));
  EXPECT_EQ(sentences.at(3).at(0).toString(), QStringLiteral("世界！"));
  EXPECT_TRUE(Shown().endsWith(QStringLiteral("orvoChat: 你好，世界！")));

  // A character split across two writes: the first half shows nothing, the second completes it.
  QSignalSpy reads(chat_->process, &QProcess::readyReadStandardOutput);
  Send(QStringLiteral("half"));
  // Waiting for the read itself is needed, because the incomplete bytes must produce neither a
  // replacement character nor a sentence.
  QTRY_COMPARE_WITH_TIMEOUT(reads.count(), 1, 10000);
  EXPECT_FALSE(Shown().contains(QStringLiteral("\uFFFD")));
  EXPECT_EQ(sentences.count(), 4);
  Send(QStringLiteral("rest"));
  QTRY_VERIFY_WITH_TIMEOUT(Shown().endsWith(QStringLiteral("orvoChat: 你好")), 10000);
  // The completed line has no closing mark, yet still yields one sentence when it ends.
  EXPECT_EQ(sentences.count(), 5);
  EXPECT_EQ(sentences.at(4).at(0).toString(), QStringLiteral("你好"));

  chat_->resize(600, 400);
  chat_->show();
  widget_test::Grab(chat_.get(), QStringLiteral("chat_window"));
}

TEST_F(JZChatTest, MarkupIsShownAsTyped) {
  Open();
  Send(QStringLiteral("<i>a</i> < b & <img src=x>"));
  QTRY_VERIFY_WITH_TIMEOUT(Shown().contains(QStringLiteral("orvoChat: echo")), 10000);
  Send(QStringLiteral("markup"));
  QTRY_VERIFY_WITH_TIMEOUT(Shown().contains(QStringLiteral("orvoChat: <img")), 10000);
  EXPECT_EQ(Shown(), QStringLiteral("上帝: <i>a</i> < b & <img src=x>\n"
                                    "orvoChat: echo: <i>a</i> < b & <img src=x>\n"
                                    "上帝: markup\n"
                                    "orvoChat: <img src=\"/etc/hostname\"> <b>bold</b> & more"));
  // Text is inserted as plain text, so no img element reaches the document.
  EXPECT_FALSE(chat_->chatView->toHtml().contains(QStringLiteral("<img")));
  // Only the prefixes are bold.
  QTextCursor cursor(chat_->chatView->document());
  // Position 1 is inside the sender prefix, which is bold. The reply's "bold" is not, because the
  // reply's tags are not interpreted.
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
  const QTextBlock reply = chat_->chatView->document()->lastBlock();
  cursor.setPosition(reply.position() + reply.text().indexOf(QStringLiteral("bold")) + 1);
  EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(JZChatTest, ErrorsExitAndCrashAreLogged) {
  Open();
  Send(QStringLiteral("err"));
  // Standard error output is logged with the handler's tag, not shown in the chat.
  QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("[operator()] Python脚本错误详情：boom 错误")), 10000);

  Send(QStringLiteral("quit"));
  QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("[processFinished] Python进程已正常退出，退出代码: 3")), 10000);
  Send(QStringLiteral("anyone?"));
  // With the process gone, the message is still echoed and followed by an error line, and the
  // input is cleared.
  EXPECT_TRUE(Shown().endsWith(QStringLiteral("上帝: anyone?\n错误: Python进程未运行!")));
  EXPECT_TRUE(chat_->inputEdit->toPlainText().isEmpty());

  chat_.reset();
  // Clearing the spy keeps earlier messages from satisfying the checks for the second dialog.
  logs_.clear();
  Open();
  Send(QStringLiteral("die"));
  // kill -9 must be reported as an abnormal end, never as a normal exit.
  QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("[ERROR]")) && Logged(QStringLiteral("Python进程异常终止!")), 10000);
  EXPECT_FALSE(Logged(QStringLiteral("正常退出")));
}

TEST_F(JZChatTest, ProgramThatCannotStartLeavesTheDialogUsable) {
  const struct {
    const char* why;
    QString path;
  } kCases[] = {
      {"missing program", dir_.filePath("no_such_chatbot")},
      {"relative path is never started", QStringLiteral("retrieval_chatbot")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    logs_.clear();
    chat_ = std::make_unique<JZChat>(nullptr, c.path);
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("错误: 无法启动Python进程!")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("错误信息: ")), 10000);
    EXPECT_EQ(chat_->process->state(), QProcess::NotRunning);
    Send(QStringLiteral("hi"));
    // The dialog stays usable: input is echoed, then the not-running error is shown.
    EXPECT_EQ(Shown(), QStringLiteral("上帝: hi\n错误: Python进程未运行!"));
    EXPECT_TRUE(chat_->inputEdit->toPlainText().isEmpty());
  }
}

TEST_F(JZChatTest, TextsAndDefaultProgram) {
  // A relative path, so no program is started while the texts are checked.
  chat_ = std::make_unique<JZChat>(nullptr, QStringLiteral("relative"));
  EXPECT_EQ(chat_->windowTitle(), QStringLiteral("Jovra智能chat"));
  EXPECT_EQ(chat_->minimumSize(), QSize(600, 400));
  EXPECT_EQ(chat_->chatView->placeholderText(), QStringLiteral("对话内容将显示在这里..."));
  EXPECT_EQ(chat_->inputEdit->placeholderText(), QStringLiteral("输入消息..."));
  EXPECT_FALSE(chat_->inputEdit->hexMode);
  EXPECT_EQ(chat_->sendButton->text(), QStringLiteral("发送"));
  EXPECT_FALSE(chat_->sendButton->icon().isNull());
  EXPECT_TRUE(chat_->chatView->isReadOnly());
  // The default program is resolved against the application's folder, not the working directory.
  EXPECT_EQ(JZChat::defaultChatbotPath(),
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("retrieval_chatbot")));

  // Shift+Return adds a new paragraph to the input instead of sending.
  chat_->inputEdit->setPlainText(QStringLiteral("line"));
  QTest::keyClick(chat_->inputEdit, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(chat_->inputEdit->toPlainText(), QStringLiteral("line\n\n"));
  EXPECT_TRUE(Shown().isEmpty());
}

}  // namespace
