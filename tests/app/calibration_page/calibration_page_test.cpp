// The calibration page as a user meets it: the real window offscreen, the console drive on a pty for the UART
// calibrations, the simulated CAN drive behind the simulated serial CAN adapter for Kite, Tern and the encoder
// test. Starting, the live wave, the result windows and their owners, the terminal text and the encoder test.
// Screenshots go to build/artifacts/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/qt_task_flow.h"
#include "engine/task_flow.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/sequence_cal_dialog.h"
#include "services/statestore.h"
#include "tasks/calibration_motor_task.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "tasks/calibration_output_task.h"
#include "tasks/v0_tasks.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/can_tern_cal_sim.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/encoder_test_sim.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/seq_cal_stream.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

// Gives the tests a handle on the window's internals. Each accessor returns a reference to a
// window member, so a test can read it and overwrite it. Each action calls the window's own
// handler directly, without its signals or timers. The struct holds the window by reference, so it
// must not be used after that window is destroyed; the tests reset or rebuild it around every
// window.reset().
struct CalibrationPageTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  // Opens the device through WindowDeviceTestAccess::Open and returns whether the window accepted
  // it.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
  // Starts a task by its engine id through the window's task path. This skips the button's
  // confirmation and its branching, so a test can start a given task directly. The id is read as
  // Latin-1.
  bool start(const char* id) const { return window.StartTaskViaNewArch(QString::fromLatin1(id)); }
  // Returned as a reference to the QPointer itself, so a test can watch it turn null when the
  // dialog is deleted.
  QPointer<QDialog>& motorDialog() const { return window.motorLutDialog; }
  QPointer<QDialog>& outputDialog() const { return window.outputLutDialog; }
  // The result dialog's four plots. The tests expect all four non-null while the dialog exists and
  // all null once it has closed.
  std::array<ConcurrentQueuePlot*, 4>& motorPlots() const { return window.motorLutPlots; }
  ConcurrentQueuePlot*& outputPlot() const { return window.outputLutPlot; }
  QPointer<QWidget>& seqDialog() const { return window.sequenceCalDialog; }
  // The frame line format. The tests show 1 giving five columns, 2 giving two, and any other value
  // giving an empty line.
  int& printMode() const { return window.calFrameFormat; }
  // Text gathered for the terminal. FlushCalPrintBuffer sends it and empties it.
  QString& printBuffer() const { return window.calPrintBuffer; }
  int& motorType() const { return window.specialMotorType; }
  auto& motorButtons() const { return window.motorTypeButtons; }
  bool& typedConfirm() const { return window.typedConfirm; }
  int& encoderRunMs() const { return window.encoderTestRunMs; }
  jz::core::EscInf& lastRecord() const { return window.lastEscInf; }
  // The window calls this tap with each firmware flow type it starts, so a test can record which
  // flow a click chose.
  void tapFirmwareFlow(std::function<void(jz::flow::FirmwareFlowType)> tap) const { window.firmwareFlowTap = std::move(tap); }
  void tapAutoStep(std::function<void(const QString&)> tap) const { window.autoStepTap = std::move(tap); }
  // The firmware page's flow that the output-shaft start runs: stopped, and whether it still runs.
  void stopFirmwareFlow() const {
    // Stops the flow only if one was created. A window that never started a flow leaves the
    // pointer null.
    if (window.firmwareFlow != nullptr) window.firmwareFlow->Stop();
  }
  bool firmwareFlowRunning() const {
    // The flow reports its state as an int, so the enum is cast before the comparison.
    return window.firmwareFlow != nullptr &&
           window.firmwareFlow->state() == static_cast<int>(jz::core::FlowState::Running);
  }
  // Formats one frame in whatever mode printMode() holds at the moment of the call.
  QString line(const jz::core::CalFrame& frame) const { return window.FormatCalFrameLine(frame); }
  // The engine bridge's live poll, run now as its timer would.
  void pollLiveWave() const {
    // The first QTimer child of the task manager's bridge is taken as its live poll.
    QTimer* poll = window.qtTaskManager->findChild<QTimer*>();
    ASSERT_NE(poll, nullptr);
    // Invoking the timeout signal with a direct connection runs its slots on this thread before
    // the call returns, whatever the timer's interval. The ASSERTs return early from this void
    // function when they fail.
    ASSERT_TRUE(QMetaObject::invokeMethod(poll, "timeout", Qt::DirectConnection));
  }
  void flush() const { window.FlushCalPrintBuffer(); }
  void printTable(const float* lut, float eoffset, int rawF, int rawB) const {
    // Passes zero for the two middle arguments. These come out as the raw_offset and ind values of
    // the printed table.
    window.PrintCalibrateDataText(lut, eoffset, 0, 0, rawF, rawB);
  }
  using Task = std::shared_ptr<jz::core::TaskBase>;
  // Each result handler is called here as the engine would call it when a task ends, with the task
  // and its outcome.
  void motorResult(Task task, const jz::core::TaskOutcome& outcome) const { window.onCalibrationMotorResult(task, outcome); }
  void outputResult(Task task, const jz::core::TaskOutcome& outcome) const { window.onCalibrationOutputResult(task, outcome); }
  void ternResult(Task task, const jz::core::TaskOutcome& outcome) const { window.onCalibrationTernResult(task, outcome); }
  void testResult(Task task, const jz::core::TaskOutcome& outcome) const {
    window.onEncoderCalibrationTestResult(task, outcome);
  }
  void nppNotice(unsigned int npp) const { window.on_nppChanged(npp); }
  void selectMotorType() const { window.specialMotorSelection(); }
  // Hands a batch of frames to the live-wave handler under the given task id, as the poll would.
  void liveWave(const std::string& id, const std::vector<jz::core::CalFrame>& frames) const {
    window.onCalibrationLiveWave(id, frames);
  }
  // Readies the page plot for the given task. The id decides which curves the later batches may
  // feed.
  void startLiveWave(const std::string& id) const { window.StartCalibrationLiveWave(id); }
};

namespace {

using std::chrono::milliseconds;
using jz::core::CalFrame;

// The drive's CAN id and master id. OpenCanDrive gives them both to the simulated drive and to the
// send settings, so the program addresses that drive; its control frames go out on kCanId + 0x100.
constexpr uint32_t kCanId = 0x123;
constexpr uint32_t kMasterId = 0x0;
// The exact label text the confirmation dialog must show; ConfirmAnswer compares every label
// against it.
const char kCalQuestion[] = "电机出厂时已经完成此项，\n非必要无需重复操作！\n严禁带载操作！是否确认执行？";

// The process-wide task manager. Its tasks outlive each test's window, so tests put back any task
// field they change.
jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

// Null when no task has that id or when the task is of another type.
template <typename T>
std::shared_ptr<T> TaskOf(const char* id) {
  // dynamic_pointer_cast shares ownership with the engine's pointer, so the test sees the same
  // object the engine runs.
  return std::dynamic_pointer_cast<T>(Engine().GetTask(id));
}

// Creates the artifact directory on each call; mkpath also succeeds if it already exists.
// JZ_ARTIFACTS_DIR is a build-time macro.
QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

// Only success is set; the message keeps its default.
jz::core::TaskOutcome Succeeded() {
  jz::core::TaskOutcome outcome;
  outcome.success = true;
  return outcome;
}

// success keeps its default value, which the handlers treat as a failure carrying this message.
jz::core::TaskOutcome Failed(const char* message) {
  jz::core::TaskOutcome outcome;
  outcome.message = message;
  return outcome;
}

// Appends the parts in the given order. An empty list gives empty bytes.
jz::sim::Bytes Concat(std::initializer_list<jz::sim::Bytes> parts) {
  jz::sim::Bytes all;
  for (const jz::sim::Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Answers the calibration's question with the button (or the typed word) the test chooses.
class ConfirmAnswer {
 public:
  // The watcher's callback captures this, so the object must stay in place and alive while a modal
  // may appear. The members are built in declaration order, confirm_, asked_ and then watcher_, so
  // the fields the callback reads exist before it can run.
  explicit ConfirmAnswer(bool confirm) : confirm_(confirm), watcher_([this](QWidget* modal) { Answer(modal); }) {}
  // How many non-message-box modals were answered. Message boxes are closed without being counted.
  int asked() const { return asked_; }
  const ModalWatcher& watcher() const { return watcher_; }
  // Changes the answer for modals that appear after the call; earlier answers stand.
  void set(bool confirm) { confirm_ = confirm; }

 private:
  // A QMessageBox is closed through the watcher and not counted. Any other modal is taken as the
  // calibration's confirmation.
  void Answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      watcher_.closeMessageBox(box);
      return;
    }
    ++asked_;
    bool sawQuestion = false;
    // The results are OR-ed across all labels, so a single matching label is enough.
    for (QLabel* label : modal->findChildren<QLabel*>()) sawQuestion |= label->text() == QString::fromUtf8(kCalQuestion);
    EXPECT_TRUE(sawQuestion) << "the calibration's own question";
    // For the typed form of the question, fills the first line edit with the confirm word before a
    // button is pressed. A dialog with no line edit skips this step.
    if (auto* input = modal->findChild<QLineEdit*>()) input->setText(QStringLiteral("确认"));
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      // Picks the button whose text exactly matches the confirm word or the cancel word, as
      // chosen.
      if (button->text() == (confirm_ ? QStringLiteral("确认") : QStringLiteral("取消"))) {
        button->click();
        return;
      }
    }
    // Reached only when no button's text matched.
    ADD_FAILURE() << "no button to answer with";
  }
  bool confirm_;
  int asked_ = 0;
  ModalWatcher watcher_;
};

