// The window's keys with key clicks: the function keys reach their slots, Page Up and Page Down walk the
// visible pages with wrap-around, F2 borrows the three adapter group boxes from the hidden page and gives them
// back, F3 keeps one UART data-list dialog for the run, and the custom protocol dialog opens only by name.
#include <algorithm>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLayout>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>

#include "tests/support/modal_watcher.h"
#include "tests/app/shell/shell_window.h"
#include "tools/customprotodialog.h"
#include "widgets/connectGroupBox.h"
#include "tests/support/gtest_qtry.h"

namespace {

using ShortcutsTest = ShellWindowTest;

QShortcut* ShortcutFor(MainWindow& window, Qt::Key key) {
  for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
    if (shortcut->key() == QKeySequence(key)) return shortcut;
  }
  return nullptr;
}

// Warnings of the test, collected while a test runs.
QStringList* g_warnings = nullptr;
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg && g_warnings != nullptr) g_warnings->append(message);
}

TEST_F(ShortcutsTest, EachKeyIsBoundOnceInTheWindowAndReachesANamedSlot) {
  QStringList warnings;
  g_warnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
  MainWindow window;
  qInstallMessageHandler(previous);
  g_warnings = nullptr;
  // Every key is connected to its slot by name: a slot of this name exists and the connection was made. The
  // special-motor dialog and the drive firmware upgrade belong to pages that bring their slots with them.
  struct Binding {
    Qt::Key key;
    const char* slot;
    bool fromPage;
  };
  const Binding bindings[] = {
      {Qt::Key_F1, "canDataList()", false},         {Qt::Key_F2, "configDevice()", false},
      {Qt::Key_F3, "comDataList()", false},         {Qt::Key_F4, "specialMotorSelection()", true},
      {Qt::Key_F8, "on_firmwareUpgradeClicked()", true}, {Qt::Key_F9, "on_fdcanupdateDialogShow()", false},
      {Qt::Key_PageUp, "onPgUpPressed()", false},   {Qt::Key_PageDown, "onPgDnPressed()", false}};
  for (const auto& [key, slot, fromPage] : bindings) {
    if (window.metaObject()->indexOfSlot(slot) < 0) {
      if (fromPage) {
        RecordProperty(slot, "not in this build yet");
      } else {
        ADD_FAILURE() << "no slot " << slot << " for " << QKeySequence(key).toString().toStdString();
      }
      continue;
    }
    for (const QString& warning : warnings) {
      EXPECT_FALSE(warning.contains(QLatin1String(slot))) << warning.toStdString();
    }
  }

  ShowActive(window);
  const Qt::Key keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F8, Qt::Key_F9,
                          Qt::Key_PageUp, Qt::Key_PageDown};
  EXPECT_EQ(window.findChildren<QShortcut*>().size(), 8);
  for (Qt::Key key : keys) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    QShortcut* shortcut = ShortcutFor(window, key);
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
  }
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7}) EXPECT_EQ(ShortcutFor(window, key), nullptr);

  // F2 and F3 open their windows; F1, F4, F8 and F9 reach the slots of their pages. F8 without a chosen
  // firmware file answers with its modal box, which the watcher closes.
  ModalWatcher modals;
  for (Qt::Key key : {Qt::Key_F1, Qt::Key_F4, Qt::Key_F8, Qt::Key_F9}) {
    QSignalSpy activated(ShortcutFor(window, key), &QShortcut::activated);
    QTest::keyClick(&window, key);
    EXPECT_EQ(activated.count(), 1) << QKeySequence(key).toString().toStdString();
    for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr;
         modal = QApplication::activeModalWidget()) {
      modal->close();
    }
    ShowActive(window);  // a closed box leaves the window inactive
  }
  MainWindowTestAccess access{window};
  QTest::keyClick(&window, Qt::Key_F2);
  ASSERT_NE(access.deviceConfigWindow(), nullptr);
  EXPECT_TRUE(access.deviceConfigWindow()->isVisible());
  QApplication::setActiveWindow(&window);
  QTest::keyClick(&window, Qt::Key_F3);
  ASSERT_NE(access.uartDataListDialog(), nullptr);
  EXPECT_TRUE(access.uartDataListDialog()->isVisible());
}

