// JZChat: a dialog in which the user chats with the external chatbot program, started as a child process when
// the dialog is built. Each message goes to the program's standard input as one UTF-8 line; what it writes to
// standard output is shown as its reply and cut into sentences, each announced by invokeQtFunction.
//
// The program is started only by an absolute path (by default "retrieval_chatbot" in the application
// directory), never by a bare name that PATH or the working directory could resolve. invokeQtFunction carries
// text only: a receiver maps sentences to a fixed table of actions and never calls code by a received name.
// GUI thread only; the start and the writes do not block it.
#pragma once

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringDecoder>

class CustomPlainTextEdit;
class QPushButton;
class QTextEdit;

class JZChat : public QDialog {
  Q_OBJECT

 public:
  // An empty chatbotPath means the default program next to the application.
  explicit JZChat(QWidget* parent = nullptr, const QString& chatbotPath = QString());
  ~JZChat() override;

  static QString defaultChatbotPath();

  QTextEdit* chatView = nullptr;
  CustomPlainTextEdit* inputEdit = nullptr;
  QPushButton* sendButton = nullptr;
  QProcess* process = nullptr;

 signals:
  void invokeQtFunction(QString functionName);

 private slots:
  void sendMessage();
  void handleResponse();
  void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
  void newLine();

 private:
  void startChatbot(const QString& path);
  void handleError();
  void logStartFailure(const QString& reason);

  // Kept across reads: a character split between two reads of standard output stays whole.
  QStringDecoder m_stdoutDecoder{QStringDecoder::Utf8};
  QStringDecoder m_stderrDecoder{QStringDecoder::Utf8};
};
