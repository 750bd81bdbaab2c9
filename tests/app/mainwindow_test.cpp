// The main window built in this process as the program builds it: what its start-up hands to the engine and
// the hub, the state it sets up, its counters, the USB adapter's callbacks and its teardown.
#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QTableWidget>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engine/task_manager.h"
#include "services/statestore.h"
#include "tasks/task_registry.h"
#include "tests/app/lifecycle_steps.h"
#include "tests/support/modal_watcher.h"
#include "transport/customCDC.h"
#include "transport/fdcan_internal.h"
#include "transport/raii_thread.h"
#include "plot/concurrent_queue_plot.h"
#include "widgets/canTxDelegate.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/firmwareDialog.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

// The members the tests look at.
struct MainWindowTestAccess {
  // Holds a reference, so an access object must not outlive the window it was built from; each
  // accessor reads the window's live member at the moment it is called.
  MainWindow& window;

  // data() yields the raw pointer held by the window's member, or null when it holds nothing,
  // which is why the start-up checks assert non-null before using it.
  CustomCDC* hub() const { return window.cdc.data(); }
  QThread* hubThread() const { return window.cdcThread.data(); }
  // The order is fixed as uartPullTimer, canPullTimer, calPrintTimer, fpsTimer; the timer check
  // pairs this list index by index with its list of intervals, so reordering one without the other
  // fails.
  QList<QTimer*> periodicTimers() const {
    return {window.uartPullTimer, window.canPullTimer, window.calPrintTimer, window.fpsTimer};
  }
  SerialPortModel* serialModel() const { return window.serialPortModel; }
  QLabel* txCountLabel() const { return window.txCountLabel; }
  QLabel* rxCountLabel() const { return window.rxCountLabel; }
  QLabel* txErrorLabel() const { return window.txErrorLabel; }
  QLabel* rxErrorLabel() const { return window.rxErrorLabel; }
  uint64_t frameTotal() const { return window.frameTotal; }
  // Returned by reference, like the dialog and plot accessors below, so a test can assign straight
  // into the window's member, for example to install a heartbeat or a dialog of its own.
  std::shared_ptr<fdcan_protocol::raii_thread>& heartbeat() const { return window.heartbeatThread; }
  bool serialPassthrough() const { return window.serialPassthrough; }
  QPointer<QDialog>& motorLutDialog() const { return window.motorLutDialog; }
  std::array<ConcurrentQueuePlot*, 4>& motorLutPlots() const { return window.motorLutPlots; }
  QPointer<QDialog>& outputLutDialog() const { return window.outputLutDialog; }
  ConcurrentQueuePlot*& outputLutPlot() const { return window.outputLutPlot; }
  QLabel* versionLabel() const { return window.versionLabel; }
  QLabel* deviceLamp() const { return window.deviceLamp; }
  SwitchButton* languageSwitch() const { return window.languageSwitch; }
  QLabel* adapterLabel() const { return window.adapterLabel; }
  QLabel* motorBaudLabel() const { return window.motorBaudLabel; }
  // Three objects in a fixed order; the teardown check only needs them to be non-null and watches
  // each one with a QPointer.
  QList<QObject*> canModels() const { return {window.canTxModel, window.canTxDelegate, window.canFrameModel}; }
};

namespace {

// qWaitFor gives up after this many milliseconds and returns false, so the ASSERT fails instead of
// blocking the run.
constexpr int kWaitBoundMs = 10000;  // a bound against a hang, not a speed limit

// Home, settings and application data of the tests' windows in a folder of their own.
class MainWindowTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every window built later reads and writes settings
  // and standard locations under the temporary root; the three folders are created before the
  // variables point at them.
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir;
    const QString root = home_->path();
    for (const char* sub : {"config", "data", "cache"}) QDir(root).mkpath(sub);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit());
    // Both formats are redirected, so the window's user-scope settings land under the temporary
    // config folder whichever format it uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/config");
  }
  // Deleting the QTemporaryDir removes the folder and everything the windows wrote into it, since
  // a QTemporaryDir removes itself by default.
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // No step of the start-up may ask the user anything: a box would stop the program's start.
  void TearDown() override { EXPECT_TRUE(modals_.boxes().isEmpty()); }

  // gtest builds a new fixture for each test, so the watcher's boxes() covers only that test, and
  // TearDown expects it to be empty.
  ModalWatcher modals_;
  // Shared by every test in the suite; it is set only between SetUpTestSuite and
  // TearDownTestSuite.
  static inline QTemporaryDir* home_ = nullptr;
};