// How many descriptors of this process name the file at `path` (the serial port the window opens).
int OpenDescriptorsOf(const QString& path) {
  // canonicalFilePath resolves symlinks, so the target matches what the /proc links point to.
  const QString target = QFileInfo(path).canonicalFilePath();
  int count = 0;
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  // Each entry of /proc/self/fd is a symlink to an open file. System is needed to list links whose
  // targets are not ordinary files, such as sockets, pipes and ptys, or broken links;
  // NoDotAndDotDot drops . and .. from the list.
  for (const QFileInfo& fd : descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (fd.symLinkTarget() == target) ++count;
  }
  return count;
}

// Builds a fresh window for each test. The bus, pty, drive and adapter are fixture members, so
// every device a test opens lives exactly as long as that test.
class CalibrationPageTest : public WindowTest {
 protected:
  void SetUp() override {
    // The access struct and ui both point into this window, so they are made after it.
    window = std::make_unique<MainWindow>();
    access = std::make_unique<CalibrationPageTestAccess>(CalibrationPageTestAccess{*window});
    ui = access->ui();
  }

  // Tasks are stopped first, and the fixture waits up to 10 s for them to end, so no task reaches
  // a destroyed window. Next the device is closed and the window destroyed. Then the adapter's
  // responder and the bus sink are cleared and the bus drained, so no callback reaches the adapter
  // when it is freed.
  void TearDown() override {
    Engine().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 10000));
    // A test may already have reset access, for example after destroying the window.
    if (access) access->close();
    window.reset();
    if (adapter) adapter->setResponder({});
    bus.SetSink({});
    bus.WaitIdle();
    adapter.reset();
    // StateStore is a singleton and the switch sets this key, so it is put back for the next test.
    StateStore::instance()->set(QStringLiteral("calib.isOutputShaft"), false);
  }

  // The console drive as the open device.
  void OpenConsoleDrive() {
    // ASSERT inside a void helper only returns from the helper; the calling test goes on unless it
    // checks for fatal failures.
    ASSERT_TRUE(drive.ok()) << drive.error();
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    // The device is the drive simulator's pty, opened as a plain serial port.
    device.port = SerialPortEntry{QString::fromStdString(drive.port_name()), QString(), "pty", "", 0, 0};
    // Unchecked selects the UART path; it is set before the device is opened.
    ui->sw_btn_canUart->setChecked(false);
    ASSERT_TRUE(access->open(device));
  }

  // The CAN drive behind the serial CAN adapter as the open device.
  jz::sim::SimulatedCanDrive& OpenCanDrive() {
    // EXPECT rather than ASSERT, because this helper returns a reference and cannot return early.
    EXPECT_TRUE(pty.valid());
    // Adds a drive to the bus under kCanId and kMasterId, with a sample parameter record of the
    // V37 layout.
    auto& canDrive = bus.AddDrive({kCanId, kMasterId}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    // The adapter simulator bridges the pty's master side to the bus. The window then opens the
    // slave path below as a MARLET device.
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    access->sendSettings()->setCanid(kCanId);
    access->sendSettings()->setMasterid(kMasterId);
    Device device;
    device.type = fdcan_protocol::MARLET;
    device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
    ui->sw_btn_canUart->setChecked(true);
    EXPECT_TRUE(access->open(device));
    return canDrive;
  }

  // Only the frames the program put on the bus, not the drive's answers.
  std::vector<jz::sim::BusFrame> Sent() const { return bus.frames(jz::sim::FrameSource::kProgram); }

  // A real mouse click, so the button's clicked signal fires as it would for a user.
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  static QList<QMessageBox*> Notices(const QString& text) {
    QList<QMessageBox*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // Only visible boxes count, so boxes that were closed and are still waiting for deletion are
      // skipped.
      if (box != nullptr && box->isVisible() && box->text() == text) found << box;
    }
    return found;
  }
  static QList<QDialog*> VisibleDialogs(const QString& title) {
    QList<QDialog*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title) found << dialog;
    }
    return found;
  }

  jz::sim::DriveSimulator drive;
  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CalibrationPageTestAccess> access;
  Ui_MainWindow* ui = nullptr;
};

// ---- Text ----

TEST_F(CalibrationPageTest, FrameLinesHaveTheirFixedColumns) {
  // Positional fields: refer, real, err, raw and count, and then the two trailing values that
  // modes 1 and 2 leave out.
  const CalFrame frame{1.5f, 1.25f, 0.25f, 4095, 7, 0.0f, 0.0f};
  struct Row {
    int mode;
    const char* line;
  };
  // The expected columns are widths 10, 10, 10, 8 and 8. For example, 1.5 is right-aligned in ten
  // characters and 4095 in eight.
  const Row rows[] = {
      {1, "       1.5      1.25      0.25    4095       7"},
      {2, "       1.5      1.25"},
      {0, ""},
      {5, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    access->printMode() = row.mode;
    EXPECT_EQ(access->line(frame), QString::fromLatin1(row.line));
  }
  access->printMode() = 1;
  // 10 + 10 + 10 + 8 + 8 = 46. Later tests use this length to pick out frame lines.
  EXPECT_EQ(access->line(frame).size(), 46);
}

TEST_F(CalibrationPageTest, FlushSendsOneTextWithoutTrailingNewlines) {
  // The spy counts each uartMsg the flush emits.
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);
  // A buffer of nothing but newlines sends no text, yet the flush still empties it.
  access->printBuffer() = QStringLiteral("\n\n\n");
  access->flush();
  EXPECT_EQ(terminal.size(), 0);
  EXPECT_TRUE(access->printBuffer().isEmpty());
  // Trailing newlines are dropped, so "a\nb\n\n" goes out as "a\nb". The second flush finds an
  // empty buffer and sends nothing, which leaves exactly one signal.
  access->printBuffer() = QStringLiteral("a\nb\n\n");
  access->flush();
  access->flush();
  ASSERT_EQ(terminal.size(), 1);
  EXPECT_EQ(terminal.at(0).at(0).toString(), QStringLiteral("a\nb"));
}

