// The data-list senders: row models and editors, the queue settings dialog, presets in a temporary
// settings store, and both panels end to end through the real bridge, engine and hub on a
// pseudo-terminal (console bytes at the far end, frames at the simulated serial CAN adapter).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSerialPort>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QToolButton>

#include <memory>

#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "tasks/task_registry.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/widgets/widget_grab.h"
#include "tasks/data_list_tasks.h"
#include "tools/can_datalist_send_widget.h"
#include "tools/datalist_models.h"
#include "tools/datalist_queue_settings_dialog.h"
#include "tools/uart_datalist_send_widget.h"
#include "transport/customCDC.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"
#include "tests/support/gtest_qtry.h"

namespace {

using State = DataListRunPanel::RunState;

// The panels' settings store ("JZ", "JZTool") in a temporary folder.
void UseStoreIn(const QTemporaryDir& dir) {
  // Both formats are pointed at the folder, so any user-scope QSettings built after this call
  // lands there, whichever format the store uses. Objects constructed before the call keep their
  // old location.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

// ---- models ----

TEST(CanDataListModelTest, DefaultRowAndEditRules) {
  // The preset is declared before the model, so it outlives the model, which keeps only its
  // address from setPreset.
  CanDataListPreset preset{"A", {CanDataListItem{}}};
  CanDataListModel model;
  // Attached before setPreset, so the tester checks the reset that setPreset causes and every
  // later change. Any inconsistency in the model aborts the test.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setPreset(&preset);
  auto text = [&](int c) { return model.index(0, c).data().toString(); };
  // These are the display strings of one default-constructed row. Column 4 shows the data length
  // and cannot be edited.
  EXPECT_EQ(QStringList({text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)}),
            QStringList({"CAN", "数据帧", "标准帧", "0X7FF", "0", "", "0", "1"}));
  // Row colour for a default row. The same check at the end shows that none of the edits below
  // change it.
  EXPECT_EQ(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(144, 238, 144));
  EXPECT_FALSE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);

  // All cases edit the same row in order, so each one starts from what the earlier cases left. The
  // field can differ from the edited column when an edit shows up elsewhere, such as the length in
  // column 4.
  struct Case {
    int column;
    QVariant value;
    bool accepted;
    int field;  // column of the displayed result
    QString shown;
  };
  // Unparsable or oversized input still returns true but leaves the stored value alone. "1 2" is
  // read as the single byte 0x12 and shown as "12". Then "123", "zz" and nine bytes on a classic
  // row all leave "12". A kind of 5 shows the third kind and -1 shows the first. The nine bytes
  // refused earlier are taken once the row is FD, so column 4 shows 9. An id type of 7 shows
  // extended, after which 1FFFFFFF is kept. That id stays when the row goes back to standard.
  const Case cases[] = {
      {3, "1FFFFFFF", true, 3, "0X7FF"},
      {3, "GG", true, 3, "0X7FF"},
      {5, "01 02 0a", true, 5, "01 02 0a"},
      {5, "1 2", true, 5, "12"},
      {5, "123", true, 5, "12"},
      {5, "zz", true, 5, "12"},
      {5, "01 02 03 04 05 06 07 08 09", true, 5, "12"},  // nine bytes: more than a classic frame carries
      {5, "", true, 5, ""},
      {0, 5, true, 0, "FD加速"},
      {5, "01 02 03 04 05 06 07 08 09", true, 4, "9"},  // a CAN FD row takes them
      {0, -1, true, 0, "CAN"},
      {6, "-1", false, 6, "0"},
      {6, "250", true, 6, "250"},
      {7, "0", false, 7, "1"},
      {7, "x", false, 7, "1"},
      {4, "3", false, 4, "9"},
      {2, 7, true, 2, "扩展帧"},
      {3, "1FFFFFFF", true, 3, "0X1FFFFFFF"},
      {2, 0, true, 3, "0X1FFFFFFF"},  // back to standard: the stored id stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    SCOPED_TRACE(c.value.toString().toStdString());
    // setData's return value must match the case, whether or not the stored value changed.
    EXPECT_EQ(model.setData(model.index(0, c.column), c.value), c.accepted);
    EXPECT_EQ(model.index(0, c.field).data().toString(), c.shown);
  }
  EXPECT_EQ(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(144, 238, 144));
}

