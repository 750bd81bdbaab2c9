// A stand-in for the program: the start function with a window factory chosen by the first argument, so
// that tests see how start-up copes with a window that throws, shows a modal box or is shown.
#include <QMessageBox>
#include <QShowEvent>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/qmain.h"

namespace {

// Says so on standard error when shown, then closes itself, which ends the event loop.
class ShowReporter : public QWidget {
 protected:
  void showEvent(QShowEvent* event) override {
    std::fputs("WINDOW_SHOWN\n", stderr);
    QTimer::singleShot(0, this, &QWidget::close);
    QWidget::showEvent(event);
  }
};

MainWindowFactory FactoryFor(const std::string& mode) {
  if (mode == "throw-runtime") {
    return []() -> std::unique_ptr<QWidget> { throw std::runtime_error("window could not be built"); };
  }
  if (mode == "throw-int") {
    return []() -> std::unique_ptr<QWidget> { throw 42; };
  }
  if (mode == "modal-box") {
    // As a failed import of the embedded EDS does during construction.
    return [] {
      auto window = std::make_unique<QWidget>();
      QMessageBox::critical(window.get(), QStringLiteral("解析错误"), QStringLiteral("解析EDS文件失败"));
      return window;
    };
  }
  return [] { return std::make_unique<ShowReporter>(); };
}

}  // namespace

int main(int argc, char** argv) { return qMain(argc, argv, FactoryFor(argc > 1 ? argv[1] : "")); }
