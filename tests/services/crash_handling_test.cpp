// The crash handlers in a child program that really crashes: the FATAL line with its stack text ends the log
// file, the crash report reaches the (loopback) server, and the process ends with exit code 1.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/config.h"
#include "tests/support/loopback_http_server.h"

namespace {

// Each test starts jz_crash_child through RunChild, pointing its crash report at a fresh
// LoopbackHttpServer, and keeps this thread's event loop running so that server can answer while
// the child crashes. The test then checks the exit status and code, the one log file read by
// ReadOnlyLogFile, and the requests the server recorded. The main test runs once for each row of
// kCrashCases with its own server and temporary folder, so request counts belong to one child
// only. The other tests cover a log folder that cannot be created, a report that is never
// answered, and a worker's last line that must come before the FATAL line.
struct ChildResult {
  bool finished = false;
  int exit_code = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QByteArray standard_error;
  qint64 elapsed_ms = 0;
};

// Runs the child while this thread's event loop keeps the loopback server answering.
ChildResult RunChild(const QString& mode, const QString& log_folder, const QString& report_base,
                     int report_timeout_ms = 3000) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child reads these two variables and passes them to the Logger before Logger::init, so its
  // report goes to the loopback server within the given time limit.
  env.insert("JZ_CRASH_REPORT_BASE_URL", report_base);
  // The offscreen platform lets the QApplication of the gui- modes start without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("JZ_CRASH_REPORT_TIMEOUT_MS", QString::number(report_timeout_ms));
  // The child's faults are deliberate writes through a null pointer. In a build with the undefined-behaviour
  // sanitizer, which sees them coming, it reports each and goes on to the fault that the handlers are tested
  // on, also when the caller's options would end the process at the first report.
  const QString ubsan = env.value("UBSAN_OPTIONS");
  // Appends to any options already set, so "print_stacktrace=1" becomes
  // "print_stacktrace=1:halt_on_error=0", and an unset value becomes just "halt_on_error=0".
  env.insert("UBSAN_OPTIONS", (ubsan.isEmpty() ? QString() : ubsan + ":") + "halt_on_error=0");
  child.setProcessEnvironment(env);
  QElapsedTimer clock;
  clock.start();
  child.start(QCoreApplication::applicationDirPath() + "/jz_crash_child", {mode, log_folder});
  ChildResult result;
  // Polls the process state instead of blocking in waitForFinished, because blocking would stop
  // the loopback server from answering. After 20000 ms the child is killed, and finished stays
  // false so the tests fail with "the crash path hung".
  result.finished = RunEventLoopUntil([&] { return child.state() == QProcess::NotRunning; }, 20000);
  if (!result.finished) child.kill();
  // Lets a killed child be reaped before its exit code and standard error are read.
  child.waitForFinished(1000);
  result.exit_code = child.exitCode();
  result.status = child.exitStatus();
  result.standard_error = child.readAllStandardError();
  // Counts from before the start, so it includes the child's start-up as well as its report; the
  // unanswered-report test keeps it under 10000 ms.
  result.elapsed_ms = clock.elapsed();
  return result;
}

// Returns an empty string unless the folder holds exactly one .log file, so a missing or second
// log file makes the callers' contains checks fail.
QString ReadOnlyLogFile(const QString& folder) {
  const QStringList logs = QDir(folder).entryList({"*.log"}, QDir::Files);
  if (logs.size() != 1) return {};
  QFile file(folder + "/" + logs.first());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

struct CrashCase {
  const char* why;
  const char* mode;
  const char* description;
};

// For each row, why names the trace, mode is the child's first argument, and description is the
// text that must follow "程序崩溃: " both in the FATAL line and at the start of the report's
// stacktrace.
constexpr CrashCase kCrashCases[] = {
    {"a write through a null pointer", "segv", "段错误(SIGSEGV) - 访问了无效的内存地址"},
    {"abort()", "abort", "异常终止(SIGABRT) - 程序调用了abort()"},
    {"a fault inside the logger while it holds its lock", "in-logging",
     "段错误(SIGSEGV) - 访问了无效的内存地址"},
    {"a stack overflow, handled on the emergency stack", "overflow",
     "段错误(SIGSEGV) - 访问了无效的内存地址"},
    {"a fault on a worker thread (CrashThread)", "thread", "段错误(SIGSEGV) - 访问了无效的内存地址"},
    {"a fault on a plain standard thread", "std-thread", "段错误(SIGSEGV) - 访问了无效的内存地址"},
    {"two threads faulting at once: one report", "two-threads", "段错误(SIGSEGV) - 访问了无效的内存地址"},
    {"a widget application without a screen: no message box", "gui-segv",
     "段错误(SIGSEGV) - 访问了无效的内存地址"},
};

}  // namespace

