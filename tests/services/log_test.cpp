// The logger's line format, levels, debug output and per-run log file.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <csignal>

#include <gtest/gtest.h>

#include "services/config.h"
#include "services/log.h"

namespace {

// Collects messages from CaptureDebugOutput; it is a global because a message handler is a plain
// function pointer and cannot capture state.
QStringList g_debug_output;

// Keeps only the message text, dropping type and context, so tests compare the exact formatted
// line.
void CaptureDebugOutput(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_debug_output << message;
}

class LoggerTest : public ::testing::Test {
 protected:
  // Starts a fresh log in a temporary folder at Debug level and lets queued writes run before
  // clearing the capture and installing the handler, so only lines the test itself logs are
  // counted.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    Logger::init(folder_.path(), LogLevel::Debug);
    QCoreApplication::processEvents();
    g_debug_output.clear();
    previous_handler_ = qInstallMessageHandler(CaptureDebugOutput);
  }
  void TearDown() override {
    // Restores the previous handler and the level; the logger's level is shared by every test in
    // the run, so a test that raised it must not affect later ones.
    qInstallMessageHandler(previous_handler_);
    Logger::setLogLevel(LogLevel::Debug);
  }
  // Returns an empty string when the log file cannot be opened.
  QString FileText() {
    QCoreApplication::processEvents();  // the lines travel to the file as queued signals
    QFile file(Logger::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  QTemporaryDir folder_;
  QtMessageHandler previous_handler_ = nullptr;
};

}  // namespace

TEST(LoggerFormat, LineHasTheFixedShape) {
  // A fixed time of 09:05:01 plus 42 ms, so the milliseconds appear zero-padded as .042.
  const QDateTime when(QDate(2025, 3, 7), QTime(9, 5, 1, 42));
  EXPECT_EQ(Logger::formatLine(LogLevel::Info, "日志系统初始化完成", "Logger::init", 0x2f1c, when),
            "[2025-03-07 09:05:01.042] [INFO] [线程ID: 0x2f1c] [Logger::init] 日志系统初始化完成");
  // Thread 8000 in lowercase hexadecimal without padding; a null function name reads "unknown".
  EXPECT_EQ(Logger::formatLine(LogLevel::Error, "m %1", nullptr, 8000, when),
            "[2025-03-07 09:05:01.042] [ERROR] [线程ID: 0x1f40] [unknown] m %1");
}

TEST(LoggerFormat, LevelNames) {
  EXPECT_EQ(Logger::levelName(LogLevel::Debug), "DEBUG");
  EXPECT_EQ(Logger::levelName(LogLevel::Warning), "WARNING");
  EXPECT_EQ(Logger::levelName(LogLevel::Fatal), "FATAL");
  // 7 is outside the named levels, so its name is empty.
  EXPECT_EQ(Logger::levelName(static_cast<LogLevel>(7)), "");
}

TEST(LoggerFormat, StackTraceLines) {
  // Four fake return addresses; each is printed on its own line, numbered from #0, with two spaces
  // of indent and lowercase hex without padding.
  void* frames[] = {reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x20),
                    reinterpret_cast<void*>(0x3), reinterpret_cast<void*>(0x7FF6A1B2C3D4)};
  EXPECT_EQ(Logger::formatStackTrace(frames, 4), "  #0 0x1000\n  #1 0x20\n  #2 0x3\n  #3 0x7ff6a1b2c3d4\n");
  EXPECT_EQ(Logger::formatStackTrace(frames, 0), "");
  // A live trace of at most 30 frames starts the same way and has no more than 30 newlines.
  const QString live = Logger::getStackTrace(30);
  EXPECT_TRUE(live.startsWith("  #0 0x")) << live.toStdString();
  EXPECT_LE(live.count('\n'), 30);
  // Zero frames give an empty string, as does formatting an empty array.
  EXPECT_EQ(Logger::getStackTrace(0), "");
}