// findChild searches all descendants by object name and returns null when no child has that name
// or the child is not a T; callers that skip the null check rely on the form having that name.
template <typename T>
T* Child(QWidget& window, const char* name) {
  return window.findChild<T*>(QLatin1String(name));
}

// Everything checked here is done by MainWindow's constructor alone; no slot is invoked first.
TEST_F(MainWindowTest, StartUpGivesTheHubItsThreadAndTheEngineTheHub) {
  MainWindow window;
  MainWindowTestAccess access{window};

  ASSERT_NE(access.hub(), nullptr);
  ASSERT_NE(access.hubThread(), nullptr);
  EXPECT_TRUE(access.hubThread()->isRunning());
  // The hub's thread affinity is hubThread, and that thread is not the test's own, so the hub's
  // queued slots run away from the GUI thread.
  EXPECT_EQ(access.hub()->thread(), access.hubThread());
  EXPECT_NE(access.hubThread(), QThread::currentThread());

  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  // engine.io is an atomic pointer to the base interface; the hub is cast to IoInterface* so the
  // comparison is made through the same base the engine uses.
  EXPECT_EQ(engine.io.load(), static_cast<jz::core::IoInterface*>(access.hub()));
  EXPECT_TRUE(engine.no_adapter.load()) << "no adapter can be open during start-up";
  // uart_only_provider must be set before it is called, so it is asserted as set first; at
  // start-up it answers false.
  ASSERT_TRUE(engine.uart_only_provider);
  EXPECT_FALSE(engine.uart_only_provider());
  // At start-up the store's mirror flag matches the window's serialPassthrough member.
  EXPECT_EQ(engine.uart_store.mirror_to_display.load(), access.serialPassthrough());
  // The hub holds the engine's UART store: its UART-only flag reaches the store.
  access.hub()->setUartOnlyFlag(true);
  EXPECT_TRUE(engine.uart_store.uart_only.load());
  // Turning the flag back off leaves the store as start-up left it.
  access.hub()->setUartOnlyFlag(false);
  EXPECT_FALSE(engine.uart_store.uart_only.load());

  // Every registered id must resolve to a task in the engine; the id is streamed into the message
  // so a failure names it.
  for (const jz::core::TaskRegistration& row : jz::core::TaskRegistrations()) {
    EXPECT_NE(engine.GetTask(row.id), nullptr) << row.id;
  }
}

TEST_F(MainWindowTest, StartUpHidesSixPagesAndStartsTheTimers) {
  MainWindow window;
  MainWindowTestAccess access{window};

  auto* tabs = Child<QTabWidget>(window, "tabWidget");
  ASSERT_NE(tabs, nullptr);
  QStringList shown;
  // A page counts as hidden when it is no longer among the tab widget's pages, whether or not the
  // widget itself still exists.
  for (int i = 0; i < tabs->count(); ++i) shown << tabs->widget(i)->objectName();
  for (const char* hidden :
       {"tab_Hidden", "tab_Test", "tab_HarmonicAnalysis", "tab_CANOpen", "tab_PDOMappipng", "tab_Calibration"}) {
    EXPECT_FALSE(shown.contains(hidden)) << hidden;
  }
  // After the removals, the first remaining page is the current one.
  EXPECT_EQ(tabs->currentIndex(), 0);

  // Intervals in milliseconds, in the order periodicTimers() returns them: the three pull and
  // print timers at 100 ms, fpsTimer at 2000 ms.
  const QList<int> intervals = {100, 100, 100, 2000};
  const QList<QTimer*> timers = access.periodicTimers();
  for (int i = 0; i < timers.size(); ++i) {
    ASSERT_NE(timers[i], nullptr) << i;
    EXPECT_TRUE(timers[i]->isActive()) << i;
    EXPECT_EQ(timers[i]->interval(), intervals[i]) << i;
  }
}

// The braces destroy the window before the trace is read.
TEST_F(MainWindowTest, StartUpAndTeardownRunTheirStepsInOrder) {
  { MainWindow window; }
  // Compared as whole lists, so a missing, extra or reordered step fails.
  EXPECT_EQ(MainWindow::lifecycleTrace(), ExpectedConstructionSteps() + ExpectedDestructionSteps());
  // Each entry names what the step does; a number in front of it would only repeat its place in the list.
  const QRegularExpression numbered(QStringLiteral("^(construct|close|destroy) [0-9]"));
  for (const QString& entry : MainWindow::lifecycleTrace()) EXPECT_FALSE(numbered.match(entry).hasMatch()) << entry.toStdString();
}