TEST(CrashHandling, LogsFatalLineUploadsReportAndExits) {
  for (const CrashCase& c : kCrashCases) {
    SCOPED_TRACE(c.why);
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setReply(Config::CRASH_REPORT_API, LoopbackHttpServer::json(200, "{\"success\":true}"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    const ChildResult result = RunChild(c.mode, folder.path() + "/logs", server.baseUrl());
    ASSERT_TRUE(result.finished) << "the crash path hung";
    EXPECT_EQ(result.status, QProcess::NormalExit);
    EXPECT_EQ(result.exit_code, 1);

    const QString log = ReadOnlyLogFile(folder.path() + "/logs");
    EXPECT_TRUE(log.contains("[INFO]") && log.contains("日志系统初始化完成")) << log.toStdString();
    // Takes the last FATAL line, so the tail always runs from it to the end of the file.
    const qsizetype fatal = log.lastIndexOf("[FATAL]");
    ASSERT_GE(fatal, 0) << log.toStdString();
    const QString tail = log.mid(fatal);
    EXPECT_TRUE(tail.contains("[Logger::handleCrash] 程序崩溃: " + QString::fromUtf8(c.description) +
                              "\n当前堆栈跟踪:\n  #0 0x"))
        << tail.toStdString();
    EXPECT_TRUE(tail.endsWith("\n")) << tail.toStdString();
    // Nothing follows the FATAL line but its stack lines.
    const QStringList after = tail.section("当前堆栈跟踪:\n", 1).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(after.isEmpty());
    for (const QString& line : after) EXPECT_TRUE(line.startsWith("  #")) << line.toStdString();

    // Exactly one request, which also proves that the two-threads mode sends a single report.
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& report = server.requests().first();
    EXPECT_EQ(report.method, "POST");
    EXPECT_EQ(report.path, Config::CRASH_REPORT_API.toUtf8());
    EXPECT_EQ(report.headers.value("content-type"), "application/json");
    const QJsonObject json = QJsonDocument::fromJson(report.body).object();
    // Seven keys means the ones checked below and nothing else.
    EXPECT_EQ(json.size(), 7);
    EXPECT_TRUE(json.value("crash_sn").toString().startsWith('{'));
    EXPECT_EQ(json.value("software").toString(), Config::BINARY_NAME);
    EXPECT_EQ(json.value("version").toString(), Config::APP_VERSION);
    EXPECT_TRUE(json.value("timestamp").toString().endsWith('Z'));
    EXPECT_EQ(json.value("os").toString(), Config::PLATFORM);
    EXPECT_EQ(json.value("arch").toString(), Config::ARCH);
    EXPECT_TRUE(
        json.value("stacktrace").toString().startsWith("程序崩溃: " + QString::fromUtf8(c.description)));
    EXPECT_TRUE(QString::fromLocal8Bit(result.standard_error).contains("日志已保存至: "));
  }
}

TEST(CrashHandling, LogFolderThatCannotBeCreatedStillReportsTheCrash) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  server.setReply(Config::CRASH_REPORT_API, LoopbackHttpServer::json(200, "{}"));
  QTemporaryDir folder;
  // A plain file stands where the log folder's parent should be, so creating file/logs fails; the
  // crash must still reach standard error and the server.
  QFile blocker(folder.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  const ChildResult result = RunChild("segv", folder.path() + "/file/logs", server.baseUrl());
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(QString::fromLocal8Bit(result.standard_error).contains("无法创建日志目录:"));
  EXPECT_TRUE(QString::fromUtf8(result.standard_error).contains("[FATAL]"));
  EXPECT_EQ(server.requests().size(), 1);
}

TEST(CrashHandling, UnansweredReportDoesNotHoldTheProcess) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  // The server takes the request but never replies, so only the child's 300 ms limit can end its
  // wait.
  LoopbackHttpServer::Reply never;
  never.never = true;
  server.setReply(Config::CRASH_REPORT_API, never);
  QTemporaryDir folder;

  const ChildResult result = RunChild("abort", folder.path(), server.baseUrl(), 300);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_LT(result.elapsed_ms, 10000);
  EXPECT_TRUE(ReadOnlyLogFile(folder.path()).contains("异常终止(SIGABRT)"));
}

TEST(CrashHandling, AWorkersLastLineReachesTheLogBeforeTheFatalLine) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  server.setReply(Config::CRASH_REPORT_API, LoopbackHttpServer::json(200, "{}"));
  QTemporaryDir folder;

  // In this mode the GUI thread, which writes the log file, sleeps for a second while the worker
  // logs its last line and faults.
  const ChildResult result = RunChild("thread-while-gui-busy", folder.path(), server.baseUrl());
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(server.requests().size(), 1);
  const QString log = ReadOnlyLogFile(folder.path());
  const qsizetype last = log.indexOf("[worker] worker's last line");
  const qsizetype fatal = log.indexOf("[FATAL]");
  EXPECT_GE(last, 0) << log.toStdString();
  // The FATAL line must come after the worker's last line, so the queued line was written before
  // the crash text.
  EXPECT_GT(fatal, last) << log.toStdString();
}
