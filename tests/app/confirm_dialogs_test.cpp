// The confirmation dialogs and the self-closing notice, driven as a user would.
#include "app/confirm_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/support/modal_watcher.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"

namespace {

// Returns the first push button whose caption matches exactly, or null; callers click the result
// directly, so the captions used here must match the dialogs' own.
QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// The error line is found only by its exact style sheet text; any other style makes this null,
// which the callers' ASSERT_NE then reports.
QLabel* ErrorLabel(QWidget* dialog) {
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->styleSheet() == "color: red;") return label;
  return nullptr;
}

TEST(ConfirmDialogs, ConfirmationAcceptsAndCancels) {
  // Both branches run: the watcher clicks the confirm or the cancel button, and the return value
  // must follow that choice, with the same title and question either way.
  for (const bool confirm : {true, false}) {
    QString title, text;
    ModalWatcher watcher([&](QWidget* modal) {
      title = modal->windowTitle();
      text = modal->findChild<QLabel*>()->text();
      ButtonWithText(modal, confirm ? "确认" : "取消")->click();
    });
    EXPECT_EQ(confirm::AskConfirmation(nullptr, "写入参数？"), confirm);
    EXPECT_EQ(title, "确认操作");
    EXPECT_EQ(text, "写入参数？");
  }
}

// Wrong words keep the dialog open with the error line; the right word with Return accepts.
TEST(ConfirmDialogs, VerificationNeedsTheExactWord) {
  struct Attempt {
    const char* why;
    QString typed;
  };
  // Each wrong entry differs only a little from the expected word, including by a surrounding
  // space, so the comparison must be exact, with no trimming.
  const Attempt wrong[] = {{"another word", "确定"}, {"a leading space", " 确认"}, {"a trailing space", "确认 "}};
  int error_shown = 0;
  QString placeholder;
  ModalWatcher watcher([&](QWidget* modal) {
    auto* input = modal->findChild<QLineEdit*>();
    QLabel* error = ErrorLabel(modal);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(error, nullptr);
    placeholder = input->placeholderText();
    // The error line starts hidden and appears only after a refused entry.
    EXPECT_TRUE(error->isHidden());
    for (const Attempt& attempt : wrong) {
      SCOPED_TRACE(attempt.why);
      input->setText(attempt.typed);
      ButtonWithText(modal, "确认")->click();
      EXPECT_TRUE(modal->isVisible()) << "the dialog stays open";
      EXPECT_FALSE(error->isHidden());
      EXPECT_EQ(error->text(), "验证码错误，请重新输入");
      // A refusal also clears the field for the next try.
      EXPECT_TRUE(input->text().isEmpty());
      // Counts refusals apart from the EXPECTs, so the check after the call shows that all three
      // attempts ran inside the dialog.
      error_shown += error->isHidden() ? 0 : 1;
    }
    input->setText("确认");
    // Return in the field accepts just as the confirm button does; this ends the modal loop and
    // lets AskTypedConfirmation return true.
    QTest::keyClick(input, Qt::Key_Return);
  });
  EXPECT_TRUE(confirm::AskTypedConfirmation(nullptr, "将重新校准编码器", "确认"));
  EXPECT_EQ(error_shown, 3);
  EXPECT_EQ(placeholder, "请输入：确认");
}

TEST(ConfirmDialogs, VerificationCancelled) {
  ModalWatcher watcher([](QWidget* modal) { ButtonWithText(modal, "取消")->click(); });
  EXPECT_FALSE(confirm::AskTypedConfirmation(nullptr, "text", "确认"));
}

TEST(ConfirmDialogs, NoticeIsNonModalAndClosesItself) {
  // The QPointer turns null when the box is deleted, which is how the wait below tells deletion
  // apart from mere hiding.
  QPointer<QMessageBox> box = confirm::ShowSelfClosingNotice("读取成功");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  // No modal widget is active, so the notice does not block the rest of the application.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(box->windowType(), Qt::Dialog);
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_EQ(box->windowTitle(), "提示");
  EXPECT_EQ(box->text(), "读取成功");
  // The closing timer is a child of the box, single-shot, with kNoticeLifetimeMs as its interval.
  auto* timer = box->findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), confirm::kNoticeLifetimeMs);
  EXPECT_TRUE(timer->isSingleShot());
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 10000));
}