// A flush of a fast stream (many thousands of lines) reaches the terminal a slice of whole lines per event-loop
// turn and ends as one append would have left it. A turn lasts as long as its time budget, so the text is long
// enough that no machine lays it all out in one turn (a warm process lays out a few thousand lines in one).
TEST_F(CalibrationPageTest, ALongFlushIsShownInSlicesAndEndsComplete) {
  // Each line is two right-aligned fields of width ten, so line i shows i and i*0.5.
  constexpr int kLines = 20000;
  ui->comOutput->clear();
  QStringList lines;
  for (int i = 0; i < kLines; ++i) lines << QStringLiteral("%1%2").arg(i, 10).arg(i * 0.5, 10);
  access->printBuffer() = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  access->flush();
  // Read straight after the flush returns, before the event loop has turned, so only the first
  // slice can be in the view.
  const int shownAtOnce = ui->comOutput->blockCount();
  EXPECT_LT(shownAtOnce, kLines / 4) << "one turn's slices, not the whole text, in the handler";
  // QTRY processes events while it waits, up to 60 s, for all 20000 blocks to be laid out.
  QTRY_COMPARE_WITH_TIMEOUT(ui->comOutput->blockCount(), kLines, 60000);
  // The final text has no trailing newline, matching what the flush strips.
  EXPECT_EQ(ui->comOutput->toPlainText(), lines.join(QLatin1Char('\n')));
}

TEST_F(CalibrationPageTest, TableTextListsValuesAndOffsets) {
  // Zero-initialised, so every entry but the first and the last prints as 0.000000.
  std::array<float, 256> lut{};
  lut[0] = 1.5f;
  lut[255] = -2.0f;
  ui->comOutput->clear();
  // The second call with a null table adds no second header, as the count check below shows.
  access->printTable(lut.data(), 0.25f, 11, 22);
  access->printTable(nullptr, 0.0f, 0, 0);
  const QString text = ui->comOutput->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("校准数据\n\n1.500000  \n0.000000  \n")));
  // The table's tail: the last entry, then eoffset 0.25, raw_offset 0, ind 0, _raw_f 11 and _raw_b
  // 22, each value under its own name.
  EXPECT_TRUE(text.contains(QStringLiteral("-2.000000 \neoffset\n\n0.250000  \nraw_offset\n\n0\nind\n\n0\n_raw_f\n\n11\n_raw_b\n\n22")));
  EXPECT_EQ(text.count(QStringLiteral("校准数据")), 1) << "a null table prints nothing";
}

TEST_F(CalibrationPageTest, TestReportHasOneLinePerCommand) {
  using Reply = jz::core::EncoderCalibrationTestV0Task::CmdReply;
  std::vector<uint8_t> lut(256);
  // i*17 wraps into a byte, so the first eight bytes are 0x00, 0x11 and so on up to 0x77, which
  // the report prints in hex.
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(i * 17);
  // Fourteen bytes: status 2, then six 16-bit little-endian fields and a flags byte. ref is 0x1234
  // = 4660, fb is 2, 0xFFFF is read as signed and gives err = -1, raw0 to raw2 are 1, 2 and 3, and
  // flags 0x80 = 128.
  std::vector<uint8_t> data = {2, 0x34, 0x12, 0x02, 0x00, 0xFF, 0xFF, 1, 0, 2, 0, 3, 0, 0x80};
  // Five floats fill the first 20 bytes and the rest stay zero. The rows show that 36 bytes are
  // decoded while 35 are reported only as a payload size.
  std::vector<uint8_t> ident(36);
  const float values[] = {0.5f, 0.00025f, 0.01f, 1e-5f, 2.5f};
  std::memcpy(ident.data(), values, sizeof values);
  struct Row {
    const char* why;
    Reply reply;
    const char* line;
  };
  // The reply's first field selects the command's name in the report. The rows expect index 1 to
  // print as "?", and a reply that is not ok to print as "timeout".
  const std::vector<Row> rows = {
      {"result", {0, true, "", {1}}, "ENCODER_CAL ok, result = 1"},
      {"result empty", {0, true, "", {}}, "ENCODER_CAL ok, payload 0 bytes"},
      {"unanswered", {1, false, "", {}}, "? timeout"},
      {"table", {2, true, "", lut}, "ENCODER_LUT ok, lut[256] first8 = 00 11 22 33 44 55 66 77"},
      {"short table", {2, true, "", std::vector<uint8_t>(255)}, "ENCODER_LUT ok, payload 255 bytes"},
      {"data",
       {3, true, "", data},
       "ENCODER_CAL_DATA ok, status = 2, ref = 4660, fb = 2, err = -1, raw0 = 1, raw1 = 2, raw2 = 3, flags = 128"},
      {"data status 1", {3, true, "", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, "ENCODER_CAL_DATA ok, status = 1"},
      {"short data", {3, true, "", {2, 0}}, "ENCODER_CAL_DATA ok, payload 2 bytes"},
      {"ident", {4, false, "", {9}}, "MOTOR_IDENT timeout"},
      {"ident data",
       {5, true, "", ident},
       "MOTOR_IDENT_DATA ok, phase_res = 0.5, phase_inductance = 0.00025, flux = 0.01, damp = 1e-05, inertia = 2.5"},
      {"short ident data", {5, true, "", std::vector<uint8_t>(35)}, "MOTOR_IDENT_DATA ok, payload 35 bytes"},
  };
  auto task = TaskOf<jz::core::EncoderCalibrationTestV0Task>("encoder_calibration_test_v0_can");
  ASSERT_TRUE(task);
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);
  QStringList expected;
  // The task lives in the engine singleton, so its replies are cleared before and after use.
  task->replies.clear();
  for (const Row& row : rows) {
    task->replies.push_back(row.reply);
    expected << QString::fromUtf8(row.line);
  }
  // Every reply becomes one line, and all lines go out as a single uartMsg joined by newlines.
  access->testResult(task, Succeeded());
  ASSERT_EQ(terminal.size(), 1);
  const QStringList lines = terminal.at(0).at(0).toString().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), expected.size());
  for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << rows[static_cast<size_t>(i)].why;

  // A failure prints only the prefixed message, with no reply lines.
  access->testResult(task, Failed("v0 timeout"));
  ASSERT_EQ(terminal.size(), 2);
  EXPECT_EQ(terminal.at(1).at(0).toString(), QStringLiteral("calibration_test failed: v0 timeout"));
  task->replies.clear();
}

// ---- Encoder test evaluation ----

TEST(EncoderTestEvaluation, JudgesTheSpreadAroundTheMeanDifference) {
  // The values step by 0.01, so two ramps with the same offset differ by zero at every index.
  auto ramp = [](size_t n, float offset) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = 0.01f * static_cast<float>(i) + offset;
    return v;
  };
  std::vector<float> offByOne = ramp(200, 0.0f);
  // A single pair differs by 0.03. The mean difference becomes 0.03/200 = 0.00015, giving a
  // maximum positive deviation of 0.02985 and a maximum negative deviation of -0.00015.
  offByOne[50] += 0.03f;
  // Resized to 200 with zeros, so its three leading zeros and one 0.03 make the same spread as the
  // offByOne row.
  std::vector<float> four = {0, 0, 0, 0.03f};
  four.resize(200, 0.0f);
  struct Row {
    const char* why;
    std::vector<float> first, second;
    bool failed;
    float maxPos, maxNeg;
  };
  // Differences are first minus second, and each is judged by its distance from the mean
  // difference. A constant 0.5 offset therefore passes, and only the first 200 samples of the 300
  // are paired. The rows show 99 pairs failing and 200 passing.
  const std::vector<Row> rows = {
      {"aligned", ramp(200, 0), ramp(200, 0), false, 0, 0},
      {"constant offset", ramp(200, 0), ramp(200, -0.5f), false, 0, 0},
      {"only the common prefix", ramp(300, 0), ramp(200, 0), false, 0, 0},
      {"one pair 0.03 off", offByOne, ramp(200, 0), true, 0.03f - 0.03f / 200, -0.03f / 200},
      {"0.03 at the start of 200", four, std::vector<float>(200, 0.0f), true, 0.03f - 0.03f / 200, -0.03f / 200},
      {"nothing sampled", {}, {}, true, 0, 0},
      {"99 pairs", ramp(99, 0), ramp(99, 0), true, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // 0.02 is the allowed spread. Every failing row here has a deviation above it, such as 0.02985
    // or 0.0225.
    const MainWindow::EncoderTestVerdict v = MainWindow::EvaluateEncoderTest(row.first, row.second, 0.02f);
    EXPECT_EQ(v.failed, row.failed);
    EXPECT_NEAR(v.maxPosDiff, row.maxPos, 1e-5);
    EXPECT_NEAR(v.maxNegDiff, row.maxNeg, 1e-5);
  }
  // The four-sample case of the drive's documentation: mean 0.0075, deviations -0.0075 and 0.0225.
  const MainWindow::EncoderTestVerdict small =
      MainWindow::EvaluateEncoderTest({0, 0, 0, 0.03f}, {0, 0, 0, 0}, 0.02f);
  EXPECT_TRUE(small.failed);
  EXPECT_NEAR(small.maxPosDiff, 0.0225f, 1e-6);
  EXPECT_NEAR(small.maxNegDiff, -0.0075f, 1e-6);
}

