// The CAN page's transmit panel and the CANopen page's raw frame panel as the user meets them: the real
// window offscreen, its hub on a pseudo-terminal with the simulated serial CAN adapter, and the 30-byte send
// frames checked as the adapter decodes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/form_kept_captions.h"
#include "engine/task_manager.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"
#include "tests/app/window_home.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tools/can_datalist_send_widget.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"

// Reaches the window's private members and calls its slots directly, so a test presses buttons
// synchronously and reads state without clicking through the UI. It holds a reference, so it is
// only used while that window lives.
struct CanTransmitTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CANTxModel* model() const { return window.canTxModel; }
  CustomCDC* hub() const { return window.cdc.data(); }
  DeviceManager* devices() const { return window.deviceManager.get(); }
  QDialog* idIncDialog() const { return window.idIncDialog; }
  QDialog* dataListDialog() const { return window.canDataListDialog; }
  void send() { window.on_btn_CANSend_clicked(); }
  void stop() { window.on_btn_CANStop_clicked(); }
  void typeCanid(const QString& text) { window.on_canidEdit_textEdited(text); }
  void stopCANDebug() { window.stopCANDebug(); }
  void dataList() { window.canDataList(); }
  // These conversions return the payload the send path would use. A null QByteArray means the
  // input was refused, while an empty non-null one is a frame without data.
  QByteArray classic() { return window.convertCANData(); }
  QByteArray fd() { return window.convertFDCANData(); }
  QByteArray canopen() { return window.convertCANOpenData(); }
  void rawSend() { window.on_btn_CANOpenSend_clicked(); }
  void periodEdited() { window.on_sendIntervalEdit_2_editingFinished(); }
};

namespace {

using std::chrono::milliseconds;
using jz::test::SimSentFrame;

// The engine task name a send runs under. TearDown stops it and waits, so the next test's window
// never meets a run left going.
constexpr char kSendTask[] = "can_analyzer_send";
// The exact bytes the simulated adapter sees on its console line when sending is stopped. Tests
// compare them byte for byte.
const QByteArray kStopCommand = QByteArray::fromHex("5503AA55");

// Turns hex text into the vector type SimSentFrame::data uses, so the two can be compared
// directly.
std::vector<uint8_t> Bytes(const char* hex) {
  const QByteArray raw = QByteArray::fromHex(hex);
  return {raw.begin(), raw.end()};
}

// Saves a picture of the widget into an artifacts folder next to the test binary's parent
// directory. mkpath creates the folder when it is missing, and the save result is not checked.
void Grab(QWidget* widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  widget->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
}

class CanTransmitWindowTest : public ::testing::Test {
 protected:
  // One WindowHome serves the whole suite and is deleted only after its last test.
  static void SetUpTestSuite() { home_ = new WindowHome; }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // Each test gets a fresh window. The access helper is built on that window, and the modal
  // watcher collects message boxes from then on.
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<CanTransmitTestAccess>(CanTransmitTestAccess{*window});
    watcher = std::make_unique<ModalWatcher>();
  }
  // The send task is stopped and awaited (up to 5 s) before the window is destroyed. The simulator
  // is released last, after the window that writes to its line.
  void TearDown() override {
    jz::core::TaskManager::instance().Stop(kSendTask);
    EXPECT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().IsRunning(kSendTask); }, 5000));
    watcher.reset();
    window.reset();
    sim.reset();
  }

  // The window's device list shows the pseudo-terminal as a serial CAN adapter; the device is opened.
  void OpenAdapter() {
    ASSERT_TRUE(pty.valid());
    // The simulator sits on the master side of the pseudo-terminal; the window opens the slave
    // path as its serial port.
    sim = std::make_unique<jz::test::SerialCanAdapterSim>(pty.masterFd());
    SerialPortEntry entry;
    entry.portName = pty.slavePath();
    entry.systemLocation = pty.slavePath();
    // The serial number marks the entry as a serial CAN adapter. The sources list only this port
    // and no USB adapters, and adapterType reports MARLET for any vendor and product ids.
    entry.serialNumber = QString::fromLatin1(kMarletSerialNumber);
    DeviceSources sources;
    sources.refreshPorts = [] {};
    sources.ports = [entry] { return QList<SerialPortEntry>{entry}; };
    sources.refreshAdapters = [] {};
    sources.adapters = [] { return std::vector<fdcan_protocol::FdcanDeviceInfo>{}; };
    sources.adapterType = [](uint16_t, uint16_t) { return fdcan_protocol::MARLET; };
    sources.isGsUsb = [](const fdcan_protocol::FdcanDeviceInfo&) { return false; };
    access->devices()->setSources(sources);
    // The refresh must list at least the one entry, and index 0 is opened through the window's own
    // opening path.
    ASSERT_GE(window->qtest_refreshDevices(), 1);
    ASSERT_TRUE(window->qtest_openDevice(0));
  }

  // Fills the five fields of the classic send row. Data is plain hex text, so the window's own
  // conversion runs when sending.
  void Classic(const char* id, const char* length, const char* data, const char* times, const char* interval) {
    Ui_MainWindow* ui = access->ui();
    ui->canIdEdit->setText(id);
    ui->canDataLenEdit->setText(length);
    ui->canDataEdit->setPlainText(data);
    ui->sendTimesEdit->setText(times);
    ui->sendIntervalEdit->setText(interval);
  }

  // Waits up to 10 s for the send task to end; returns false if it is still running.
  bool WaitIdle() {
    return QTest::qWaitFor([] { return !jz::core::TaskManager::instance().IsRunning(kSendTask); }, 10000);
  }
  // Returns a copy of the frames the simulator has decoded so far, so later sends don't change it.
  std::vector<SimSentFrame> DataFrames() const {
    std::vector<SimSentFrame> frames = sim->sentFrames();
    return frames;
  }

  static inline WindowHome* home_ = nullptr;
  jz::test::PtyPair pty;
  // Members are destroyed in reverse order, so declaring the bus before sim is what lets it
  // outlive the adapter.
  std::unique_ptr<jz::sim::SimulatedCanBus> bus;  // outlives the adapter that delivers into it
  std::unique_ptr<jz::test::SerialCanAdapterSim> sim;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CanTransmitTestAccess> access;
  std::unique_ptr<ModalWatcher> watcher;
};