TEST(ConfirmDialogs, NoticeClosedByTheUserStaysClosed) {
  QPointer<QMessageBox> box = confirm::ShowSelfClosingNotice("a");
  QPointer<QMessageBox> other = confirm::ShowSelfClosingNotice("b");
  ASSERT_TRUE(box && other);
  // Closing one notice with its OK button hides it while the other stays shown.
  box->button(QMessageBox::Ok)->click();
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(other->isVisible()) << "several notices live side by side";
  // The spy is attached after the user's close, so any count here would come from the timer
  // finishing the box a second time before its deletion.
  QSignalSpy shown(box.data(), &QMessageBox::finished);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 10000));
  EXPECT_EQ(shown.count(), 0) << "the timer did not close it a second time";
}

// The two dialogs and a message box as the user sees them: on screen, with their question, their buttons and
// (after a wrong word) the refusal, every caption whole. The pictures go to build/artifacts.
TEST(ConfirmDialogs, TheDialogsShowTheirWholeTexts) {
  // The pictures go to an artifacts folder beside the binary's folder; mkpath creates it when it
  // is absent.
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  // Checks that the widget is on screen and that no caption is cut; Describe lists any cut
  // captions in the failure message.
  const auto expectWhole = [](QWidget* dialog) {
    EXPECT_TRUE(jz::test::OnScreen(dialog));
    const QList<jz::test::CutCaption> cut = jz::test::CutCaptions(dialog);
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  };
  const QString question = "确定要恢复出厂设置吗？此操作会清除驱动器中的全部参数。";
  {
    bool seen = false;
    ModalWatcher confirmation([&](QWidget* modal) {
      seen = true;
      expectWhole(modal);
      EXPECT_EQ(modal->findChild<QLabel*>()->text(), question);
      EXPECT_TRUE(jz::test::OnScreen(ButtonWithText(modal, "确认")));
      EXPECT_TRUE(jz::test::OnScreen(ButtonWithText(modal, "取消")));
      EXPECT_TRUE(modal->grab().save(folder + "/confirm-dialog.png"));
      ButtonWithText(modal, "取消")->click();
    });
    confirm::AskConfirmation(nullptr, question);
    EXPECT_TRUE(seen);
  }
  {
    bool seen = false;
    ModalWatcher verification([&](QWidget* modal) {
      seen = true;
      modal->findChild<QLineEdit*>()->setText("确");
      ButtonWithText(modal, "确认")->click();
      // Lets the refusal's show and layout change take effect before the captions are measured and
      // the picture is taken.
      QApplication::processEvents();
      expectWhole(modal);
      QLabel* refusal = ErrorLabel(modal);
      ASSERT_NE(refusal, nullptr);
      EXPECT_TRUE(jz::test::OnScreen(refusal));
      EXPECT_EQ(refusal->text(), "验证码错误，请重新输入");
      EXPECT_TRUE(modal->findChild<QLineEdit*>()->text().isEmpty());
      EXPECT_TRUE(modal->grab().save(folder + "/verification-dialog.png"));
      ButtonWithText(modal, "取消")->click();
    });
    confirm::AskTypedConfirmation(nullptr, "将写入新的编码器校准表，请输入验证码继续。", "确认");
    EXPECT_TRUE(seen);
  }
  // The notice is checked with a long mixed-script text and is closed by hand rather than left to
  // its timer.
  QMessageBox* notice = confirm::ShowSelfClosingNotice("扫描设备失败: no answer within 1000 ms");
  QApplication::processEvents();
  expectWhole(notice);
  EXPECT_EQ(notice->text(), "扫描设备失败: no answer within 1000 ms");
  EXPECT_TRUE(notice->grab().save(folder + "/self-closing-notice.png"));
  notice->close();
}

}  // namespace
