// The window's numbered messages as the user meets them: one box at a time, every distinct code that
// arrives meanwhile shown afterwards in arrival order, and the automation step woken after each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/mainwindow.h"
#include "app/message_codes.h"
#include "tests/app/window_home.h"
#include "tests/support/modal_watcher.h"

struct MessageBoxTestAccess {
  MainWindow& window;
  CustomTaskQueue& queue() const { return window.taskQueue; }
  bool boxShowing() const { return window.messageBoxShowing; }
};

namespace {

struct Shown {
  QString title;
  QString text;
  QMessageBox::Icon icon;
};

class WindowMessagesTest : public WindowTest {
 protected:
  void SetUp() override { window = std::make_unique<MainWindow>(); }

  // Records each box and runs `during` (if any) while it is open, then closes it.
  void Watch(std::function<void(int index)> during = {}) {
    during_ = std::move(during);
    watcher_ = std::make_unique<ModalWatcher>([this](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      shown.append({box->windowTitle(), box->text(), box->icon()});
      if (during_) during_(static_cast<int>(shown.size()) - 1);
      watcher_->closeMessageBox(modal);
    });
  }

  // A step the automation queue stands at, running and done as a step that waits for a box.
  TaskStep* AddCurrentStep() {
    CustomTaskQueue& queue = MessageBoxTestAccess{*window}.queue();
    queue.addTaskStep([] { return TaskState::Waiting; }, "step");
    queue.current = 0;
    TaskStep* step = queue.steps.back().get();
    step->running = true;
    step->done = true;
    return step;
  }

  void ShowAndWait(int code) {
    emit window->MessageInfo(code);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MessageBoxTestAccess{*window}.boxShowing(); }, 10000));
    QCoreApplication::processEvents();  // the queued wake-up
  }

  std::unique_ptr<MainWindow> window;
  QList<Shown> shown;
  std::function<void(int)> during_;
  std::unique_ptr<ModalWatcher> watcher_;
};

TEST_F(WindowMessagesTest, EveryCodeOfTheTableShowsItsBox) {
  Watch();
  for (int code : KnownMessageCodes()) {
    SCOPED_TRACE(code);
    shown.clear();
    ShowAndWait(code);
    const MessageCode* message = FindMessageCode(code);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, TranslatedMessageTitle(*message));
    EXPECT_EQ(shown[0].text, TranslatedMessageText(*message));
    const QMessageBox::Icon icon = message->kind == MessageKind::kWarning    ? QMessageBox::Warning
                                   : message->kind == MessageKind::kCritical ? QMessageBox::Critical
                                                                             : QMessageBox::Information;
    EXPECT_EQ(shown[0].icon, icon);
  }
}

TEST_F(WindowMessagesTest, CodesWithoutABoxStillWakeTheStep) {
  Watch();
  TaskStep* step = AddCurrentStep();
  for (int code : {17, -1}) {
    SCOPED_TRACE(code);
    step->running = true;
    step->done = true;
    // A production step waits for its box as the automation does: on the step's condition variable.
    std::atomic<bool> woken{false};
    std::thread waiter([step, &woken] {
      std::unique_lock lock(step->mutex);
      woken = step->cv.wait_for(lock, std::chrono::seconds(10), [step] { return !step->running; });
    });
    ShowAndWait(code);
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(step->done);
  }
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(MessageBoxTestAccess{*window}.queue().current, 0) << "the queue is not advanced";
}

// A failure that arrives behind an open success box is shown after it, with its own wake-up.
TEST_F(WindowMessagesTest, TwoDifferentCodesAreShownOneAfterTheOther) {
  TaskStep* step = AddCurrentStep();
  bool woken_between = false;
  Watch([&](int index) {
    if (index == 0) emit window->MessageInfo(11);
    if (index == 1) {
      woken_between = !step->running && !step->done;
      step->running = true;  // the step went on after its first wake-up
      step->done = true;
    }
  });
  ShowAndWait(7);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].text, "写参数成功");
  EXPECT_EQ(shown[1].text, "固件升级失败！");
  EXPECT_TRUE(woken_between) << "the first box's wake-up ran before the second box";
  EXPECT_FALSE(step->running) << "the second box has its own wake-up";
  EXPECT_FALSE(step->done);
}

TEST_F(WindowMessagesTest, TheSameCodeWaitsOnce) {
  Watch([&](int index) {
    if (index != 0) return;
    emit window->MessageInfo(7);  // the one on screen
    emit window->MessageInfo(0);
    emit window->MessageInfo(17);
    emit window->MessageInfo(0);
    emit window->MessageInfo(11);
  });
  ShowAndWait(7);
  QStringList texts;
  for (const Shown& s : shown) texts << s.text;
  EXPECT_EQ(texts, (QStringList{"写参数成功", "请打开设备", "固件升级失败！"}));
  // Closed: the next code shows again.
  shown.clear();
  Watch();
  ShowAndWait(7);
  EXPECT_EQ(shown.size(), 1);
}

TEST_F(WindowMessagesTest, AQueueWithoutACurrentStepIsLeftAlone) {
  Watch();
  TaskStep* step = AddCurrentStep();
  CustomTaskQueue& queue = MessageBoxTestAccess{*window}.queue();
  for (int current : {-1, 1, 5}) {
    SCOPED_TRACE(current);
    queue.current = current;
    ShowAndWait(17);
    EXPECT_TRUE(step->running);
    EXPECT_TRUE(step->done);
    EXPECT_EQ(queue.current, current);
  }
  queue.steps[0].reset();  // a step that is gone is passed over
  queue.current = 0;
  ShowAndWait(17);
  EXPECT_EQ(queue.current, 0);
}

TEST_F(WindowMessagesTest, SelfClosingNoticeComesFromTheSignal) {
  emit window->autoQuitMessageBoxShow("扫描设备失败: timeout");
  QMessageBox* notice = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(top);
    if (box && box->isVisible() && box->text() == "扫描设备失败: timeout") notice = box;
  }
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(notice->windowTitle(), "提示");
}

}  // namespace