TEST(LoggerFormat, CrashDescriptions) {
  // Codes without their own text fall back to the generic form with eight lowercase hex digits, so
  // 0x5 reads 0x00000005.
  EXPECT_EQ(Logger::describeException(0xC0000094UL), "结构化异常(0xc0000094)");
  EXPECT_EQ(Logger::describeException(0xC0000005UL), "访问冲突（非法内存访问）");
  EXPECT_EQ(Logger::describeException(0xC00000FDUL), "堆栈溢出");
  EXPECT_EQ(Logger::describeException(0xC000008EUL), "浮点异常");
  EXPECT_EQ(Logger::describeException(0x5UL), "结构化异常(0x00000005)");
  EXPECT_EQ(Logger::describeSignal(SIGSEGV), "段错误(SIGSEGV) - 访问了无效的内存地址");
  EXPECT_EQ(Logger::describeSignal(SIGABRT), "异常终止(SIGABRT) - 程序调用了abort()");
  // Signal 64 has no description and is reported with its number.
  EXPECT_EQ(Logger::describeSignal(64), "未知信号(64)");
}

TEST(LoggerFormat, CrashReportAddressIsThePrimaryServer) {
  // The report address is Config::URL, the primary server, followed by the upload path.
  EXPECT_EQ(Logger::crashReportUrl(), Config::URL + "/api/JZTool/CrashReport/upload");
}

TEST_F(LoggerTest, InitOpensOneFileNamedByTheStartTime) {
  const QString name = QFileInfo(Logger::logFilePath()).fileName();
  // The name must be yyyyMMdd-hhmmss.log: eight digits, a dash and six digits.
  EXPECT_TRUE(QRegularExpression("^\\d{8}-\\d{6}\\.log$").match(name).hasMatch()) << name.toStdString();
  EXPECT_EQ(QFileInfo(Logger::logFilePath()).absolutePath(), QDir(folder_.path()).absolutePath());
  // Init writes its own two INFO lines into the new file: the completion line and the file path.
  const QString text = FileText();
  EXPECT_TRUE(text.contains("[INFO] [线程ID: 0x"));
  EXPECT_TRUE(text.contains("[Logger::init] 日志系统初始化完成\n"));
  EXPECT_TRUE(text.contains("[Logger::init] 日志文件路径: " + Logger::logFilePath() + "\n"));
}

TEST_F(LoggerTest, LevelsDecideWhereLinesGo) {
  Logger::debug("debug line", "t");
  Logger::info("info line", "t");
  Logger::warning("warning line", "t");
  Logger::error("error line", "t");
  // A null function name is written as unknown.
  Logger::fatal("fatal line", nullptr);
  const QString text = FileText();
  // The debug line does not reach the file even though SetUp set the level to Debug.
  EXPECT_FALSE(text.contains("debug line"));
  EXPECT_TRUE(text.contains("[INFO] [线程ID: 0x" + QString::number(Logger::currentThreadId(), 16) +
                            "] [t] info line"));
  EXPECT_TRUE(text.contains("[WARNING]"));
  EXPECT_TRUE(text.contains("[ERROR]"));
  EXPECT_TRUE(text.contains("[FATAL] [线程ID: 0x" + QString::number(Logger::currentThreadId(), 16) +
                            "] [unknown] fatal line"));
  // Only WARNING and above are echoed to the debug output, without quotes.
  ASSERT_EQ(g_debug_output.size(), 3);
  // Index 0 is the warning; it begins with the timestamp bracket, so the echo is the full
  // formatted line.
  EXPECT_TRUE(g_debug_output[0].endsWith("[t] warning line"));
  EXPECT_TRUE(g_debug_output[0].startsWith("["));
  EXPECT_TRUE(g_debug_output[2].endsWith("[unknown] fatal line"));
}

