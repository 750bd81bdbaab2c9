// Handles the modal windows a test provokes (message boxes, dialogs run with exec()): a 5 ms timer on the
// GUI thread looks at QApplication::activeModalWidget() and hands each new one to a handler, by default
// one that records a message box's title and text and closes it. A modal window still open after the
// bound fails the test and is closed, so a forgotten box cannot hang CI.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

class ModalWatcher {
 public:
  struct Box {
    QString title;
    QString text;
  };
  // Called once per modal window; it may close the window or leave it open for a later tick.
  using Handler = std::function<void(QWidget* modal)>;

  explicit ModalWatcher(Handler handler = {}, int bound_ms = 10000);
  ~ModalWatcher();
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

  const QList<Box>& boxes() const { return boxes_; }
  // Records a message box and closes it with its escape (or first) button.
  void closeMessageBox(QWidget* modal);

 private:
  void poll();

  Handler handler_;
  int bound_ms_;
  QTimer timer_;
  QPointer<QWidget> current_;
  int current_age_ms_ = 0;
  QList<Box> boxes_;
};
