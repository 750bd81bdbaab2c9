// The production automation as a station operator meets it, through the real main window offscreen: the four
// controls of the automation box and its combos, the completion hooks the pages post, the steps against the
// simulated drives (UART console on a pty, a drive behind the simulated serial CAN adapter) and the loopback
// repository server, and the combined result dialog. Standard output is captured where the queue prints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/firmware_repository_client.h"
#include "tests/app/window_device_access.h"
#include "engine/task_manager.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/console_can_bridge.h"
#include "tests/support/drive_feedback_sim.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/support/v0_device_simulator.h"
#include "services/updatemanager.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/uiUtils.h"
#include "widgets/canTxModel.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

// Runs the station's production automation through a real MainWindow and checks what its queue,
// its pages and the simulated hardware end up doing. ProductionTestAccess reaches the window's
// private queue, mode, rule and result-dialog state, and builds step bodies by name.
// ProductionTest owns the window, a simulated UART drive on a pty and a temporary firmware folder,
// and it collects the window's quit notices. Cases either queue single steps by hand or pick a
// mode and press start, then poll the queue's state and current index within a time bound while
// the drive, the CAN bus or the loopback repository answers. Subclasses put the drive behind a
// simulated serial CAN adapter, bridge the console drive onto a CAN bus, or build result dialogs
// by hand.
struct ProductionTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomTaskQueue& queue() const { return window.taskQueue; }
  // Wraps an int-returning body so cases can write plain numbers; the cast relies on them matching
  // TaskState as the first test's rows show: 0 moves on to the next step, 1 waits for a hook, 2
  // fails the step.
  void addStep(const std::string& name, std::function<int()> run) const {
    window.taskQueue.addTaskStep([run] { return static_cast<TaskState>(run()); }, name);
  }
  // Takes the queue's own mutex, then sets the values a fresh queue shows (no steps, current -1,
  // Idle), so a case can queue one step again between rows without rebuilding a mode.
  void clearSteps() const {
    std::lock_guard lock(window.taskQueue.mutex);
    window.taskQueue.steps.clear();
    window.taskQueue.current = -1;
    window.taskQueue.state = QueueState::Idle;
  }
  // Step names in queue order, compared by cases with whole mode tables.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& step : window.taskQueue.steps) names.push_back(step->name);
    return names;
  }
  uint8_t mode() const { return window.autoTaskMode; }
  std::atomic<bool>& loopRunning() const { return window.autoLoopRunning; }
  QPointer<QDialog>& debugResult() const { return window.debugResultDialog; }
  QPointer<QDialog>& paramCheck() const { return window.paramCaliResultDialog; }
  QPointer<QDialog>& combined() const { return window.combineResultDialog; }
  QPointer<QDialog>& motorLut() const { return window.motorLutDialog; }
  QPointer<QDialog>& outputLut() const { return window.outputLutDialog; }
  ESC_INF& legacyParams() const { return window.legacyParams; }
  jz::core::EscInf& lastEscInf() const { return window.lastEscInf; }
  AutoRule& rule() const { return window.autoRule; }
  AutoParam& selfTest() const { return window.autoParam; }
  int& waitMs() const { return window.autoParamWaitMs; }
  std::function<QDate()>& date() const { return window.autoDate; }
  QString& repositoryBase() const { return window.repositoryBaseUrl; }
  int repositoryAsks() const { return window.repositoryAsks; }
  int& presetIndex() const { return window.presetIndex; }
  int& specialMotorType() const { return window.specialMotorType; }
  CustomCDC* hub() const { return window.cdc.data(); }
  CANTxModel*& sendSettings() const { return window.canTxModel; }
  // Step bodies by name, as the mode table queues them.
  std::function<int()> step(const std::string& name) const {
    MainWindow* w = &window;
    // Names not listed here give an empty std::function. AutoCaliMotor and AutoCaliOutput share
    // one body, told apart by the flag: false for the motor side, true for the output side.
    if (name == "AutoWriteSN") return [w] { return w->autoWriteSNCodeTask(); };
    if (name == "AutoCaliNppGrParam") return [w] { return w->autoCaliNppGrParamTask(); };
    if (name == "AutoParamCheck") return [w] { return w->autoParamCali(); };
    if (name == "AutoShowCombineResultDialog") return [w] { return w->autoShowCombineResultDialog(); };
    if (name == "AutoMotorFirmwareVerfication") return [w] { return w->autoMotorFirmwareVerfication(); };
    if (name == "AutoMotorencoderVerfication") return [w] { return w->autoMotorEncoderVerfication(); };
    if (name == "AutoParamPresetTask") return [w] { return w->autoParamPresetTask(); };
    if (name == "AutoReadVersionTask") return [w] { return w->autoReadVersionTask(); };
    if (name == "AutoCaliMotor") return [w] { return w->autoCaliSideTask(false); };
    if (name == "AutoCaliOutput") return [w] { return w->autoCaliSideTask(true); };
    return {};
  }
  // The firmware file chosen as the panel's file button does.
  void chooseFirmware(const QString& path) const { window.motorFirmwareFileOpen(path); }
  QString lastReadVersion() const { return window.lastReadVersion; }
  // The server the firmware page's own checks ask (the fool-proofing flow of the upgrade button).
  void setPageRepository(const QString& url) const { window.firmwareRepository()->setBaseUrl(url); }
  // Opens the device through the window's own open path, so the same connection the pages use
  // carries the steps.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
};

namespace {

constexpr int kWaitMs = 15000;  // a bound against a hang, not a speed limit

// The raw bits of a float as the drive's answers and parameter frames carry them; for example
// Bits(2.0f) is 0x40000000, so values can be compared exactly.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Creates the artifacts folder on each call so a screenshot save never fails for a missing
// directory.
QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

// Deferred deletes are sent explicitly because processEvents outside a running event loop does not
// deliver them. Three rounds also deliver deletions that are posted while the objects of an
// earlier round are being destroyed.
void DeleteLaterNow() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Counts top-level widgets whose title matches exactly; cases use it to prove that no result
// window is left behind.
int TopLevelsTitled(const QString& title) {
  int count = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->windowTitle() == title) ++count;
  return count;
}

// The operator at the station: confirms every question (typing the word where the typed form asks for it),
// noting each question's text, and closes the message boxes.
class StationOperator {
 public:
  // The watcher calls Answer for every modal it sees. asked is declared before watcher_, so the
  // list exists before the watcher can call back into it.
  StationOperator() : watcher_([this](QWidget* modal) { Answer(modal); }) {}
  QStringList asked;

 private:
  // Only a button whose text is exactly the confirmation word counts as a question. Every
  // non-empty label of that modal goes into asked, in the order findChildren returns them.
  void Answer(QWidget* modal) {
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == "确认") {
        for (QLabel* label : modal->findChildren<QLabel*>())
          if (!label->text().isEmpty()) asked << label->text();
        if (auto* word = modal->findChild<QLineEdit*>()) word->setText("确认");  // the typed form
        button->click();
        return;
      }
    }
    // A modal without that button is treated as a message box and closed through the watcher, and
    // its text is not recorded in asked.
    watcher_.closeMessageBox(modal);
  }
  ModalWatcher watcher_;
};

