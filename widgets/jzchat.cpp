// The chat dialog and its chatbot child process.
#include "widgets/jzchat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "services/log.h"
#include "transport/Utils.h"
#include "transport/uiUtils.h"
#include "widgets/customPlainTextEdit.h"

namespace {
// The reply prefix is the program's name and is not translated.
const QString kReplyPrefix = QStringLiteral("<b>orvoChat:</b> ");

// Plain text as rich text that shows exactly what was typed or answered.
QString AsHtml(const QString& text) {
  return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}
}  // namespace

JZChat::JZChat(QWidget* parent, const QString& chatbotPath) : QDialog(parent) {
  setWindowTitle(tr("Jovra智能chat"));
  setMinimumSize(600, 400);

  chatView = new QTextEdit(this);
  chatView->setReadOnly(true);
  chatView->setPlaceholderText(tr("对话内容将显示在这里..."));

  inputEdit = new CustomPlainTextEdit(this);
  inputEdit->hexMode = false;
  inputEdit->setPlaceholderText(tr("输入消息..."));
  inputEdit->setMaximumHeight(88);

  sendButton = new QPushButton(tr("发送"), this);
  sendButton->setMaximumHeight(68);
  sendButton->setIcon(QIcon(QStringLiteral(":/source/send-plane.png")));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chatView);
  auto* row = new QHBoxLayout();
  row->addWidget(inputEdit);
  row->addWidget(sendButton);
  layout->addLayout(row);

  connect(inputEdit, &CustomPlainTextEdit::returnPressed, this, &JZChat::sendMessage);
  connect(sendButton, &QPushButton::clicked, this, &JZChat::sendMessage);
  connect(inputEdit, &CustomPlainTextEdit::shiftReturnPressed, this, &JZChat::newLine);

  process = new QProcess(this);
  connect(process, &QProcess::readyReadStandardOutput, this, &JZChat::handleResponse);
  connect(process, &QProcess::readyReadStandardError, this, &JZChat::handleError);
  connect(process, &QProcess::finished, this, &JZChat::processFinished);

  startChatbot(chatbotPath.isEmpty() ? defaultChatbotPath() : chatbotPath);
}

JZChat::~JZChat() {
  // The program ends with its process object; its last signals must not reach a half-destroyed dialog.
  process->disconnect(this);
  if (process->state() != QProcess::NotRunning) {
    process->kill();
    process->waitForFinished(1000);  // reaping a killed child takes no time
  }
  delete process;
}

QString JZChat::defaultChatbotPath() {
#ifdef Q_OS_WIN
  const QString name = QStringLiteral("retrieval_chatbot.exe");
#else
  const QString name = QStringLiteral("retrieval_chatbot");
#endif
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

void JZChat::logStartFailure(const QString& reason) {
  Logger::error(QStringLiteral("错误: 无法启动Python进程!"), "JZChat");
  Logger::error(QStringLiteral("错误信息: ") + reason, "JZChat");
}

void JZChat::startChatbot(const QString& path) {
  // A bare or relative name would let PATH or the working directory choose the program.
  if (!QFileInfo(path).isAbsolute()) {
    logStartFailure(QStringLiteral("not an absolute path: ") + path);
    return;
  }
  connect(process, &QProcess::started, this,
          [] { Logger::info(QStringLiteral("Jovra智能chat已启动，请输入内容开始对话..."), "JZChat"); });
  connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) logStartFailure(process->errorString());
  });
  // Not waited for: the outcome arrives as started() or errorOccurred(), and messages typed meanwhile are
  // buffered by the process object until the program runs.
  process->start(path, QStringList(), QIODevice::ReadWrite);
}

void JZChat::sendMessage() {
  const QString text = inputEdit->toPlainText().trimmed();
  if (text.isEmpty()) return;
  chatView->append(tr("<b>上帝:</b> ") + AsHtml(text));
  inputEdit->clear();
  if (process->state() != QProcess::NotRunning) {
    process->write(QStringToGBK(text + QLatin1Char('\n')));
  } else {
    chatView->append(AsHtml(tr("错误: Python进程未运行!")));
  }
}

void JZChat::newLine() { inputEdit->appendPlainText(QStringLiteral("\n")); }

void JZChat::handleResponse() {
  const QString reply = QString(m_stdoutDecoder.decode(process->readAllStandardOutput())).trimmed();
  if (reply.isEmpty()) return;
  chatView->append(kReplyPrefix + AsHtml(reply));
  for (const QString& sentence : splitIntoSentences(reply)) emit invokeQtFunction(sentence);
}

void JZChat::handleError() {
  const QString text = QString(m_stderrDecoder.decode(process->readAllStandardError()));
  Logger::error(QStringLiteral("Python脚本错误详情：") + text, "operator()");
}

void JZChat::processFinished(int exitCode, QProcess::ExitStatus exitStatus) {
  if (exitStatus == QProcess::CrashExit) {
    Logger::error(QStringLiteral("Python进程异常终止!"), "processFinished");
  } else {
    Logger::info(QStringLiteral("Python进程已正常退出，退出代码: %1").arg(exitCode), "processFinished");
  }
}