// The defaults are checked first. Each case then sets the id type and types into one edit.
TEST_F(CanTransmitWindowTest, EditsKeepOnlyWhatTheFrameCanCarry) {
  Ui_MainWindow* ui = access->ui();
  CANTxModel* model = access->model();
  EXPECT_EQ(ui->canIdEdit->text(), "7FF");
  EXPECT_EQ(ui->sendTimesEdit->text(), "1");
  EXPECT_EQ(ui->sendIntervalEdit->text(), "0");
  EXPECT_EQ(ui->canidEdit->text(), "1");
  EXPECT_EQ(ui->masteridEdit->text(), "0");
  EXPECT_TRUE(ui->dataSectionAcc->isChecked());

  struct Case {
    QLineEdit* edit;
    int idType;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {ui->canIdEdit, 0, "fff", "7FF"},     {ui->canIdEdit, 0, "g", ""},
      {ui->canIdEdit, 1, "FFFFFFFF", "1FFFFFFF"},
      {ui->canDataLenEdit, 0, "8", "8"},    {ui->canDataLenEdit, 0, "9", ""},
      {ui->canDataLenEdit, 0, "-1", ""},    {ui->fdcanDataLenEdit, 0, "12", "12"},
      {ui->fdcanDataLenEdit, 0, "64", "64"}, {ui->fdcanDataLenEdit, 0, "9", ""},
      {ui->fdcanDataLenEdit, 0, "13", ""},  {ui->fdcanDataLenEdit, 0, "40", ""},
      {ui->fdcanDataLenEdit, 0, "-4", ""},
  };
  for (const Case& c : cases) {
    ui->comboFrame_canIdType->setCurrentIndex(c.idType);
    // Setting "123" first means a refused identifier leaves "123" behind, which is why the model
    // is expected to still hold "123" when the shown text is empty.
    ui->canIdEdit->setText("123");
    c.edit->setText(c.typed);
    EXPECT_EQ(c.edit->text(), c.shown) << c.edit->objectName().toStdString() << " " << c.typed;
    if (c.edit == ui->canIdEdit) {
      EXPECT_EQ(model->canId(), QString(c.shown).isEmpty() ? QString("123") : QString(c.shown)) << c.typed;
    }
  }
  // The identifier edit's limit follows the id type: 3 hex digits for standard, 8 for extended.
  ui->comboFrame_canIdType->setCurrentIndex(0);
  EXPECT_EQ(ui->canIdEdit->maxLength(), 3);
  ui->comboFrame_canIdType->setCurrentIndex(1);
  EXPECT_EQ(ui->canIdEdit->maxLength(), 8);

  // The model keeps 0 for unparsable send-times text; it does not fall back to 1 here.
  ui->sendTimesEdit->setText("abc");
  EXPECT_EQ(model->sendTimes(), 0u);
  // The CANopen node field is read as hex: "1F" is stored as 0x1F.
  ui->canidEdit_2->setText("1F");
  EXPECT_EQ(model->canid(), 0x1Fu);
}