// The shared fixture: one MainWindow per case, a console drive on a pty, and notices collected
// from autoQuitMessageBoxShow.
class ProductionTest : public WindowTest {
 public:  // the cases' lambdas act through the fixture
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    // Each notice the window raises through autoQuitMessageBoxShow is appended to notices instead
    // of appearing as a box, so cases can compare the exact texts.
    QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                     [this](const QString& text) { notices << text; });
  }
  // The order matters: every engine task is stopped and the repository's pending asks drain before
  // the device is closed and the window destroyed, so no worker or reply reaches a window that is
  // gone. Boxes and dialogs left at top level are then deleted as well.
  void TearDown() override {
    jz::core::TaskManager::instance().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return access().repositoryAsks() == 0; }, 5000));
    access().close();
    window.reset();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox") || top->inherits("QDialog")) top->deleteLater();
    DeleteLaterNow();
  }

  // The returned object holds a reference to *window, so it is only valid until window is replaced
  // or reset.
  ProductionTestAccess access() { return {*window}; }
  Ui_MainWindow& ui() { return *access().ui(); }
  QueueState state() { return access().queue().state; }
  int current() { return access().queue().current; }
  // Invokes the named slot queued, as a page posts its completion hook, then processes events once
  // so the hook has been delivered when Post returns.
  void Post(const char* slot, const QString& step) {
    QMetaObject::invokeMethod(window.get(), slot, Qt::QueuedConnection, Q_ARG(QString, step));
    QCoreApplication::processEvents();
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Returns false without opening anything when the pty drive did not start. The switch is left
  // unchecked before the open, and the serial-number test checks that it stays that way.
  bool OpenUart() {
    if (!drive.ok()) return false;
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString(drive.port_name()), QString(), "pty", "", 0, 0};
    ui().sw_btn_canUart->setChecked(false);
    return access().open(device);
  }
  // Reads the drive's record onto the page as the parameter page does.
  bool ReadOverUart(const jz::core::EscInf& record) {
    drive.SetRecord(record);
    ui().ReadAllParam->click();
    // Done once the window's last record holds exactly the drive's words, which means the page's
    // read went over the console and was decoded.
    return QTest::qWaitFor([&] { return access().lastEscInf().words == record.words; }, kWaitMs);
  }

  // A firmware image of the given file name, chosen on the firmware panel.
  void ChooseFirmware(const QString& fileName, const QByteArray& image = QByteArray(300, '\x5A')) {
    // The file is written into the temporary folder under the given name, because the name itself
    // carries the model and version that the verification steps compare.
    QFile file(firmwareDir.filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    access().chooseFirmware(file.fileName());
  }
  // The set-up of a step: a version read through the panel's button, done once `read` holds (given the
  // panel's version signals of this read) and the read task is gone. A read whose reply missed the drive's
  // reply window (a loaded machine may run the simulated drive late) ends with the notice `missed`: it is
  // read again and that notice is not kept, for the steps after the read are what the tests check.
  bool ClickReadVersion(const QString& missed, const std::function<bool(const QSignalSpy& shown)>& read) {
    // A bounded retry: each try gets a fresh spy and remembers how many notices existed before it,
    // so only this try's notices are examined.
    constexpr int kTries = 5;
    for (int i = 0; i < kTries; ++i) {
      QSignalSpy shown(window.get(), &MainWindow::appVersionChanged);
      const qsizetype seen = notices.size();
      Click(ui().upgradeGroupBox->btn_readVersion);
      bool done = false;
      const bool ended = QTest::qWaitFor(
          [&] {
            // The predicate is examined only after the read task has ended, so a read that is
            // still running is never judged half way.
            if (jz::core::TaskManager::instance().HasActiveTask()) return false;
            done = read(shown);
            return done || notices.mid(seen).contains(missed);
          },
          kWaitMs);
      // A timeout ends the tries at once with false; a success ends them with true. Only the
      // missed-reply notice leads to another try.
      if (!ended || done) return done;
      // The missed notice found after this try's mark is removed, so later comparisons of notices
      // do not see it; five misses in a row give false.
      notices.removeAt(notices.indexOf(missed, seen));
    }
    return false;
  }
  // The drive reports `app` as its application version over the console; the panel's read button asks it,
  // and the version is shown and kept.
  bool ReadVersion(const std::array<uint8_t, 4>& app) {
    drive.SetVersions({1, 0, 0, 0}, app);
    const QString text = QStringLiteral("%1.%2.%3.%4").arg(app[0]).arg(app[1]).arg(app[2]).arg(app[3]);
    return ClickReadVersion(QStringLiteral("读版本失败: read version timeout"), [&](const QSignalSpy& shown) {
      return !shown.isEmpty() && access().lastReadVersion() == text;
    });
  }
  // Copies the simulator's flash contents into a QByteArray, so cases can compare them with the
  // image they chose.
  QByteArray Flashed() const {
    const jz::sim::Bytes flash = drive.flash();
    return QByteArray(reinterpret_cast<const char*>(flash.data()), static_cast<qsizetype>(flash.size()));
  }

  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  QStringList notices;
  QTemporaryDir firmwareDir;
};

// Starts from the V37 sample record and changes only pole pairs, gear ratio and SN, writing the
// fields back into the record. SN 14745 differs from the 28186 that the serial-number step writes
// in these cases, so the write shows on the drive.
jz::core::EscInf DriveRecord(uint32_t polePairs, float gearRatio) {
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  ESC_INF fields = EscInfRecordOf(record);
  fields.POLE = polePairs;
  fields.Gr = gearRatio;
  fields.SN = 14745;
  EscInfFromEscInf(fields, record);
  return record;
}

// ---- The queue ----

TEST_F(ProductionTest, ControlsAndHooksMoveTheQueueAsTheTransitionsSay) {
  // Holds the letters of the steps called since the last row; failuresLeft makes step C fail
  // exactly once.
  std::string calls;
  int failuresLeft = 1;
  // Starts false so the final check proves that a retry set it.
  access().loopRunning() = false;
  struct Row {
    const char* what;
    std::function<void()> act;
    QueueState state;
    int current;
    const char* calls;   // step calls since the last row
    const char* printed;  // standard output of the row
  };
  // Worked trace: start runs A (0, move on) and B (1, wait), so the queue waits at index 1 with
  // calls "AB". Hooks for C or "b" are ignored because names must match exactly, case included.
  // B's hook runs C, whose first call gives 2, so the queue fails at 2. Retry runs C again; now
  // failuresLeft is below zero, so C gives 0 and the queue finishes with current -1.
  const std::vector<Row> rows = {
      {"start with no steps", [&] { Click(ui().startBtn); }, QueueState::Idle, -1, "", ""},
      {"start runs to the first waiting step",
       [&] {
         access().addStep("A", [&] { calls += 'A'; return 0; });
         access().addStep("B", [&] { calls += 'B'; return 1; });
         // The post-decrement compares first: the first call sees 1 > 0 and fails; every later
         // call sees 0 or less and succeeds.
         access().addStep("C", [&] { calls += 'C'; return failuresLeft-- > 0 ? 2 : 0; });
         Click(ui().startBtn);
       },
       QueueState::Waiting, 1, "AB", ""},
      {"a hook of another step", [&] { Post("completeAutoStep", "C"); }, QueueState::Waiting, 1, "", ""},
      {"a hook that differs in case", [&] { Post("completeAutoStep", "b"); }, QueueState::Waiting, 1, "", ""},
      {"start again restarts from the first step", [&] { Click(ui().startBtn); }, QueueState::Waiting, 1, "AB", ""},
      {"the hook of the waiting step", [&] { Post("completeAutoStep", "B"); }, QueueState::Failed, 2, "C",
       "⚠️ Task failed: C\n"},
      {"retry runs the failed step again", [&] { Click(ui().retryBtn); }, QueueState::Finished, -1, "C", ""},
      {"a hook after the end", [&] { Post("completeAutoStep", "C"); }, QueueState::Finished, -1, "", ""},
      {"start, then stop", [&] { Click(ui().startBtn); Click(ui().stopBtn); }, QueueState::Stopped, -1, "AB", ""},
      {"a late hook of the stopped step", [&] { Post("completeAutoStep", "B"); }, QueueState::Stopped, -1, "", ""},
      {"retry with no current step", [&] { Click(ui().retryBtn); }, QueueState::Stopped, -1, "", ""},
      {"a posted failure of the waiting step", [&] { Click(ui().startBtn); Post("failAutoStep", "B"); },
       QueueState::Failed, 1, "AB", "⚠️ Task failed: B\n"},
      {"a failure of another step", [&] { Post("failAutoStep", "A"); }, QueueState::Failed, 1, "", ""},
      {"retry after the failure", [&] { Click(ui().retryBtn); }, QueueState::Waiting, 1, "B", ""},
  };
  // Every row captures standard output around its action, because the queue prints each failed
  // step's name.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    calls.clear();
    testing::internal::CaptureStdout();
    row.act();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
    EXPECT_EQ(state(), row.state);
    EXPECT_EQ(current(), row.current);
    EXPECT_EQ(calls, row.calls);
  }
  EXPECT_TRUE(access().loopRunning().load()) << "retry sets the loop flag even with no current step";

  testing::internal::CaptureStdout();
  // Reset rebuilds the selected mode, which is still mode 0 here, and replaces the hand-made steps
  // A, B and C with its ten steps.
  Click(ui().resetBtn);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setup completed: 10 tasks in queue\n");
  EXPECT_EQ(state(), QueueState::Idle);
  EXPECT_EQ(current(), -1);
}