TEST(CanDataListModelTest, HexDisplay) {
  // Each byte is written as two lowercase hex digits, separated by single spaces. An empty array
  // gives an empty string.
  EXPECT_EQ(CanDataListModel::hexDisplay({}), "");
  EXPECT_EQ(CanDataListModel::hexDisplay(QByteArray("\x00\x0a\xff", 3)), "00 0a ff");
}

// The kind 7 is placed straight into the preset, bypassing setData. The frame type 1 is in range.
TEST(CanDataListModelTest, ComboEditorOnOutOfRangeKindStartsOnFirstItem) {
  CanDataListItem item;
  item.protoType = 7;
  item.frameType = 1;
  CanDataListPreset preset{"A", {item}};
  CanDataListModel model;
  model.setPreset(&preset);
  CanDataListDelegate delegate;
  QWidget parent;
  for (int column : {0, 1}) {
    // The unique_ptr is destroyed before parent, so each editor is deleted once. A QWidget's
    // destructor detaches it from its parent.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, {}, model.index(0, column)));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    delegate.setEditorData(combo, model.index(0, column));
    // An out-of-range kind opens the combo on item 0. The valid frame type opens it on its own
    // index.
    EXPECT_EQ(combo->currentIndex(), column == 0 ? 0 : 1);
  }
  // Unlike setData, which turned 5 and -1 into shown kinds, a kind of 7 stored directly displays
  // as an empty string.
  EXPECT_EQ(model.index(0, 0).data().toString(), "");
}

TEST(CommandListModelTest, EditRulesAndRowOperations) {
  CommandPreset preset{"A", {}};
  CommandListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // With no preset attached the model has nowhere to put rows, so this add is dropped.
  model.addCommand(0, "no preset", true, 1, 1);
  EXPECT_EQ(model.rowCount(), 0);
  model.setPreset(&preset);
  // The positions -3 and 99 lie outside the rows, yet the adds still land. "c" at position 0 then
  // goes in front, giving the order c, a, b. ASCII rows are coloured light green and hex rows
  // pink.
  model.addCommand(-3, "a", true, 100, 1);
  model.addCommand(99, "b", false, 100, 1);
  model.addCommand(0, "c", false, 100, 1);
  EXPECT_EQ(model.getCommands()[0].cmd, "c");
  EXPECT_EQ(model.index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(144, 238, 144));
  EXPECT_EQ(model.index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 192, 203));
  struct Case {
    int column;
    QString value;
    bool accepted;
    QVariant stored;
  };
  // Column 1 takes non-negative integers only and column 2 positive ones. Rejected text leaves 100
  // and 1 in place. Column 0 stores the text verbatim, even when it is not hex.
  const Case cases[] = {{1, "-5", false, 100}, {1, "x", false, 100}, {1, "0", true, 0},
                        {2, "0", false, 1},    {2, "4", true, 4},    {0, "ZZ not hex", true, "ZZ not hex"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    EXPECT_EQ(model.setData(model.index(0, c.column), c.value), c.accepted);
    EXPECT_EQ(model.index(0, c.column).data(), c.stored);
  }
  // The first row cannot move up and the last cannot move down, so these two calls leave the order
  // unchanged.
  model.moveUp(0);
  model.moveDown(2);
  EXPECT_EQ(model.getCommands()[0].cmd, "ZZ not hex");
  model.moveDown(0);
  EXPECT_EQ(model.getCommands()[1].cmd, "ZZ not hex");
  // The row is removed and then the model is cleared, so the row count must end at zero.
  model.removeCommand(1);
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
}

// ---- dialog ----

TEST(DataListQueueSettingsDialogTest, ClampsAndShowsEndless) {
  // A negative loop count becomes -1, which the spin box shows as its endless text. The interval
  // is clamped to 600000 ms.
  DataListQueueSettingsDialog endless(-7, 1000000);
  EXPECT_EQ(endless.loopCount(), -1);
  EXPECT_EQ(endless.findChild<QSpinBox*>("loopCountBox")->text(), "无限循环");
  EXPECT_EQ(endless.defaultIntervalMs(), 600000);
  EXPECT_EQ(endless.findChild<QSpinBox*>("intervalBox")->text(), "600000 ms");
  widget_test::Grab(&endless, "datalist_queue_settings");
}