TEST_F(LoggerTest, LinesBelowTheSetLevelAreDropped) {
  // At Error level info and warning are dropped from both the file and the debug echo, leaving
  // only the error line in each.
  Logger::setLogLevel(LogLevel::Error);
  Logger::info("quiet info", "t");
  Logger::warning("quiet warning", "t");
  Logger::error("loud error", "t");
  const QString text = FileText();
  EXPECT_FALSE(text.contains("quiet"));
  EXPECT_TRUE(text.contains("loud error"));
  EXPECT_EQ(g_debug_output.size(), 1);
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  QList<QThread*> threads;
  // Four threads log 50 lines each at once; every line must come out whole, never cut or
  // interleaved with another.
  for (int t = 0; t < kThreads; ++t) {
    threads << QThread::create([t] {
      for (int i = 0; i < kLines; ++i)
        Logger::info(QStringLiteral("worker %1 line %2").arg(t).arg(i), "worker");
    });
    threads.last()->start();
  }
  for (QThread* thread : threads) {
    // Waits for each thread to end before deleting it.
    thread->wait();
    delete thread;
  }
  // FileText processes queued events first, so all worker lines have reached the file before it is
  // read.
  const QStringList lines = FileText().split('\n', Qt::SkipEmptyParts);
  int worker_lines = 0;
  for (const QString& line : lines) {
    if (!line.contains("[worker]")) continue;
    ++worker_lines;
    EXPECT_TRUE(QRegularExpression(
                    "^\\[[^]]+\\] \\[INFO\\] \\[线程ID: 0x[0-9a-f]+\\] \\[worker\\] worker \\d line \\d+$")
                    .match(line)
                    .hasMatch())
        << line.toStdString();
  }
  // 4 × 50 = 200 worker lines, none lost.
  EXPECT_EQ(worker_lines, kThreads * kLines);
}

TEST_F(LoggerTest, SecondStartInTheSameSecondAppends) {
  // Both starts must fall into one second: each try begins just after a second boundary in a folder of
  // its own, and a try that a stalled machine spread over two seconds is made again, never skipped.
  for (int attempt = 0; attempt < 5; ++attempt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Sleeps until about 5 ms past the next second: at 300 ms into a second it sleeps 705 ms.
    QThread::msleep(static_cast<unsigned long>(1005 - QTime::currentTime().msec()));
    Logger::init(folder.path(), LogLevel::Debug);
    const QString first = Logger::logFilePath();
    Logger::init(folder.path(), LogLevel::Debug);
    // A different path means the two inits fell into two seconds, so this try is discarded.
    if (Logger::logFilePath() != first) continue;
    // Same second gives the same file name; the second init appends instead of truncating, so the
    // completion line appears twice.
    EXPECT_EQ(FileText().count("日志系统初始化完成"), 2);
    return;
  }
  FAIL() << "no two starts fell into one second in five tries";
}

TEST(LoggerInit, UnopenableFileStillInstallsTheCrashHandlers) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Folders where this second's (and the next seconds') log file would go: the file cannot be opened.
  const QDateTime now = QDateTime::currentDateTime();
  for (int s = 0; s < 3; ++s) {
    // Folders named like this second's and the next two seconds' log files, in the same format the
    // name check above expects, so opening fails even if init runs a second or two later.
    ASSERT_TRUE(QDir(folder.path()).mkdir(now.addSecs(s).toString("yyyyMMdd-hhmmss") + ".log"));
  }
  // Resetting SIGSEGV to the default first makes the later check show that init installed
  // handleCrash itself.
  std::signal(SIGSEGV, SIG_DFL);
  g_debug_output.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CaptureDebugOutput);
  Logger::init(folder.path(), LogLevel::Debug);
  Logger::info("dropped line", "t");
  // Lets any queued write of the dropped line run while the capture is still installed.
  QCoreApplication::processEvents();
  qInstallMessageHandler(previous);

  ASSERT_FALSE(g_debug_output.isEmpty());
  EXPECT_TRUE(g_debug_output.first().startsWith("无法打开日志文件:")) << g_debug_output.first().toStdString();
  EXPECT_TRUE(QFileInfo(Logger::logFilePath()).isDir()) << "the path is formed all the same";
  struct sigaction current = {};
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &current), 0);
  // Both SIGSEGV and SIGABRT point at handleCrash even though no log file could be opened.
  EXPECT_EQ(current.sa_handler, &Logger::handleCrash);
  ASSERT_EQ(sigaction(SIGABRT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, &Logger::handleCrash);
}