// What arrives while a step waits in a local event loop is applied in order once it has returned.
TEST_F(ProductionTest, EventsDuringAStepAreAppliedInOrderAfterIt) {
  // Closes any box a step might raise, so no modal blocks the step's local event loop.
  ModalWatcher modals;
  struct Case {
    const char* what;
    std::vector<std::function<void(ProductionTest&)>> posts;
    bool nextRan;
    QueueState state;
    size_t steps;  // steps in the queue afterwards
    bool stepStoppedAtOnce;
  };
  const auto hook = [](ProductionTest& t) { t.Post("completeAutoStep", "W"); };
  const auto stop = [](ProductionTest& t) {
    QMetaObject::invokeMethod(t.ui().stopBtn, "click", Qt::QueuedConnection);
  };
  const auto reset = [](ProductionTest& t) {
    QMetaObject::invokeMethod(t.ui().resetBtn, "click", Qt::QueuedConnection);
  };
  const auto modeChange = [](ProductionTest& t) {
    QMetaObject::invokeMethod(t.ui().combo_autoTaskSelected, "setCurrentIndex", Qt::QueuedConnection,
                              Q_ARG(int, 3));
  };
  const auto wake = [](ProductionTest& t) { emit t.window->MessageInfo(17); };  // no box, the wake-up only
  // Reading the rows: a hook delivered before a stop lets N run and the stop then applies; a stop
  // before the hook stops the queue at once and N never runs. Reset goes back to Idle with mode
  // 0's ten steps, and a mode change to index 3 leaves the single preset step. A wake-up alone
  // leaves W waiting.
  const std::vector<Case> cases = {
      {"hook, then stop", {hook, wake, stop}, true, QueueState::Stopped, 2, true},
      {"stop, then hook", {stop, hook}, false, QueueState::Stopped, 2, true},
      {"hook, then reset", {wake, hook, reset}, true, QueueState::Idle, 10, false},
      {"mode change, then hook", {modeChange, hook}, false, QueueState::Idle, 1, false},
      {"wake-up only", {wake}, false, QueueState::Waiting, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh window: the previous case left its queue stopped, reset or rebuilt,
    // and its steps capture this case's references.
    window = std::make_unique<MainWindow>();
    bool nextRan = false;
    bool stoppedAtOnce = false;
    access().addStep("W", [&] {
      for (const auto& post : c.posts) post(*this);
      delayMilliseconds(50);  // the posted events run in here
      // Reads the running flag of W right after its own events have been applied, while W's body
      // is still on the stack; a stop clears the flag at once.
      stoppedAtOnce = !access().queue().steps[0]->running;
      return 1;
    });
    access().addStep("N", [&] {
      nextRan = true;
      return 0;
    });
    testing::internal::CaptureStdout();
    Click(ui().startBtn);
    QCoreApplication::processEvents();
    // The captured output is discarded; only the queue's state is compared in this test.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nextRan, c.nextRan);
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(access().queue().steps.size(), c.steps);
    EXPECT_EQ(stoppedAtOnce, c.stepStoppedAtOnce);
    // After a stop or a reset the queue keeps no current step, whatever was running when the event
    // came.
    if (c.state == QueueState::Stopped || c.state == QueueState::Idle) {
      EXPECT_EQ(current(), -1);
    }
  }
}

TEST_F(ProductionTest, EachModeQueuesItsStepsAndTheSameIndexDoesNotRebuild) {
  using Names = std::vector<std::string>;
  // Row i holds the step names that selecting mode i queues; the first row is also what reset
  // builds while the mode is still 0, and the last mode queues nothing.
  const std::vector<Names> modes = {
      {"AutoInit", "autoCaliParamTask", "AutoReadAllParamTask", "AutoCaliNppGrParam", "AutoCaliMotor",
       "AutoCaliOutput", "AutoDebug", "AutoParamCheck", "AutoWriteSN", "AutoShowCombineResultDialog"},
      {"AutoInit", "AutoReadAllParamTask", "AutoCaliMotor", "autoCaliParamTask", "AutoCaliOutput", "AutoWriteSN"},
      {"AutoReadWriteSNCodeTask"},
      {"AutoParamPresetTask"},
      {"AutoUpgradeTask"},
      {"AutoReadAllParamTask", "AutoReadVersionTask", "AutoMotorUpgradeDetect"},
      {"AutoEncoderUpgradeTask"},
      {"AutoReadAllParamTask", "AutoReadVersionTask", "AutoMotorFirmwareVerfication"},
      {"AutoReadAllParamTask", "AutoReadVersionTask", "AutoMotorencoderVerfication"},
      {},
  };
  EXPECT_TRUE(access().names().empty()) << "nothing is queued before a mode is chosen or reset is pressed";
  // Start on an empty queue leaves the queue Idle and runs nothing.
  Click(ui().startBtn);
  EXPECT_EQ(state(), QueueState::Idle);
  for (int mode = 0; mode < static_cast<int>(modes.size()); ++mode) {
    SCOPED_TRACE(mode);
    testing::internal::CaptureStdout();
    // Mode 0 is reached by reset, the modes the combo lists by its index, and any higher mode
    // through qtest_selectAutoTask. Each path prints the setup line with the step count, for
    // example "Setup completed: 0 tasks in queue" for the empty mode.
    if (mode == 0)
      Click(ui().resetBtn);
    else if (mode < ui().combo_autoTaskSelected->count())
      ui().combo_autoTaskSelected->setCurrentIndex(mode);
    else
      window->qtest_selectAutoTask(mode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Setup completed: " + std::to_string(modes[mode].size()) + " tasks in queue\n");
    EXPECT_EQ(access().mode(), mode);
    EXPECT_EQ(access().names(), modes[mode]);
  }

  // Same index again: neither the combo's signal nor the direct selection rebuilds, so no setup
  // line is printed and the first step is the very same object.
  ui().combo_autoTaskSelected->setCurrentIndex(3);
  const TaskStep* built = access().queue().steps.at(0).get();
  testing::internal::CaptureStdout();
  emit ui().combo_autoTaskSelected->currentIndexChanged(3);  // the same index again
  window->qtest_selectAutoTask(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(access().queue().steps.at(0).get(), built);
  testing::internal::CaptureStdout();
  // Reset rebuilds the current mode, which is now 3, so one step is queued rather than mode 0's
  // ten.
  Click(ui().resetBtn);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setup completed: 1 tasks in queue\n");
  EXPECT_EQ(access().names(), Names{"AutoParamPresetTask"});

  // The preset combo lists 23 CAN ids, but not in steps of one: row 8 shows id 13, and row 22
  // shows id 27. The row index, not the id, is stored as presetIndex.
  ASSERT_EQ(ui().comboCom_presetcanid->count(), 23);
  EXPECT_EQ(ui().comboCom_presetcanid->itemText(0), "CAN ID 1");
  EXPECT_EQ(ui().comboCom_presetcanid->itemText(8), "CAN ID 13");
  EXPECT_EQ(ui().comboCom_presetcanid->itemText(22), "CAN ID 27");
  ui().comboCom_presetcanid->setCurrentIndex(20);
  EXPECT_EQ(access().presetIndex(), 20);

  // The window is shown and the tab holding the automation box is selected, so the screenshot
  // shows the controls as laid out.
  window->show();
  ui().tabWidget->setCurrentWidget(ui().tab_Hidden);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ui().autoTaskGroupBox->grab().save(ArtifactPath("production_controls.png")));
}

// ---- Steps against the drives ----

TEST_F(ProductionTest, WriteSerialNumberPutsTheDateCodeOnTheDrive) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  // The serial-number step writes into the record the page has read, so the record must be read
  // first.
  ASSERT_TRUE(ReadOverUart(DriveRecord(14, 1.0f)));
  // A fixed date makes the written code reproducible; with this date the drive and the window both
  // hold 28186, which is 0x6E1A.
  access().date() = [] { return QDate(2026, 12, 13); };
  access().addStep("AutoWriteSN", access().step("AutoWriteSN"));
  Click(ui().startBtn);
  // The step waits after start and finishes only when the drive confirms the write.
  EXPECT_EQ(state(), QueueState::Waiting);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QueueState::Finished; }, kWaitMs))
      << "the write's success completes the step";
  EXPECT_EQ(EscInfRecordOf(drive.record()).SN, 28186u);
  EXPECT_EQ(access().legacyParams().SN, 28186u);
  EXPECT_FALSE(ui().sw_btn_canUart->checked());
}

TEST_F(ProductionTest, PolePairsAndGearRatioAreBroughtInLineWithTheRule) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  ASSERT_TRUE(ReadOverUart(DriveRecord(14, 9.0f)));
  access().addStep("AutoCaliNppGrParam", access().step("AutoCaliNppGrParam"));

  // Both equal: nothing written, done at once.
  access().rule().Npp = 14;
  access().rule().Gr = 9.0f;
  int writes = drive.command_count(jz::sim::kWriteParam);
  Click(ui().startBtn);
  EXPECT_EQ(state(), QueueState::Finished);
  QTest::qWait(50);
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), writes);

  // The drive refuses the write: the step keeps waiting, and a retry writes again instead of passing.
  access().rule().Gr = 10.0f;
  // The drive refuses parameter writes with this verdict, so the write goes out but the step keeps
  // waiting.
  drive.SetWriteVerdict('Z');
  Click(ui().startBtn);
  EXPECT_EQ(state(), QueueState::Waiting);
  // The page's edits show the rule's values before the write is sent.
  EXPECT_EQ(ui().GrEdit->text(), "10");
  EXPECT_EQ(ui().POLEEdit->text(), "14");
  ASSERT_TRUE(QTest::qWaitFor([&] { return drive.command_count(jz::sim::kWriteParam) > writes; }, kWaitMs));
  // Some time passes after the refused write to show that the refusal neither completes nor fails
  // the step.
  QTest::qWait(300);
  EXPECT_EQ(state(), QueueState::Waiting);
  writes = drive.command_count(jz::sim::kWriteParam);
  drive.SetWriteVerdict('U');
  // Retry runs the step again, which writes again; the drive now accepts, and its record holds
  // gear ratio 10 with pole pairs unchanged.
  Click(ui().retryBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QueueState::Finished; }, kWaitMs));
  EXPECT_GT(drive.command_count(jz::sim::kWriteParam), writes);
  EXPECT_EQ(EscInfRecordOf(drive.record()).Gr, 10.0f);
  EXPECT_EQ(EscInfRecordOf(drive.record()).POLE, 14u);
}

TEST_F(ProductionTest, SelfTestCheckTakesTheSevenAnswersAndShowsTheTable) {
  const float values[7] = {1.5f, 24.0f, 35.0f, 30.0f, 0.01f, 0.02f, 0.03f};
  // Stands in for the drive: each request for the self-test values is answered at once through the
  // hub's signal. The answer to 60 is sent twice, and only the last one counts, so V_BUS is 24 and
  // not 99.
  QObject::connect(window.get(), &MainWindow::autoParamRead, window.get(), [&] {
    emit access().hub()->selfTestParamAnswered(60, Bits(99.0f));  // replaced below: counted once
    for (int i = 0; i < 7; ++i) emit access().hub()->selfTestParamAnswered(59 + i, Bits(values[i]));
  });
  // The bus voltage bounds of 20 to 30 bracket the answer 24.
  access().rule().MIN_V_BUS = 20;
  access().rule().MAX_V_BUS = 30;
  access().addStep("AutoParamCheck", access().step("AutoParamCheck"));
  Click(ui().startBtn);
  // All answers arrive inside the start click, so the step has finished before the click returns.
  EXPECT_EQ(state(), QueueState::Finished);
  // Identifiers 59 to 65 fill the self-test in order: 59 gives Ibase 1.5, 60 gives V_BUS 24, and
  // 65 gives IOFF_W 0.03.
  EXPECT_EQ(access().selfTest().Ibase, 1.5f);
  EXPECT_EQ(access().selfTest().V_BUS, 24.0f);
  EXPECT_EQ(access().selfTest().IOFF_W, 0.03f);
  ASSERT_TRUE(access().paramCheck());
  EXPECT_EQ(access().paramCheck()->windowTitle(), "参数校验");
  auto* table = access().paramCheck()->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 7);
  EXPECT_TRUE(access().paramCheck()->grab().save(ArtifactPath("production_param_check.png")));
}

