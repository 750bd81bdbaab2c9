// Modal window handling for widget tests.
#include "tests/support/modal_watcher.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {
// Both the polling interval and the step of a window's age, so the bound counts ticks rather than
// measured time: with the default 10000 ms a window fails 2000 ticks after its handler ran.
constexpr int kPollMs = 5;
}  // namespace

ModalWatcher::ModalWatcher(Handler handler, int bound_ms)
    : handler_(std::move(handler)), bound_ms_(bound_ms) {
  // The default only acts on QMessageBox; any other modal stays open until the bound closes it.
  if (!handler_) handler_ = [this](QWidget* modal) { closeMessageBox(modal); };
  // The timer is the connection's context, so the slot is disconnected when the timer, a member,
  // is destroyed with the watcher.
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
  timer_.start(kPollMs);
}

ModalWatcher::~ModalWatcher() { timer_.stop(); }

void ModalWatcher::closeMessageBox(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) return;
  boxes_.append({box->windowTitle(), box->text()});
  QAbstractButton* button = box->escapeButton();
  if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
  if (button != nullptr) {
    button->click();
  } else {
    box->reject();
  }
}

void ModalWatcher::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) {
    // Cleared so that a later modal, even one created at the same address, is treated as new and
    // handed to the handler.
    current_ = nullptr;
    return;
  }
  // current_ is a QPointer, so it reads null once the tracked widget is deleted, and the next
  // modal compares unequal.
  if (modal != current_) {
    current_ = modal;
    current_age_ms_ = 0;
    handler_(modal);
    return;
  }
  current_age_ms_ += kPollMs;
  if (current_age_ms_ >= bound_ms_) {
    ADD_FAILURE() << "modal window \"" << modal->windowTitle().toStdString() << "\" still open after "
                  << bound_ms_ << " ms";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    // If reject or close leaves the window as the active modal, the next tick sees it as new,
    // calls the handler again and restarts its age.
    current_ = nullptr;
  }
}