// All four actions without a device must each ask for one. After the first box, 50 ms more lets
// any later boxes arrive, and every box collected must carry the same text.
TEST_F(CanTransmitWindowTest, WithoutAnOpenDeviceTheUserIsAskedToOpenIt) {
  access->send();
  access->stop();
  access->typeCanid("5");
  access->rawSend();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->boxes().size() >= 1; }, 10000));
  QTest::qWait(50);
  for (const ModalWatcher::Box& box : watcher->boxes()) EXPECT_EQ(box.text, "请打开设备");
}

// The data-list window reports through the window's message boxes: without an open device its send starts
// nothing and the window asks for the device; with one the same press sends the row.
TEST_F(CanTransmitWindowTest, DataListWindowAsksForTheDeviceThroughTheWindow) {
  // Clicking the button shows the data-list dialog, which hosts the only CanDataListSendWidget.
  access->ui()->btn_canDataList->click();
  auto* panel = window->findChild<CanDataListSendWidget*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(access->dataListDialog()->isVisible());
  Ui_CanDataListSendWidget* form = panel->form();
  form->clearDataList->click();  // whatever an earlier window of the suite saved
  form->canIdEdit->setText("123");
  form->addDataList->click();
  ASSERT_EQ(panel->listModel()->rowCount(), 1);

  // Without a device the press raises the window's box, leaves the panel idle and never starts the
  // "data_list_can" task.
  form->sendDataList->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->boxes().isEmpty(); }, 10000));
  EXPECT_EQ(watcher->boxes().front().text, MainWindow::tr("请打开设备"));
  EXPECT_EQ(panel->runState(), DataListRunPanel::RunState::Idle);
  EXPECT_FALSE(jz::core::TaskManager::instance().IsRunning("data_list_can"));

  // After the device is opened, the same press sends the row's identifier. The box count staying
  // at 1 shows this second press raised no new box.
  OpenAdapter();
  form->sendDataList->click();
  ASSERT_TRUE(sim->waitForSentFrames(1, milliseconds(10000)));
  EXPECT_EQ(sim->sentFrames().front().id, 0x123u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->runState() == DataListRunPanel::RunState::Idle; }, 10000));
  EXPECT_EQ(watcher->boxes().size(), 1);
}

