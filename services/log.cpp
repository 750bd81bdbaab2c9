// The process-wide logger and the crash handlers.
#include "services/log.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#include <process.h>
#include <windows.h>
#endif

#include "platform/crash_capture.h"
#include "platform/thread_services.h"
#include "services/config.h"

QMutex Logger::s_mutex;
LogLevel Logger::s_logLevel = LogLevel::Debug;
QString Logger::s_logFilePath;
QFile Logger::s_logFile;

namespace {

// The crash handler writes its FATAL line straight to this descriptor: it must not wait for the logger's
// mutex (the crash may have happened while it was held) nor for a queued signal that will never be delivered.
std::atomic<int> g_crash_fd{-1};
// The thread whose crash is being handled (0: none yet).
std::atomic<std::uintptr_t> g_crash_thread{0};

std::atomic<int> g_crash_report_timeout_ms{Logger::kCrashReportTimeoutMs};

QString& CrashReportBaseUrl() {
  static QString url = Config::URL;
  return url;
}

// The longest the crash path may take before the handler gives up and ends the process, should the crash
// have left a lock (the heap's, a Qt one) held that the report needs. Shorter than this is the upload limit.
constexpr unsigned kCrashWatchdogSeconds = 15;

void WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0 && fd >= 0) {
#ifdef _WIN32
    const int written = _write(fd, text, static_cast<unsigned>(size));
#else
    const ssize_t written = ::write(fd, text, size);
#endif
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Appends to a fixed buffer without allocating; the crash text is built in it.
struct CrashBuffer {
  char text[16384];
  std::size_t used = 0;
  void Append(const char* s) {
    const std::size_t n = std::strlen(s);
    const std::size_t room = sizeof(text) - 1 - used;
    const std::size_t take = n < room ? n : room;
    std::memcpy(text + used, s, take);
    used += take;
    text[used] = '\0';
  }
};

const char* SignalDescriptionUtf8(int signal_number, char* scratch, std::size_t scratch_size) {
  if (signal_number == SIGSEGV) return "段错误(SIGSEGV) - 访问了无效的内存地址";
  if (signal_number == SIGABRT) return "异常终止(SIGABRT) - 程序调用了abort()";
  std::snprintf(scratch, scratch_size, "未知信号(%d)", signal_number);
  return scratch;
}

// The local time's offset from UTC, taken when the handlers are installed. The crash path must not call
// localtime_r: it takes the C library's time-zone lock, which the crashed thread may hold (every log line
// formats a local time), and the handler would wait for it for ever.
std::atomic<long> g_utc_offset_seconds{0};

void RememberUtcOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
#ifdef _WIN32
  localtime_s(&local, &now);
  std::tm utc = {};
  gmtime_s(&utc, &now);
  g_utc_offset_seconds.store(static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc))));
#else
  localtime_r(&now, &local);
  g_utc_offset_seconds.store(local.tm_gmtoff);
#endif
}

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian calendar), without the C library.
void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

void AppendLinePrefix(CrashBuffer& out, const char* function) {
  char prefix[160];
  timespec now = {};
  timespec_get(&now, TIME_UTC);
  const long long local = static_cast<long long>(now.tv_sec) + g_utc_offset_seconds.load();
  const long long days = (local >= 0 ? local : local - 86399) / 86400;
  const long long second_of_day = local - days * 86400;
  int year = 1970, month = 1, day = 1;
  CivilFromDays(days, year, month, day);
  std::snprintf(prefix, sizeof(prefix),
                "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] [FATAL] [线程ID: 0x%llx] [%s] ", year, month, day,
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60), static_cast<long>(now.tv_nsec / 1000000),
                static_cast<unsigned long long>(jz::platform::CurrentThreadId()), function);
  out.Append(prefix);
}

void AppendStackTrace(CrashBuffer& out) {
  void* frames[Logger::kCrashStackFrames];
  const int count = jz::platform::CaptureStackTrace(frames, Logger::kCrashStackFrames);
  for (int i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof(line), "  #%d 0x%llx\n", i,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i])));
    out.Append(line);
  }
}