TEST_F(ProductionTest, SelfTestCheckOfASilentDriveFailsWithTheReceiveError) {
  ModalWatcher modals;
  // A wait of 2 ms per poll lets the silent drive's timeout come almost at once.
  access().waitMs() = 2;
  access().addStep("AutoParamCheck", access().step("AutoParamCheck"));
  testing::internal::CaptureStdout();
  Click(ui().startBtn);
  // The failure is printed once and the queue stops in Failed; one receive-error box is raised and
  // no check dialog is kept.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "⚠️ Task failed: AutoParamCheck\n");
  EXPECT_EQ(state(), QueueState::Failed);
  ASSERT_EQ(modals.boxes().size(), 1);
  EXPECT_EQ(modals.boxes()[0].text, "数据接收错误");
  EXPECT_FALSE(access().paramCheck());
}

// The drive sequence up to the motor-side calibration: the pre-calculation confirmed (a Kite hub motor: its
// frame is the step's completion), the parameters read by the page, pole pairs and gear ratio already right.
TEST_F(ProductionTest, DriveSequenceRunsThroughThePagesToTheMotorCalibration) {
  StationOperator station;
  const QStringList& asked = station.asked;
  // Shared with the tap, which the drive's thread may still run after this test's body has ended.
  struct Line {
    // The mutex guards the bytes, because the tap appends from the drive's thread while the test
    // reads them.
    std::mutex mutex;
    std::vector<uint8_t> bytes;
  };
  const auto line = std::make_shared<Line>();
  drive.SetByteTap([line](const jz::sim::Bytes& bytes) {
    std::lock_guard lock(line->mutex);
    line->bytes.insert(line->bytes.end(), bytes.begin(), bytes.end());
  });
  ASSERT_TRUE(OpenUart());
  drive.SetRecord(DriveRecord(14, 9.0f));
  access().rule().Npp = 14;
  access().rule().Gr = 9.0f;
  // Together with the calibration switch, this value makes the sequence go the way the comment
  // above describes.
  access().specialMotorType() = 1;
  ui().sw_btn_calibration->setChecked(true);
  // Reset builds the ten mode-0 steps; start runs them until the motor-side calibration at index 4
  // waits.
  Click(ui().resetBtn);
  Click(ui().startBtn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return current() == 4 && state() == QueueState::Waiting; }, kWaitMs));
  EXPECT_EQ(access().names()[4], "AutoCaliMotor");
  // Asked twice: before the electrical pre-calculation and before the calibration moves the motor.
  const QString question = "电机出厂时已经完成此项，\n非必要无需重复操作！\n严禁带载操作！是否确认执行？";
  EXPECT_EQ(asked, QStringList({question, question}));
  EXPECT_EQ(EscInfRecordOf(access().lastEscInf()).POLE, 14u);
  EXPECT_FALSE(ui().sw_btn_calibration->checked()) << "the motor side is selected";
  const std::vector<uint8_t> kite = {0x01, 0x00, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The lock is held for the rest of the body, so the tap cannot append while the bytes are
  // searched.
  std::lock_guard lock(line->mutex);
  EXPECT_NE(std::search(line->bytes.begin(), line->bytes.end(), kite.begin(), kite.end()), line->bytes.end())
      << "the Kite motor's identification frame went out";
  // Pole pairs and gear ratio already match the rule, so the pole-pair and gear-ratio step writes
  // nothing.
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
}

// Joins the byte vectors in order, as they would go out on the line.
jz::sim::Bytes Concat(std::initializer_list<jz::sim::Bytes> parts) {
  jz::sim::Bytes all;
  for (const jz::sim::Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What the drive streams for each calibration: the old kinds take their table back in packets, the new
// kinds end with the drive's own table.
jz::sim::CalibrationScript MotorOldCalibration() {
  // A two-pole-pair sweep of a small sine wave; the old motor stream then expects 18 write-back
  // packets with this code.
  const auto sweep = jz::sim::MotorSweep(2, [](double f) { return 0.01 * std::sin(6.283 * f); });
  return {.stream = Concat({jz::sim::MotorNppFrame(2), jz::sim::MotorOldStream(sweep)}),
          .write_back_code = 'd',
          .write_back_packets = 18};
}

jz::sim::CalibrationScript OutputOldCalibration() {
  jz::sim::Bytes stream = Concat({jz::sim::OutOldSample('h', 0.5f, 0.25f, 0.0f, 0x0101, 0x0202),
                                  jz::sim::OutOldInfo(21, 1)});
  // 4096 samples follow the info frame, each with rising values so every sample differs, and 137
  // write-back packets are expected after the end frame.
  for (uint16_t j = 0; j < 4096; ++j) {
    const jz::sim::Bytes sample = jz::sim::OutOldSample('H', 0.001f * j, 0.0f, 0.0f, j, static_cast<uint16_t>(2 * j));
    stream.insert(stream.end(), sample.begin(), sample.end());
  }
  return {.stream = Concat({stream, jz::sim::OutOldEnd()}), .write_back_code = 'M', .write_back_packets = 137};
}

// Pole-pair frame and judge frame first, then 200 samples whose second value runs 0.01 above the
// first, and the end frame with the drive's own compensation table.
jz::sim::CalibrationScript MotorNewCalibration(uint32_t polePairs) {
  jz::sim::Bytes stream = Concat({jz::sim::MotorNppFrame(polePairs), jz::sim::MotorNewJudge()});
  for (int i = 0; i < 200; ++i) {
    const jz::sim::Bytes sample = jz::sim::MotorNewSample(0.001f * i, 0.001f * i + 0.01f);
    stream.insert(stream.end(), sample.begin(), sample.end());
  }
  return {.stream = Concat({stream, jz::sim::MotorNewEnd(), jz::sim::CompTableFrame('I', 1)})};
}

jz::sim::CalibrationScript OutputNewCalibration() {
  jz::sim::Bytes stream;
  // Fifty output samples with rising values, closed by the end frame and the output side's table.
  for (int i = 0; i < 50; ++i) {
    const jz::sim::Bytes sample = jz::sim::OutNewSample(0.01f * i, 0.02f * i, static_cast<uint16_t>(800 + i),
                                                        static_cast<uint16_t>(1600 + i));
    stream.insert(stream.end(), sample.begin(), sample.end());
  }
  return {.stream = Concat({stream, jz::sim::OutNewEnd(), jz::sim::CompTableFrame('H', 2)})};
}

// A calibration of the old stream kind shows no compensation table, whose display completes the step
// otherwise: the calibration's success completes it.
TEST_F(ProductionTest, OldStreamCalibrationsCompleteTheirSteps) {
  StationOperator station;
  ASSERT_TRUE(OpenUart());
  drive.SetMotorCalibration(MotorOldCalibration());
  drive.SetOutputCalibration(OutputOldCalibration());
  access().addStep("AutoCaliMotor", access().step("AutoCaliMotor"));
  access().addStep("AutoCaliOutput", access().step("AutoCaliOutput"));
  Click(ui().startBtn);
  EXPECT_EQ(state(), QueueState::Waiting);
  // Both calibrations run in one queue, so the time bound is four times the usual one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QueueState::Finished; }, 4 * kWaitMs))
      << "waiting at " << current();
  EXPECT_EQ(drive.command_count(jz::sim::kCalibrationMotor), 1);
  EXPECT_EQ(drive.command_count(jz::sim::kCalibrationOutput), 1);
  // 18 motor packets plus 137 output packets gives 155 write-back packets on the drive.
  EXPECT_EQ(drive.written_packets().size(), 18u + 137u) << "both tables went back to the drive";
  ASSERT_TRUE(access().motorLut()) << "the motor side's result window";
  EXPECT_EQ(access().motorLut()->windowTitle(), "校准结果") << "with no compensation table";

  // A failed old-stream calibration leaves its step waiting.
  jz::sim::CalibrationScript cut = MotorOldCalibration();
  // Cutting the stream in half ends the motor calibration without a result, which fails it.
  cut.stream.resize(cut.stream.size() / 2);
  drive.SetMotorCalibration(cut);
  Click(ui().startBtn);
  ASSERT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, 4 * kWaitMs));
  QTest::qWait(100);
  // The failed calibration neither completes nor fails its step: the queue waits at index 0, the
  // motor step, because the new start began again from the first step.
  EXPECT_EQ(state(), QueueState::Waiting);
  EXPECT_EQ(current(), 0);
}

// ---- Firmware and encoder verification against the repository ----