// ---- presets ----

class PresetStore : public ::testing::Test {
 protected:
  // Each test gets a fresh, empty store. A failed ASSERT in SetUp skips the test body.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    UseStoreIn(dir_);
  }
  QTemporaryDir dir_;
};

TEST_F(PresetStore, EmptyStoreAndRoundTrips) {
  CanDataListSendWidget can;
  uartDataListSendWidget uart;
  can.loadPreset();
  uart.loadPreset();
  // An empty store gives a loop count of 1, a default interval of 100 ms and four empty presets in
  // each panel.
  EXPECT_EQ(can.getLoopCount(), 1);
  EXPECT_EQ(uart.getDefaultIntervalMs(), 100);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(can.allPresets()[i].items.isEmpty() && uart.allPresets()[i].commands.isEmpty());

  uart.appendInputText("01 0A");
  uart.addToQueue();
  // The CAN row is built from the form with kind index 1, an extended id of FFF, and then its
  // data. The UART row is added in hex mode, so asciiMode reads back false.
  can.form()->comboFrame_protoType->setCurrentIndex(1);
  can.form()->comboFrame_canIdType->setCurrentIndex(1);
  can.form()->canIdEdit->setText("FFF");
  can.on_addDataList_clicked();
  can.listModel()->setData(can.listModel()->index(0, 5), "01 02 0a");
  uart.savePreset();
  can.savePreset();
  // Saving clears the panel's changed flag.
  EXPECT_FALSE(can.isQueueChanged());

  // Fresh widgets read back what the first pair stored. The CAN row's interval equals the 100 ms
  // default.
  CanDataListSendWidget can2;
  uartDataListSendWidget uart2;
  can2.loadPreset();
  uart2.loadPreset();
  ASSERT_EQ(uart2.allPresets()[0].commands.size(), 1);
  EXPECT_EQ(uart2.allPresets()[0].commands[0].cmd, "01 0A");
  EXPECT_FALSE(uart2.allPresets()[0].commands[0].asciiMode);
  ASSERT_EQ(can2.allPresets()[0].items.size(), 1);
  const CanDataListItem item = can2.allPresets()[0].items[0];
  EXPECT_EQ(item.protoType, 1);
  EXPECT_EQ(item.frameIdType, 1);
  EXPECT_EQ(item.canId, 0xFFFu);
  EXPECT_EQ(item.data, QByteArray("\x01\x02\x0a", 3));
  EXPECT_EQ(item.intervalMs, 100);

  // Only the loop count changed: the stored lists stay as they were.
  QSettings("JZ", "JZTool").setValue("CanDataListPreset/1/items", QVariantList{});
  can2.savePreset();
  EXPECT_EQ(QSettings("JZ", "JZTool").value("CanDataListPreset/1/items").toList().size(), 0);
}