// The sixteen keys are checked after a window is built, so they are present once its construction
// has run.
TEST_F(MainWindowTest, TheStateStoreHoldsItsSixteenKeys) {
  MainWindow window;
  struct Key {
    const char* key;
    QVariant initial;
    QVariant min, max;
    Persist persist;
  };
  // The initial values carry their types: 0.0f is a float and 1u is unsigned, and the meta type
  // check below holds the store to those exact types.
  const Key keys[] = {
      {"device.isOpen", false, {}, {}, Persist::No},
      {"ctrl.pos", 0.0f, -12.5f, 12.5f, Persist::No},
      {"ctrl.vel", 0.0f, -30.0f, 30.0f, Persist::No},
      {"ctrl.kp", 0.0f, 0.0f, 500.0f, Persist::No},
      {"ctrl.kd", 0.0f, 0.0f, 5.0f, Persist::No},
      {"ctrl.tor", 0.0f, -10.0f, 10.0f, Persist::No},
      {"ctrl.i", 0.0f, 0.0f, 1.0f, Persist::No},
      {"ctrl.canID", 1u, {}, {}, Persist::Yes},
      {"ctrl.masterID", 0u, {}, {}, Persist::Yes},
      {"calib.isOutputShaft", false, {}, {}, Persist::No},
      {"debug.active", false, {}, {}, Persist::No},
      {"ui.rpmMode", false, {}, {}, Persist::Yes},
      {"ui.displayHex", true, {}, {}, Persist::Yes},
      {"ui.canAnalysisVisible", false, {}, {}, Persist::No},
      {"task.current", QString(), {}, {}, Persist::No},
      {"device.autoReconnect", false, {}, {}, Persist::No},
  };
  StateStore* store = StateStore::instance();
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    ASSERT_TRUE(store->contains(k.key));
    // contains is asserted first, so ensure is reached only for a key that is already present.
    const StateStore::PropertyInfo& info = store->ensure(k.key);
    EXPECT_EQ(info.value, k.initial);
    // QVariant equality can compare numbers across types, so a key held as double 0.0 instead of
    // float would pass the value check but fail this one.
    EXPECT_EQ(info.value.metaType(), k.initial.metaType());
    // An empty QVariant in min or max means the key has no range.
    EXPECT_EQ(info.min, k.min);
    EXPECT_EQ(info.max, k.max);
    // Only ctrl.canID, ctrl.masterID, ui.rpmMode and ui.displayHex are expected to persist.
    EXPECT_EQ(info.persist, k.persist);
  }

  // The velocity range is symmetric: the negated upper end, whatever the lower member says.
  store->set<float>("ctrl.vel", 100.0f);
  // Setting 100 reads back 30.0 and setting -100 reads back -30.0, the ends of the range listed
  // for ctrl.vel.
  EXPECT_FLOAT_EQ(store->get<float>("ctrl.vel"), 30.0f);
  store->set<float>("ctrl.vel", -100.0f);
  EXPECT_FLOAT_EQ(store->get<float>("ctrl.vel"), -30.0f);
}

TEST_F(MainWindowTest, SwitchesGetTheirTextsAndFirstStates) {
  MainWindow window;
  struct Switch {
    const char* name;
    QString on, off;
    bool checked;
  };
  // sw_btn_calibration has empty texts on both sides, and sw_btn_dualSingleModulate is the only
  // switch expected to start checked.
  const Switch switches[] = {
      {"sw_btn_canUart", "CAN", "UART", false},
      {"sw_btn_ASCIIHex", "HEX", "ASCII", false},
      {"sw_btn_ASCIIHex_3", "HEX", "ASCII", false},
      {"sw_btn_calibration", "", "", false},
      {"sw_btn_rpmRads", "RPM", "rad/s", false},
      {"sw_btn_RecvDisplay", "暂停", "显示", false},
      {"sw_btn_typeHex", "Type", "HEX", false},
      {"sw_btn_BigSmallEndianStorage", "大端", "小端", false},
      {"sw_btn_RTPDO", "RPDO", "TPDO", false},
      {"sw_btn_dualSingleModulate", "双编码器", "单编码器", true},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.name);
    auto* button = Child<SwitchButton>(window, s.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->textOn(), s.on);
    EXPECT_EQ(button->textOff(), s.off);
    EXPECT_EQ(button->checked(), s.checked);
  }
  // Dereferenced without a null check, so a missing commStackedWidget crashes the test rather than
  // failing it.
  EXPECT_EQ(Child<QStackedWidget>(window, "commStackedWidget")->currentIndex(), 0);
}