// ---- Start ----

TEST_F(CalibrationPageTest, StartFollowsTheDecisionTree) {
  ModalWatcher boxes;
  // No device is open, so the click ends in a message box; the watcher records its text.
  Click(ui->btn_calibration);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes().isEmpty(); }, 3000));
  EXPECT_EQ(boxes.boxes().first().text, QStringLiteral("请打开设备")) << "device closed: code 0";
}

TEST_F(CalibrationPageTest, StartBranchesByProtocolShaftAndMotorType) {
  OpenCanDrive();
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  std::vector<jz::flow::FirmwareFlowType> flows;
  access->tapFirmwareFlow([&](jz::flow::FirmwareFlowType type) { flows.push_back(type); });
  // Refuses the first question; set(true) below confirms every later one.
  ConfirmAnswer answer(false);

  // Refused: nothing happens, not even the tab.
  ui->tabWidget->setCurrentIndex(0);
  QWidget* before = ui->tabWidget->currentWidget();
  Click(ui->btn_calibration);
  EXPECT_EQ(answer.asked(), 1);
  EXPECT_EQ(ui->tabWidget->currentWidget(), before);
  EXPECT_FALSE(Engine().HasActiveTask());
  answer.set(true);

  struct Row {
    const char* why;
    bool newProto;
    bool outputShaft;
    int motorType;
    const char* started;  // the task the click starts, or null
  };
  const std::vector<Row> rows = {
      {"output shaft: the firmware flow, no task", false, true, 2, nullptr},
      {"Tern", false, false, 2, "calibration_motor_Tern"},
      {"Wren", false, false, 3, "calibration_motor_Wren"},
      {"regular", false, false, 0, "calibration_motor"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ui->newProtoCheckBox->setChecked(row.newProto);
    ui->sw_btn_calibration->setChecked(row.outputShaft);
    access->motorType() = row.motorType;
    // Both tasks' output_side is set to true before each click, so a false value afterwards shows
    // that the click itself chose the motor side.
    if (auto tern = TaskOf<jz::core::CalibrationMotorTernTask>("calibration_motor_Tern")) tern->output_side = true;
    if (auto wren = TaskOf<jz::core::CalibrationMotorWrenTask>("calibration_motor_Wren")) wren->output_side = true;
    const size_t flowsBefore = flows.size();
    Click(ui->btn_calibration);
    EXPECT_EQ(ui->tabWidget->currentWidget(), ui->tab_Calibration);
    if (row.started == nullptr) {
      ASSERT_EQ(flows.size(), flowsBefore + 1);
      EXPECT_EQ(flows.back(), jz::flow::FirmwareFlowType::EncoderVerification);
      // The flow is stopped, and the test waits for it and for the engine to go idle before the
      // next row clicks again.
      access->stopFirmwareFlow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !access->firmwareFlowRunning() && !Engine().HasActiveTask(); }, 10000));
      continue;
    }
    EXPECT_EQ(flows.size(), flowsBefore);
    EXPECT_TRUE(Engine().IsRunning(row.started));
    if (row.motorType == 2) {
      EXPECT_FALSE(TaskOf<jz::core::CalibrationMotorTernTask>(row.started)->output_side.load());
    }
    if (row.motorType == 3) {
      EXPECT_FALSE(TaskOf<jz::core::CalibrationMotorWrenTask>(row.started)->output_side.load());
    }
    // Each started task is stopped and awaited, so the next row's click meets an idle engine.
    Engine().StopAll();
    ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 10000));
  }
  // One question for the refused click and one for each row.
  EXPECT_EQ(answer.asked(), 1 + static_cast<int>(rows.size()));

  // Kite: one frame on 0x7FF with the CAN id, 0x66 and zeros; nothing else.
  ui->sw_btn_calibration->setChecked(false);
  access->motorType() = 1;
  // Clearing the log makes the Kite click's frames the only ones counted.
  bus.ClearLog();
  Click(ui->btn_calibration);
  ASSERT_TRUE(bus.WaitForFrames(jz::sim::FrameSource::kProgram, 1));
  // Waits a little longer so that any extra frame would be caught by the size check.
  QTest::qWait(100);
  const std::vector<jz::sim::BusFrame> kite = Sent();
  ASSERT_EQ(kite.size(), 1u);
  EXPECT_EQ(kite[0].frame.id, 0x7FFu);
  // The byte after 0x7FF's first two matches the CAN id 0x123 split into 0x23 and 0x01.
  EXPECT_EQ(kite[0].frame.data, (jz::sim::Bytes{0x23, 0x01, 0x66, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(Engine().HasActiveTask());

  // New protocol: the drive's own calibration test; a test under way ends the click with a notice.
  access->motorType() = 0;
  ui->newProtoCheckBox->setChecked(true);
  // Counts the notices seen so far; notices arrive through the autoQuitMessageBoxShow signal.
  const int noticesBefore = static_cast<int>(notices.size());
  Click(ui->btn_calibration);
  EXPECT_FALSE(Engine().IsRunning("calibration_motor")) << "accepted: no calibration";
  EXPECT_EQ(static_cast<int>(notices.size()), noticesBefore);
  // Checked only while the drive's test is still running, since it can end before a second click.
  if (Engine().IsRunning("encoder_calibration_test_v0_can")) {
    Click(ui->btn_calibration);
    ASSERT_EQ(static_cast<int>(notices.size()), noticesBefore + 1);
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("校准测试正在进行，请稍候"));
    EXPECT_FALSE(Engine().IsRunning("calibration_motor")) << "refused: nothing else starts";
  }
  ui->newProtoCheckBox->setChecked(false);
}

TEST_F(CalibrationPageTest, SwitchLabelAndSpecialMotorDialog) {
  struct Row {
    bool on;
    const char* text;
    const char* style;
  };
  for (const Row& row : {Row{true, "输出轴编码器", "color: rgb(205, 55, 0);"}, Row{false, "电机侧编码器", "color: rgb(34, 193, 34);"}}) {
    // Each switch state writes the shared state key and the hub's flag, and sets the label's text
    // and colour.
    ui->sw_btn_calibration->setChecked(row.on);
    EXPECT_EQ(StateStore::instance()->get<bool>(QStringLiteral("calib.isOutputShaft")), row.on);
    EXPECT_EQ(access->hub()->outputShaftMode.load(), row.on);
    EXPECT_EQ(ui->calibrationLabel->text(), QString::fromUtf8(row.text));
    EXPECT_EQ(ui->calibrationLabel->styleSheet(), QString::fromLatin1(row.style));
  }

  // Type 2 is set before the dialog opens, so its button must be the lit one.
  access->motorType() = 2;
  access->selectMotorType();  // F4
  QList<QDialog*> dialogs = VisibleDialogs(QStringLiteral("特殊电机选择"));
  ASSERT_EQ(dialogs.size(), 1);
  QList<QPushButton*> buttons = dialogs[0]->findChildren<QPushButton*>();
  // The buttons' order is the dialog's layout order, matched against the names below.
  ASSERT_EQ(buttons.size(), 4);
  const QStringList names = {"常规电机", "Kite轮毂电机", "Tern电机", "Wren电机"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(buttons[i]->text(), names[i]);
    EXPECT_EQ(buttons[i]->styleSheet().contains("lightgreen"), i == 2) << "the current type is lit";
  }
  dialogs[0]->grab().save(ArtifactPath("special_motor_dialog.png"));
  buttons[3]->click();
  EXPECT_EQ(access->motorType(), 3);
  // Clicking sets the type at once and moves the highlight to the clicked button.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i]->styleSheet().contains("lightgreen"), i == 3);
  QPointer<QDialog> closed = dialogs[0];
  closed->close();
  // Closing deletes the dialog, so the QPointer turns null. The window must then drop its stored
  // buttons.
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 2000));
  EXPECT_TRUE(access->motorButtons().isEmpty()) << "no buttons of a deleted dialog";
}