// Three frames 10 ms apart: from the press to the third frame two intervals must pass, so at least
// 20 ms. Command 1 with idType 0 and frameType 0 is what the simulator decodes for a standard data
// frame.
TEST_F(CanTransmitWindowTest, ThreeFramesAtTheirInterval) {
  OpenAdapter();
  Classic("123", "2", "AA BB", "3", "10");
  QElapsedTimer clock;
  clock.start();
  access->send();
  ASSERT_TRUE(sim->waitForSentFrames(3, milliseconds(10000)));
  const qint64 elapsed = clock.elapsed();
  ASSERT_TRUE(WaitIdle());
  const std::vector<SimSentFrame> frames = sim->sentFrames();
  ASSERT_EQ(frames.size(), 3u);
  for (const SimSentFrame& frame : frames) {
    EXPECT_EQ(frame.id, 0x123u);
    EXPECT_EQ(frame.idType, 0);
    EXPECT_EQ(frame.frameType, 0);
    EXPECT_EQ(frame.data, Bytes("aabb"));
    EXPECT_EQ(frame.command, 1);
  }
  EXPECT_GE(elapsed, 20) << "two intervals lie between the first and the third frame";
  EXPECT_EQ(sim->badFrames(), 0);
}

// A count of -5 means sending runs until stopped. Waiting for 6 frames shows more went out than
// the typed 5.
TEST_F(CanTransmitWindowTest, NegativeCountSendsUntilStopAndStopReachesTheAdapter) {
  OpenAdapter();
  Classic("7FF", "1", "01", "-5", "0");
  access->send();
  ASSERT_TRUE(sim->waitForSentFrames(6, milliseconds(10000)));
  // Stop must write the stop command to the adapter. After it, 50 ms with no new frames shows the
  // run really ended.
  access->stop();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(sim->waitForConsoleBytes(4, milliseconds(10000)));
  EXPECT_EQ(sim->consoleBytes(), kStopCommand);
  const size_t stopped = sim->sentFrames().size();
  QTest::qWait(50);
  EXPECT_EQ(sim->sentFrames().size(), stopped);

  // Also with nothing running.
  access->stop();
  ASSERT_TRUE(sim->waitForConsoleBytes(8, milliseconds(10000)));
  EXPECT_EQ(sim->consoleBytes(), kStopCommand + kStopCommand);
}

TEST_F(CanTransmitWindowTest, IdentifierStepsToTheStopIdAndWraps) {
  OpenAdapter();
  Ui_MainWindow* ui = access->ui();
  // Clicking the unticked box ticks it and opens the increment dialog. OK stores step and stop
  // into the hub's atomics.
  ui->idAcc->click();  // ticked: the dialog opens
  QDialog* dialog = access->idIncDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>("idIncStepEdit")->setText("1");
  dialog->findChild<QLineEdit*>("idIncStopEdit")->setText("F");
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(access->hub()->idStep.load(), 1);
  EXPECT_EQ(access->hub()->idStop.load(), 0xFu);

  // Starting at 0x0A with step 1 and stop 0x0F, the identifier climbs A, B, C, D, E, F and then
  // wraps to 0 and 1, giving 8 frames in all.
  Classic("A", "1", "55", "8", "1");
  access->send();
  ASSERT_TRUE(sim->waitForSentFrames(8, milliseconds(10000)));
  ASSERT_TRUE(WaitIdle());
  std::vector<uint32_t> ids;
  for (const SimSentFrame& frame : sim->sentFrames()) ids.push_back(frame.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x01}));
}

TEST_F(CanTransmitWindowTest, DataIncrementWritesTheCounterIntoTheLeadingBytes) {
  OpenAdapter();
  // With the data increment ticked, the typed data bytes are replaced by the frame number.
  access->ui()->dataAcc->setChecked(true);
  // The length edit's value is the number of counter bytes: with 2, a 2-byte frame carries the frame number.
  Classic("100", "2", "11 22", "3", "1");
  access->send();
  ASSERT_TRUE(sim->waitForSentFrames(3, milliseconds(10000)));
  ASSERT_TRUE(WaitIdle());
  const std::vector<SimSentFrame> frames = sim->sentFrames();
  ASSERT_EQ(frames.size(), 3u);
  // Frame n carries n in its two leading bytes, lowest byte first: 0000, 0100, 0200.
  EXPECT_EQ(frames[0].data, Bytes("0000"));
  EXPECT_EQ(frames[1].data, Bytes("0100"));
  EXPECT_EQ(frames[2].data, Bytes("0200"));
}

