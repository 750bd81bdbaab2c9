// The program started as a new user starts it: a child process whose home, settings and log folder lie in a
// temporary folder of its own, judged by its exit code, its output and its log.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/app/lifecycle_steps.h"

namespace {

// 120000 ms is two minutes, passed to waitForFinished for each run.
constexpr int kRunBoundMs = 120000;  // a bound against a hang, not a speed limit

// finished stays false when the bound is reached and the process is killed. The tests assert on it
// before they trust exitCode or the output.
struct RunResult {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// A program placed in a fresh folder (a hard link where the file system allows, else a copy): the program
// writes its logs under its own folder, and its home and settings folders lie beside it.
class StagedProgram {
 public:
  // QTemporaryDir replaces the XXXXXX with a unique name and removes the folder and its contents
  // when the StagedProgram is destroyed.
  explicit StagedProgram(const QString& binary) : dir_(QStringLiteral(JZ_BUILD_DIR "/staged-XXXXXX")) {
    path_ = dir_.path() + "/" + QFileInfo(binary).fileName();
    // link() returns 0 on success; on any failure the file is copied instead.
    if (::link(QFile::encodeName(binary).constData(), QFile::encodeName(path_).constData()) != 0) {
      QFile::copy(binary, path_);
    }
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) QDir(dir_.path()).mkpath(sub);
    // The XDG base directory rules expect the runtime folder to be accessible by its owner only,
    // so it is set to owner read, write and execute.
    QFile::setPermissions(dir_.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  RunResult run(const QStringList& arguments) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform plugin lets the child build and show windows without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir_.path() + "/home");
    env.insert("XDG_CONFIG_HOME", dir_.path() + "/config");
    env.insert("XDG_DATA_HOME", dir_.path() + "/data");
    env.insert("XDG_CACHE_HOME", dir_.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", dir_.path() + "/runtime");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(path_, arguments);
    RunResult result;
    // After a kill the process is waited for again with the default bound, so the outputs read
    // below are complete.
    result.finished = process.waitForFinished(kRunBoundMs);
    if (!result.finished) {
      process.kill();
      process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
  }

  QString logFolder() const { return dir_.path() + "/logs"; }
  // entryList returns bare file names, so callers prefix logFolder() to get a path.
  QStringList logFiles() const { return QDir(logFolder()).entryList({"*.log"}, QDir::Files); }

 private:
  QTemporaryDir dir_;
  QString path_;
};

// The main window's trace lines of a log file, without their time, level and thread.
QStringList WindowTraceOf(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives an empty trace, so the comparison that follows fails rather
  // than the test crashing.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList trace;
  const QString marker = QStringLiteral("] [MainWindow] ");
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
    const qsizetype at = line.indexOf(marker);
    // Keeps only what follows the marker. For example, "[a] [info] [MainWindow] build ui" yields
    // "build ui", and lines from other sources are dropped.
    if (at >= 0) trace.append(line.mid(at + marker.size()));
  }
  return trace;
}

TEST(ProgramStart, VersionAnswersAloneWherever) {
  struct Case {
    const char* why;
    QStringList arguments;
  };
  const Case cases[] = {
      {"the option alone", {"--version"}},
      {"after another argument", {"--verbose", "--version"}},
      {"with the self-test too: the version wins", {"--version", "--self-test"}},
      {"the self-test first", {"--self-test", "--version"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case stages its own copy, so the log-folder check sees only that run.
    StagedProgram program(JZ_PROGRAM);
    const RunResult result = program.run(c.arguments);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, QByteArray("v2.1.9.4"));  // no line end
    EXPECT_FALSE(QFileInfo::exists(program.logFolder())) << "the version must answer before the logger starts";
  }
}

TEST(ProgramStart, SelfTestBuildsAndTearsDownTheWholeWindowInOrder) {
  StagedProgram program(JZ_PROGRAM);
  const RunResult result = program.run({"--self-test"});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_EQ(result.out, QByteArray("SELF_TEST_OK\n"));

  const QStringList logs = program.logFiles();
  // A single run must write exactly one log file for the trace check to read.
  ASSERT_EQ(logs.size(), 1);
  // The window's trace must hold every construction step and then every destruction step, in this
  // exact order, with nothing else between them.
  EXPECT_EQ(WindowTraceOf(program.logFolder() + "/" + logs.first()),
            ExpectedConstructionSteps() + ExpectedDestructionSteps());
}

TEST(ProgramStart, SelfTestNeverShowsTheWindow) {
  StagedProgram probe(JZ_START_PROBE);
  // In the probe's default mode the window writes WINDOW_SHOWN to standard error when shown and
  // then closes itself.
  const RunResult result = probe.run({"watch-show", "--self-test"});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, QByteArray("SELF_TEST_OK\n"));
  EXPECT_FALSE(result.err.contains("WINDOW_SHOWN"));
}

TEST(ProgramStart, NormalStartShowsTheWindowAndReportsTheExitCode) {
  StagedProgram probe(JZ_START_PROBE);
  const RunResult result = probe.run({"watch-show"});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.err.contains("WINDOW_SHOWN"));
  // In this case the probe's window writes WINDOW_SHOWN and closes itself, and the exit line
  // printed on standard output must report code 0.
  EXPECT_EQ(result.out, QByteArray("program exit, exitCode:0\n"));
}

TEST(ProgramStart, AWindowThatCannotBeBuiltFailsTheSelfTest) {
  struct Case {
    const char* why;
    const char* mode;
    int exitCode;
    QByteArray line;
  };
  const Case cases[] = {
      {"a standard exception: its message", "throw-runtime", 2, "SELF_TEST_FAILED: window could not be built\n"},
      {"anything else thrown", "throw-int", 3, "SELF_TEST_FAILED: unknown exception\n"},
      {"a modal box nobody can answer is closed and fails the test", "modal-box", 2,
       "SELF_TEST_FAILED: modal window during self-test: 解析EDS文件失败\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StagedProgram probe(JZ_START_PROBE);
    const RunResult result = probe.run({c.mode, "--self-test"});
    ASSERT_TRUE(result.finished);
    // A standard exception and the modal box end with code 2, and a thrown int ends with 3. In
    // every case nothing is written to standard output.
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
    EXPECT_TRUE(result.err.contains(c.line)) << result.err.constData();
  }
}

}  // namespace