// ---- Live wave ----

TEST_F(CalibrationPageTest, LiveBatchesFeedThreeOrSevenCurves) {
  // Starting under calibration_output lets output batches feed seven curves. A batch under
  // calibration_motor feeds only refer, real and err, and an empty batch adds nothing. That gives
  // 5 + 5 = 10 points on the first three curves and 5 on the others.
  access->startLiveWave("calibration_output");
  std::vector<CalFrame> frames(5, CalFrame{0.1f, 0.2f, 0.3f, 1, 2, 0.5f, 0.6f});
  access->liveWave("calibration_output", frames);
  access->liveWave("calibration_motor", frames);
  access->liveWave("calibration_motor", {});
  ConcurrentQueuePlot* plot = ui->Calibration;
  ASSERT_TRUE(QTest::qWaitFor([&] { return plot->curvePoints("refer").size() == 10; }, 3000));
  EXPECT_EQ(plot->curvePoints("real").size(), 10);
  EXPECT_EQ(plot->curvePoints("err").size(), 10);
  for (const char* curve : {"ad_h1", "ad_h2", "halLowThreshold", "halHighThreshold"})
    EXPECT_EQ(plot->curvePoints(curve).size(), 5) << curve;
  // Compared with EXPECT_FLOAT_EQ, which allows four ULPs of difference.
  EXPECT_FLOAT_EQ(static_cast<float>(plot->curvePoints("halLowThreshold").first().y()), 0.31022727f);
  EXPECT_FLOAT_EQ(static_cast<float>(plot->curvePoints("halHighThreshold").first().y()), 4.8085227f);
}

TEST_F(CalibrationPageTest, PolePairNoticeClosesItselfOrGoesWhenClosed) {
  // Two notices at once: a new one does not replace the one before it.
  access->nppNotice(21);
  access->nppNotice(7);
  ASSERT_EQ(Notices(QStringLiteral("待校准极对数为21")).size(), 1);
  ASSERT_EQ(Notices(QStringLiteral("待校准极对数为7")).size(), 1);
  QPointer<QMessageBox> early = Notices(QStringLiteral("待校准极对数为7")).first();
  // Closing a notice by hand deletes it; the other one is left to expire by itself.
  early->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return early.isNull(); }, 2000)) << "closed by the user: deleted";
  QPointer<QMessageBox> late = Notices(QStringLiteral("待校准极对数为21")).first();
  // The 8 s wait covers the notice's own 3 s lifetime plus some slack.
  ASSERT_TRUE(QTest::qWaitFor([&] { return late.isNull(); }, 8000)) << "gone after 3 s";
}

// ---- Motor side through the console drive ----

TEST_F(CalibrationPageTest, OldStreamDrawsLivePrintsLinesAndOpensTheResultDialog) {
  drive.SetLineRate(230400);  // about a second of streaming
  // Two pole pairs' worth of sweep frames, with a small sine as the error.
  const std::vector<CalFrame> sweep = jz::sim::MotorSweep(2, [](double f) { return 0.01 * std::sin(6.283 * f); });
  // The drive streams the first half of the sweep on the command and the rest only once the curves show
  // points: whatever the machine's load, they are drawn while the drive streams, not at its end.
  const jz::sim::Bytes samples = jz::sim::MotorOldStream(sweep);
  // Each old-stream sample takes 21 bytes here. For N frames, middle lies (N/2)*21 bytes in, using
  // integer division, which is always a sample boundary.
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(sweep.size() / 2 * 21);
  // The configured stream is the pole-pair frame for 2, followed by the first half of the samples
  // only.
  drive.SetMotorCalibration({.stream = Concat({jz::sim::MotorNppFrame(2), jz::sim::Bytes(samples.begin(), middle)}),
                             .write_back_code = 'd',
                             .write_back_packets = 18});
  OpenConsoleDrive();
  ConfirmAnswer answer(true);
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);
  ui->comOutput->clear();
  Click(ui->btn_calibration);
  EXPECT_EQ(ui->tabWidget->currentWidget(), ui->tab_Calibration);
  ASSERT_TRUE(Engine().IsRunning("calibration_motor"));

  ConcurrentQueuePlot* plot = ui->Calibration;
  // The rest is sent only after the first points are drawn, so the early err count must be smaller
  // than the sweep.
  ASSERT_TRUE(QTest::qWaitFor([&] { return plot->curvePoints("refer").size() > 0; }, 10000));
  const int early = static_cast<int>(plot->curvePoints("err").size());
  drive.SendRaw(jz::sim::Bytes(middle, samples.end()));
  bool sawNpp = false;
  // The notice is polled inside the same wait because it shows during the run and closes itself
  // later.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    sawNpp |= !Notices(QStringLiteral("待校准极对数为2")).isEmpty();
    return !access->motorDialog().isNull();
  }, 30000));
  EXPECT_TRUE(sawNpp) << "the pole-pair notice";
  EXPECT_LT(early, static_cast<int>(sweep.size())) << "the curves grew while the drive streamed";
  EXPECT_EQ(static_cast<size_t>(plot->curvePoints("refer").size()), sweep.size());
  // Zero is one of the modes that format no line, so frames arriving after the result print
  // nothing.
  EXPECT_EQ(access->printMode(), 0) << "the result handler ends the frame lines";

  // Terminal: the header, then one line per frame, gathered into a few texts rather than one per frame.
  QStringList lines;
  // Each uartMsg may carry many lines, so all of them are split and joined into one list.
  for (const QList<QVariant>& call : terminal) lines += call.at(0).toString().split(QLatin1Char('\n'));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), QStringLiteral("    _refer     _real     _err     _raw   _count "));
  int frameLines = 0;
  for (const QString& line : lines.mid(1)) {
    // Frame lines are told apart from the header and the table by their mode-1 width of 46.
    if (line.size() >= 46) ++frameLines;
  }
  EXPECT_EQ(frameLines, static_cast<int>(sweep.size()));
  // Fewer than a quarter as many signals as frames, so lines are gathered per flush.
  EXPECT_LT(terminal.size(), static_cast<int>(sweep.size()) / 4) << "one append per flush, not per frame";

  QDialog* dialog = access->motorDialog();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("校准结果"));
  EXPECT_EQ(dialog->size(), QSize(900, 600));
  EXPECT_EQ(dialog->windowType(), Qt::Dialog);
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
  EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // No parent: the dialog is its own top-level window, and the window keeps track of it only
  // through its QPointer.
  EXPECT_EQ(dialog->parent(), nullptr);
  for (ConcurrentQueuePlot* p : access->motorPlots()) ASSERT_NE(p, nullptr);
  // The plots fill through the event loop, so the test waits for the first points.
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->motorPlots()[0]->curvePoints("refer").size() > 0; }, 3000));
  // The table follows the run's last frame line in the terminal, however far the view's slices lag.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->comOutput->toPlainText().contains(QStringLiteral("_raw_b")); }, 30000));
  const QString shown = ui->comOutput->toPlainText();
  EXPECT_EQ(shown.count(QStringLiteral("校准数据")), 1);
  // The table header must come after the last frame line, even though the view lays out text in
  // slices.
  EXPECT_GT(shown.indexOf(QStringLiteral("校准数据")), shown.lastIndexOf(lines.last().trimmed()));
  const std::pair<size_t, const char*> fed[] = {{0, "refer"}, {1, "compensation"}, {2, "y5"}, {3, "y9"}};
  for (const auto& [plotIndex, name] : fed) {
    // Init-captures copy the structured bindings, which a lambda cannot capture by name before
    // C++20.
    EXPECT_TRUE(QTest::qWaitFor([&, i = plotIndex, n = name] { return !access->motorPlots()[i]->curvePoints(n).isEmpty(); },
                                3000))
        << name;
  }
  EXPECT_EQ(static_cast<size_t>(access->motorPlots()[0]->curvePoints("refer").size()), sweep.size())
      << "the whole series at once";
  // Lets queued paints and plot updates run before the grabs.
  QTest::qWait(100);
  ui->tab_Calibration->grab().save(ArtifactPath("tab_Calibration.png"));
  dialog->grab().save(ArtifactPath("calibration_result_dialog.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Notices(QStringLiteral("待校准极对数为2")).isEmpty(); }, 8000))
      << "the pole-pair notice is gone after 3 s";
}

// The line format comes through the task's progress, the frames through the live poll: a poll that runs
// before the format's word is handled draws its frames, and their lines follow the header once it comes.
TEST_F(CalibrationPageTest, FramesPolledBeforeTheLineFormatArrivesArePrintedUnderItsHeader) {
  const std::vector<CalFrame> sweep = jz::sim::MotorSweep(1, [](double f) { return 0.02 * std::cos(6.283 * f); });
  // One pole pair's frame, then the whole sweep at once, with no held-back half.
  drive.SetMotorCalibration({.stream = Concat({jz::sim::MotorNppFrame(1), jz::sim::MotorOldStream(sweep)}),
                             .write_back_code = 'd',
                             .write_back_packets = 18});
  OpenConsoleDrive();
  ConfirmAnswer answer(true);
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);
  Click(ui->btn_calibration);
  ASSERT_TRUE(Engine().IsRunning("calibration_motor"));
  const auto task = TaskOf<jz::core::CalibrationMotorTask>("calibration_motor");
  ASSERT_TRUE(task);

  // No event is handled until the task holds frames: its word of the format waits in the window's queue.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<CalFrame> held;
  while (held.empty() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(milliseconds(5));
    // Reads the task's frames directly, without going through the window.
    task->PullNewFrames(0, &held);
  }
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(access->printMode(), 0) << "the format's word has not been handled yet";
  access->pollLiveWave();
  // Points may still be queued in the plot, so drawn and queued points are counted together.
  EXPECT_GT(static_cast<size_t>(ui->Calibration->curvePoints("refer").size()) + ui->Calibration->queuedPoints("refer"), 0u)
      << "the polled frames are drawn";

  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->motorDialog().isNull(); }, 30000));
  QStringList lines;
  for (const QList<QVariant>& call : terminal) lines += call.at(0).toString().split(QLatin1Char('\n'));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), QStringLiteral("    _refer     _real     _err     _raw   _count "));
  QStringList frameLines;
  for (const QString& line : lines.mid(1))
    if (line.size() >= 46) frameLines << line;
  ASSERT_EQ(frameLines.size(), static_cast<int>(sweep.size()));
  // Mode 1 is set only to format the expected lines and is put back to 0 below.
  access->printMode() = 1;
  // Every 97th frame is checked. Line i's count column must hold i, not the sweep's own count.
  for (size_t i = 0; i < sweep.size(); i += 97) {
    CalFrame frame = sweep[i];
    frame.count = static_cast<decltype(frame.count)>(i);  // the drive's running index
    EXPECT_EQ(frameLines[static_cast<int>(i)].toStdString(), access->line(frame).toStdString()) << i;
  }
  access->printMode() = 0;
}

