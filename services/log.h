// The process-wide logger: one formatted line per message, one log file per run, and the crash handlers that
// write the FATAL line with a stack trace, upload a crash report and end the process.
// writeLog and its level wrappers may be called from any thread; the file is written on the logger's thread
// (the thread of the first instance() call), except the crash handler's FATAL line, which it writes itself.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>

enum class LogLevel : int { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

class Logger : public QObject {
  Q_OBJECT

 public:
  static Logger* instance();

  // Sets the level, opens this run's log file in `folder` and installs the crash handlers. The handlers are
  // installed even when no log file can be had. An empty folder means "logs" under `application_dir` (empty:
  // the program's own folder) when a log file can be written there, else the user's state folder
  // (stateLogFolder); the log's first line then says so.
  static void init(const QString& folder, LogLevel level, const QString& application_dir = QString());
  // $XDG_STATE_HOME/kestrane/logs, or ~/.local/state/kestrane/logs without an absolute XDG_STATE_HOME.
  static QString stateLogFolder();
  static void setLogLevel(LogLevel level);
  static quintptr currentThreadId();

  static void debug(const QString& message, const char* function);  // writes nothing
  static void info(const QString& message, const char* function);
  static void warning(const QString& message, const char* function);
  static void error(const QString& message, const char* function);
  static void fatal(const QString& message, const char* function);
  static void writeLog(LogLevel level, const QString& message, const char* function);

  // "[time] [LEVEL] [线程ID: 0x..] [function] message" for the given moment and thread.
  static QString formatLine(LogLevel level, const QString& message, const char* function, quintptr thread_id,
                            const QDateTime& time);
  static QString levelName(LogLevel level);

  // "  #i 0xaddress\n" per return address of the calling thread, at most `frames` of them.
  static QString getStackTrace(int frames);
  static QString formatStackTrace(void* const* addresses, int count);

  static QString describeSignal(int signal_number);
  static QString describeException(unsigned long exception_code);

  // Blocking upload of the crash report to the primary server; gives up after kCrashReportTimeoutMs.
  static void reportCrash(const QString& crash_serial, const QString& crash_text);
  // The primary server's base URL for the crash report; Config::URL unless a test program points it
  // elsewhere.
  static void setCrashReportBaseUrl(const QString& base_url);
  static QString crashReportUrl();
  // The upload's time limit (kCrashReportTimeoutMs unless a test program shortens it).
  static void setCrashReportTimeout(int timeout_ms);

  [[noreturn]] static void handleCrash(int signal_number);
  [[noreturn]] static void handleUnhandledException(unsigned long exception_code);

  static QString logFilePath();

  static constexpr int kCrashStackFrames = 30;
  static constexpr int kCrashReportTimeoutMs = 5000;

 signals:
  void logWrite(QString logLine);

 private slots:
  void onLogWrite(QString logLine);

 private:
  Logger() = default;

  static QMutex s_mutex;
  static LogLevel s_logLevel;
  static QString s_logFilePath;
  static QFile s_logFile;
};