// The FATAL line goes to the file and to the error stream (the debug output of a crashing process) at once.
void WriteFatalLine(const CrashBuffer& line) {
  WriteAll(g_crash_fd.load(), line.text, line.used);
  WriteAll(2, line.text, line.used);
}

#ifndef _WIN32
void EndOnWatchdog(int) { _exit(1); }
#endif

void StartCrashWatchdog() {
#ifndef _WIN32
  std::signal(SIGALRM, EndOnWatchdog);
  alarm(kCrashWatchdogSeconds);
#endif
}

void StopCrashWatchdog() {
#ifndef _WIN32
  alarm(0);
#endif
}

[[noreturn]] void EndProcess() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 1);
#endif
  _exit(1);
}

// Lets the first crash through. A fault inside the handler itself (same thread again) ends the process at
// once; a second thread crashing meanwhile waits here, so that the first one's log line and report are not
// cut short: that handler ends the process (or its watchdog does).
void EnterCrashPath() {
  const std::uintptr_t self = jz::platform::CurrentThreadId();
  std::uintptr_t first = 0;
  if (g_crash_thread.compare_exchange_strong(first, self)) return;
  if (first == self) EndProcess();
  for (;;) {
#ifdef _WIN32
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}

}  // namespace

Logger* Logger::instance() {
  static Logger* logger = [] {
    static Logger object;
    connect(&object, &Logger::logWrite, &object, &Logger::onLogWrite, Qt::QueuedConnection);
    return &object;
  }();
  return logger;
}

namespace {

// How long the crash path waits for the logger's thread to write the lines queued before the crash.
constexpr int kQueuedLinesWaitMs = 2000;

// A crash on another thread than the logger's: the lines logged before it (the crashing thread's last
// words among them) reach the file before the FATAL line, in their order. The logger's thread writes its
// queued lines, and a marker queued after them tells when it has. Bounded, since that thread may itself be
// held (by the crash, or waiting on the crashed thread). On the logger's own thread nothing is written here:
// the handler may run on a small stack, and the report's event loop writes the queue.
void WriteQueuedLines() {
  Logger* logger = Logger::instance();
  if (QThread::currentThread() == logger->thread() || QCoreApplication::instance() == nullptr) return;
  static std::atomic<bool> written{false};
  written.store(false);
  QMetaObject::invokeMethod(logger, [] { written.store(true); }, Qt::QueuedConnection);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueuedLinesWaitMs);
  while (!written.load() && std::chrono::steady_clock::now() < until) QThread::msleep(1);
}

enum class RunLog { kOpen, kNoFolder, kNoFile };

// Opens this run's log file `file_name` in `folder` (made with its parents when missing) for appending.
RunLog OpenRunLog(QFile& file, QString& path, const QString& folder, const QString& file_name) {
  if (!QDir().mkpath(folder)) return RunLog::kNoFolder;
  path = folder + "/" + file_name;
  g_crash_fd.store(-1);
  if (file.isOpen()) file.close();
  file.setFileName(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text) ? RunLog::kOpen : RunLog::kNoFile;
}

}  // namespace

QString Logger::stateLogFolder() {
  // The XDG base directory rules: a relative XDG_STATE_HOME is to be ignored.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + "/.local/state";
  return state + "/kestrane/logs";
}

