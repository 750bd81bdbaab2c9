// Program start: "--version" before any Qt object, the application object, "--self-test" (the whole window
// built headless), or the normal start with the logger, the tool-tip filter, the meta-types and the window.
#include "app/qmain.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "app/mainwindow.h"
#include "services/config.h"
#include "services/log.h"
#include "transport/devicemanager.h"
#include "transport/sequence_cal_frames.h"
#include "widgets/toolTipFilter.h"

namespace {

std::unique_ptr<QWidget> MakeMainWindow() { return std::make_unique<MainWindow>(); }

// Under "--self-test" nobody is there to answer a modal window: each one is closed as soon as its own
// event loop runs, and the first one's text fails the self-test.
class ModalRefusal : public QObject {
 public:
  bool refused() const { return !text_.isEmpty(); }
  QString text() const { return text_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* window = qobject_cast<QWidget*>(watched);
      if (window != nullptr && window->isWindow() && window->isModal()) refuse(window);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void refuse(QWidget* window) {
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(window)) text = box->text();
    if (text.isEmpty()) text = window->windowTitle();
    if (text.isEmpty()) text = QStringLiteral("modal window %1").arg(window->objectName());
    if (text_.isEmpty()) text_ = QStringLiteral("modal window during self-test: ") + text;
    // Closing inside the show would leave exec() waiting for a window that is already gone.
    QPointer<QWidget> guarded(window);
    QMetaObject::invokeMethod(
        this,
        [guarded] {
          if (!guarded) return;
          if (auto* dialog = qobject_cast<QDialog*>(guarded.data())) {
            dialog->done(QDialog::Rejected);
          } else {
            guarded->close();
          }
        },
        Qt::QueuedConnection);
  }

  QString text_;
};

bool HasArgument(const QStringList& arguments, const char* option) {
  return arguments.contains(QLatin1String(option));
}

// Log lines reach the file through queued calls: deliver the last ones before the application goes.
void FlushLog() { QCoreApplication::sendPostedEvents(Logger::instance(), QEvent::MetaCall); }

void RegisterStartMetaTypes() {
  qRegisterMetaType<Device>("Device");
  qRegisterMetaType<calibration_begin_frame>("calibration_begin_frame");
  qRegisterMetaType<calibration_sample_frame>("calibration_sample_frame");
  qRegisterMetaType<calibration_end_frame>("calibration_end_frame");
  qRegisterMetaType<SequenceCalData>("SequenceCalData");
}

int SelfTest(const MainWindowFactory& makeWindow) {
  ModalRefusal modal;
  qApp->installEventFilter(&modal);
  std::unique_ptr<QWidget> window;
  try {
    Logger::init(QString(), LogLevel::Debug);
    window = makeWindow();
    if (modal.refused()) {
      window.reset();
      FlushLog();
      std::cerr << "SELF_TEST_FAILED: " << modal.text().toStdString() << std::endl;
      return 2;
    }
    std::cout << "SELF_TEST_OK" << std::endl;
  } catch (const std::exception& failure) {
    window.reset();
    FlushLog();
    std::cerr << "SELF_TEST_FAILED: " << failure.what() << std::endl;
    return 2;
  } catch (...) {
    window.reset();
    FlushLog();
    std::cerr << "SELF_TEST_FAILED: unknown exception" << std::endl;
    return 3;
  }
  window.reset();
  qApp->removeEventFilter(&modal);
  FlushLog();
  return 0;
}

}  // namespace

int qMain(int argc, char** argv) { return qMain(argc, argv, MakeMainWindow); }

int qMain(int argc, char** argv, const MainWindowFactory& makeWindow) {
  // Before any Qt object exists, so that it works without a display.
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(kAppVersionText, stdout);
      std::fflush(stdout);
      return 0;
    }
  }

  QApplication app(argc, argv);
  if (HasArgument(QCoreApplication::arguments(), "--self-test")) return SelfTest(makeWindow);

  Logger::init(QString(), LogLevel::Debug);
  // Owned by the application: it filters every event until the application goes.
  app.installEventFilter(new ToolTipFilter(&app));
  RegisterStartMetaTypes();

  std::unique_ptr<QWidget> window = makeWindow();
  window->show();
  const int exitCode = QApplication::exec();
  std::cout << "program exit, exitCode:" << exitCode << std::endl;
  window.reset();
  FlushLog();
  return exitCode;
}