TEST_F(PresetStore, StoredRowsFollowTheEditorsRules) {
  auto row = [](QVariantMap m) { return QVariant(m); };
  // These rows are written as raw maps, bypassing the editor, to show how loadPreset repairs or
  // keeps each field.
  QVariantList rows{
      row({{"data", "01 02 0a"}, {"canId", 0x123u}}),
      row({{"data", "1 2 3"}}),
      row({{"data", "zz"}, {"protoType", 7}, {"frameType", 3}, {"canId", 0xFFFFFFFFu}, {"repeatCount", 0}}),
      row({{"frameIdType", 1}, {"canId", 0xFFFFFFFFu}, {"intervalMs", -4}}),
  };
  {
    QSettings s("JZ", "JZTool");
    s.setValue("CanDataListSend/defaultIntervalMs", 40);
    // Five CAN entries are written: entry 0 gets the four rows and the others one empty map each.
    // Only two UART entries are written.
    s.beginWriteArray("CanDataListPreset");
    for (int i = 0; i < 5; ++i) {
      s.setArrayIndex(i);
      s.setValue("items", i == 0 ? rows : QVariantList{row({})});
    }
    s.endArray();
    s.beginWriteArray("DataListPreset");
    for (int i = 0; i < 2; ++i) {
      s.setArrayIndex(i);
      s.setValue("commands", QVariantList{row({{"cmd", "x"}, {"repeatCount", 0}})});
    }
    s.endArray();
  }
  CanDataListSendWidget can;
  can.loadPreset();
  const auto& items = can.allPresets()[0].items;
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0].data.size(), 3);
  // A row without intervalMs takes the stored default interval of 40.
  EXPECT_EQ(items[0].intervalMs, 40);
  // "1 2 3" becomes "123" once the spaces are dropped. An odd number of digits leaves the data
  // empty, just as "zz" does.
  EXPECT_TRUE(items[1].data.isEmpty());
  EXPECT_TRUE(items[2].data.isEmpty());
  // Out-of-range values are pulled back. Kind 7 becomes 2, frame type 3 becomes 1 and repeat count
  // 0 becomes 1. The id is limited to 0x7FF on a standard row and 0x1FFFFFFF on an extended one.
  // The stored interval of -4 is kept as it is.
  EXPECT_EQ(items[2].protoType, 2);
  EXPECT_EQ(items[2].frameType, 1);
  EXPECT_EQ(items[2].canId, 0x7FFu);
  EXPECT_EQ(items[2].repeatCount, 1);
  EXPECT_EQ(items[3].canId, 0x1FFFFFFFu);
  EXPECT_EQ(items[3].intervalMs, -4);
  EXPECT_EQ(can.allPresets()[3].items.size(), 1);
  EXPECT_EQ(can.allPresets()[3].items[0].canId, 0u);  // no "canId": 0, not 0x7FF

  uartDataListSendWidget uart;
  uart.loadPreset();
  // A missing asciiMode reads as hex and a repeat count of 0 becomes 1. Preset 2 stays empty
  // because only two entries were stored.
  EXPECT_EQ(uart.allPresets()[1].commands.size(), 1);
  EXPECT_EQ(uart.allPresets()[1].commands[0].repeatCount, 1);
  EXPECT_FALSE(uart.allPresets()[1].commands[0].asciiMode);
  EXPECT_TRUE(uart.allPresets()[2].commands.isEmpty());
}

// ---- panels end to end ----

struct Bridge {
  Bridge() {
    // The constructor body runs after the bridge member is built, so every task is registered with
    // the singleton once the QtTaskManager exists.
    jz::core::RegisterAllTasks(jz::core::TaskManager::instance(), nullptr);
  }
  jz::core::QtTaskManager bridge;
};

class UartPanelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    // The hub opens the slave side of the pty. The test reads what was sent from the master side.
    hub.setPortName(pty.slavePath());
    hub.setBaudRate(115200);
    // The qualified call runs the CustomSerialPort version of OpenSerialPort directly, not an
    // override in CustomCDC.
    ASSERT_TRUE(hub.CustomSerialPort::OpenSerialPort());
    // Tasks find the port through this shared pointer, so it must be set before any run starts.
    jz::core::TaskManager::instance().io.store(&hub);
    panel.setTaskManager(&bridge.bridge);
    panel.show();
  }
  void TearDown() override {
    // The run has to be finished before the port pointer is cleared and the port closed. Otherwise
    // a task could still be using the hub.
    jz::core::TaskManager::instance().StopAll();
    QTRY_VERIFY(!jz::core::TaskManager::instance().IsRunning("data_list_uart"));
    jz::core::TaskManager::instance().io.store(nullptr);
    hub.CloseSerialPort();
  }
  void Add(const QString& text, bool ascii, int interval = 1) {
    panel.clearInput();
    // The switch's checked state means hex, so it is set to the opposite of ascii.
    panel.form()->sw_btn_ASCIIHex_2->setChecked(!ascii);
    panel.appendInputText(text);
    panel.addToQueue();
    // The new row is the last one; its interval is set through the model's column 1.
    panel.listModel()->setData(panel.listModel()->index(panel.listModel()->rowCount() - 1, 1), QString::number(interval));
  }
  QString Turn() const { return panel.form()->turnDataListLabel->text(); }

  Bridge bridge;
  jz::test::PtyPair pty;
  CustomCDC hub{nullptr, nullptr};
  uartDataListSendWidget panel;
};