TEST_F(CanTransmitWindowTest, ExtendedRemoteFrame) {
  OpenAdapter();
  Ui_MainWindow* ui = access->ui();
  // Index 1 of both combos selects the extended id and the remote frame. Length 0 with empty data
  // gives a frame without payload.
  ui->comboFrame_canIdType->setCurrentIndex(1);
  ui->comboFrame_canFrameType->setCurrentIndex(1);
  Classic("1ABCDEF0", "0", "", "1", "0");
  access->send();
  ASSERT_TRUE(sim->waitForSentFrames(1, milliseconds(10000)));
  const SimSentFrame frame = sim->sentFrames().front();
  EXPECT_EQ(frame.id, 0x1ABCDEF0u);
  EXPECT_EQ(frame.idType, 1);
  EXPECT_EQ(frame.frameType, 1);
  EXPECT_TRUE(frame.data.empty());
}

TEST_F(CanTransmitWindowTest, ASecondPressDuringARunChangesNothing) {
  OpenAdapter();
  // Count -1 keeps the first run going. The second press with other values must leave it
  // unchanged, so every frame sent, before and after, still carries 0x321 and 01.
  Classic("321", "1", "01", "-1", "5");
  access->send();
  ASSERT_TRUE(sim->waitForSentFrames(2, milliseconds(10000)));
  Classic("654", "1", "02", "1", "1");
  access->send();  // refused by the engine; the run keeps its frame
  const size_t before = sim->sentFrames().size();
  ASSERT_TRUE(sim->waitForSentFrames(before + 3, milliseconds(10000)));
  access->stop();
  ASSERT_TRUE(WaitIdle());
  for (const SimSentFrame& frame : sim->sentFrames()) {
    EXPECT_EQ(frame.id, 0x321u);
    EXPECT_EQ(frame.data, Bytes("01"));
  }
}

// Stored values carry over between cases. The refused 65536 leaves step 65535 and stop 0 from the
// case before, and "x" stores step 0.
TEST_F(CanTransmitWindowTest, IncrementDialogRefusesAStepAboveSixteenBits) {
  Ui_MainWindow* ui = access->ui();
  struct Case {
    const char* step;
    const char* stop;
    bool accepted;
    uint16_t storedStep;
    uint32_t storedStop;
  };
  const Case cases[] = {{"1", "F", true, 1, 0xF},
                        {"65535", "", true, 65535, 0},
                        {"65536", "F", false, 65535, 0},
                        {"x", "F", true, 0, 0xF}};
  for (const Case& c : cases) {
    // Unticking first makes the click tick the box and open a new dialog each time.
    ui->idAcc->setChecked(false);
    ui->idAcc->click();
    QPointer<QDialog> dialog = access->idIncDialog();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->windowTitle(), "id递增配置");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("idIncStopEdit")->placeholderText(), "0x");
    dialog->findChild<QLineEdit*>("idIncStepEdit")->setText(c.step);
    dialog->findChild<QLineEdit*>("idIncStopEdit")->setText(c.stop);
    if (QString(c.step) == "65535") Grab(dialog, "can_id_increment_dialog");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(access->hub()->idStep.load(), c.storedStep) << c.step;
    EXPECT_EQ(access->hub()->idStop.load(), c.storedStop) << c.step;
    if (c.accepted) {
      // An accepted dialog is deleted once closed, so the QPointer goes null. A refused one stays
      // open with its refusal label shown and has to be rejected.
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000)) << c.step;
    } else {
      EXPECT_TRUE(dialog->isVisible());
      auto* refusal = dialog->findChild<QLabel*>("idIncRefusal");
      EXPECT_FALSE(refusal->isHidden());
      EXPECT_FALSE(refusal->text().isEmpty());
      dialog->reject();
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    }
  }
  // Unticking opens nothing and keeps the values.
  ui->idAcc->setChecked(true);
  QDialog* last = access->idIncDialog();
  ui->idAcc->click();
  EXPECT_FALSE(ui->idAcc->isChecked());
  EXPECT_EQ(access->idIncDialog(), last);
  EXPECT_EQ(access->hub()->idStep.load(), 0);
}