TEST_F(CalibrationPageTest, NewStreamShowsTheMotorTableAndPostsTheProductionHook) {
  std::vector<uint8_t> table(1026);
  // The first byte, then 256 floats from offset 1 onward, ending at byte 1024. The last byte stays
  // zero.
  table[0] = 'I';
  for (int i = 0; i < 256; ++i) {
    const float v = 0.5f * std::sin(0.05f * static_cast<float>(i));
    std::memcpy(table.data() + 1 + 4 * i, &v, 4);
  }
  // The stream is the pole-pair frame, a judge word, 200 samples, an end word and then the table.
  jz::sim::Bytes stream = Concat({jz::sim::MotorNppFrame(21), jz::sim::MotorNewJudge()});
  for (int i = 0; i < 200; ++i) {
    const jz::sim::Bytes s = jz::sim::MotorNewSample(0.001f * i, 0.001f * i + 0.01f);
    stream.insert(stream.end(), s.begin(), s.end());
  }
  stream = Concat({stream, jz::sim::MotorNewEnd(), table});
  drive.SetMotorCalibration({.stream = stream});
  OpenConsoleDrive();
  ConfirmAnswer answer(true);
  QStringList steps;
  bool dialogShownFirst = false;
  access->tapAutoStep([&](const QString& step) {
    steps << step;
    // Records whether the motor dialog was visible when the step ran; the flag reflects the last
    // step.
    dialogShownFirst = !access->motorDialog().isNull() && access->motorDialog()->isVisible();
  });
  Click(ui->btn_calibration);
  // Waits for either dialog, so a result sent to the wrong one fails on the check below rather
  // than as a timeout.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->outputDialog().isNull() || !access->motorDialog().isNull(); }, 30000));
  QDialog* dialog = access->motorDialog();
  ASSERT_NE(dialog, nullptr);
  // 700 by 500, against 900 by 600 for the old stream's result dialog.
  EXPECT_EQ(dialog->size(), QSize(700, 500));
  ConcurrentQueuePlot* plot = access->motorPlots()[0];
  ASSERT_NE(plot, nullptr);
  // The curve name is spelled as the window spells it; the table fills its 256 points.
  ASSERT_TRUE(QTest::qWaitFor([&] { return plot->curvePoints("compsation").size() == 256; }, 3000));
  const QList<QPointF> points = plot->curvePoints("compsation");
  float v10 = 0;
  // Entry 10 starts 1 + 4*10 bytes in.
  std::memcpy(&v10, table.data() + 1 + 40, 4);
  EXPECT_FLOAT_EQ(static_cast<float>(points[10].y()), v10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !steps.isEmpty(); }, 3000));
  // The hook is posted once, under the motor-side name.
  EXPECT_EQ(steps, QStringList{"AutoCaliMotor"});
  EXPECT_TRUE(dialogShownFirst) << "the hook follows the shown table";
  dialog->grab().save(ArtifactPath("compensation_table_dialog.png"));
}

// ---- Output shaft, Tern, Wren ----

TEST_F(CalibrationPageTest, OutputShaftNewStreamThroughTheGatewayDrawsSevenCurvesAndARedTable) {
  std::vector<uint8_t> table(1026);
  table[0] = 'H';
  jz::sim::Bytes stream;
  for (int i = 0; i < 50; ++i) {
    const jz::sim::Bytes s = jz::sim::OutNewSample(0.01f * i, 0.02f * i, static_cast<uint16_t>(800 + i),
                                                   static_cast<uint16_t>(1600 + i));
    stream.insert(stream.end(), s.begin(), s.end());
  }
  drive.SetOutputCalibration({.stream = Concat({stream, jz::sim::OutNewEnd(), table})});
  OpenConsoleDrive();
  QStringList steps;
  access->tapAutoStep([&](const QString& step) { steps << step; });
  // Started directly, which skips the button and its confirmation.
  ASSERT_TRUE(access->start("calibration_output"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->outputDialog().isNull(); }, 30000));
  // Takes the task's actual frame count, at least 40 of the 50 sent, as what every curve must
  // reach.
  const int frames = static_cast<int>(TaskOf<jz::core::CalibrationOutputTask>("calibration_output")->frames.size());
  EXPECT_GE(frames, 40);
  for (const char* curve : {"refer", "real", "err", "ad_h1", "ad_h2", "halLowThreshold", "halHighThreshold"}) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui->Calibration->curvePoints(curve).size() == frames; }, 3000))
        << curve << " " << ui->Calibration->curvePoints(curve).size();
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return access->outputPlot()->curvePoints("compsation").size() == 256; }, 3000));
  access->outputDialog()->grab().save(ArtifactPath("compensation_table_output_dialog.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !steps.isEmpty(); }, 3000));
  EXPECT_EQ(steps, QStringList{"AutoCaliOutput"});
  // The output-side result leaves the motor dialog unopened.
  EXPECT_EQ(access->motorDialog(), nullptr);
}

TEST_F(CalibrationPageTest, OutputShaftOldStreamResultGoesToThePagePlot) {
  auto output = TaskOf<jz::core::CalibrationOutputTask>("calibration_output");
  ASSERT_TRUE(output);
  // Protocol 1 with values set directly. The handler takes the old-stream path without any drive.
  output->protocol = 1;
  output->refer_values = {1, 2, 3};
  output->real_values = {4, 5, 6};
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  access->startLiveWave("calibration_output");
  access->outputResult(output, Succeeded());
  ASSERT_EQ(terminal.size(), 1);
  // One terminal text, and the first notice, for the success.
  EXPECT_EQ(terminal.at(0).at(0).toString(), QStringLiteral("输出编码器校准完毕！"));
  EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("输出轴校准完成"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui->Calibration->curvePoints("real").size() == 3; }, 3000));
  // Old-stream results go to the page plot, with no table window.
  EXPECT_TRUE(access->outputDialog().isNull());
  access->outputResult(output, Failed("cal timeout"));
  EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("输出轴校准失败: cal timeout"));
  // The task belongs to the engine singleton, so its fields are put back.
  output->protocol = 0;
  output->refer_values.clear();
  output->real_values.clear();
}