void Logger::init(const QString& folder, LogLevel level, const QString& application_dir) {
  // The logger object belongs to the thread that first asks for it, and that thread writes the file. Settle
  // it here, on the program's main thread, before any worker thread's first line could claim it.
  instance();
  s_logLevel = level;
  const QString file_name = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss") + ".log";
  QString dir_path = folder;
  QString refused;  // the program's own log folder, when no log could be written there
  RunLog opened = RunLog::kNoFolder;
  if (folder.isEmpty()) {
    // A program installed under a system prefix cannot write beside itself: it logs in the user's state
    // folder rather than not at all.
    const QString program_dir =
        application_dir.isEmpty() ? QCoreApplication::applicationDirPath() : application_dir;
    dir_path = program_dir + "/logs";
    opened = OpenRunLog(s_logFile, s_logFilePath, dir_path, file_name);
    if (opened != RunLog::kOpen) {
      refused = dir_path;
      dir_path = stateLogFolder();
    }
  }
  if (opened != RunLog::kOpen) opened = OpenRunLog(s_logFile, s_logFilePath, dir_path, file_name);
  if (opened == RunLog::kNoFolder) {
    qDebug().noquote() << "无法创建日志目录:" + dir_path;
  } else if (opened == RunLog::kNoFile) {
    qDebug().noquote() << "无法打开日志文件:" + s_logFile.errorString();
  } else {
    g_crash_fd.store(s_logFile.handle());
  }
  if (!refused.isEmpty()) {
    warning(QStringLiteral("程序目录下的日志目录无法写入: %1，日志改写到: %2").arg(refused, dir_path), "Logger::init");
  }
  if (opened == RunLog::kOpen) {
    info("日志系统初始化完成", "Logger::init");
    info("日志文件路径: " + s_logFilePath, "Logger::init");
  }
  // Without a log file a crash still deserves its report and a clean exit, so the handlers go in regardless.
  RememberUtcOffset();
  jz::platform::InstallCrashSignalHandlers(&Logger::handleCrash);
  jz::platform::InstallUnhandledExceptionFilter(&Logger::handleUnhandledException);
}

void Logger::setLogLevel(LogLevel level) { s_logLevel = level; }

quintptr Logger::currentThreadId() { return static_cast<quintptr>(jz::platform::CurrentThreadId()); }

void Logger::debug(const QString&, const char*) {}
void Logger::info(const QString& message, const char* function) {
  writeLog(LogLevel::Info, message, function);
}
void Logger::warning(const QString& message, const char* function) {
  writeLog(LogLevel::Warning, message, function);
}
void Logger::error(const QString& message, const char* function) {
  writeLog(LogLevel::Error, message, function);
}
void Logger::fatal(const QString& message, const char* function) {
  writeLog(LogLevel::Fatal, message, function);
}

QString Logger::levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Fatal:
      return "FATAL";
  }
  return {};
}

QString Logger::formatLine(LogLevel level, const QString& message, const char* function, quintptr thread_id,
                           const QDateTime& time) {
  return QStringLiteral("[%1] [%2] [线程ID: %3] [%4] %5")
      .arg(time.toString("yyyy-MM-dd HH:mm:ss.zzz"))
      .arg(levelName(level))
      .arg("0x" + QString::number(thread_id, 16))
      .arg(function != nullptr ? QString::fromUtf8(function) : QStringLiteral("unknown"))
      .arg(message);
}

void Logger::writeLog(LogLevel level, const QString& message, const char* function) {
  QMutexLocker lock(&s_mutex);
  if (static_cast<int>(level) < static_cast<int>(s_logLevel)) return;
  const QString line = formatLine(level, message, function, currentThreadId(), QDateTime::currentDateTime());
  if (static_cast<int>(level) > static_cast<int>(LogLevel::Info)) qDebug().noquote() << line;
  emit instance()->logWrite(line);
}

void Logger::onLogWrite(QString logLine) {
  if (!s_logFile.isOpen()) return;
  QTextStream stream(&s_logFile);
  stream.setEncoding(QStringConverter::Utf8);
  stream << logLine << "\n";
  stream.flush();
  s_logFile.flush();
}

QString Logger::formatStackTrace(void* const* addresses, int count) {
  QString text;
  for (int i = 0; i < count; ++i) {
    text += QStringLiteral("  #%1 0x%2\n")
                .arg(i)
                .arg(QString::number(static_cast<quint64>(reinterpret_cast<quintptr>(addresses[i])), 16));
  }
  return text;
}

QString Logger::getStackTrace(int frames) {
  if (frames <= 0) return {};
  std::vector<void*> addresses(static_cast<std::size_t>(frames));
  const int count = jz::platform::CaptureStackTrace(addresses.data(), frames);
  return formatStackTrace(addresses.data(), count);
}

QString Logger::describeSignal(int signal_number) {
  char scratch[64];
  return QString::fromUtf8(SignalDescriptionUtf8(signal_number, scratch, sizeof(scratch)));
}

