// Builds the main window, starts the logger and presses the crash button named by the first argument once the
// event loop runs. Arguments: button object name, log folder. The environment points the crash report at a
// loopback server (JZ_CRASH_REPORT_BASE_URL) and may shorten its time limit (JZ_CRASH_REPORT_TIMEOUT_MS).
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include "app/mainwindow.h"
#include "services/log.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  const QString button = QString::fromLocal8Bit(argv[1]);
  Logger::setCrashReportBaseUrl(qEnvironmentVariable("JZ_CRASH_REPORT_BASE_URL"));
  if (!qEnvironmentVariableIsEmpty("JZ_CRASH_REPORT_TIMEOUT_MS")) {
    Logger::setCrashReportTimeout(qEnvironmentVariableIntValue("JZ_CRASH_REPORT_TIMEOUT_MS"));
  }
  Logger::init(QString::fromLocal8Bit(argv[2]), LogLevel::Debug);
  MainWindow window;
  // The test page is taken out of the tab widget at start-up; its buttons still exist and click.
  auto* crash = window.findChild<QAbstractButton*>(button);
  if (crash == nullptr) return 3;
  QTimer::singleShot(0, crash, &QAbstractButton::click);
  // A crash ends the process with exit code 1; a button that failed to crash ends it here.
  QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(4); });
  return app.exec();
}