TEST_F(CalibrationPageTest, TernOnBothSidesOverCan) {
  jz::sim::SimulatedCanDrive& canDrive = OpenCanDrive();
  auto tern = std::make_shared<jz::sim::TernCalibrationHandler>();
  // The calibration handler is put ahead of the drive's other handlers.
  canDrive.AddHandlerFirst(tern);
  ConfirmAnswer answer(true);
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  QStringList steps;
  access->tapAutoStep([&](const QString& step) { steps << step; });
  // A click with type 2 runs Tern on the motor side.
  access->motorType() = 2;
  Click(ui->btn_calibration);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->motorDialog().isNull(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->motorPlots()[0]->curvePoints("compsation").size() == 256; }, 3000));
  EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Tern校准完成"));

  auto task = TaskOf<jz::core::CalibrationMotorTernTask>("calibration_motor_Tern");
  // The click sets output_side to false, so the output side is started directly after setting it
  // to true.
  task->output_side = true;
  tern->SetBehaviour({.last_entry = 255});
  ASSERT_TRUE(access->start("calibration_motor_Tern"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->outputDialog().isNull(); }, 30000));
  // One hook from each side, in the order the runs ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() == 2; }, 3000));
  EXPECT_EQ(steps, (QStringList{"AutoCaliMotor", "AutoCaliOutput"}));
  // Each side has its own dialog slot, so the output result leaves the motor dialog open.
  EXPECT_FALSE(access->motorDialog().isNull()) << "the other slot's window stays";
}

TEST_F(CalibrationPageTest, WrenShowsItsDialogAlsoAfterAFailure) {
  auto task = TaskOf<jz::core::CalibrationMotorWrenTask>("calibration_motor_Wren");
  ASSERT_TRUE(task);
  // A short frame timeout makes the run with no end word fail quickly. It is set back to 10000 at
  // the end.
  task->frame_timeout_ms = 500;
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  jz::sim::SeqCalScript script;
  drive.SetMotorCalibration({.stream = jz::sim::SeqCalStream(script)});
  OpenConsoleDrive();
  ConfirmAnswer answer(true);
  access->motorType() = 3;
  Click(ui->btn_calibration);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->seqDialog().isNull(); }, 30000));
  EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Wren序列校准完成"));
  QPointer<QWidget> first = access->seqDialog();

  // The second script sends no end, so that run ends by timeout.
  script.send_end = false;
  drive.SetMotorCalibration({.stream = jz::sim::SeqCalStream(script)});
  // Waits for the first run to leave the engine before clicking again.
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 5000));
  Click(ui->btn_calibration);
  // A failed run still opens a new dialog, which must be different from the first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->seqDialog().isNull() && access->seqDialog() != first; }, 30000));
  EXPECT_TRUE(notices.last().at(0).toString().startsWith(QStringLiteral("Wren序列校准失败: ")));
  EXPECT_FALSE(task->result.samples.empty()) << "the samples up to the failure are shown";
  // The replaced dialog is deleted a little later, not at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 3000)) << "the old dialog went";
  task->frame_timeout_ms = 10000;
}

// ---- Windows and their plots ----

TEST_F(CalibrationPageTest, DialogsHaveOneOwnerWhateverTheOrderOfClosing) {
  auto motor = TaskOf<jz::core::CalibrationMotorTask>("calibration_motor");
  auto output = TaskOf<jz::core::CalibrationOutputTask>("calibration_output");
  ASSERT_TRUE(motor && output);
  // Gives the motor result just enough data for the handler to build its dialog and plots.
  motor->protocol = 1;
  motor->npp = 1;
  motor->raw_values.assign(512, 7);
  motor->result.refer = {1, 2, 3};
  motor->result.real = {1, 2, 3};
  motor->result.err = {0, 0, 0};
  motor->result.compensation.assign(256, 0.5f);
  motor->result.ripple = {1, 2};
  motor->result.ripple_smoothed = {1, 2};
  motor->result.compensated = {1};
  motor->result.real_offset = {1};
  motor->result.refer_first = {1};
  output->protocol = 2;
  // Protocol 2 with a table whose first byte is set, so the output result opens its table window.
  output->comp_table.bytes[0] = 'H';

  // A second result over an open dialog replaces it; its plots go with it.
  access->motorResult(motor, Succeeded());
  QPointer<QDialog> first = access->motorDialog();
  QPointer<ConcurrentQueuePlot> firstPlot = access->motorPlots()[3];
  ASSERT_TRUE(first && firstPlot);
  access->motorResult(motor, Succeeded());
  EXPECT_NE(access->motorDialog(), first);
  // The old plots are gone at once, while the old dialog waits for deferred deletion.
  EXPECT_TRUE(firstPlot.isNull());
  // Runs the pending deleteLater calls, so the old dialog's QPointer can be checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  // Closing the output table leaves the result dialog alone; then the result dialog closes by itself.
  access->outputResult(output, Succeeded());
  QPointer<QDialog> table = access->outputDialog();
  ASSERT_TRUE(table);
  table->close();
  // Closing clears the window's pointer and plot at once, during the close itself.
  EXPECT_TRUE(access->outputDialog().isNull());
  EXPECT_EQ(access->outputPlot(), nullptr);
  EXPECT_FALSE(access->motorDialog().isNull());
  access->motorDialog()->close();
  EXPECT_TRUE(access->motorDialog().isNull());
  // Closing the result dialog clears all four plot pointers.
  for (ConcurrentQueuePlot* p : access->motorPlots()) EXPECT_EQ(p, nullptr);

  // The window closed with every dialog open.
  access->motorResult(motor, Succeeded());
  access->outputResult(output, Succeeded());
  auto tern = TaskOf<jz::core::CalibrationMotorTernTask>("calibration_motor_Tern");
  QPointer<QDialog> motorWindow = access->motorDialog();
  QPointer<QDialog> outputWindow = access->outputDialog();
  window->close();
  // Closing the window clears both slots at once; the dialogs themselves go on the deferred
  // deletion below.
  EXPECT_TRUE(access->motorDialog().isNull());
  EXPECT_TRUE(access->outputDialog().isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(motorWindow.isNull());
  EXPECT_TRUE(outputWindow.isNull());

  // Destroyed without a close: the table windows go with it.
  access.reset();
  window.reset();
  window = std::make_unique<MainWindow>();
  access = std::make_unique<CalibrationPageTestAccess>(CalibrationPageTestAccess{*window});
  ui = access->ui();
  access->motorResult(motor, Succeeded());
  access->ternResult(tern, Failed("no answer"));
  QPointer<QDialog> orphan = access->motorDialog();
  window.reset();
  access.reset();
  // No events are run: destroying the window deletes its open dialog by itself.
  EXPECT_TRUE(orphan.isNull());
  // The engine's tasks outlive this test, so their protocols are put back.
  motor->protocol = 0;
  output->protocol = 0;
}

// ---- Encoder test through the drive ----

class EncoderTestThroughTheDrive : public CalibrationPageTest {
 protected:
  void SetUp() override {
    CalibrationPageTest::SetUp();
    // Every test of this fixture runs against the CAN drive. The values handler answers first, and
    // the motor control handler is added after the drive's other handlers.
    jz::sim::SimulatedCanDrive& canDrive = OpenCanDrive();
    values = std::make_shared<jz::sim::EncoderTestValuesHandler>();
    canDrive.AddHandlerFirst(values);
    motor = std::make_shared<jz::sim::MotorControlHandler>();
    canDrive.AddHandler(motor);
    // Shortens the test's run to 1.5 s.
    access->encoderRunMs() = 1500;
  }
  // Runs one test to its verdict.
  bool RunTest() {
    // The spy exists before the click, so a quick finish is not missed.
    QSignalSpy finished(window.get(), &MainWindow::encoderTestFinished);
    Click(ui->btn_encoderTest);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 20000));
    // The signal's argument is true when the test failed. If no finish arrives, the helper returns
    // false.
    return finished.isEmpty() ? false : finished.at(0).at(0).toBool();
  }
  std::shared_ptr<jz::sim::EncoderTestValuesHandler> values;
  std::shared_ptr<jz::sim::MotorControlHandler> motor;
};