TEST_F(ShortcutsTest, PageKeysWalkTheVisiblePagesWithWrapAround) {
  MainWindow window;
  MainWindowTestAccess access{window};
  ShowActive(window);
  QTabWidget* tabs = access.ui()->tabWidget;
  const int last = tabs->count() - 1;
  ASSERT_GE(last, 2) << "the tab manager leaves several pages";

  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  const Case cases[] = {{0, Qt::Key_PageUp, last}, {last, Qt::Key_PageDown, 0}, {1, Qt::Key_PageDown, 2},
                        {2, Qt::Key_PageUp, 1},    {last, Qt::Key_PageUp, last - 1}};
  for (const Case& c : cases) {
    tabs->setCurrentIndex(c.from);
    QTest::keyClick(&window, c.key);
    EXPECT_EQ(tabs->currentIndex(), c.to) << c.from << " " << QKeySequence(c.key).toString().toStdString();
  }

  // One page left: both keys keep it.
  QStringList others;
  for (int i = 1; i < tabs->count(); ++i) others << tabs->widget(i)->objectName();
  access.tabManager()->hideTabs(others);
  ASSERT_EQ(tabs->count(), 1);
  for (Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown}) {
    QTest::keyClick(&window, key);
    EXPECT_EQ(tabs->currentIndex(), 0);
  }
}

TEST_F(ShortcutsTest, TheDeviceWindowBorrowsTheAdapterGroupsAndGivesThemBack) {
  MainWindow window;
  MainWindowTestAccess access{window};
  Ui_MainWindow* ui = access.ui();
  ShowActive(window);
  QLayout* home = ui->fdcanGroupBox->parentWidget()->layout();
  const QList<QGroupBox*> groups = {ui->comGroupBox, ui->canGroupBox, ui->fdcanGroupBox};
  QList<QPointer<QGroupBox>> alive;
  for (QGroupBox* group : groups) alive << group;
  const int dataBitItems = ui->comboCom_DataBit->count();
  const int homeItems = home->count();

  QTest::keyClick(&window, Qt::Key_F2);
  QPointer<QWidget> config = access.deviceConfigWindow();
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->isWindow());
  EXPECT_EQ(config->windowTitle(), QStringLiteral("设备配置"));
  EXPECT_EQ(config->size(), QSize(230, 420));
  EXPECT_EQ(config->minimumSize(), QSize(230, 420));
  EXPECT_EQ(config->maximumSize(), QSize(230, 420));
  EXPECT_FALSE(config->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(config->windowFlags() & Qt::WindowMaximizeButtonHint);
  for (int i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i]->parentWidget(), config.data());
    EXPECT_EQ(config->layout()->itemAt(i)->widget(), groups[i]);
  }
  EXPECT_EQ(home->count(), homeItems - 3);

  // A second F2 only raises the open window.
  QTest::keyClick(&window, Qt::Key_F2);
  EXPECT_EQ(access.deviceConfigWindow(), config.data());
  int configWindows = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->windowTitle() == QStringLiteral("设备配置")) ++configWindows;
  }
  EXPECT_EQ(configWindows, 1);

  config->close();
  QTRY_VERIFY(config.isNull());
  EXPECT_EQ(access.deviceConfigWindow(), nullptr);
  for (const QPointer<QGroupBox>& group : alive) ASSERT_FALSE(group.isNull());
  ASSERT_EQ(home->count(), homeItems);
  for (int i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(home->itemAt(homeItems - 3 + i)->widget(), groups[i]) << "at the end of the hidden page, in order";
    EXPECT_EQ(groups[i]->parentWidget(), home->parentWidget());
  }
  EXPECT_EQ(ui->comboCom_DataBit->count(), dataBitItems);
  EXPECT_TRUE(ui->comGroupBox->isAncestorOf(ui->comboCom_DataBit));
  EXPECT_TRUE(ui->canGroupBox->isAncestorOf(ui->btn_BaudSet));

  QApplication::setActiveWindow(&window);
  QTest::keyClick(&window, Qt::Key_F2);
  ASSERT_NE(access.deviceConfigWindow(), nullptr);
  EXPECT_NE(access.deviceConfigWindow(), config.data());
  for (QGroupBox* group : groups) EXPECT_EQ(group->parentWidget(), access.deviceConfigWindow());
}

TEST_F(ShortcutsTest, ADeviceWindowStillOpenGoesWithTheMainWindow) {
  auto window = std::make_unique<MainWindow>();
  ShowActive(*window);
  QTest::keyClick(window.get(), Qt::Key_F2);
  QPointer<QWidget> config = MainWindowTestAccess{*window}.deviceConfigWindow();
  ASSERT_NE(config, nullptr);
  window->close();
  window.reset();
  EXPECT_TRUE(config.isNull());
}

