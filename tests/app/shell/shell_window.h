// The real main window for the shell tests: a home folder of its own per test (settings, data, cache), the
// members the tests look at, and a few helpers to drive the window as a user does.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/connection_test_support.h"
#include "tests/support/modal_watcher.h"
#include "tools/can_datalist_send_widget.h"
#include "tools/uart_datalist_send_widget.h"
#include "widgets/clickableLabel.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"
#include "widgets/tabManager.h"

// Readable texts in the tests' failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// The members the tests look at.
struct MainWindowTestAccess {
  MainWindow& window;

  Ui_MainWindow* ui() const { return window.ui; }
  SwitchButton* languageSwitch() const { return window.languageSwitch; }
  QLabel* motorBaudLabel() const { return window.motorBaudLabel; }
  QLabel* adapterLabel() const { return window.adapterLabel; }
  QLabel* txCountLabel() const { return window.txCountLabel; }
  QLabel* rxCountLabel() const { return window.rxCountLabel; }
  QLabel* txErrorLabel() const { return window.txErrorLabel; }
  QLabel* rxErrorLabel() const { return window.rxErrorLabel; }
  ClickableLabel* clearCountLabel() const { return window.clearCountLabel; }
  QString currentLanguage() const { return window.currentLanguage; }
  jz::core::ProtoParser* protoParser() const { return window.protoParser; }
  SerialPortModel* serialModel() const { return window.serialPortModel; }
  QWidget* deviceConfigWindow() const { return window.deviceConfigWindow.data(); }
  QDialog* uartDataListDialog() const { return window.uartDataListDialog; }
  uartDataListSendWidget* uartDataListWidget() const { return window.uartDataListWidget; }
  CanDataListSendWidget* canDataListWidget() const { return window.canDataListWidget; }
  TabManager* tabManager() const { return window.tabManager.get(); }
};

class ShellWindowTest : public ::testing::Test {
 protected:
  // The file the window's QSettings("JZ", "JZTool") reads and writes, in the test's own home.
  static QString SettingsFile() { return QSettings(QStringLiteral("JZ"), QStringLiteral("JZTool")).fileName(); }

  // Shown and active, so that its window shortcuts answer key clicks.
  static void ShowActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  static QString ArtifactsFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
    QDir().mkpath(folder);
    return folder;
  }

  connection_test::WindowHome home_;
  ModalWatcher modals_;
};