TEST_F(EncoderTestThroughTheDrive, VerdictFollowsTheAnswers) {
  ConfirmAnswer answer(true);
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  struct Row {
    const char* why;
    jz::sim::EncoderTestValuesHandler::Script script;
    bool failed;
    const char* message;  // start of the warning box's text when failed
  };
  // Each script maps a read id and a read index to a value; std::nullopt leaves the read
  // unanswered.
  auto ramp = [](int n) { return 0.001f * static_cast<float>(n); };
  const std::vector<Row> rows = {
      {"aligned", [&](uint8_t, int n) -> std::optional<float> { return ramp(n); }, false, nullptr},
      {"a 0.5 offset", [&](uint8_t rid, int n) -> std::optional<float> { return ramp(n) - (rid == 81 ? 0.5f : 0); },
       false, nullptr},
      {"one pair 0.03 off",
       [&](uint8_t rid, int n) -> std::optional<float> { return ramp(n) + (rid == 80 && n == 40 ? 0.03f : 0); }, true,
       "输出轴编码器校准失败！请重新校准！！\nmaxPosDiff = "},
      {"no answers", [](uint8_t, int) -> std::optional<float> { return std::nullopt; }, true, "编码器测试数据不足: 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    values->SetScript(row.script);
    const int noticesBefore = static_cast<int>(notices.size());
    EXPECT_EQ(RunTest(), row.failed);
    if (!row.failed) {
      ASSERT_EQ(static_cast<int>(notices.size()), noticesBefore + 1);
      EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("输出轴校准成功！"));
      continue;
    }
    bool shown = false;
    // A failure's box is found by the start of its text and closed, so the next row begins with no
    // boxes open.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible() || !box->text().startsWith(QString::fromUtf8(row.message))) continue;
      shown = true;
      EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
      box->close();
    }
    EXPECT_TRUE(shown);
  }
  // Every run asks once, and the message boxes are not counted.
  EXPECT_EQ(answer.asked(), static_cast<int>(rows.size()));
}

TEST_F(EncoderTestThroughTheDrive, FramesInOrderModeRestoredSecondClickIgnored) {
  ConfirmAnswer answer(true);
  access->typedConfirm() = true;  // the typed form of the same question
  values->SetScript([](uint8_t, int n) -> std::optional<float> { return 0.001f * static_cast<float>(n); });
  // Set before the run and checked after it, to show the test puts the mode back.
  access->hub()->controlMode = 3;  // the debug page's PVT commands
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  // The mode frame sent after the run must carry this 4, as the last frame's check shows.
  record.words[10] = 4;
  access->lastRecord() = record;
  bus.ClearLog();
  QSignalSpy finished(window.get(), &MainWindow::encoderTestFinished);
  Click(ui->btn_encoderTest);
  // Clicked while the first test runs; this click must neither ask nor start anything.
  Click(ui->btn_encoderTest);  // while the first runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 20000));
  // Gives a second run time to finish if one had started.
  QTest::qWait(200);
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(answer.asked(), 1) << "the second click asked nothing";
  EXPECT_EQ(access->hub()->controlMode.load(), 3u);

  std::vector<jz::sim::BusFrame> others;
  for (const jz::sim::BusFrame& f : Sent()) {
    // The 0x7FF frames whose third byte is 0x33 are the repeated reads. Exactly five other frames
    // remain.
    const bool read = f.frame.id == 0x7FF && f.frame.data.size() >= 4 && f.frame.data[2] == 0x33;
    if (!read) others.push_back(f);
  }
  ASSERT_EQ(others.size(), 5u);
  EXPECT_EQ(others[0].frame.id, 0x7FFu);
  // First frame: the mode frame with 2.
  EXPECT_EQ(others[0].frame.data, (jz::sim::Bytes{0x23, 0x01, 0x55, 0x0A, 2, 0, 0, 0}));
  EXPECT_EQ(others[1].frame.id, kCanId + 0x100);
  // Then three frames on kCanId + 0x100: one ending 0xFC, one carrying position and velocity as
  // two floats, and one ending 0xFD.
  EXPECT_EQ(others[1].frame.data, (jz::sim::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}));
  float position = 0, velocity = 0;
  std::memcpy(&position, others[2].frame.data.data(), 4);
  std::memcpy(&velocity, others[2].frame.data.data() + 4, 4);
  EXPECT_EQ(others[2].frame.id, kCanId + 0x100);
  EXPECT_FLOAT_EQ(position, 1256.6f);
  EXPECT_FLOAT_EQ(velocity, 2.0f);
  EXPECT_EQ(others[3].frame.id, kCanId + 0x100);
  EXPECT_EQ(others[3].frame.data.back(), 0xFD);
  // Last frame: the mode frame again with the record's 4.
  EXPECT_EQ(others[4].frame.data, (jz::sim::Bytes{0x23, 0x01, 0x55, 0x0A, 4, 0, 0, 0})) << "the mode read before";
  // More than 100 reads of id 80 over the 1.5 s run.
  EXPECT_GT(values->reads(80), 100);
}

TEST_F(EncoderTestThroughTheDrive, RefusedConfirmationSendsNothing) {
  ConfirmAnswer answer(false);
  bus.ClearLog();
  QSignalSpy finished(window.get(), &MainWindow::encoderTestFinished);
  Click(ui->btn_encoderTest);
  EXPECT_EQ(answer.asked(), 1);
  // Waits long enough that a frame sent after the refusal would show up.
  QTest::qWait(300);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(finished.size(), 0);
}

TEST_F(EncoderTestThroughTheDrive, WindowClosedMidTest) {
  ConfirmAnswer answer(true);
  values->SetScript([](uint8_t, int n) -> std::optional<float> { return 0.001f * static_cast<float>(n); });
  Click(ui->btn_encoderTest);
  // Waits until the test is well under way, with more than ten reads of id 80.
  ASSERT_TRUE(QTest::qWaitFor([&] { return values->reads(80) > 10; }, 5000));
  // The window goes first; access is only destroyed after it and never used.
  window.reset();
  access.reset();
  // Closed mid-test: no engine task runs on, the test's own steps stop (nothing more goes to the drive), and
  // the window let go of the port (the only descriptor of it left is the test's own).
  EXPECT_FALSE(Engine().HasActiveTask());
  bus.ClearLog();
  QTest::qWait(300);
  EXPECT_TRUE(Sent().empty()) << Sent().size() << " frames after the close";
  EXPECT_EQ(OpenDescriptorsOf(pty.slavePath()), 1);
}

}  // namespace