TEST_F(ShortcutsTest, TheUartDataListDialogIsMadeOnceAndKeepsItsQueue) {
  MainWindow window;
  MainWindowTestAccess access{window};
  ShowActive(window);

  QTest::keyClick(&window, Qt::Key_F3);
  QPointer<QDialog> dialog = access.uartDataListDialog();
  uartDataListSendWidget* panel = access.uartDataListWidget();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("串口发送队列"));
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "a fixed size";
  EXPECT_EQ(dialog->size(), panel->size());
  panel->appendInputText(QStringLiteral("AT+VERSION"));
  panel->addToQueue();
  const int rows = panel->listModel()->rowCount();
  ASSERT_GE(rows, 1);

  // F3 on the open dialog raises it.
  QApplication::setActiveWindow(&window);
  QTest::keyClick(&window, Qt::Key_F3);
  EXPECT_EQ(access.uartDataListDialog(), dialog.data());
  EXPECT_TRUE(dialog->isVisible());

  // Closing only hides it; F3 shows the same dialog with the same queue.
  dialog->close();
  QCoreApplication::processEvents();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_FALSE(dialog->isVisible());
  QApplication::setActiveWindow(&window);
  QTest::keyClick(&window, Qt::Key_F3);
  EXPECT_EQ(access.uartDataListDialog(), dialog.data());
  EXPECT_EQ(access.uartDataListWidget(), panel);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(panel->listModel()->rowCount(), rows);

  // The button of the terminal page opens the same dialog.
  dialog->close();
  QTest::mouseClick(access.ui()->btn_comDataList, Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(window.findChildren<uartDataListSendWidget*>().size(), 1);
}

// The UART data-list panel reports through the window's numbered boxes, as the CAN one does.
TEST_F(ShortcutsTest, TheUartDataListPanelReportsThroughTheWindowsBoxes) {
  MainWindow window;
  MainWindowTestAccess access{window};
  ShowActive(window);
  QTest::keyClick(&window, Qt::Key_F3);
  uartDataListSendWidget* panel = access.uartDataListWidget();
  ASSERT_NE(panel, nullptr);
  const qsizetype before = modals_.boxes().size();  // the fixture's watcher answers the window's boxes
  emit panel->MessageInfo(0);
  ASSERT_EQ(modals_.boxes().size(), before + 1);
  EXPECT_EQ(modals_.boxes().last().title, QStringLiteral("提示"));
  EXPECT_EQ(modals_.boxes().last().text, QStringLiteral("请打开设备"));
}

TEST_F(ShortcutsTest, TheCustomProtocolDialogOpensOnlyByName) {
  MainWindow window;
  ShowActive(window);
  EXPECT_TRUE(window.findChildren<CustomProtoDialog*>().isEmpty());

  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "openCustomProtoDialog"));
  QList<CustomProtoDialog*> dialogs = window.findChildren<CustomProtoDialog*>();
  ASSERT_EQ(dialogs.size(), 1);
  QPointer<CustomProtoDialog> first = dialogs.first();
  EXPECT_TRUE(first->isVisible());
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "openCustomProtoDialog"));
  EXPECT_EQ(window.findChildren<CustomProtoDialog*>().size(), 1) << "at most one";

  first->close();
  QTRY_VERIFY(first.isNull());
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "openCustomProtoDialog"));
  dialogs = window.findChildren<CustomProtoDialog*>();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(dialogs.first()->isVisible());
}

// The exit action ends the process at once, in a child run of this test: no close event, so neither a changed
// setting nor an edited UART data list is saved.
TEST_F(ShortcutsTest, TheExitActionLeavesAtOnceAndSavesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child makes a home of its own: it writes, if at all, to this test's settings folder instead.
  QDir config = QFileInfo(SettingsFile()).dir();
  config.cdUp();
  qputenv("JZ_EXIT_TEST_CONFIG", config.absolutePath().toLocal8Bit());
  EXPECT_EXIT(
      {
        const QString config = QString::fromLocal8Bit(qgetenv("JZ_EXIT_TEST_CONFIG"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        MainWindow window;
        MainWindowTestAccess access{window};
        ShowActive(window);
        access.languageSwitch()->setChecked(true);
        QTest::keyClick(&window, Qt::Key_F3);
        access.uartDataListWidget()->appendInputText(QStringLiteral("AT"));
        access.uartDataListWidget()->addToQueue();
        access.ui()->actExit->trigger();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(QFile::exists(SettingsFile()));
}

}  // namespace
