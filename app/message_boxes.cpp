// The numbered message boxes, the self-closing notice and the confirmation dialogs.
#include <QMessageBox>
#include <QPointer>
#include <mutex>

#include "app/confirm_dialogs.h"
#include "app/mainwindow.h"

void MainWindow::on_MessageInfoRecv(int code) {
  // The open box runs a nested event loop, so codes arrive here while it is open. Each waits once, in
  // arrival order, and is shown after the open box closes: a failure behind a success box is not lost,
  // and the automation step waiting for it is woken.
  if (messageBoxShowing) {
    pendingMessageCodes.Add(code, shownMessageCode);
    return;
  }
  messageBoxShowing = true;
  const QPointer<MainWindow> self(this);
  for (int next = code;;) {
    shownMessageCode = next;
    showMessageCodeBox(next);
    if (!self) return;  // the window went while the box was open
    QMetaObject::invokeMethod(this, &MainWindow::wakeCurrentAutomationStep, Qt::QueuedConnection);
    if (pendingMessageCodes.IsEmpty()) break;
    next = pendingMessageCodes.TakeFirst();
  }
  shownMessageCode = kNoMessageShown;
  messageBoxShowing = false;
}

void MainWindow::showMessageCodeBox(int code) {
  const MessageCode* message = FindMessageCode(code);
  if (message == nullptr) return;
  const QString title = TranslatedMessageTitle(*message);
  const QString text = TranslatedMessageText(*message);
  switch (message->kind) {
    case MessageKind::kWarning:
      QMessageBox::warning(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
      break;
    case MessageKind::kCritical:
      QMessageBox::critical(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
      break;
    case MessageKind::kInformation:
      QMessageBox::information(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
      break;
  }
}

void MainWindow::wakeCurrentAutomationStep() {
  if (deferWhileAutoStepRuns([this] { wakeCurrentAutomationStep(); })) return;  // the guard is held meanwhile
  // The queue's mutex before the step's: the automation's own completion hooks take them in this order.
  std::lock_guard queue_lock(taskQueue.mutex);
  const int index = taskQueue.current;
  if (index < 0 || index >= static_cast<int>(taskQueue.steps.size())) return;
  TaskStep* step = taskQueue.steps[static_cast<size_t>(index)].get();
  if (step == nullptr) return;
  {
    std::lock_guard step_lock(step->mutex);
    step->running = false;
    step->done = false;
  }
  step->cv.notify_all();
}

void MainWindow::on_autoQuitMessageBoxShow(QString msg) { confirm::ShowSelfClosingNotice(msg); }

bool MainWindow::showConfirmationDialog(QWidget* parent, const QString& text) {
  return confirm::AskConfirmation(parent, text);
}

bool MainWindow::showVerificationDialog(QWidget* parent, const QString& text, const QString& code) {
  return confirm::AskTypedConfirmation(parent, text, code);
}