TEST_F(CanTransmitWindowTest, DataListWindowIsOneWindowAndDebugHelpersBehave) {
  // Opening the data list twice reuses the same dialog, and only one send widget exists.
  access->dataList();
  QDialog* first = access->dataListDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "CAN发送队列");
  access->dataList();
  EXPECT_EQ(access->dataListDialog(), first);
  EXPECT_EQ(window->findChildren<CanDataListSendWidget*>().size(), 1);
  Grab(first, "can_data_list_window");
  first->hide();

  Ui_MainWindow* ui = access->ui();
  // stopCANDebug restores the button's text and clears whatever style sheet it had.
  ui->btn_canDebugSend->setText("停止");
  ui->btn_canDebugSend->setStyleSheet("background: red;");
  access->stopCANDebug();
  EXPECT_EQ(ui->btn_canDebugSend->text(), "发送");
  EXPECT_TRUE(ui->btn_canDebugSend->styleSheet().isEmpty());

  struct Case {
    const char* typed;
    const char* shown;
  };
  // After editing finishes, the period field is normalised: zero, negative or unparsable values
  // become "1", and "007" becomes "7".
  for (const Case& c : {Case{"0", "1"}, Case{"-3", "1"}, Case{"abc", "1"}, Case{"007", "7"}}) {
    ui->sendIntervalEdit_2->setText(c.typed);
    access->periodEdited();
    EXPECT_EQ(ui->sendIntervalEdit_2->text(), c.shown) << c.typed;
  }
}

TEST_F(CanTransmitWindowTest, ConversionsPadOnTheByteOrderSide) {
  Ui_MainWindow* ui = access->ui();
  struct Case {
    bool bigEndian;
    const char* length;
    const char* typed;
    const char* shown;
    const char* bytes;
  };
  // Little endian pads zeros after the typed bytes and big endian pads before them. Loose single
  // digits join into one byte ("1 2" gives 12), and an odd-length token gets a leading zero ("1FF"
  // gives 01 FF). Extra tokens stay in the field but are cut from the bytes.
  const Case cases[] = {
      {false, "3", "12 34", "12 34 00", "123400"}, {true, "3", "12 34", "00 12 34", "001234"},
      {false, "2", "1 2", "12 00", "1200"},        {true, "2", "1 2", "00 12", "0012"},
      {false, "2", "1FF", "01 FF", "01ff"},        {true, "3", "1FF", "00 01 FF", "0001ff"},
      {false, "2", "11 22 33", "11 22 33", "1122"}, {true, "2", "11 22 33", "11 22 33", "1122"},
  };
  for (const Case& c : cases) {
    ui->sw_btn_BigSmallEndianStorage->setChecked(c.bigEndian);
    ui->canDataLenEdit->setText(c.length);
    ui->canDataEdit->setPlainText(c.typed);
    const QByteArray bytes = access->classic();
    EXPECT_EQ(ui->canDataEdit->toPlainText(), c.shown) << c.typed << " big " << c.bigEndian;
    EXPECT_EQ(bytes.toHex(), QByteArray(c.bytes)) << c.typed << " big " << c.bigEndian;
  }
  // Length 0 with no data is a valid empty payload, not a refusal. A cleared length field is
  // refused and gives a null result.
  ui->sw_btn_BigSmallEndianStorage->setChecked(false);
  ui->canDataLenEdit->setText("0");
  ui->canDataEdit->setPlainText("");
  EXPECT_FALSE(access->classic().isNull());
  ui->canDataLenEdit->clear();
  EXPECT_TRUE(access->classic().isNull());

  // Empty FD data with length 12 gives twelve zero bytes.
  ui->fdcanDataLenEdit->setText("12");
  ui->fdcanDataEdit->setPlainText("");
  EXPECT_EQ(access->fd(), QByteArray(12, '\0'));

  // An invalid token refuses the whole payload and raises a warning that names the token.
  ui->canDataLenEdit->setText("2");
  ui->canDataEdit->setPlainText("12 G1");
  EXPECT_TRUE(access->classic().isNull());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->boxes().isEmpty(); }, 10000));
  EXPECT_EQ(watcher->boxes().front().title, "警告");
  EXPECT_EQ(watcher->boxes().front().text, "Invalid hexadecimal value: G1");
}