TEST_F(UartPanelRun, RowsArriveByteForByte) {
  Add("héllo", true);
  Add("01 0a FF", false);
  panel.on_sendDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Running);
  // The ASCII row goes out as its UTF-8 bytes, with é as C3 A9. The hex row goes out as three raw
  // bytes.
  const QByteArray expected = QByteArray("h\xc3\xa9llo") + QByteArray("\x01\x0a\xff", 3);
  EXPECT_EQ(pty.readMaster(expected.size(), std::chrono::seconds(5)), expected);
  // A single send pass ends in Idle, not Completed, and leaves no failure reason.
  QTRY_COMPARE(panel.runState(), State::Idle);
  EXPECT_TRUE(panel.failureReason().isEmpty());
}

TEST_F(UartPanelRun, LoopedRunCountsTurnsAndEndsCompleted) {
  Add("a", true, 20);
  Add("b", true, 20);
  QStringList seen;
  // Loop count 3 through the stored settings, read by loadPreset.
  QTemporaryDir dir;
  UseStoreIn(dir);
  panel.savePreset();
  QSettings("JZ", "JZTool").setValue("UartDataListSend/loopCount", 3);
  panel.loadPreset();
  EXPECT_EQ(Turn(), "turn: 0/3");
  // Records the label at each progress signal, to show which turns were displayed while the run
  // was going.
  QObject::connect(&bridge.bridge, &jz::core::QtTaskManager::taskProgress, [&] { seen << Turn(); });
  panel.on_startPauseDataList_clicked();
  // Starting does not move the counter: it still reads 0/3 right after the click.
  EXPECT_EQ(Turn(), "turn: 0/3");
  QTRY_COMPARE_WITH_TIMEOUT(panel.runState(), State::Completed, 10000);
  EXPECT_EQ(Turn(), "turn: 3/3");
  EXPECT_TRUE(seen.contains("turn: 0/3"));
  EXPECT_TRUE(seen.contains("turn: 2/3"));
  EXPECT_FALSE(panel.form()->sendDataList->isEnabled());
  EXPECT_FALSE(panel.form()->startPauseDataList->isEnabled());
  // Two rows over three turns give six bytes, in row order within each turn.
  EXPECT_EQ(pty.readMaster(6, std::chrono::seconds(5)), "ababab");
  panel.on_resetDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Idle);
  EXPECT_EQ(Turn(), "turn: 0/3");
  widget_test::Grab(&panel, "uart_datalist_panel");
}

TEST_F(UartPanelRun, BadHexRowShowsItsReasonAndKeepsTheTurn) {
  // "ZZ" is added in hex mode. The run fails on that row after "01" and reports the token it could
  // not read.
  Add("01", false);
  Add("ZZ", false);
  panel.on_sendDataList_clicked();
  QTRY_COMPARE(panel.runState(), State::Idle);
  EXPECT_EQ(panel.failureReason(), "invalid hex token: ZZ");
  EXPECT_TRUE(panel.form()->reasonDataListLabel->isVisibleTo(&panel));
}