TEST_F(MainWindowTest, SerialCombosAndTheirModelAgree) {
  MainWindow window;
  MainWindowTestAccess access{window};
  SerialPortModel* model = access.serialModel();
  ASSERT_NE(model, nullptr);
  // Reads row 0 of the model for column c; columns 1 to 4 hold baud rate, data bits, parity and
  // stop bits.
  const auto column = [model](int c) { return model->data(model->index(0, c), Qt::DisplayRole); };

  EXPECT_EQ(Child<QComboBox>(window, "comboCom_Baud")->currentText(), "921600");
  EXPECT_EQ(column(1).toInt(), 921600);
  EXPECT_EQ(Child<QComboBox>(window, "comboCom_DataBit")->currentText(), "8");
  EXPECT_EQ(column(2).toInt(), 8);
  EXPECT_EQ(Child<QComboBox>(window, "comboCom_CheckBit")->currentText(), "None");
  EXPECT_EQ(column(3).toString(), "None");
  // The stop-bit combo's text is not compared; the model's default reads 1.0.
  EXPECT_DOUBLE_EQ(column(4).toDouble(), 1.0);

  auto* stopBits = Child<QComboBox>(window, "comboCom_StopBit");
  // findData searches the items' data rather than their text and returns -1 when nothing matches,
  // hence the ASSERT before it is used.
  const int oneAndHalf = stopBits->findData(1.5);
  ASSERT_GE(oneAndHalf, 0);
  stopBits->setCurrentIndex(oneAndHalf);
  // The model changes inside setCurrentIndex, with no event loop run in between, so the
  // combo-to-model link acts at once.
  EXPECT_DOUBLE_EQ(column(4).toDouble(), 1.5);

  auto* baud = Child<QComboBox>(window, "comboCom_Baud");
  baud->setCurrentIndex(baud->findText("115200"));
  EXPECT_EQ(column(1).toInt(), 115200);
}

TEST_F(MainWindowTest, CountersCountClearAndSurviveTheClearAction) {
  MainWindow window;
  MainWindowTestAccess access{window};
  // invokeMethod finds the slot by name and returns false when none exists; an ASSERT inside the
  // lambda ends only the lambda, so the test goes on with the failure recorded.
  const auto invoke = [&window](const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(&window, slot)); };

  for (int i = 0; i < 3; ++i) invoke("on_TxCntChanged");
  for (int i = 0; i < 2; ++i) invoke("on_RxCntChanged");
  EXPECT_EQ(access.txCountLabel()->text(), "发送: 3 条");
  EXPECT_EQ(access.rxCountLabel()->text(), "接收: 2 条");
  // frameTotal counts both directions: 3 sent plus 2 received gives 5.
  EXPECT_EQ(access.frameTotal(), 5u);

  invoke("on_TxErrorCntChanged");
  // A single transmit error shows as a count of 1 in red, and the receive error count stays at 0.
  EXPECT_EQ(access.txErrorLabel()->text(), "1 条");
  EXPECT_EQ(access.txErrorLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(access.rxErrorLabel()->text(), "0 条");

  invoke("on_actClear_triggered");
  EXPECT_EQ(access.txCountLabel()->text(), "发送: 3 条") << "the clear action leaves the counts";
  EXPECT_EQ(access.frameTotal(), 5u);

  // Only this action resets the counts; after it, frameTotal and all three checked labels start
  // from zero, and the next transmit call shows 1.
  invoke("on_actClearCount_triggered");
  EXPECT_EQ(access.txCountLabel()->text(), "发送: 0 条");
  EXPECT_EQ(access.rxCountLabel()->text(), "接收: 0 条");
  EXPECT_EQ(access.txErrorLabel()->text(), "0 条");
  EXPECT_EQ(access.frameTotal(), 0u);
  invoke("on_TxCntChanged");
  EXPECT_EQ(access.txCountLabel()->text(), "发送: 1 条");
}