TEST_F(CanTransmitWindowTest, RawFrameGoesOutOnItsIdentifier) {
  OpenAdapter();
  Ui_MainWindow* ui = access->ui();
  // The COB-ID is read as hex (601 gives 0x601), and a DLC of 8 sets the data edit's byte limit to
  // 8.
  ui->sdoCOBIDEdit->setText("601");
  ui->sdoDLCEdit->setText("8");
  EXPECT_EQ(ui->canopenDataEdit->byteLimit, 8);
  ui->canopenDataEdit->setPlainText("40 00 20 01 00 00 00 00");
  ui->tabWidget->setCurrentWidget(ui->tab_CANOpen);
  Grab(ui->groupBox_12, "canopen_raw_frame_panel");
  access->rawSend();
  ASSERT_TRUE(sim->waitForSentFrames(1, milliseconds(10000)));
  const SimSentFrame frame = sim->sentFrames().front();
  EXPECT_EQ(frame.id, 0x601u);
  EXPECT_EQ(frame.data, Bytes("4000200100000000"));

  // An empty identifier and a length above 8 send nothing.
  ui->sdoCOBIDEdit->clear();
  access->rawSend();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->boxes().isEmpty(); }, 10000));
  EXPECT_EQ(watcher->boxes().front().text, "参数不能为空");
  ui->sdoCOBIDEdit->setText("601");
  // A DLC of 9 clears the data edit and leaves the byte limit at 8, and the press that follows
  // sends nothing.
  ui->sdoDLCEdit->setText("9");
  EXPECT_TRUE(ui->canopenDataEdit->toPlainText().isEmpty());
  EXPECT_EQ(ui->canopenDataEdit->byteLimit, 8);
  access->rawSend();
  // "0" is still a real identifier: the last frame proves the ones before were not sent.
  ui->sdoCOBIDEdit->setText("0");
  ui->sdoDLCEdit->setText("2");
  ui->canopenDataEdit->setPlainText("01 00");
  access->rawSend();
  ASSERT_TRUE(sim->waitForSentFrames(2, milliseconds(10000)));
  QTest::qWait(50);
  const std::vector<SimSentFrame> frames = sim->sentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].id, 0u);
  EXPECT_EQ(frames[1].data, Bytes("0100"));
}

// The send row as the user sees it, classic and FD: the CAN page shown, the row's page of the data stack the
// current one, the typed values in their fields, every caption whole and the send controls beside, not over,
// the data field. The pictures go to build/artifacts.
TEST_F(CanTransmitWindowTest, SendRowScreenshots) {
  // A fixed size and a shown window let the layout and caption checks run on real geometry.
  // processEvents applies the layout before they run.
  Ui_MainWindow* ui = access->ui();
  window->resize(1400, 900);
  window->show();
  ui->tabWidget->setCurrentWidget(ui->tab_CAN);
  Classic("123", "8", "11 22 33 44 55 66 77 88", "10", "5");
  ui->canDataStackedWidget->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_TRUE(jz::test::IsTheShownPage(ui->tab_CAN));
  EXPECT_TRUE(jz::test::IsTheShownPage(ui->canDataPage));
  EXPECT_FALSE(ui->fdcanDataPage->isVisible());
  EXPECT_TRUE(jz::test::OnScreen(ui->canDataEdit));
  EXPECT_EQ(ui->canDataEdit->toPlainText(), "11 22 33 44 55 66 77 88");
  EXPECT_EQ(ui->canIdEdit->text(), "123");
  EXPECT_EQ(ui->sendTimesEdit->text(), "10");
  // The send controls (frame_5) must not overlap the data stack. Any clipped caption not on the
  // form's kept list fails the test.
  EXPECT_TRUE(jz::test::Apart(ui->frame_5, ui->canDataStackedWidget));
  QList<jz::test::CutCaption> cut = jz::test::WithoutKept(jz::test::CutCaptions(ui->tab_CAN), FormKeptCaptions());
  EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  Grab(ui->tab_CAN, "can_send_row_classic");

  // Page 1 of the stack is the FD data row, checked the same way with a 64-byte length typed in.
  ui->canDataStackedWidget->setCurrentIndex(1);
  ui->fdcanDataLenEdit->setText("64");
  QApplication::processEvents();
  EXPECT_TRUE(jz::test::IsTheShownPage(ui->fdcanDataPage));
  EXPECT_FALSE(ui->canDataPage->isVisible());
  EXPECT_TRUE(jz::test::OnScreen(ui->fdcanDataEdit));
  EXPECT_EQ(ui->fdcanDataLenEdit->text(), "64");
  EXPECT_TRUE(jz::test::Apart(ui->frame_5, ui->canDataStackedWidget));
  cut = jz::test::WithoutKept(jz::test::CutCaptions(ui->tab_CAN), FormKeptCaptions());
  EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  Grab(ui->tab_CAN, "can_send_row_fd");
  window->hide();
}