TEST_F(ProductionTest, FirmwareVerificationFollowsTheRepositoryAndTheChosenFile) {
  ModalWatcher modals;
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  access().repositoryBase() = server.baseUrl();
  ASSERT_TRUE(OpenUart());
  FirmwareGroupBox* panel = ui().upgradeGroupBox;
  access().legacyParams().Gr = 9.0f;
  access().addStep("AutoMotorFirmwareVerfication", access().step("AutoMotorFirmwareVerfication"));
  struct Case {
    const char* what;
    QString file;
    QByteArray answer;
    std::array<uint8_t, 4> version;  // the drive's application version, read before the step
    QueueState state;
    QString notice;  // a match flashes the chosen file: the upgrade's own notice
  };
  // The file name is what the step compares. Model and version are taken from it: for example,
  // version 1021 is matched against the drive's version read as 1.0.2.1.
  const QString file = "APP_RS03_1021_0.bin";  // firmware name RS03_1021_0: model RS03, version 1021
  const QString flashed = "固件升级完成";
  const std::vector<Case> cases = {
      {"name matches", file, R"({"success":true,"name":["RS03"]})", {1, 0, 2, 2}, QueueState::Finished, flashed},
      {"name differs", file, R"({"success":true,"name":["RS04_mult"]})", {1, 0, 2, 1}, QueueState::Failed,
       "固件型号不匹配\nRS04 != RS03"},
      {"a multi-turn file of the model", "APP_RS03_mult_1021_0.bin", R"({"success":true,"name":["RS03_mult"]})",
       {1, 0, 2, 1}, QueueState::Finished, flashed},
      {"no name, same version", file, R"({"success":false})", {1, 0, 2, 1}, QueueState::Finished, flashed},
      {"no name, other version", file, R"({"success":true,"name":[]})", {1, 0, 2, 2}, QueueState::Failed,
       "固件版本不匹配\n1022 != 1021"},
      {"a file name without model and version", "fw.bin", R"({"success":true,"name":["RS03"]})", {1, 0, 2, 1},
       QueueState::Failed, "固件型号不匹配\nRS03 != "},
  };
  int flashes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each flashed image differs in size and content (300 bytes of 0x30, then 301 of 0x31, and so
    // on), so Flashed() proves which file was written.
    const QByteArray image(300 + flashes, static_cast<char>(0x30 + flashes));
    ChooseFirmware(c.file, image);
    ASSERT_TRUE(ReadVersion(c.version));
    // The reply is set after the version read, so every case asks with its own answer.
    server.setReply(MOTOR_NAME_API, LoopbackHttpServer::json(200, c.answer));
    notices.clear();
    testing::internal::CaptureStdout();
    Click(ui().startBtn);
    EXPECT_EQ(state(), QueueState::Waiting) << "the repository is asked without holding the window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return state() != QueueState::Waiting; }, kWaitMs));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(state(), c.state);
    // Only a match flashes; the notice that counts as success is the upgrade's own, which appears
    // once the drive's boot completes.
    if (c.notice == flashed) {
      ++flashes;
      ASSERT_TRUE(QTest::qWaitFor([&] { return drive.boot_completions() == flashes && !notices.isEmpty(); }, 4 * kWaitMs));
      EXPECT_EQ(Flashed(), image) << "the chosen file, straight away";
    }
    EXPECT_EQ(notices, QStringList{c.notice});
    // A mismatch flashes nothing, so the count of boot completions stays at the number of matches
    // so far.
    EXPECT_EQ(drive.boot_completions(), flashes);
  }
  EXPECT_EQ(panel->appVersion, "1.0.2.1") << "the shown version is left as it was";
}

// The verification steps take the version the drive reported at its last read, also when the panel shows
// something else: nothing after the clear action, or the device-information read's version.
TEST_F(ProductionTest, VerificationStepsTakeTheVersionTheDriveLastReported) {
  ModalWatcher modals;
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  access().repositoryBase() = server.baseUrl();
  // No name is known, so the firmware step compares versions only; the encoder answer gives a
  // known encoder type.
  server.setReply(MOTOR_NAME_API, LoopbackHttpServer::json(200, R"({"success":false})"));
  server.setReply(MOTOR_ENCODER_API, LoopbackHttpServer::json(200, R"({"success":true,"encoder_type":1})"));
  ASSERT_TRUE(OpenUart());
  access().legacyParams().Gr = 9.0f;
  FirmwareGroupBox* panel = ui().upgradeGroupBox;
  ChooseFirmware("APP_RS03_1021_0.bin");
  auto v0 = std::make_shared<jz::sim::V0Device>();
  v0->SetDeviceInfo(jz::sim::DeviceInfoPayload(0x01000000, 0x01000000, 0x01000202, "hw", "dev"));
  std::unique_ptr<jz::sim::V0UartLink> v0Console;
  struct Row {
    const char* what;
    std::function<void()> showOther;  // what changes the panel's text after the read
    QString shown;
  };
  const std::vector<Row> rows = {
      {"after the clear action", [&] { Click(ui().btn_clear); }, ""},
      {"after a device-information read",
       [&] {
         // The drive's v0 side reads the line from here on (earlier flashes would leave it mid-frame).
         v0Console = std::make_unique<jz::sim::V0UartLink>(&drive, v0);
         ui().newProtoCheckBox->setChecked(true);
         ASSERT_TRUE(ClickReadVersion(QStringLiteral("读版本失败: GET_DEV_INFO timeout"),
                                      [&](const QSignalSpy&) { return panel->appVersion == "1.0.2.2"; }))
             << notices.join("|").toStdString();
         ui().newProtoCheckBox->setChecked(false);
       },
       "1.0.2.2"},
  };
  // Each firmware row flashes once, so boot completions count up by one per row.
  int flashes = 0;
  for (const Row& row : rows) {
    // Both verification steps run in each row; before each step the console read is repeated, then
    // the panel's text is changed.
    for (const char* step : {"AutoMotorFirmwareVerfication", "AutoMotorencoderVerfication"}) {
      SCOPED_TRACE(std::string(row.what) + ", " + step);
      ASSERT_TRUE(ReadVersion({1, 0, 2, 1}));
      row.showOther();
      // The preconditions of the check: the panel shows something else, while the window's last
      // read still holds 1.0.2.1.
      ASSERT_EQ(panel->appVersion, row.shown);
      ASSERT_EQ(access().lastReadVersion(), "1.0.2.1");
      // The steps are cleared and one step is queued, so the queue runs only the step under test.
      access().clearSteps();
      access().addStep(step, access().step(step));
      // The request index before the start; the first request after it is the one this step sent.
      const qsizetype asked = server.requests().size();
      notices.clear();
      Click(ui().startBtn);
      ASSERT_TRUE(QTest::qWaitFor([&] { return state() != QueueState::Waiting; }, kWaitMs));
      ASSERT_GT(server.requests().size(), asked);
      const QByteArray body = server.requests()[asked].body;
      // The version in the request is the drive's last read, 1021, and not the panel's text.
      EXPECT_TRUE(body.contains("\"version\": \"1021\"")) << body.toStdString();
      EXPECT_EQ(state(), QueueState::Finished) << notices.join("|").toStdString();
      if (std::string(step) == "AutoMotorFirmwareVerfication") {
        // No name known: the file's version 1021 is the drive's, so the file is flashed.
        ++flashes;
        EXPECT_TRUE(QTest::qWaitFor([&] { return drive.boot_completions() == flashes && !notices.isEmpty(); },
                                    4 * kWaitMs));
        EXPECT_EQ(notices, QStringList{"固件升级完成"});
      } else {
        EXPECT_EQ(notices, QStringList{"该型号电机没有输出轴！"});
      }
    }
  }
}

TEST_F(ProductionTest, EncoderVerificationTellsAMotorWithoutOutputShaft) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  access().repositoryBase() = server.baseUrl();
  // The repository knows the name RS03, so only the encoder answer and the gear ratio decide
  // between the cases.
  server.setReply(MOTOR_NAME_API, LoopbackHttpServer::json(200, R"({"success":true,"name":["RS03"]})"));
  access().addStep("AutoMotorencoderVerfication", access().step("AutoMotorencoderVerfication"));
  struct Case {
    const char* what;
    QByteArray encoder;
    float gearRatio;
    QStringList notices;
  };
  // A known encoder type and a gear ratio of 1.5 both give the no-output-shaft notice and a
  // finished step. An unknown type with gear ratio 9 gives no notice, and its state is not
  // checked.
  const std::vector<Case> cases = {
      {"encoder type known", R"({"success":true,"encoder_type":1})", 9.0f, {"该型号电机没有输出轴！"}},
      {"gear ratio 1", R"({"success":false})", 1.5f, {"该型号电机没有输出轴！"}},
      {"unknown, with an output shaft", R"({"success":false})", 9.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.setReply(MOTOR_ENCODER_API, LoopbackHttpServer::json(200, c.encoder));
    access().legacyParams().Gr = c.gearRatio;
    notices.clear();
    Click(ui().startBtn);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state() != QueueState::Waiting; }, kWaitMs));
    EXPECT_EQ(notices, c.notices);
    if (!c.notices.isEmpty()) {
      EXPECT_EQ(state(), QueueState::Finished);
    }
  }
}

// ---- Steps on the CAN bus: a drive behind the simulated serial CAN adapter ----

class ProductionCanTest : public ProductionTest {
 protected:
  static constexpr uint32_t kDriveId = 1;
  static constexpr uint32_t kMasterId = 0x31;