TEST_F(MainWindowTest, AnAdapterFrameArrivesWholeOnTheGuiThread) {
  MainWindow window;
  fdcan_protocol::usb_rx_frame_t sent{};
  // The frame is filled through its bytes so every byte of the struct gets a known value, whatever
  // its fields are.
  auto* bytes = reinterpret_cast<uint8_t*>(&sent);
  // Each byte gets i*7+1 modulo 256: bytes 0, 1 and 2 hold 1, 8 and 15, and byte 37 wraps to 4, so
  // a shifted or truncated copy differs from the original.
  for (size_t i = 0; i < sizeof sent; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);

  QList<QByteArray> received;
  QList<QThread*> threads;
  QObject receiver;
  // The receiver lives on the test thread, and the queued connection runs the lambda there when
  // the event loop delivers it; the frame arrives by value and is copied byte for byte.
  QObject::connect(&window, &MainWindow::reqFdcanRxData, &receiver,
                   [&](fdcan_protocol::usb_rx_frame_t frame) {
                     received << QByteArray(reinterpret_cast<const char*>(&frame), sizeof frame);
                     threads << QThread::currentThread();
                   },
                   Qt::QueuedConnection);
  // The message centre's part, on a thread of the adapter's.
  std::thread centre([&sent] { fdcan_protocol::internal::NotifyFrameSubscribers(sent); });
  centre.join();

  // qWaitFor processes events between its checks, which is what delivers the queued call.
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, kWaitBoundMs));
  // All sizeof bytes are compared, so every field must arrive unchanged.
  EXPECT_EQ(received.first(), QByteArray(reinterpret_cast<const char*>(&sent), sizeof sent));
  EXPECT_EQ(threads.first(), QThread::currentThread());
}

TEST_F(MainWindowTest, AnAdapterErrorReleasesTheHeartbeatOnlyWhenTheAdapterIsGone) {
  MainWindow window;
  MainWindowTestAccess access{window};
  std::atomic<int> beats{0};
  // The heartbeat's callback only counts beats; what matters here is whether the window keeps or
  // drops this shared pointer.
  access.heartbeat() = std::make_shared<fdcan_protocol::raii_thread>([&beats] { ++beats; }, 10);
  // The queued work is delivered with sendPostedEvents for meta-calls, so the heartbeat can be
  // checked straight afterwards without a wait loop.
  const auto reportError = [&window] {
    std::thread reader([] { fdcan_protocol::internal::NotifyErrorSubscribers(); });
    reader.join();
    // The callback has queued its work; deliver it.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
  };

  // A failed send or a bad transfer: the driver reports it while the adapter stays open.
  fdcan_protocol::internal::connect_flag_.store(true);
  // The outcome hinges on connect_flag_: with it true the error leaves the heartbeat in place, and
  // with it false the heartbeat pointer becomes null.
  reportError();
  EXPECT_NE(access.heartbeat(), nullptr) << "a non-fatal error keeps the adapter";

  fdcan_protocol::internal::connect_flag_.store(false);
  reportError();
  EXPECT_EQ(access.heartbeat(), nullptr) << "a lost adapter's heartbeat is released";
}