TEST(LoggerInit, FolderThatCannotBeCreatedIsReportedAndInstallsTheHandlersAnyway) {
  QTemporaryDir folder;
  QFile blocker(folder.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // SIGABRT is reset for the same reason as SIGSEGV in the test above.
  std::signal(SIGABRT, SIG_DFL);
  g_debug_output.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CaptureDebugOutput);
  // "file" is a regular file, so no folder can be created below it.
  Logger::init(folder.path() + "/file/logs", LogLevel::Debug);
  qInstallMessageHandler(previous);
  ASSERT_EQ(g_debug_output.size(), 1);
  // Exactly one message: the creation failure followed directly by the full folder path.
  EXPECT_EQ(g_debug_output.first(), "无法创建日志目录:" + folder.path() + "/file/logs");
  struct sigaction current = {};
  ASSERT_EQ(sigaction(SIGABRT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, &Logger::handleCrash);
}

// With no folder given the log goes beside the program, or, where the program's folder cannot be written (a
// program installed under a system prefix), under the user's state folder, and its first line says so.
TEST(LoggerInit, DefaultFolderIsBesideTheProgramOrInTheUsersStateFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString blocked = root.path() + "/blocked";
  ASSERT_TRUE(QDir().mkpath(blocked));
  QFile file_in_the_way(blocked + "/logs");  // "logs" is taken by a file: no folder can be made there
  ASSERT_TRUE(file_in_the_way.open(QIODevice::WriteOnly));
  file_in_the_way.close();

  struct Case {
    const char* why;
    QString program_dir;
    QByteArray state_home;  // XDG_STATE_HOME; empty: unset
    QString expected_folder;
    bool moved;
  };
  // HOME is pointed here so the ~/.local/state fallback lands inside the temporary root.
  const QString home = root.path() + "/home";
  // The first case writes beside the program; the others cannot create program_dir/logs and go to
  // XDG_STATE_HOME/kestrane/logs when that is absolute, otherwise to
  // HOME/.local/state/kestrane/logs.
  const Case cases[] = {
      {"a writable program folder", root.path() + "/app", (root.path() + "/state").toLocal8Bit(),
       root.path() + "/app/logs", false},
      // Nothing can be made under /proc, whoever asks (root included).
      {"a program folder nobody can write: XDG_STATE_HOME", "/proc/self", (root.path() + "/state").toLocal8Bit(),
       root.path() + "/state/kestrane/logs", true},
      {"a file in the way, no XDG_STATE_HOME: ~/.local/state", blocked, QByteArray(),
       home + "/.local/state/kestrane/logs", true},
      {"a relative XDG_STATE_HOME is ignored", blocked, QByteArray("relative/state"),
       home + "/.local/state/kestrane/logs", true},
  };
  // HOME, XDG_STATE_HOME and whether XDG_STATE_HOME existed at all are saved so the environment
  // can be restored exactly at the end.
  const QByteArray saved_home = qgetenv("HOME");
  const QByteArray saved_state = qgetenv("XDG_STATE_HOME");
  const bool had_state = qEnvironmentVariableIsSet("XDG_STATE_HOME");
  qputenv("HOME", home.toLocal8Bit());
  // Lines logged before this test (they travel to the file as queued signals) go to the log that was open
  // when they were logged, not into the first file this test opens.
  QCoreApplication::processEvents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An empty state_home means the variable is removed, not set to an empty string.
    if (c.state_home.isEmpty()) {
      qunsetenv("XDG_STATE_HOME");
    } else {
      qputenv("XDG_STATE_HOME", c.state_home);
    }
    // An empty folder asks init for the default; the third argument gives the program folder the
    // default is derived from.
    Logger::init(QString(), LogLevel::Debug, c.program_dir);
    Logger::info("a line of the run", "t");
    QCoreApplication::processEvents();
    EXPECT_EQ(QFileInfo(Logger::logFilePath()).absolutePath(), c.expected_folder);
    QFile log(Logger::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // A moved log opens with a WARNING that names both the unwritable folder and the one used
    // instead, ahead of the completion line.
    if (c.moved) {
      EXPECT_TRUE(lines.first().contains("[WARNING]")) << lines.first().toStdString();
      EXPECT_TRUE(lines.first().endsWith("程序目录下的日志目录无法写入: " + c.program_dir + "/logs，日志改写到: " +
                                         c.expected_folder))
          << lines.first().toStdString();
    } else {
      EXPECT_TRUE(lines.first().endsWith("日志系统初始化完成")) << lines.first().toStdString();
    }
    // The line logged after init comes last, so it went to the newly opened file.
    EXPECT_TRUE(lines.last().endsWith("a line of the run"));
  }
  // Restored after all cases, unsetting XDG_STATE_HOME if it was not set before.
  qputenv("HOME", saved_home);
  if (had_state) {
    qputenv("XDG_STATE_HOME", saved_state);
  } else {
    qunsetenv("XDG_STATE_HOME");
  }
}