  // The drive sits on a simulated bus behind an adapter that talks over the pty's master side. The
  // window's send settings get the drive's ids before the device is opened on the slave side.
  void SetUp() override {
    ProductionTest::SetUp();
    ASSERT_TRUE(pty.valid());
    canDrive = &bus.AddDrive({kDriveId, kMasterId}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    ASSERT_NE(access().sendSettings(), nullptr);
    access().sendSettings()->setCanid(kDriveId);
    access().sendSettings()->setMasterid(kMasterId);
    Device device;
    device.type = fdcan_protocol::MARLET;
    SerialPortEntry port;
    port.portName = pty.slavePath();
    port.systemLocation = pty.slavePath();
    device.port = port;
    ASSERT_TRUE(access().open(device));
  }
  // The base TearDown runs first, so the window has closed the device before the adapter's
  // responder and the bus sink are cleared and the bus drains.
  void TearDown() override {
    ProductionTest::TearDown();
    adapter->setResponder({});
    bus.SetSink({});
    bus.WaitIdle();
    adapter.reset();
  }
  // Only frames the program sent, in order; cases slice them from a count taken before the action.
  std::vector<jz::sim::BusFrame> Sent() const { return bus.frames(jz::sim::FrameSource::kProgram); }

  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  jz::sim::SimulatedCanDrive* canDrive = nullptr;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
};

// A little-endian parameter frame: target id, command, identifier, then the 32-bit value. For
// example, ParamFrame(1, 0x55, 8, 13) gives 01 00 55 08 0D 00 00 00.
std::vector<uint8_t> ParamFrame(uint32_t target, uint8_t command, uint8_t rid, uint32_t value) {
  return {static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8), command, rid,
          static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

TEST_F(ProductionCanTest, PresetWritesTheChosenIdsInOrderAndSavesUnderTheNewId) {
  // Mode 3 is the single preset step, so each start runs one preset.
  window->qtest_selectAutoTask(3);
  struct Case {
    int index;
    uint32_t id;
    uint32_t master;
    bool tuned;
    std::string printed;
  };
  // Index 99 lies beyond the combo's rows, so it falls back to index 0 (id 1, master 49), and
  // presetIndex is reset to 0. Only index 8 adds the tuned acceleration, deceleration and KP_ASR
  // values to the printed lines.
  const std::vector<Case> cases = {
      {0, 1, 49, false, "motor_index:0\ncan_id:1\nmaster_id:49\n"},
      {99, 1, 49, false, "motor_index:0\ncan_id:1\nmaster_id:49\n"},
      {20, 25, 69, false, "motor_index:20\ncan_id:25\nmaster_id:69\n"},
      {8, 13, 61, true, "motor_index:8\ncan_id:13\nmaster_id:61\nacc:2\ndec:-2\nKP_ASR:0.00618\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    access().presetIndex() = c.index;
    const size_t before = Sent().size();
    testing::internal::CaptureStdout();
    Click(ui().startBtn);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(state(), QueueState::Finished);
    std::vector<std::vector<uint8_t>> expected;
    // The frame order the drive must see: tuned values (identifiers 4, 5 and 25) if any, then
    // identifier 10 with 3, the master id on 7, and the new id on 8. All go to the old id 1 with
    // 0x55; the final 0xAA frame goes to the new id, for the drive now answers on it.
    if (c.tuned) {
      expected.push_back(ParamFrame(1, 0x55, 4, Bits(2.0f)));
      expected.push_back(ParamFrame(1, 0x55, 5, Bits(-2.0f)));
      // The printed KP_ASR of 0.00618 travels as these exact float bits.
      expected.push_back(ParamFrame(1, 0x55, 25, 0x3BCA8199));
    }
    expected.push_back(ParamFrame(1, 0x55, 10, 3));
    expected.push_back(ParamFrame(1, 0x55, 7, c.master));
    expected.push_back(ParamFrame(1, 0x55, 8, c.id));
    expected.push_back(ParamFrame(c.id, 0xAA, 8, c.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sent().size() >= before + expected.size(); }, kWaitMs));
    // Waits for the bus to go quiet, so an extra frame sent after the expected ones would show in
    // the exact size check.
    bus.WaitIdle();
    const std::vector<jz::sim::BusFrame> sent = Sent();
    ASSERT_EQ(sent.size(), before + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(sent[before + i].frame.id, 0x7FFu) << i;
      EXPECT_EQ(sent[before + i].frame.data, expected[i]) << i;
    }
    EXPECT_EQ(access().presetIndex(), c.index == 99 ? 0 : c.index);
  }
}

// The station's whole preset sequence as the operator runs it: "参数预设" and a CAN id chosen in the combos,
// start; the drive, which takes its new id as soon as ESC_ID is written, saves the preset under it.
TEST_F(ProductionCanTest, PresetModeLeavesTheDriveSavedUnderItsProductionId) {
  // The drive takes its new id as soon as ESC_ID is written, so the final save reaches it only
  // when sent to the new id.
  canDrive->params().SetFollowsWrittenId(true);
  const jz::core::EscInf factory = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  ui().combo_autoTaskSelected->setCurrentIndex(3);
  ASSERT_EQ(ui().combo_autoTaskSelected->currentText(), "参数预设");
  struct Case {
    int row;  // of the id combo
    uint32_t id;
    uint32_t master;
    bool tuned;
  };
  const std::vector<Case> cases = {{8, 13, 61, true}, {20, 25, 69, false}, {0, 1, 49, false}};
  int saves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Every case starts from the factory record, so the values of an earlier case cannot carry
    // over into this one.
    canDrive->params().SetRecord(factory);
    ui().comboCom_presetcanid->setCurrentIndex(c.row);
    testing::internal::CaptureStdout();
    Click(ui().startBtn);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(state(), QueueState::Finished);
    // Saves are counted across cases; each start must add exactly one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canDrive->params().save_count() == saves + 1; }, kWaitMs));
    ++saves;
    const ESC_INF saved = EscInfRecordOf(canDrive->params().saved_record());
    const ESC_INF before = EscInfRecordOf(factory);
    EXPECT_EQ(saved.ESC_ID, c.id);
    EXPECT_EQ(saved.MST_ID, c.master);
    EXPECT_EQ(saved.cmode, 3u);
    // Untuned cases leave acceleration, deceleration and KP_ASR at the factory values, which shows
    // that only the chosen preset fields are written.
    EXPECT_EQ(saved.ACC, c.tuned ? 2.0f : before.ACC);
    EXPECT_EQ(saved.DEC, c.tuned ? -2.0f : before.DEC);
    EXPECT_EQ(Bits(saved.KP_ASR), c.tuned ? 0x3BCA8199u : Bits(before.KP_ASR));
    EXPECT_EQ(saved.POLE, before.POLE) << "nothing else is touched";
  }
}

TEST_F(ProductionCanTest, SelfTestCheckReadsTheSevenValuesFromTheDrive) {
  const float values[7] = {2.5f, 48.0f, 31.0f, 29.0f, -0.01f, 0.02f, 0.0f};
  // The drive keeps the seven self-test values under identifiers 59 to 65.
  for (int i = 0; i < 7; ++i) canDrive->params().SetExtraWord(static_cast<uint8_t>(59 + i), Bits(values[i]));
  access().waitMs() = 200;  // 49 waits: ten seconds for the seven answers
  access().rule().MIN_V_BUS = 40;
  access().rule().MAX_V_BUS = 50;
  access().addStep("AutoParamCheck", access().step("AutoParamCheck"));
  Click(ui().startBtn);
  EXPECT_EQ(state(), QueueState::Finished);
  // Each identifier is requested exactly once with request code 0x33: no repeat and no skip.
  for (int rid = 59; rid <= 65; ++rid) EXPECT_EQ(canDrive->params().request_count(0x33, rid), 1) << rid;
  EXPECT_EQ(access().selfTest().Ibase, 2.5f);
  EXPECT_EQ(access().selfTest().V_BUS, 48.0f);
  EXPECT_EQ(access().selfTest().T_MOS, 31.0f);
  EXPECT_EQ(access().selfTest().T_CEL, 29.0f);
  EXPECT_EQ(access().selfTest().IOFF_U, -0.01f);
  EXPECT_EQ(access().selfTest().IOFF_V, 0.02f);
  ASSERT_TRUE(access().paramCheck());
  auto* table = access().paramCheck()->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 7);
}