TEST_F(MainWindowTest, TheFormIsDecoratedAndTheStatusBarBuilt) {
  MainWindow window;
  MainWindowTestAccess access{window};

  EXPECT_EQ(window.windowTitle(), "JZ调试工具");
  EXPECT_FALSE(window.windowIcon().isNull());
  ASSERT_NE(access.versionLabel(), nullptr);
  EXPECT_EQ(access.versionLabel()->text(), "Version: v2.1.9.4");
  struct Editor {
    const char* name;
    // The CAN editor is limited to 8 bytes and the FDCAN editor to 64; the other two are only
    // checked for hex mode.
    int byteLimit;  // 0: left as the form made it
  };
  for (const Editor& e : {Editor{"canDataEdit", 8}, Editor{"fdcanDataEdit", 64}, Editor{"canopenDataEdit", 0},
                          Editor{"sdoTxDataEdit", 0}}) {
    SCOPED_TRACE(e.name);
    auto* edit = Child<CustomPlainTextEdit>(window, e.name);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->hexMode);
    if (e.byteLimit != 0) {
      EXPECT_EQ(edit->byteLimit, e.byteLimit);
    }
  }
  // isVisibleTo asks whether the switch would show when the window shows, so it works although the
  // window is never shown.
  EXPECT_FALSE(Child<QWidget>(window, "sw_btn_canAnalysis")->isVisibleTo(&window));
  auto* feedback = Child<QTableWidget>(window, "feedBackFormatTableWidget");
  // The sizes are asserted first because item() returns null outside the table or for an empty
  // cell.
  ASSERT_EQ(feedback->rowCount(), 1);
  ASSERT_EQ(feedback->columnCount(), 11);
  EXPECT_EQ(feedback->item(0, 0)->text(), "MST_ID");
  EXPECT_EQ(feedback->item(0, 10)->text(), "T_Rotor");
  EXPECT_EQ(Child<QStackedWidget>(window, "canDataStackedWidget")->currentWidget()->objectName(), "canDataPage");

  // The lamp starts as a 12 by 12 red square, and the language switch starts unchecked.
  EXPECT_EQ(access.deviceLamp()->size(), QSize(12, 12));
  EXPECT_TRUE(access.deviceLamp()->styleSheet().contains("background-color: red"));
  EXPECT_EQ(access.languageSwitch()->textOn(), "EN");
  EXPECT_EQ(access.languageSwitch()->textOff(), "CN");
  EXPECT_FALSE(access.languageSwitch()->checked());
  EXPECT_EQ(access.adapterLabel()->text(), "Marlet");
  EXPECT_EQ(access.motorBaudLabel()->text(), "电机波特率未识别");
  EXPECT_EQ(access.motorBaudLabel()->toolTip(), "通过串口上电打印信息或读取参数获取");
  EXPECT_EQ(access.txErrorLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(MainWindowTest, ClosingClosesTheTableDialogsOnce) {
  MainWindow window;
  MainWindowTestAccess access{window};
  auto* motorDialog = new QDialog(&window);
  access.motorLutDialog() = motorDialog;
  // The plots are created without a parent; the window's close sets each slot back to null.
  for (ConcurrentQueuePlot*& plot : access.motorLutPlots()) plot = new ConcurrentQueuePlot;
  auto* outputDialog = new QDialog(&window);
  access.outputLutDialog() = outputDialog;
  access.outputLutPlot() = new ConcurrentQueuePlot;
  QPointer<QDialog> motorWatch(motorDialog);
  QPointer<QDialog> outputWatch(outputDialog);

  // A close event starts out accepted, so isAccepted shows the window did not ignore it.
  QCloseEvent first;
  QCoreApplication::sendEvent(&window, &first);
  EXPECT_TRUE(first.isAccepted());
  // The window's own pointers are cleared at once, while the dialogs themselves survive until
  // deferred deletes run, which is why the watchers are checked only after sendPostedEvents.
  EXPECT_TRUE(access.motorLutDialog().isNull());
  for (ConcurrentQueuePlot* plot : access.motorLutPlots()) EXPECT_EQ(plot, nullptr);
  EXPECT_TRUE(access.outputLutDialog().isNull());
  EXPECT_EQ(access.outputLutPlot(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(motorWatch.isNull());
  EXPECT_TRUE(outputWatch.isNull());

  // A second close finds nothing left to close.
  QCloseEvent second;
  QCoreApplication::sendEvent(&window, &second);
  EXPECT_TRUE(second.isAccepted());
  QStringList closes = MainWindow::lifecycleTrace().filter(QRegularExpression("^close "));
  // The expected count is fixed, so a close step that the second close recorded again would change
  // it.
  EXPECT_EQ(closes.size(), 14);
}

TEST_F(MainWindowTest, ClosingClosesTheAdapterFirmwareWindow) {
  MainWindow window;
  // The window is shown so that the button's click opens a visible dialog.
  window.show();
  auto* panel = Child<ConnectGroupBox>(window, "fdcanGroupBox");
  ASSERT_NE(panel, nullptr);
  panel->ui->firmwareUpdateBtn->click();
  QPointer<FirmwareDialog> dialog = panel->firmwareDialog;
  ASSERT_FALSE(dialog.isNull());
  ASSERT_TRUE(dialog->isVisible());
  // As a window of its own, the dialog is not hidden with the main window the way a child widget
  // would be, so the main window's close has to close it itself.
  EXPECT_TRUE(dialog->isWindow()) << "a window of its own, not a part of the main window";

  window.close();
  EXPECT_FALSE(window.isVisible());
  // Either the dialog is already deleted or it is hidden, and the panel's pointer to it is
  // cleared; after deferred deletes the dialog is gone.
  EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
  EXPECT_EQ(panel->firmwareDialog, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(MainWindowTest, TheCanPagesModelsGoWithTheWindow) {
  // A unique_ptr lets the window be destroyed partway through the test while QPointers watch the
  // three objects.
  auto window = std::make_unique<MainWindow>();
  QList<QPointer<QObject>> made;
  for (QObject* object : MainWindowTestAccess{*window}.canModels()) {
    ASSERT_NE(object, nullptr);
    made.append(object);
  }
  window.reset();
  for (const QPointer<QObject>& object : made) EXPECT_TRUE(object.isNull()) << "left behind by the window";
}

// A task that sends through the hub every millisecond until it is stopped.
class PeriodicSender : public jz::core::TaskBase {
 public:
  using TaskBase::TaskBase;
  // Written by the task's thread and read by the test thread, hence atomic.
  std::atomic<int> sent{0};

  // The stop request is checked about every millisecond; SendCan's result is ignored, so sent
  // counts attempts, and the task marks itself cancelled once it leaves the loop.
  void Run() override {
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    while (!IsStopRequested()) {
      io()->SendCan(0x123, data, sizeof data);
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SetCancelled("stop requested");
  }
};

TEST_F(MainWindowTest, TheWindowGoesWhileATaskSendsThroughTheHub) {
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  // The engine is a process-wide singleton, so the task is registered only if an earlier run did
  // not already do so.
  static const std::string kId = "test_periodic_hub_sender";
  if (!engine.GetTask(kId)) {
    jz::core::TaskConfig config;
    config.id = kId;
    config.name = kId;
    config.channel = jz::core::Channel::Can;
    engine.RegisterTask(std::make_shared<PeriodicSender>(config));
  }
  // dynamic_cast gives null when the id is held by a task of another type, and the ASSERT catches
  // that.
  auto* sender = dynamic_cast<PeriodicSender*>(engine.GetTask(kId).get());
  ASSERT_NE(sender, nullptr);
  std::atomic<bool> finished{false};

  auto window = std::make_unique<MainWindow>();
  MainWindowTestAccess access{*window};
  // An adapter stand-in, so that every frame goes through the hub's own send path.
  std::atomic<int> frames{0};
  // Three callables: the first reports the link as up, the second counts each frame and reports
  // success, and the third ignores its byte.
  access.hub()->setUsbAdapterLink({[] { return true; },
                                   [&frames](fdcan_protocol::usb_tx_frame_t&) {
                                     ++frames;
                                     return true;
                                   },
                                   [](uint8_t) {}});
  jz::core::TaskCallbacks callbacks;
  // Written from whichever thread finishes the task and read by the test thread, hence the atomic
  // flag.
  callbacks.on_finished = [&finished](const std::string&, const jz::core::TaskOutcome&) { finished = true; };
  ASSERT_TRUE(engine.Start(kId, callbacks));
  // Waiting for more than 20 frames makes sure the task is mid-run when the window is destroyed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frames.load() > 20; }, kWaitBoundMs));

  // Destroying the window has to stop the task, wait for its thread and clear engine.io before the
  // hub goes; the three checks below confirm each of these.
  window.reset();
  EXPECT_TRUE(finished.load()) << "the task ended before the hub went";
  EXPECT_EQ(engine.active_threads(), 0);
  EXPECT_EQ(engine.io.load(), nullptr) << "no later run may reach the deleted hub";
  const int sentAtClose = sender->sent.load();
  // Every counted frame came from one SendCan call, so more than 20 sends must have been made by
  // the time the window went.
  EXPECT_GT(sentAtClose, 20);
}

TEST_F(MainWindowTest, TheWholeWindowAsUsersSeeIt) {
  MainWindow window;
  window.resize(1600, 900);
  // grab renders the window without showing it, and the resize fixes the image size that is
  // checked below.
  const QImage image = window.grab().toImage();
  // The image is written to an artifacts folder beside the test binary's folder, which mkpath
  // creates if needed.
  const QString dir = QCoreApplication::applicationDirPath() + "/../artifacts";
  QDir().mkpath(dir);
  ASSERT_TRUE(image.save(dir + "/main-window-zh.png"));
  EXPECT_EQ(image.size(), QSize(1600, 900));
  EXPECT_TRUE(window.statusBar()->isVisibleTo(&window));
}

}  // namespace