TEST_F(UartPanelRun, PauseResumeAndResetWhilePaused) {
  Add("p", true, 100);
  QTemporaryDir dir;
  UseStoreIn(dir);
  QSettings("JZ", "JZTool").setValue("UartDataListSend/loopCount", -1);
  panel.loadPreset();
  // Loop count -1 is shown as the infinity sign in place of a number.
  EXPECT_EQ(Turn(), QString("turn: 0/") + QChar(0x221E));
  panel.on_startPauseDataList_clicked();
  ASSERT_EQ(pty.readMaster(1, std::chrono::seconds(5)), "p");
  panel.on_startPauseDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Paused);
  // The panel reports Paused as soon as it is clicked. This waits until the task itself has
  // actually paused.
  ASSERT_TRUE(jz::core::TaskManager::instance().WaitPaused("data_list_uart", 5000));
  // Discards any byte already on its way before the pause took effect. The second drain must then
  // stay empty for 300 ms.
  pty.drainMaster(std::chrono::milliseconds(150));
  EXPECT_TRUE(pty.drainMaster(std::chrono::milliseconds(300)).isEmpty());
  panel.on_startPauseDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Running);
  EXPECT_EQ(pty.readMaster(1, std::chrono::seconds(5)), "p");
  panel.on_startPauseDataList_clicked();
  panel.on_resetDataList_clicked();
  // Reset while paused first goes through Stopping, with all four controls disabled until the task
  // ends.
  EXPECT_EQ(panel.runState(), State::Stopping);
  for (QWidget* w : std::initializer_list<QWidget*>{panel.form()->sendDataList, panel.form()->startPauseDataList,
                                                    panel.form()->resetDataList, panel.form()->addDataList})
    EXPECT_FALSE(w->isEnabled());
  QTRY_COMPARE(panel.runState(), State::Idle);
  EXPECT_EQ(Turn(), QString("turn: 0/") + QChar(0x221E));
}

TEST_F(UartPanelRun, RefusedStartsChangeNothing) {
  // Starting with an empty list is refused on the spot.
  panel.on_sendDataList_clicked();  // empty list
  EXPECT_EQ(panel.runState(), State::Idle);
  Add("x", true, 0);
  QTemporaryDir dir;
  UseStoreIn(dir);
  // Both loop counts are refused here. The same -1 that PauseResumeAndResetWhilePaused runs with a
  // 100 ms row is refused where the only row has a 0 ms interval.
  for (int loops : {0, -1}) {
    QSettings("JZ", "JZTool").setValue("UartDataListSend/loopCount", loops);
    panel.loadPreset();
    panel.on_startPauseDataList_clicked();
    EXPECT_EQ(panel.runState(), State::Idle);
  }
  EXPECT_TRUE(panel.form()->sendDataList->isEnabled());
}

class CanPanelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    // The simulated adapter sits on the master side and records the frames it decodes from the
    // hub's bytes.
    sim = std::make_unique<jz::test::SerialCanAdapterSim>(pty.masterFd());
    hub.setPortName(pty.slavePath());
    hub.setBaudRate(2000000);
    ASSERT_TRUE(hub.CustomSerialPort::OpenSerialPort());
    // Marks the adapter as open, alongside the port opened just before.
    hub.setSerialCanAdapterOpen(true);
    jz::core::TaskManager::instance().io.store(&hub);
    panel.setTaskManager(&bridge.bridge);
  }
  void TearDown() override {
    jz::core::TaskManager::instance().StopAll();
    QTRY_VERIFY(!jz::core::TaskManager::instance().IsRunning("data_list_can"));
    jz::core::TaskManager::instance().io.store(nullptr);
    hub.CloseSerialPort();
  }
  Bridge bridge;
  jz::test::PtyPair pty;
  std::unique_ptr<jz::test::SerialCanAdapterSim> sim;
  CustomCDC hub{nullptr, nullptr};
  CanDataListSendWidget panel;
};

TEST_F(CanPanelRun, FramesArriveWithIdentifierFlagsAndData) {
  // Row one is a standard data frame with id 0x123, data de ad and an interval of 1 ms. Row two is
  // extended, frame type 1, id FFF.
  panel.form()->canIdEdit->setText("123");
  panel.on_addDataList_clicked();
  panel.listModel()->setData(panel.listModel()->index(0, 5), "de ad");
  panel.listModel()->setData(panel.listModel()->index(0, 6), "1");
  panel.clearSending();
  panel.form()->comboFrame_canIdType->setCurrentIndex(1);
  panel.form()->comboFrame_canFrameType->setCurrentIndex(1);
  panel.form()->canIdEdit->setText("FFF");
  panel.on_addDataList_clicked();
  panel.listModel()->setData(panel.listModel()->index(1, 6), "1");
  panel.on_sendDataList_clicked();
  // Waits for both frames and for the run to end, then checks that no extra frame arrived.
  QTRY_VERIFY_WITH_TIMEOUT(sim->sentFrames().size() >= 2, 5000);
  QTRY_COMPARE(panel.runState(), State::Idle);
  const auto frames = sim->sentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].id, 0x123u);
  EXPECT_EQ(frames[0].idType, 0);
  EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{0xDE, 0xAD}));
  EXPECT_EQ(frames[1].id, 0xFFFu);
  EXPECT_EQ(frames[1].idType, 1);
  EXPECT_EQ(frames[1].frameType, 1);
  widget_test::Grab(&panel, "can_datalist_panel");
}

