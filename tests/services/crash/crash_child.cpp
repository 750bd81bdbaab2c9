// A program that starts the logger and then crashes in the way its first argument names, for the crash tests.
// Arguments: mode (segv, abort, in-logging, overflow, thread, two-threads, std-thread,
// thread-while-gui-busy, gui-segv), log folder. The environment may point the crash
// report at a loopback server (JZ_CRASH_REPORT_BASE_URL) and shorten its time limit
// (JZ_CRASH_REPORT_TIMEOUT_MS).
#include <QApplication>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "services/log.h"
#include "services/threadhelpers.h"

namespace {

volatile int* g_nowhere = nullptr;

void FaultInMessageHandler(QtMsgType, const QMessageLogContext&, const QString&) { *g_nowhere = 1; }

// Far beyond any stack; read at run time so the recursion is not removed.
volatile int g_depth_limit = 1 << 30;

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QString mode = QString::fromLocal8Bit(argv[1]);
  // The program itself runs a widget application; the other modes show that a plain one works as well.
  std::unique_ptr<QCoreApplication> app;
  if (mode.startsWith("gui-")) {
    app = std::make_unique<QApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  if (!qEnvironmentVariableIsEmpty("JZ_CRASH_REPORT_BASE_URL")) {
    Logger::setCrashReportBaseUrl(qEnvironmentVariable("JZ_CRASH_REPORT_BASE_URL"));
  }
  if (!qEnvironmentVariableIsEmpty("JZ_CRASH_REPORT_TIMEOUT_MS")) {
    Logger::setCrashReportTimeout(qEnvironmentVariableIntValue("JZ_CRASH_REPORT_TIMEOUT_MS"));
  }
  Logger::init(folder, LogLevel::Debug);
  Logger::info("crash child ready", "main");
  QCoreApplication::processEvents();  // the queued lines reach the file before the crash

  if (mode == "segv" || mode == "gui-segv") {
    *g_nowhere = 1;
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "in-logging") {
    // The WARNING echo runs while the logger holds its lock; the crash happens right there.
    qInstallMessageHandler(FaultInMessageHandler);
    Logger::warning("about to fault inside the logger", "main");
  } else if (mode == "overflow") {
    return Recurse(0);
  } else if (mode == "thread") {
    CrashThread thread;
    thread.start();
    thread.wait();
  } else if (mode == "two-threads") {
    // Two threads fault at the same moment: the second must not cut the first one's report short.
    std::atomic<int> ready{0};
    const auto fault = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      *g_nowhere = 3;
    };
    std::thread first(fault);
    std::thread second(fault);
    first.join();
    second.join();
  } else if (mode == "thread-while-gui-busy") {
    // A worker logs its last line and faults while the GUI thread, which writes the log file, is busy for a
    // second: longer than the crash report to the loopback server takes.
    QTimer::singleShot(0, [] {
      std::thread([] {
        Logger::info("worker's last line", "worker");
        *g_nowhere = 4;
      }).detach();
      QThread::msleep(1000);
    });
    return QCoreApplication::exec();
  } else if (mode == "std-thread") {
    // An engine task's thread: a plain thread that Qt has never seen.
    std::thread([] { *g_nowhere = 2; }).join();
  }
  return 3;  // not reached when the crash was handled
}
