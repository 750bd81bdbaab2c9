// Keyboard shortcuts, page navigation and the tool windows beside the main form: the device configuration
// window (the serial, serial-CAN and CAN-FD adapter settings borrowed from the hidden page while it is open),
// the UART data-list window (made once, kept for the run) and the custom protocol dialog.
#include <QDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLayout>
#include <QPointer>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/mainwindow.h"
#include "tools/customprotodialog.h"
#include "tools/uart_datalist_send_widget.h"
#include "ui_mainwindow.h"
#include "widgets/connectGroupBox.h"

namespace {

constexpr int kDeviceConfigWidth = 230;
constexpr int kDeviceConfigHeight = 420;

Qt::WindowFlags WithoutMinMax(Qt::WindowFlags flags) {
  return flags & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

}  // namespace

void MainWindow::shortCutKeysInit() {
  // Connected by slot name: each key reaches the slot of the feature that owns it.
  const std::pair<QKeySequence, const char*> keys[] = {
      {QKeySequence(Qt::Key_F1), SLOT(canDataList())},
      {QKeySequence(Qt::Key_F2), SLOT(configDevice())},
      {QKeySequence(Qt::Key_F3), SLOT(comDataList())},
      {QKeySequence(Qt::Key_F4), SLOT(specialMotorSelection())},
      {QKeySequence(Qt::Key_F8), SLOT(on_firmwareUpgradeClicked())},
      {QKeySequence(Qt::Key_F9), SLOT(on_fdcanupdateDialogShow())},
      {QKeySequence(Qt::Key_PageUp), SLOT(onPgUpPressed())},
      {QKeySequence(Qt::Key_PageDown), SLOT(onPgDnPressed())},
  };
  for (const auto& [key, slot] : keys) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, SIGNAL(activated()), this, slot);
  }
}

// Over the pages the tab widget holds now; the pages the tab manager hides are not among them.
void MainWindow::onPgUpPressed() {
  QTabWidget* tabs = ui->tabWidget;
  if (tabs->count() == 0) return;
  const int current = tabs->currentIndex();
  tabs->setCurrentIndex(current <= 0 ? tabs->count() - 1 : current - 1);
}

void MainWindow::onPgDnPressed() {
  QTabWidget* tabs = ui->tabWidget;
  if (tabs->count() == 0) return;
  const int current = tabs->currentIndex();
  tabs->setCurrentIndex(current >= tabs->count() - 1 ? 0 : current + 1);
}

void MainWindow::configDevice() {
  if (deviceConfigWindow) {
    deviceConfigWindow->show();
    deviceConfigWindow->raise();
    deviceConfigWindow->activateWindow();
    return;
  }

  // The three group boxes live on the hidden page; they move into the window while it is open.
  QLayout* home = ui->fdcanGroupBox->parentWidget()->layout();
  const QList<QGroupBox*> groups = {ui->comGroupBox, ui->canGroupBox, ui->fdcanGroupBox};
  for (QGroupBox* group : groups) home->removeWidget(group);

  auto* window = new QWidget(this, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(tr("设备配置"));
  window->setWindowFlags(WithoutMinMax(window->windowFlags()));
  window->resize(kDeviceConfigWidth, kDeviceConfigHeight);
  window->setFixedSize(window->size());
  auto* layout = new QVBoxLayout(window);
  for (QGroupBox* group : groups) layout->addWidget(group);

  // The window emits destroyed before it deletes its children: the group boxes go home unharmed, to the end of
  // the hidden page's layout. deviceConfigWindow clears itself; the handler touches no member, since a window
  // still open when the main window goes is destroyed after the main window's members.
  QPointer<QLayout> homeLayout(home);
  connect(window, &QObject::destroyed, this, [homeLayout, groups] {
    if (!homeLayout) return;
    for (QGroupBox* group : groups) homeLayout->addWidget(group);
  });
  deviceConfigWindow = window;
  window->show();
}

uartDataListSendWidget* MainWindow::ensureDataListWidget() {
  if (uartDataListWidget != nullptr) return uartDataListWidget;

  uartDataListDialog = new QDialog(this);
  uartDataListDialog->setWindowTitle(tr("串口发送队列"));
  uartDataListDialog->setWindowFlags(WithoutMinMax(uartDataListDialog->windowFlags()));
  auto* layout = new QVBoxLayout(uartDataListDialog);
  layout->setContentsMargins(0, 0, 0, 0);
  uartDataListWidget = new uartDataListSendWidget(uartDataListDialog);
  layout->addWidget(uartDataListWidget);
  uartDataListDialog->resize(uartDataListWidget->size());
  uartDataListDialog->setFixedSize(uartDataListDialog->size());

  uartDataListWidget->setTaskManager(qtTaskManager);
  connect(uartDataListWidget, &uartDataListSendWidget::MessageInfo, this, &MainWindow::on_MessageInfoRecv);
  uartDataListWidget->loadPreset();
  return uartDataListWidget;
}

// Closing the dialog only hides it: the queue stays for the run and is saved at close.
void MainWindow::comDataList() {
  ensureDataListWidget();
  if (uartDataListDialog->isHidden()) {
    uartDataListDialog->show();
  } else {
    uartDataListDialog->raise();
    uartDataListDialog->activateWindow();
  }
}

// Reached only by name through the meta-object system; no control, key or connection opens it.
void MainWindow::openCustomProtoDialog() {
  static QPointer<CustomProtoDialog> dialog;
  if (!dialog) {
    dialog = new CustomProtoDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// Leaves at once: no close event, so nothing is saved and the teardown does not run.
void MainWindow::on_actExit_triggered() { std::exit(0); }

void MainWindow::resizeEvent(QResizeEvent* event) { QMainWindow::resizeEvent(event); }

void MainWindow::on_jzChatShow() {}

void MainWindow::on_invokeQtFunction(const QString&) {}