QString Logger::describeException(unsigned long exception_code) {
  switch (exception_code) {
    case 0xC000008EUL:
      return QStringLiteral("浮点异常");
    case 0xC00000FDUL:
      return QStringLiteral("堆栈溢出");
    case 0xC0000005UL:
      return QStringLiteral("访问冲突（非法内存访问）");
    default:
      return QStringLiteral("结构化异常(0x%1)")
          .arg(static_cast<qulonglong>(exception_code), 8, 16, QChar('0'));
  }
}

void Logger::setCrashReportBaseUrl(const QString& base_url) { CrashReportBaseUrl() = base_url; }

void Logger::setCrashReportTimeout(int timeout_ms) { g_crash_report_timeout_ms.store(timeout_ms); }

QString Logger::crashReportUrl() { return CrashReportBaseUrl() + Config::CRASH_REPORT_API; }

QString Logger::logFilePath() { return s_logFilePath; }

void Logger::reportCrash(const QString& crash_serial, const QString& crash_text) {
  if (QCoreApplication::instance() == nullptr) return;  // no event loop can run without it
  QJsonObject report;
  report["crash_sn"] = crash_serial;
  report["software"] = Config::BINARY_NAME;
  report["version"] = Config::APP_VERSION;
  report["timestamp"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  report["os"] = Config::PLATFORM;
  report["arch"] = Config::ARCH;
  report["stacktrace"] = crash_text;

  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(crashReportUrl())};
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = manager.post(request, QJsonDocument(report).toJson(QJsonDocument::Indented));
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(g_crash_report_timeout_ms.load());
  if (!reply->isFinished()) loop.exec();
  if (!reply->isFinished()) reply->abort();  // an unanswered report must not hold the process open
  delete reply;
}

void Logger::handleCrash(int signal_number) {
  // A fault inside this handler (it re-enters, SA_NODEFER) ends the process without a second attempt.
  EnterCrashPath();
  StartCrashWatchdog();

  char scratch[64];
  const char* description = SignalDescriptionUtf8(signal_number, scratch, sizeof(scratch));
  static CrashBuffer text;  // static: the alternate signal stack is small
  text.used = 0;
  text.Append("程序崩溃: ");
  text.Append(description);
  text.Append("\n当前堆栈跟踪:\n");
  AppendStackTrace(text);

  WriteQueuedLines();
  static CrashBuffer line;
  line.used = 0;
  AppendLinePrefix(line, "Logger::handleCrash");
  line.Append(text.text);
  line.Append("\n");
  WriteFatalLine(line);

  const QString crash_serial = QUuid::createUuid().toString(QUuid::WithBraces);
  reportCrash(crash_serial, QString::fromUtf8(text.text));
  StopCrashWatchdog();  // from here on only the user's answer to the message box is waited for

  const QString description_text = QString::fromUtf8(description);
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // A message box can only be built on the GUI thread; a crash on any other thread reports on the error
  // stream. Without a screen (offscreen or minimal platform) nobody could answer the box, and the process
  // would hang.
  const bool user_can_answer = app != nullptr && QThread::currentThread() == app->thread() &&
                               QGuiApplication::platformName() != "offscreen" &&
                               QGuiApplication::platformName() != "minimal";
  if (user_can_answer) {
    QMessageBox::critical(nullptr, "程序崩溃",
                          QStringLiteral("发生致命错误，即将退出。\n%1\n日志已保存至: %2")
                              .arg(description_text, s_logFilePath));
  } else {
    std::cerr << ("程序崩溃: " + description_text).toLocal8Bit().constData() << std::endl;
    std::cerr << ("日志已保存至: " + s_logFilePath).toLocal8Bit().constData() << std::endl;
  }
  EndProcess();
}

void Logger::handleUnhandledException(unsigned long exception_code) {
  EnterCrashPath();
  const QByteArray text = QStringLiteral("Windows结构化异常: %1\n堆栈跟踪:\n%2")
                              .arg(describeException(exception_code), getStackTrace(kCrashStackFrames))
                              .toUtf8();
  static CrashBuffer line;
  line.used = 0;
  AppendLinePrefix(line, "Logger::WinExceptionFilter");
  line.Append(text.constData());
  line.Append("\n");
  WriteFatalLine(line);
  EndProcess();
}