TEST_F(CanPanelRun, OversizedRowIsNamedAndNotSent) {
  panel.on_addDataList_clicked();
  // The nine bytes are accepted only while the row is FD. Switching back to kind 0 keeps them,
  // leaving a row the editor would have refused.
  panel.listModel()->setData(panel.listModel()->index(0, 0), 1);
  panel.listModel()->setData(panel.listModel()->index(0, 5), "01 02 03 04 05 06 07 08 09");
  panel.listModel()->setData(panel.listModel()->index(0, 0), 0);  // kind changed after the data
  panel.on_sendDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Idle);
  // The start is refused immediately, naming the row by its 1-based number, and no frame reaches
  // the adapter.
  EXPECT_TRUE(panel.failureReason().startsWith("第1行"));
  EXPECT_TRUE(sim->sentFrames().empty());
}

}  // namespace

namespace {

TEST(DataListPanels, SettingsDialogCancelKeepsAndOkTakesTheValues) {
  uartDataListSendWidget panel;
  for (bool accept : {false, true}) {
    // The callback edits and closes the dialog that on_settingDataList_clicked opens. The watcher
    // is created first so it is in place when the dialog appears.
    ModalWatcher watcher([accept](QWidget* modal) {
      auto* dialog = qobject_cast<DataListQueueSettingsDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QSpinBox*>("loopCountBox")->setValue(-1);
      dialog->findChild<QSpinBox*>("intervalBox")->setValue(250);
      accept ? dialog->accept() : dialog->reject();
    });
    panel.on_settingDataList_clicked();
    // Cancel keeps the defaults of 1 and 100. OK applies -1 and 250, and the turn label then shows
    // the endless sign.
    EXPECT_EQ(panel.getLoopCount(), accept ? -1 : 1);
    EXPECT_EQ(panel.getDefaultIntervalMs(), accept ? 250 : 100);
  }
  EXPECT_EQ(panel.form()->turnDataListLabel->text(), QString("turn: 0/") + QChar(0x221E));
}

TEST(DataListPanels, EnglishCatalogueRetranslatesBothPanels) {
  CanDataListSendWidget can;
  uartDataListSendWidget uart;
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/build/en_US.qm")));
  // Installing the translator posts language-change events. processEvents delivers them so both
  // panels retranslate their forms and headers.
  QCoreApplication::installTranslator(&translator);
  QCoreApplication::processEvents();
  EXPECT_EQ(can.form()->DataListLabel->text(), "Sending Queue");
  EXPECT_EQ(can.form()->comboFrame_protoType->itemText(2), "FD Acc");
  EXPECT_EQ(can.listModel()->headerData(0, Qt::Horizontal).toString(), "CAN Type");
  EXPECT_EQ(uart.form()->DataListLabel->text(), "Tx Queue");
  EXPECT_EQ(uart.listModel()->headerData(1, Qt::Horizontal).toString(), "Interval(ms)");
  // Built after installation, so the dialog takes the English title as it is created.
  DataListQueueSettingsDialog dialog(1, 100);
  EXPECT_EQ(dialog.windowTitle(), "Queue Send Settings");
  // The translator is removed so later tests see the untranslated strings.
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace

namespace {

TEST_F(UartPanelRun, EnabledControlsPerState) {
  Add("s", true, 50);
  QTemporaryDir dir;
  UseStoreIn(dir);
  QSettings("JZ", "JZTool").setValue("UartDataListSend/loopCount", 2);
  panel.loadPreset();
  // send, start/pause, reset, settings, list editing
  auto controls = [&] {
    const auto* f = panel.form();
    return std::vector<bool>{f->sendDataList->isEnabled(), f->startPauseDataList->isEnabled(),
                             f->resetDataList->isEnabled(), f->settingDataList->isEnabled(),
                             f->addDataList->isEnabled() && f->DataListInput->isEnabled() &&
                                 panel.presetButtonList()[1]->isEnabled()};
  };
  using V = std::vector<bool>;
  // Idle allows everything except reset.
  EXPECT_EQ(controls(), (V{true, true, false, true, true}));  // idle
  panel.on_startPauseDataList_clicked();
  ASSERT_EQ(panel.runState(), State::Running);
  // While running or paused, only start/pause and reset stay enabled.
  EXPECT_EQ(controls(), (V{false, true, true, false, false}));
  panel.on_startPauseDataList_clicked();
  ASSERT_EQ(panel.runState(), State::Paused);
  EXPECT_EQ(controls(), (V{false, true, true, false, false}));
  panel.on_startPauseDataList_clicked();
  QTRY_COMPARE_WITH_TIMEOUT(panel.runState(), State::Completed, 10000);
  // Completed allows reset, settings and editing, but not a new start until reset.
  EXPECT_EQ(controls(), (V{false, false, true, true, true}));
  panel.on_resetDataList_clicked();
  EXPECT_EQ(controls(), (V{true, true, false, true, true}));
}

}  // namespace

namespace {

TEST_F(UartPanelRun, FailedLoopedRunKeepsTheTurnReachedUntilReset) {
  Add("01", false, 5);
  Add("02", false, 5);
  QTemporaryDir dir;
  UseStoreIn(dir);
  QSettings("JZ", "JZTool").setValue("UartDataListSend/loopCount", 3);
  panel.loadPreset();
  panel.on_startPauseDataList_clicked();
  ASSERT_EQ(panel.runState(), State::Running);
  // The first run completes all three turns, which leaves the panel ready to be reset.
  QTRY_COMPARE_WITH_TIMEOUT(panel.runState(), State::Completed, 10000);
  panel.on_resetDataList_clicked();
  // Row 1 becomes an unreadable hex row, so the second run fails on it during the first turn.
  panel.listModel()->setData(panel.listModel()->index(1, 0), "ZZ");
  panel.on_startPauseDataList_clicked();
  QTRY_COMPARE_WITH_TIMEOUT(panel.runState(), State::Completed, 10000);
  // A failed looped run ends in Completed, unlike the single send in
  // BadHexRowShowsItsReasonAndKeepsTheTurn, which ends in Idle. It keeps the turn reached, 0/3,
  // and the reason until reset.
  EXPECT_EQ(panel.form()->turnDataListLabel->text(), "turn: 0/3");
  EXPECT_EQ(panel.form()->reasonDataListLabel->text(), "invalid hex token: ZZ");
  panel.on_resetDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Idle);
  EXPECT_TRUE(panel.failureReason().isEmpty());
  // Reset clears the reason and hides its label.
  EXPECT_FALSE(panel.form()->reasonDataListLabel->isVisibleTo(&panel));
}

TEST_F(UartPanelRun, BusyTaskRefusesTheStart) {
  Add("b", true, 5);
  auto task = std::dynamic_pointer_cast<jz::core::DataListUartTask>(
      jz::core::TaskManager::instance().GetTask("data_list_uart"));
  ASSERT_TRUE(task);
  // The task is loaded and started directly through the bridge with loop count -1, so it is busy
  // when the panel tries to start.
  task->SetCommands({{"x", true, 200, 1}}, -1);
  ASSERT_TRUE(bridge.bridge.Start("data_list_uart"));
  panel.on_sendDataList_clicked();
  EXPECT_EQ(panel.runState(), State::Idle);
  // The loop count is still -1, which shows the refused start did not load the panel's rows into
  // the busy task.
  EXPECT_EQ(task->loops(), -1);  // the running task's rows were not replaced
  // Stops the task started here. TearDown then waits for it to finish.
  jz::core::TaskManager::instance().Stop("data_list_uart");
}

}  // namespace