// Mode 7 as the station runs it, "固件防呆" ticked: the parameters and the version read by their pages, the
// repository asked once, and the slot's image as it is now flashed straight away (no second check of the
// upgrade button reading the drive and asking again; not the copy an earlier upgrade left in the hub).
TEST_F(ProductionTest, FirmwareVerificationModeRunsEndToEnd) {
  ModalWatcher modals;
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  access().repositoryBase() = server.baseUrl();
  // The firmware page's own repository is pointed at the same server, so any second check would
  // show up as an extra request.
  access().setPageRepository(server.baseUrl());
  server.setReply(MOTOR_NAME_API, LoopbackHttpServer::json(200, R"({"success":true,"name":["RS03"]})"));
  ASSERT_TRUE(OpenUart());
  drive.SetRecord(DriveRecord(14, 9.0f));
  drive.SetVersions({1, 0, 0, 0}, {1, 0, 2, 1});
  // An earlier image flashed from the panel's button: the hub keeps its copy.
  const QByteArray earlier(5000, '\x11');
  ChooseFirmware("APP_RS03_1020_0.bin", earlier);
  // With the check off, the panel's upgrade button flashes the earlier image directly, which
  // leaves that image as the hub's copy.
  ui().firmwareVerificationCheckBox->setChecked(false);
  Click(ui().upgradeGroupBox->btn_firmwareUpgrade);
  ASSERT_TRUE(QTest::qWaitFor([&] { return drive.boot_completions() == 1 && !notices.isEmpty(); }, 4 * kWaitMs));
  ASSERT_EQ(Flashed(), earlier);
  ui().firmwareVerificationCheckBox->setChecked(true);
  const QByteArray chosen(7000, '\x22');
  ChooseFirmware("APP_RS03_1021_0.bin", chosen);
  // The read counts are taken before the mode runs, so exactly one read of each kind can be
  // checked afterwards.
  const int versionReads = drive.command_count(jz::sim::kReadVersion);
  const int paramReads = drive.command_count(jz::sim::kReadParam);
  notices.clear();

  window->qtest_selectAutoTask(7);
  Click(ui().startBtn);
  // The parameter page's display completes the read, the version page's display the version read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() != QueueState::Waiting || current() == 2; }, kWaitMs))
      << "waiting at " << current();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() != QueueState::Waiting; }, kWaitMs));
  EXPECT_EQ(state(), QueueState::Finished) << notices.join("|").toStdString();
  EXPECT_EQ(ui().upgradeGroupBox->appVersion, "1.0.2.1");
  EXPECT_EQ(ui().upgradeGroupBox->selectedFirmwareVersion, "RS03_1021_0") << "the version read keeps the choice";
  ASSERT_TRUE(server.waitForRequests(1));
  // The request carries the gear ratio 9 of the drive's record and the version 1021 the drive
  // reported.
  EXPECT_TRUE(server.requests()[0].body.contains("\"Gr\": 9")) << server.requests()[0].body.toStdString();
  EXPECT_TRUE(server.requests()[0].body.contains("\"version\": \"1021\"")) << "the version the drive reported";
  // The check started the drive's upgrade with the chosen image.
  ASSERT_TRUE(QTest::qWaitFor([&] { return drive.boot_completions() == 2 && !notices.isEmpty(); }, 4 * kWaitMs));
  EXPECT_EQ(notices, QStringList{"固件升级完成"});
  EXPECT_EQ(Flashed(), chosen);
  EXPECT_EQ(server.requests().size(), 1) << "the repository is asked once";
  EXPECT_EQ(drive.command_count(jz::sim::kReadVersion), versionReads + 1) << "the drive is read once";
  EXPECT_EQ(drive.command_count(jz::sim::kReadParam), paramReads + 1);
}

// Mode 8 as the station runs it: the parameters and the version read from the drive by their pages, the
// repository asked for the motor's name and encoder type, the output-shaft calibration started only for a
// motor that has one.
TEST_F(ProductionTest, EncoderVerificationModeRunsEndToEnd) {
  ModalWatcher modals;
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  access().repositoryBase() = server.baseUrl();
  server.setReply(MOTOR_NAME_API, LoopbackHttpServer::json(200, R"({"success":true,"name":["RS03"]})"));
  ASSERT_TRUE(OpenUart());
  drive.SetVersions({1, 0, 0, 0}, {1, 0, 2, 1});
  window->qtest_selectAutoTask(8);
  struct Case {
    const char* what;
    QByteArray encoder;
    float gearRatio;
    QStringList notices;
    int calibrations;  // output-shaft calibrations the drive was asked for
  };
  const std::vector<Case> cases = {
      {"encoder type known", R"({"success":true,"encoder_type":1})", 9.0f, {"该型号电机没有输出轴！"}, 0},
      {"gear ratio 1", R"({"success":false})", 1.0f, {"该型号电机没有输出轴！"}, 0},
      {"unknown, with an output shaft", R"({"success":false})", 9.0f, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.setReply(MOTOR_ENCODER_API, LoopbackHttpServer::json(200, c.encoder));
    // Each case sets the drive's record with its gear ratio, because mode 8 reads the parameters
    // from the drive before the verification.
    drive.SetRecord(DriveRecord(14, c.gearRatio));
    const int asked = static_cast<int>(server.requests().size());
    const int calibrations = drive.command_count(jz::sim::kCalibrationOutput);
    notices.clear();
    Click(ui().startBtn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QueueState::Finished; }, kWaitMs))
        << "state " << static_cast<int>(state()) << " at " << current();
    EXPECT_EQ(ui().upgradeGroupBox->appVersion, "1.0.2.1") << "the version page showed the drive's version";
    EXPECT_EQ(notices, c.notices);
    // Two requests per run: the motor name first, then the encoder type; the first of them carries
    // the version 1021.
    ASSERT_TRUE(server.waitForRequests(asked + 2)) << "name, then encoder type";
    EXPECT_TRUE(server.requests()[asked].body.contains("1021")) << server.requests()[asked].body.toStdString();
    if (c.calibrations > 0) {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return drive.command_count(jz::sim::kCalibrationOutput) == calibrations + c.calibrations; }, kWaitMs));
      // The started output-shaft calibration is stopped, so it does not run on into the next case.
      jz::core::TaskManager::instance().StopAll();
      EXPECT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, kWaitMs));
    } else {
      EXPECT_EQ(drive.command_count(jz::sim::kCalibrationOutput), calibrations);
    }
  }
}

TEST_F(ProductionTest, UpdateDetectionModeRunsEndToEnd) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  drive.SetRecord(DriveRecord(14, 9.0f));
  ui().combo_autoTaskSelected->setCurrentIndex(5);
  Click(ui().startBtn);
  // Mode 5 waits at index 1, the version read, once the parameter read has gone out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return current() == 1 && state() == QueueState::Waiting; }, kWaitMs));
  EXPECT_GE(drive.command_count(jz::sim::kReadParam), 1);
  Post("completeAutoStep", "AutoReadVersionTask");  // as the version page posts it after its read
  // The detection asks the repository on the firmware page's worker and completes its step when it ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QueueState::Finished; }, kWaitMs))
      << "the detection is the last step";
  EXPECT_EQ(current(), -1);
}

// ---- The whole drive sequence: a drive whose console port carries its CAN bus too ----

class ProductionStationTest : public ProductionTest {
 protected:
  static constexpr uint32_t kDriveId = 1;
  static constexpr uint32_t kMasterId = 0x31;

  // The bus drive answers the self-test and the debug run: the feedback handler goes first in its
  // handler list and the motor-control handler after it. The bridge carries the console drive's
  // CAN traffic onto this bus.
  void SetUp() override {
    ProductionTest::SetUp();
    canDrive = &bus.AddDrive({kDriveId, kMasterId}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    canDrive->AddHandlerFirst(feedback);
    canDrive->AddHandler(control);
    bridge = std::make_unique<jz::sim::ConsoleCanBridge>(drive, bus);
    ASSERT_NE(access().sendSettings(), nullptr);
    access().sendSettings()->setCanid(kDriveId);
    access().sendSettings()->setMasterid(kMasterId);
    // Sets the send interval text to 20 before the sequence runs.
    ui().sendIntervalEdit_2->setText("20");
  }
  void TearDown() override {
    ProductionTest::TearDown();
    bridge.reset();
  }
  // Counts frames of seven 0xFF bytes followed by the code; the test uses 0xFC for enable and 0xFD
  // for disable.
  int MotorCommands(uint8_t code) const {
    int count = 0;
    for (const auto& received : control->frames())
      if (received.frame.data == jz::sim::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, code}) ++count;
    return count;
  }

  jz::sim::SimulatedCanBus bus;
  // The motor's temperature in every feedback frame.
  void SetMotorTemperature(int8_t celsius) {
    // Every feedback frame, whatever its time argument, carries torque 0.5 and the given motor
    // temperature.
    feedback->SetScript([celsius](uint64_t) {
      jz::sim::MotorFeedback sample;
      sample.torque = 0.5f;
      sample.motor_temp = celsius;
      return sample;
    });
  }
  // The debug result's row `name` in the combined result: measured text and status.
  std::pair<QString, QString> CombinedRow(const QString& name) {
    // Searches every table of the combined dialog for a row named in column 0 with column 3 set,
    // and returns columns 1 and 3. An empty pair means no combined dialog or no such row.
    QDialog* combined = access().combined();
    if (combined == nullptr) return {};
    for (QTableWidget* table : combined->findChildren<QTableWidget*>()) {
      for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0) != nullptr && table->item(r, 0)->text() == name && table->item(r, 3) != nullptr)
          return {table->item(r, 1)->text(), table->item(r, 3)->text()};
      }
    }
    return {};
  }

  jz::sim::SimulatedCanDrive* canDrive = nullptr;
  std::shared_ptr<jz::sim::FeedbackHandler> feedback = std::make_shared<jz::sim::FeedbackHandler>();
  std::shared_ptr<jz::sim::MotorControlHandler> control = std::make_shared<jz::sim::MotorControlHandler>();
  std::unique_ptr<jz::sim::ConsoleCanBridge> bridge;
};