// Each case builds a bus with the given drives and types identifier 5. Only the typed drive is
// adopted without a warning. A single other drive is adopted with a warning. Two others or none
// adopt nothing and warn.
TEST_F(CanTransmitWindowTest, TypedCanIdStopsSendingAndRescansTheBus) {
  struct Case {
    const char* name;
    std::vector<uint32_t> drives;
    bool adopted;
    uint32_t adoptedId;
    bool warned;
  };
  const Case cases[] = {{"typed", {0x05}, true, 0x05, false},
                        {"one other", {0x03}, true, 0x03, true},
                        {"two others", {0x03, 0x07}, false, 0, true},
                        {"none", {}, false, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown and SetUp give every case a fresh window and simulator. The bus is made before
    // OpenAdapter so it already exists when the adapter's responder is installed.
    TearDown();
    SetUp();
    bus = std::make_unique<jz::sim::SimulatedCanBus>();
    for (uint32_t id : c.drives) bus->AddDrive({id, 0x100 + id}, jz::core::EscInf{});
    OpenAdapter();
    jz::sim::SimulatedCanBus* onBus = bus.get();
    // Every frame the adapter sends goes onto the bus, and every frame the bus answers is injected
    // back as if received by the adapter. The scan sees the drives only through this loop.
    sim->setResponder([onBus](const SimSentFrame& sent) {
      onBus->Deliver({sent.id, sent.data, sent.idType != 0});
      return std::vector<jz::test::SimRxFrame>{};
    });
    jz::test::SerialCanAdapterSim* out = sim.get();
    bus->SetSink([out](const jz::sim::CanFrame& frame) { out->inject({0x11, frame.id, frame.data, frame.extended}); });

    QSignalSpy adopted(window.get(), &MainWindow::canidChanged);
    access->typeCanid("5");
    // Typing the identifier stops sending first: the stop command must reach the console before
    // the scan task's result is awaited.
    ASSERT_TRUE(sim->waitForConsoleBytes(4, milliseconds(10000))) << "sending stops first";
    EXPECT_EQ(sim->consoleBytes(), kStopCommand);
    ASSERT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().IsRunning("scan_device"); }, 20000));
    // The scan's result arrives on the GUI thread, so waiting lets the canidChanged signal and any
    // box land before they are checked.
    QTest::qWait(100);  // the result handler runs on this thread
    EXPECT_EQ(!adopted.isEmpty(), c.adopted);
    if (c.adopted && !adopted.isEmpty()) {
      EXPECT_EQ(adopted.last().at(0).value<uint32_t>(), c.adoptedId);
    }
    // A warning is any collected box whose text contains the "不存在" phrase.
    bool warned = false;
    for (const ModalWatcher::Box& box : watcher->boxes()) warned = warned || box.text.contains("不存在");
    EXPECT_EQ(warned, c.warned);
  }
}

}  // namespace
