// Confirmation dialogs and the self-closing notice.
#include "app/confirm_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace confirm {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// A dialog window with the fixed-size hint: the flags a message box has by default.
constexpr Qt::WindowFlags kNoticeFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;

QLabel* WrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

bool AskConfirmation(QWidget* parent, const QString& text) {
  QDialog dialog(parent);
  dialog.setWindowTitle(Tr(QT_TRANSLATE_NOOP("MainWindow", "确认操作")));
  dialog.setModal(true);
  auto* confirm = new QPushButton(Tr(QT_TRANSLATE_NOOP("MainWindow", "确认")), &dialog);
  auto* cancel = new QPushButton(Tr(QT_TRANSLATE_NOOP("MainWindow", "取消")), &dialog);
  QObject::connect(confirm, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(WrappedLabel(text, &dialog));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(confirm);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  return dialog.exec() == QDialog::Accepted;
}

bool AskTypedConfirmation(QWidget* parent, const QString& text, const QString& word) {
  QDialog dialog(parent);
  dialog.setWindowTitle(Tr(QT_TRANSLATE_NOOP("MainWindow", "验证码确认")));
  dialog.setModal(true);
  auto* input = new QLineEdit(&dialog);
  input->setPlaceholderText(Tr(QT_TRANSLATE_NOOP("MainWindow", "请输入：")) + word);
  auto* error = new QLabel(&dialog);
  error->setStyleSheet(QStringLiteral("color: red;"));
  // Its line is kept while hidden: the dialog does not jump (or squeeze the text) when it appears.
  QSizePolicy keep = error->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  error->setSizePolicy(keep);
  error->hide();
  auto* confirm = new QPushButton(Tr(QT_TRANSLATE_NOOP("MainWindow", "确认")), &dialog);
  auto* cancel = new QPushButton(Tr(QT_TRANSLATE_NOOP("MainWindow", "取消")), &dialog);
  // Return in the field means 确认, never a default button's accept without the check.
  confirm->setAutoDefault(false);
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(input, &QLineEdit::returnPressed, confirm, &QPushButton::click);
  QObject::connect(confirm, &QPushButton::clicked, &dialog, [&dialog, input, error, word] {
    // Exact: case, blanks and every character count, so a stray space cannot confirm by accident.
    if (input->text() == word) {
      dialog.accept();
      return;
    }
    error->setText(Tr(QT_TRANSLATE_NOOP("MainWindow", "验证码错误，请重新输入")));
    error->show();
    input->clear();
    input->setFocus();
  });
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(WrappedLabel(text, &dialog));
  layout->addWidget(input);
  layout->addWidget(error);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(confirm);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  input->setFocus();
  return dialog.exec() == QDialog::Accepted;
}

QMessageBox* ShowSelfClosingNotice(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Information, Tr(QT_TRANSLATE_NOOP("MainWindow", "提示")), text,
                              QMessageBox::Ok, QApplication::activeWindow(), kNoticeFlags);
  box->setWindowModality(Qt::NonModal);
  box->show();
  auto* timer = new QTimer(box);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::CoarseTimer);
  QObject::connect(timer, &QTimer::timeout, box, [box] {
    if (box->isVisible()) box->close();
    // A box the user closed stays closed; it goes now rather than at the end of the program.
    box->deleteLater();
  });
  timer->start(kNoticeLifetimeMs);
  return box;
}

}  // namespace confirm