TEST_F(ProductionStationTest, DriveModeRunsWholeFromInitToTheCombinedResult) {
  StationOperator station;
  ASSERT_TRUE(OpenUart());
  // The record is built twice: fields holds the edited ids, and record receives them through
  // EscInfFromEscInf.
  ESC_INF fields = EscInfRecordOf(DriveRecord(14, 9.0f));
  fields.ESC_ID = kDriveId;  // the ids the parameter page shows are the ones the drive answers on
  fields.MST_ID = kMasterId;
  jz::core::EscInf record = DriveRecord(14, 9.0f);
  EscInfFromEscInf(fields, record);
  drive.SetRecord(record);
  drive.SetMotorCalibration(MotorNewCalibration(14));
  drive.SetOutputCalibration(OutputNewCalibration());
  const float selfTest[7] = {1.5f, 24.0f, 35.0f, 30.0f, 0.01f, 0.02f, 0.03f};
  for (int i = 0; i < 7; ++i) canDrive->params().SetExtraWord(static_cast<uint8_t>(59 + i), Bits(selfTest[i]));
  AutoRule& rule = access().rule();
  rule.Npp = 14;
  rule.Gr = 9.0f;
  // These rule values set the debug run and the ranges the results are judged against; the
  // temperature range 0 to 60 is what the two runs below are judged by.
  rule.MotorMode = 0;
  rule.DebugTor = 0.5f;
  rule.DebugTime = 1.0f;
  rule.MIN_V_BUS = 20.0f;
  rule.MAX_V_BUS = 30.0f;
  rule.MIN_TEMP = 0.0f;
  rule.MAX_TEMP = 60.0f;
  access().waitMs() = 200;  // 49 waits: ten seconds for the seven answers
  access().date() = [] { return QDate(2026, 12, 13); };
  // 70 lies above MAX_TEMP 60, so the debug result's temperature row must fail while the whole
  // queue still finishes.
  SetMotorTemperature(70);  // a motor that runs too hot

  testing::internal::CaptureStdout();
  Click(ui().resetBtn);
  Click(ui().startBtn);
  const bool finished = QTest::qWaitFor(
      [&] { return state() == QueueState::Finished || state() == QueueState::Failed; }, 8 * kWaitMs);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished && state() == QueueState::Finished)
      << "state " << static_cast<int>(state()) << " at step " << current() << "\n" << printed;
  // Only the setup line was printed, so no step's failure line appeared.
  EXPECT_EQ(printed, "Setup completed: 10 tasks in queue\n") << "no step failed";

  // Every page did its part against the drive.
  EXPECT_EQ(drive.command_count(jz::sim::kParamCalibration), 1);
  EXPECT_EQ(drive.command_count(jz::sim::kCalibrationMotor), 1);
  EXPECT_EQ(drive.command_count(jz::sim::kCalibrationOutput), 1);
  EXPECT_EQ(EscInfRecordOf(drive.record()).POLE, 14u) << "pole pairs and gear ratio already right";
  EXPECT_EQ(EscInfRecordOf(drive.record()).SN, 28186u) << "the date code written";
  EXPECT_EQ(MotorCommands(0xFC), 1) << "the debug test enabled the motor once";
  EXPECT_EQ(MotorCommands(0xFD), 1) << "and disabled it at its end";
  for (int rid = 59; rid <= 65; ++rid) EXPECT_EQ(canDrive->params().request_count(0x33, rid), 1) << rid;
  EXPECT_EQ(access().selfTest().V_BUS, 24.0f);
  // Three questions were answered: two before the motor-side calibration starts, as the
  // drive-sequence test shows, and one more later in the run.
  EXPECT_EQ(station.asked.size(), 3) << station.asked.join("|").toStdString();

  // The combined result holds the four results and the serial number.
  QDialog* combined = access().combined();
  ASSERT_NE(combined, nullptr);
  // Each of the four result dialogs must exist and be nested inside the combined one.
  for (QDialog* part : {access().debugResult().data(), access().paramCheck().data(), access().motorLut().data(),
                        access().outputLut().data()}) {
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(combined->isAncestorOf(part));
  }
  bool serialShown = false;
  // The serial number 28186 is shown as 0x00006e1a in the first row of one of the tables.
  for (QTableWidget* table : combined->findChildren<QTableWidget*>())
    serialShown |= table->item(0, 1) != nullptr && table->item(0, 1)->text() == "0x00006e1a";
  EXPECT_TRUE(serialShown);
  combined->resize(1400, 700);
  QCoreApplication::processEvents();
  EXPECT_TRUE(combined->grab().save(ArtifactPath("production_drive_mode_result.png")));
  EXPECT_EQ(CombinedRow("温度峰值"), std::make_pair(QString("70.000000 ~ 70.000000"), QString("失败")));

  // The next motor on the station, which stays cool: its run judges its own temperatures only.
  const QPointer<QDialog> firstResult = combined;
  SetMotorTemperature(30);
  testing::internal::CaptureStdout();
  Click(ui().startBtn);
  const bool again = QTest::qWaitFor(
      [&] { return state() == QueueState::Finished || state() == QueueState::Failed; }, 8 * kWaitMs);
  const std::string second = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(again && state() == QueueState::Finished)
      << "state " << static_cast<int>(state()) << " at step " << current() << "\n" << second;
  // The first result is either deleted or hidden, and the new result judges 30 degrees as a
  // success.
  EXPECT_TRUE(firstResult.isNull() || !firstResult->isVisible()) << "the first motor's result closed";
  ASSERT_TRUE(access().combined());
  EXPECT_EQ(CombinedRow("温度峰值"), std::make_pair(QString("30.000000 ~ 30.000000"), QString("成功")));
  // The second run enables the motor once more, so the enable count reaches 2.
  EXPECT_EQ(MotorCommands(0xFC), 2);
}

// ---- Combined result dialog ----

class CombinedResultTest : public ProductionTest {
 protected:
  // A result dialog as the debug test and the self-test check make them: a layout, deleted on close.
  static QDialog* ResultDialog(const QString& title) {
    // WA_DeleteOnClose lets closing the combined dialog delete these parts, which the QPointer
    // members then show as null.
    auto* dialog = new QDialog;
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(title));
    dialog->show();
    return dialog;
  }
  // Finds the table whose first cell holds the serial-number heading, wherever it sits inside the
  // widget.
  static QTableWidget* SerialTable(QWidget* in) {
    for (QTableWidget* table : in->findChildren<QTableWidget*>())
      if (table->item(0, 0) != nullptr && table->item(0, 0)->text() == "SN码") return table;
    return nullptr;
  }
};

TEST_F(CombinedResultTest, ShowsTheSerialNumberWithTheResultsAndCompletesItsStep) {
  access().legacyParams().SN = 28186;
  access().debugResult() = ResultDialog("debug");
  access().paramCheck() = ResultDialog("check");
  // The table is parented to the window and has no delete-on-close, unlike the two result dialogs;
  // that is why it survives the close.
  auto* lut = new QDialog(window.get());
  lut->setWindowTitle("校准补偿表(电机侧)");
  access().motorLut() = lut;
  access().addStep("AutoShowCombineResultDialog", access().step("AutoShowCombineResultDialog"));
  Click(ui().startBtn);
  QCoreApplication::processEvents();
  // The step finishes inside the start click and the event pass that follows, through the dialog's
  // own completion hook.
  EXPECT_EQ(state(), QueueState::Finished) << "the dialog's own hook completes the step";

  QDialog* combined = access().combined();
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(combined->windowTitle(), "自动化结果展示");
  EXPECT_GE(combined->minimumWidth(), 1400);
  QTableWidget* table = SerialTable(access().debugResult());
  ASSERT_NE(table, nullptr) << "the serial number extends the debug result";
  EXPECT_EQ(table->item(0, 1)->text(), "0x00006e1a");
  EXPECT_EQ(table->item(0, 2)->text(), "2026-12-13");
  EXPECT_EQ(table->item(0, 3)->text(), "正常");
  EXPECT_TRUE(combined->isAncestorOf(access().debugResult()));
  EXPECT_TRUE(combined->isAncestorOf(access().paramCheck()));
  EXPECT_TRUE(combined->isAncestorOf(lut));
  combined->resize(1400, 700);
  QCoreApplication::processEvents();
  EXPECT_TRUE(combined->grab().save(ArtifactPath("production_combined_result.png")));

  combined->close();
  DeleteLaterNow();
  // Closing the combined dialog deletes it with the debug and check results; the motor table is
  // handed back to the window, hidden.
  EXPECT_FALSE(access().combined());
  EXPECT_FALSE(access().debugResult());
  EXPECT_FALSE(access().paramCheck());
  ASSERT_TRUE(access().motorLut()) << "the compensation table goes back to the calibration page";
  EXPECT_EQ(lut->parentWidget(), window.get());
  EXPECT_FALSE(lut->isVisible());
}

TEST_F(CombinedResultTest, WithoutTheDebugResultTheSerialNumberStandsInTheBottomRow) {
  // SN 0 shows as 0x00000000 with the date cell 2000-00-00; with no debug result, the table
  // holding the serial number sits inside the combined dialog itself.
  access().legacyParams().SN = 0;
  access().paramCheck() = ResultDialog("check");
  // The signal alone builds the combined dialog, without any queue step.
  emit window->reqShowCombineResultDialog();
  ASSERT_TRUE(access().combined());
  QTableWidget* table = SerialTable(access().combined());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->item(0, 1)->text(), "0x00000000");
  EXPECT_EQ(table->item(0, 2)->text(), "2000-00-00");
}

TEST_F(CombinedResultTest, RunsLeaveNoDialogBehindAndTheWindowClosesWithOneOpen) {
  // Twenty show-and-close rounds must leave no combined dialog and no debug dialog at top level.
  for (int run = 0; run < 20; ++run) {
    access().debugResult() = ResultDialog("debug");
    access().paramCheck() = ResultDialog("check");
    emit window->reqShowCombineResultDialog();
    ASSERT_TRUE(access().combined());
    access().combined()->close();
    DeleteLaterNow();
  }
  EXPECT_EQ(TopLevelsTitled("自动化结果展示"), 0);
  EXPECT_EQ(TopLevelsTitled("debug"), 0);

  access().debugResult() = ResultDialog("debug");
  emit window->reqShowCombineResultDialog();
  ASSERT_TRUE(access().combined());
  // Closing the window while a combined dialog is open must take that dialog with it.
  window->close();
  DeleteLaterNow();
  EXPECT_EQ(TopLevelsTitled("自动化结果展示"), 0);
}

}  // namespace
