// The debug page's control modes, debug sending and motor commands as a user meets them: the real window
// offscreen, a simulated drive on a simulated CAN bus behind the simulated serial CAN adapter on a pty, and
// every frame checked on the bus byte for byte. The parameter page's diagram and frame layout table follow the
// configured mode. Screenshots go to build/artifacts/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "app/control_payload.h"
#include "app/mainform.h"
#include "tests/app/form_kept_captions.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/task_manager.h"
#include "services/statestore.h"
#include "tasks/motor_debug_task.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/canopen_sdo_server.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"
#include "widgets/customLabel.h"
#include "widgets/customTabBar.h"
#include "widgets/switchbutton.h"

// Gives the tests MainWindow's members: its ui, the hub, the CAN send settings, the periodic
// sending flag and starting a task by id. It holds a reference, so it must not outlive the window.
struct DebugSendingTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  bool sending() const { return window.debugSendRunning; }
  // Starts the task with this id through the window; returns whether the start succeeded.
  bool start(const char* id) const { return window.StartTaskViaNewArch(QString::fromLatin1(id)); }
  // The serial CAN adapter at `path` as the open device.
  bool openDevice(const QString& path) const {
    return WindowDeviceTestAccess::Open(window, WindowDeviceTestAccess::SerialCanAdapter(path));
  }
  void closeDevice() const {
    WindowDeviceTestAccess::Close(window);
  }
};

// Rebuilds the parameter page's frame layout table for a combo index, which the language test
// calls after installing or removing a translator.
struct ControlModesTestAccess {
  MainWindow& window;
  void retextTable(int index) const { window.controlFormatTableSwitch(index); }
};

namespace {

using std::chrono::milliseconds;
using jz::sim::BusFrame;
using jz::sim::FrameSource;

// The drive's CAN id: 0, what the window sends to while the CAN page's send settings do not exist.
constexpr uint32_t kCanId = 0x00;
// Task id of the periodic debug sender in the task manager; the tests wait on it to be gone after
// a stop.
constexpr char kSender[] = "motor_debug_send";
// The send button's style while periodic sending runs; compared verbatim, and it must be empty
// again after the stop.
const char* const kSendingStyle =
    "QPushButton {    background-color: lightgreen;    color: black;}QPushButton:hover {    "
    "background-color: #90EE90;}QPushButton:pressed {    background-color: #7CFC00;}";

// The task manager singleton that the window and the tests share; tasks a test leaves running are
// stopped in TearDown.
jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

// Renders bus bytes with the same helper as the window's frame text, so they compare with strings
// such as "7F FF 7F F0 00 00 07 FF".
QString Hex(const std::vector<uint8_t>& data) {
  return control_mode::HexText(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size())));
}

// A motor command is seven 0xFF bytes followed by the command code, for example 0xFC for enable;
// the identifier is not checked here.
bool IsCommand(const BusFrame& frame, uint8_t code) {
  const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, code};
  return frame.frame.data == expected;
}

// Creates the artifacts directory on each call, so a screenshot can be saved even in a fresh build
// tree.
QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

// Each test gets a fresh pty, a simulated CAN bus with one drive and an SDO server, the serial CAN
// adapter on the pty master, and a new window whose send settings target `kCanId`.
class DebugPageTest : public ::testing::Test {
 protected:
  // One WindowHome lives for the whole suite, created before any test's window.
  static void SetUpTestSuite() { home_ = new WindowHome; }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // The drive answers on `kCanId` with a V37 parameter record; the SDO server is node 1 over the
  // same parameters, and a motor control handler serves the motor commands. The bus and the
  // adapter exist before the window is created.
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    auto& drive = bus.AddDrive({kCanId, 0}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    node = std::make_shared<jz::sim::CanopenSdoServer>(static_cast<uint8_t>(1), &drive.params());
    drive.AddHandler(node);
    drive.AddHandler(std::make_shared<jz::sim::MotorControlHandler>());
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DebugSendingTestAccess>(DebugSendingTestAccess{*window});
    ui = access->ui();
    // With the CAN id set to 0, debug frames go to 0x100 times the mode, for example 0x300 for
    // PVT.
    access->sendSettings()->setCanid(kCanId);
  }

  // Every task is stopped and awaited before the device closes and the window is destroyed. The
  // responder and the bus sink are detached and the bus drained before the adapter is destroyed,
  // so the adapter goes last with no frame in flight.
  void TearDown() override {
    Engine().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 5000));
    access->closeDevice();
    window.reset();
    adapter->setResponder({});
    bus.SetSink({});
    bus.WaitIdle();
    adapter.reset();
  }

  void OpenDevice() { ASSERT_TRUE(access->openDevice(pty.slavePath())); }

  // The program's frames on the bus so far.
  std::vector<BusFrame> Sent() const { return bus.frames(FrameSource::kProgram); }
  // True once at least `count` program frames are on the bus, false after `ms` milliseconds.
  bool WaitSent(size_t count, int ms = 5000) {
    return QTest::qWaitFor([&] { return Sent().size() >= count; }, ms);
  }

  // The tab bar also selects the command page: the start-up test checks that the stacked widget
  // follows it.
  void SelectMode(int mode) { ui->ctrModeTabBar->setCurrentTab(mode); }
  // Looks the edit up by its object name, so rows can name edits as plain strings.
  void SetEdit(const char* name, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // An empty interval text makes the sender run every millisecond, as
  // AnEmptyIntervalSendsEveryMillisecond shows.
  void StartPeriodic(const QString& interval) {
    ui->periodicSend->setChecked(true);
    ui->sendIntervalEdit_2->setText(interval);
    Click(ui->btn_canDebugSend);
  }
  // The same button stops; the sender counts as stopped only once its task is gone.
  void StopPeriodic() {
    Click(ui->btn_canDebugSend);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().IsRunning(kSender); }, 5000));
  }
  // Frames of the program on `id` from `from` on.
  std::vector<BusFrame> On(uint32_t id, size_t from = 0) const {
    std::vector<BusFrame> frames;
    const std::vector<BusFrame> all = Sent();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].frame.id == id) frames.push_back(all[i]);
    }
    return frames;
  }
  // The middle gap between consecutive frames: times 0, 1, 2 and 10 ms give sorted gaps 1, 1, 8
  // and the median 1. With an even number of gaps the upper middle is taken; with fewer than two
  // frames the result is 0.
  static double MedianGapMs(const std::vector<BusFrame>& frames) {
    std::vector<double> gaps;
    for (size_t i = 1; i < frames.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(frames[i].at - frames[i - 1].at).count());
    }
    std::sort(gaps.begin(), gaps.end());
    return gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
  }
  // The sender's rate over the whole run: frames the serial link delivers in bursts on a loaded
  // machine still average out to the interval.
  static double MeanGapMs(const std::vector<BusFrame>& frames) {
    if (frames.size() < 2) return 0.0;
    return std::chrono::duration<double, std::milli>(frames.back().at - frames.front().at).count() /
           static_cast<double>(frames.size() - 1);
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline WindowHome* home_ = nullptr;
  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  std::shared_ptr<jz::sim::CanopenSdoServer> node;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DebugSendingTestAccess> access;
  Ui_MainWindow* ui = nullptr;
};

// ---- Payloads: single sends through the real edits, tab bar and send button ----

TEST_F(DebugPageTest, SingleSendPutsEachModesPayloadOnItsIdentifier) {
  // Each row is sent once with a single click.
  OpenDevice();
  ui->periodicSend->setChecked(false);
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  // Edits a row does not name keep the text an earlier row left, so the rows depend on their
  // order: "PVT -700" keeps IEdit at "0" from the row before it.
  struct Row {
    const char* why;
    int mode;
    bool rpm;
    std::map<const char*, QString> edits;
    const char* bytes;  // null: nothing may be sent
  };
  const std::vector<Row> rows = {
      {"MIT at rest", 0, false, {}, "7F FF 7F F0 00 00 07 FF"},
      {"MIT above the ranges", 0, false,
       {{"POSEdit", "20"}, {"VELEdit", "99"}, {"KPEdit", "600"}, {"KDEdit", "9"}, {"TOREdit", "50"}},
       "FF FF FF FF FF FF FF FF"},
      {"MIT below the ranges", 0, false,
       {{"POSEdit", "-20"}, {"VELEdit", "-99"}, {"KPEdit", "-1"}, {"KDEdit", "-1"}, {"TOREdit", "-50"}},
       "00 00 00 00 00 00 00 00"},
      {"position-velocity", 1, false, {{"POSEdit_POS", "1"}, {"VELEdit_POS", "-2"}}, "00 00 80 3F 00 00 00 C0"},
      {"velocity 100 rpm in rad/s, 4 bytes", 2, true, {{"VELEdit_VEL", "100"}}, "36 8D 27 41"},
      {"PVT 700 rad/s saturates, 0.5 A", 3, false,
       {{"POSEdit_PVT", "0"}, {"VELEdit_PVT", "700"}, {"IEdit", "0.5"}}, "00 00 00 00 FF FF 88 13"},
      {"PVT -1 rad/s holds at 0", 3, false, {{"VELEdit_PVT", "-1"}, {"IEdit", "0"}}, "00 00 00 00 00 00 00 00"},
      {"PVT -700 rad/s holds at 0", 3, false, {{"VELEdit_PVT", "-700"}}, "00 00 00 00 00 00 00 00"},
      {"periodic position", 4, false, {{"POSEdit_PERI", "-1"}, {"VELEdit_PERI_POS", "0.5"}},
       "00 00 80 BF 00 00 00 3F"},
      {"periodic velocity", 5, false, {{"VELEdit_PERI", "1"}}, "00 00 80 3F"},
      {"periodic torque never converted", 6, true, {{"TOREdit_PERI", "2"}}, "00 00 00 40"},
      {"a typo sends nothing", 1, false, {{"POSEdit_POS", "abc"}}, nullptr},
      {"nan sends nothing", 2, false, {{"VELEdit_VEL", "nan"}}, nullptr},
      {"an empty edit sends nothing", 6, false, {{"TOREdit_PERI", ""}}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The rpm switch is set for every row; it is on only where the row asks for it.
    ui->sw_btn_rpmRads->setChecked(row.rpm);
    SelectMode(row.mode);
    for (const auto& [name, text] : row.edits) SetEdit(name, text);
    const size_t before = Sent().size();
    const int noticesBefore = static_cast<int>(notices.size());
    const QByteArray frameBefore = access->hub()->debugFrame();
    Click(ui->btn_canDebugSend);
    // Mode 3 with id 0 gives 0x300.
    const uint32_t id = kCanId + 0x100u * static_cast<uint32_t>(row.mode);
    if (row.bytes != nullptr) {
      ASSERT_TRUE(WaitSent(before + 1));
      const BusFrame frame = Sent()[before];
      EXPECT_EQ(frame.frame.id, id);
      EXPECT_EQ(Hex(frame.frame.data), QString::fromLatin1(row.bytes));
      // The hub's kept debug frame matches the bytes that went on the bus.
      EXPECT_EQ(control_mode::HexText(access->hub()->debugFrame()), QString::fromLatin1(row.bytes));
      EXPECT_EQ(ui->btn_canDebugSend->text(), QStringLiteral("发送")) << "a single send changes no state";
      continue;
    }
    // Nothing went out: a good frame sent next is the first on the bus, and the label kept the last frame.
    EXPECT_EQ(notices.size(), noticesBefore + 1);
    EXPECT_TRUE(notices.last().at(0).toString().startsWith(QStringLiteral("数值无效，未发送: ")));
    EXPECT_EQ(access->hub()->debugFrame(), frameBefore) << "the last frame stays";
    // Every field of the mode is set to "0" and sent again, which must give the encoding of the
    // mode with empty arguments on the same identifier.
    for (const control_mode::FieldSource& field : control_mode::FieldsOf(row.mode)) SetEdit(field.edit, "0");
    Click(ui->btn_canDebugSend);
    ASSERT_TRUE(WaitSent(before + 1));
    EXPECT_EQ(Sent()[before].frame.id, id);
    EXPECT_EQ(Hex(Sent()[before].frame.data), control_mode::HexText(control_mode::Encode(row.mode, {}, {})));
  }
  bus.WaitIdle();
  // Each row ends with exactly one frame, as a refused click sends nothing, so 14 rows give 14
  // frames.
  EXPECT_EQ(Sent().size(), rows.size()) << "one frame per click";
}

// ---- Periodic sending ----

TEST_F(DebugPageTest, PeriodicSendingStreamsEveryTenMillisecondsUntilStopped) {
  OpenDevice();
  // Velocity mode with 1 gives the four bytes "00 00 80 3F" on 0x200.
  SelectMode(2);
  SetEdit("VELEdit_VEL", QStringLiteral("1"));
  StartPeriodic(QStringLiteral("10"));
  ASSERT_TRUE(access->sending());
  EXPECT_EQ(ui->btn_canDebugSend->text(), QStringLiteral("停止"));
  EXPECT_EQ(ui->btn_canDebugSend->styleSheet(), QString::fromLatin1(kSendingStyle));
  EXPECT_FALSE(ui->periodicSend->isEnabled());
  EXPECT_FALSE(ui->sendIntervalEdit_2->isEnabled());
  // The shared state store marks debug sending active while it runs.
  EXPECT_TRUE(StateStore::instance()->get<bool>(QStringLiteral("debug.active")));

  ASSERT_TRUE(WaitSent(30));
  const std::vector<BusFrame> frames = On(kCanId + 0x200);
  ASSERT_GE(frames.size(), 30u);
  for (const BusFrame& frame : frames) EXPECT_EQ(Hex(frame.frame.data), QStringLiteral("00 00 80 3F"));
  // Bounds from 5 to 60 ms around the 10 ms interval tolerate a loaded machine.
  const double gap = MeanGapMs(frames);
  EXPECT_GE(gap, 5.0);
  EXPECT_LE(gap, 60.0);

  StopPeriodic();
  EXPECT_FALSE(access->sending());
  EXPECT_EQ(ui->btn_canDebugSend->text(), QStringLiteral("发送"));
  EXPECT_TRUE(ui->btn_canDebugSend->styleSheet().isEmpty());
  EXPECT_TRUE(ui->periodicSend->isEnabled());
  EXPECT_TRUE(ui->sendIntervalEdit_2->isEnabled());
  EXPECT_FALSE(StateStore::instance()->get<bool>(QStringLiteral("debug.active")));
  // A frame the sender wrote just before its end may still be on its way through the serial port and
  // the adapter; once the link has been quiet for a while, nothing more may come.
  size_t afterStop = Sent().size();
  // Each pass drains the bus, waits 150 ms and compares the count with the previous pass; the
  // first pass with no new frame ends the wait, and 300 ms more must still bring none.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        bus.WaitIdle();
        QTest::qWait(150);
        const size_t now = Sent().size();
        const bool quiet = now == afterStop;
        afterStop = now;
        return quiet;
      },
      5000))
      << "the frames end with the stop";
  QTest::qWait(300);
  EXPECT_EQ(Sent().size(), afterStop) << "the frames end with the stop";
}

TEST_F(DebugPageTest, AnEmptyIntervalSendsEveryMillisecond) {
  OpenDevice();
  StartPeriodic(QString());
  ASSERT_TRUE(access->sending());
  // The running task is fetched from the engine to read the interval it was given.
  auto sender = std::dynamic_pointer_cast<jz::core::MotorDebugTask>(Engine().GetTask(kSender));
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->interval(), 1);
  ASSERT_TRUE(WaitSent(40));
  // No mode was selected, so the frames are MIT frames on `kCanId`; the median ignores bursts from
  // the serial link.
  EXPECT_LT(MedianGapMs(On(kCanId)), 8.0);
  StopPeriodic();
}

TEST_F(DebugPageTest, EnableWhileSendingGoesOutBetweenDebugFrames) {
  OpenDevice();
  SelectMode(1);
  StartPeriodic(QStringLiteral("10"));
  ASSERT_TRUE(WaitSent(5));
  // The enable command is sent while the position-velocity sender runs.
  Click(ui->btn_motorMode);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto all = Sent();
        return std::any_of(all.begin(), all.end(), [](const BusFrame& f) { return IsCommand(f, 0xFC); });
      },
      5000));
  const size_t seen = Sent().size();
  ASSERT_TRUE(WaitSent(seen + 3)) << "the debug frames go on";
  const std::vector<BusFrame> all = Sent();
  // The enable goes out once, on the mode's identifier 0x100, with a debug frame directly before
  // it and after it, so the sender kept running around it.
  const auto enable = std::find_if(all.begin(), all.end(), [](const BusFrame& f) { return IsCommand(f, 0xFC); });
  EXPECT_EQ(enable->frame.id, kCanId + 0x100);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const BusFrame& f) { return IsCommand(f, 0xFC); }), 1);
  ASSERT_NE(enable, all.begin());
  EXPECT_EQ(Hex((enable - 1)->frame.data), QStringLiteral("00 00 00 00 00 00 00 00"));
  EXPECT_EQ(Hex((enable + 1)->frame.data), QStringLiteral("00 00 00 00 00 00 00 00"));
  EXPECT_TRUE(access->sending());
  StopPeriodic();
}

TEST_F(DebugPageTest, MotorCommandsGoOnTheLastSentModesIdentifier) {
  OpenDevice();
  ui->periodicSend->setChecked(false);
  SelectMode(5);
  // A single send in mode 5 sets the hub's mode, which the motor commands then use for their
  // identifier.
  Click(ui->btn_canDebugSend);  // the hub's mode is now 5
  ASSERT_TRUE(WaitSent(1));
  struct Row {
    QPushButton* button;
    uint8_t code;
  };
  size_t count = 1;
  for (const Row& row : {Row{ui->btn_motorMode, 0xFC}, Row{ui->btn_motorModeExit, 0xFD},
                         Row{ui->btn_saveGroundZero, 0xFE}, Row{ui->btn_canDebugClear, 0xFB}}) {
    // Each command is clicked only once no task is active, so the previous command's task has
    // finished.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 5000));
    Click(row.button);
    ASSERT_TRUE(WaitSent(++count));
    const BusFrame frame = Sent().back();
    EXPECT_EQ(frame.frame.id, kCanId + 0x500);
    EXPECT_TRUE(IsCommand(frame, row.code)) << Hex(frame.frame.data).toStdString();
  }
}

TEST_F(DebugPageTest, ParameterReadWhileSendingPausesTheFrames) {
  OpenDevice();
  // A 5 ms interval keeps debug frames coming densely while the read runs.
  StartPeriodic(QStringLiteral("5"));
  ASSERT_TRUE(WaitSent(10));
  ASSERT_TRUE(access->start("read_param_can"));
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().IsRunning("read_param_can"); }, 10000));
  // The parameter read sends at least 37 requests on 0x7FF.
  const std::vector<BusFrame> requests = On(0x7FF);
  ASSERT_GE(requests.size(), 37u);
  const size_t seen = Sent().size();
  ASSERT_TRUE(WaitSent(seen + 5)) << "the frames resume after the read";
  const std::vector<BusFrame> all = Sent();
  const auto isRequest = [](const BusFrame& f) { return f.frame.id == 0x7FF; };
  const auto first = std::find_if(all.begin(), all.end(), isRequest);
  // The base of the reverse iterator points one past the last request, so the range below covers
  // every request.
  const auto last = std::find_if(all.rbegin(), all.rend(), isRequest).base();
  const auto isDebug = [](const BusFrame& f) { return f.frame.id == kCanId; };
  const auto debugDuringRead = std::count_if(first, last, isDebug);
  const auto debugAfterRead = std::count_if(last, all.end(), isDebug);
  // No debug frame falls between the first and the last request, and at least five follow the
  // read.
  EXPECT_EQ(debugDuringRead, 0) << "no debug frame between the read's requests";
  EXPECT_GE(debugAfterRead, 5);
  StopPeriodic();
}

// ---- The faults the page guards against ----

TEST_F(DebugPageTest, StartRightAfterStopIsEitherSendingOrOneMessage) {
  OpenDevice();
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  StartPeriodic(QStringLiteral("10"));
  ASSERT_TRUE(WaitSent(3));
  Click(ui->btn_canDebugSend);  // stop
  Click(ui->btn_canDebugSend);  // start again at once
  // Either outcome is accepted: the sender runs again with no report, or exactly one "调试发送启动失败"
  // (start failed) report and an idle button.
  QTest::qWait(200);            // a refusal's report arrives after the click
  const auto failures = std::count_if(notices.begin(), notices.end(), [](const QList<QVariant>& args) {
    return args.at(0).toString().startsWith(QStringLiteral("调试发送"));
  });
  if (access->sending()) {
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(Engine().IsRunning(kSender));
    StopPeriodic();
  } else {
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("调试发送启动失败"));
    EXPECT_EQ(ui->btn_canDebugSend->text(), QStringLiteral("发送"));
    EXPECT_TRUE(ui->periodicSend->isEnabled());
  }
}

TEST_F(DebugPageTest, ASenderThatFailsReturnsTheButtonToIdle) {
  OpenDevice();
  ASSERT_NE(access->sendSettings(), nullptr);
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  // 0x8FF is beyond 0x7FF, the largest 11-bit CAN identifier, so the sender fails after starting.
  access->sendSettings()->setCanid(0x7FF);  // mode 1 would need identifier 0x8FF
  SelectMode(1);
  StartPeriodic(QStringLiteral("10"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !access->sending(); }, 5000));
  EXPECT_EQ(ui->btn_canDebugSend->text(), QStringLiteral("发送"));
  EXPECT_TRUE(ui->periodicSend->isEnabled());
  EXPECT_FALSE(StateStore::instance()->get<bool>(QStringLiteral("debug.active")));
  ASSERT_FALSE(notices.isEmpty());
  EXPECT_TRUE(notices.last().at(0).toString().startsWith(QStringLiteral("调试发送失败: ")));
  // Nothing reached the bus on that identifier, and the button, the periodic box and the state
  // store are idle again.
  EXPECT_TRUE(On(0x8FF).empty());
}

TEST_F(DebugPageTest, UpdateForAnotherModeWhileSendingIsRefused) {
  OpenDevice();
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  StartPeriodic(QStringLiteral("10"));  // MIT on 0x001
  ASSERT_TRUE(WaitSent(3));
  SelectMode(2);
  SetEdit("VELEdit_VEL", QStringLiteral("1"));
  // Updating with another mode is refused with a notice; the hub's mode stays 0 and the frames
  // keep MIT's resting payload, with none on 0x200.
  Click(ui->btn_canDebugUpdate);
  ASSERT_FALSE(notices.isEmpty());
  EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("控制模式已改变，请停止后重新发送"));
  EXPECT_EQ(access->hub()->controlMode.load(), 0u);
  const size_t seen = Sent().size();
  ASSERT_TRUE(WaitSent(seen + 5));
  for (const BusFrame& frame : On(kCanId, seen)) {
    EXPECT_EQ(Hex(frame.frame.data), QStringLiteral("7F FF 7F F0 00 00 07 FF"));
  }
  EXPECT_TRUE(On(kCanId + 0x200).empty());

  // The same mode updates the running sender.
  SelectMode(0);
  SetEdit("POSEdit", QStringLiteral("12.5"));
  // In the same mode the update reaches the running sender: with position 12.5 the payload starts
  // with FF FF.
  Click(ui->btn_canDebugUpdate);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto frames = On(kCanId, seen);
        return !frames.empty() && Hex(frames.back().frame.data) == QStringLiteral("FF FF 7F F0 00 00 07 FF");
      },
      5000));
  StopPeriodic();
}

TEST_F(DebugPageTest, AClosedDeviceIsNamedForEveryButtonButStop) {
  ModalWatcher watcher;
  QSignalSpy codes(window.get(), &MainWindow::MessageInfo);
  ui->periodicSend->setChecked(false);
  // Seven clicks with no device open: single send, start, update and the four motor commands.
  Click(ui->btn_canDebugSend);  // single send
  ui->periodicSend->setChecked(true);
  Click(ui->btn_canDebugSend);  // start
  Click(ui->btn_canDebugUpdate);
  for (QPushButton* button : {ui->btn_motorMode, ui->btn_motorModeExit, ui->btn_saveGroundZero,
                              ui->btn_canDebugClear}) {
    Click(button);
  }
  // Each click reports code 0 through MessageInfo, nothing is sent, and the box reads "请打开设备"
  // (please open the device).
  ASSERT_EQ(codes.size(), 7);
  for (const QList<QVariant>& args : codes) EXPECT_EQ(args.at(0).toInt(), 0);
  EXPECT_FALSE(access->sending());
  EXPECT_TRUE(Sent().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.boxes().isEmpty(); }, 5000));
  EXPECT_EQ(watcher.boxes().front().text, QStringLiteral("请打开设备"));
}

TEST_F(DebugPageTest, CanopenModeSwitchesTheTransmitPdosAndEnablesThroughTheNode) {
  OpenDevice();
  // Node id 1 matches the simulated SDO server.
  access->hub()->canopenNodeId = 1;
  access->hub()->canopenMode = true;
  // Counts writes to the first two transmit PDO COB-IDs whose bit 31 (the top byte's bit 7, set
  // for an invalid PDO) agrees with `enable`. The writes accumulate over the test, so each
  // direction is expected exactly twice.
  const auto tpdoWrites = [&](uint8_t enable) {
    int count = 0;
    for (const jz::sim::SdoWriteRecord& write : node->writes()) {
      if ((write.index == 0x1800 || write.index == 0x1801) && write.sub == 1 && write.data.size() == 4) {
        const bool disabled = (write.data[3] & 0x80) != 0;
        if (disabled != (enable != 0)) ++count;
      }
    }
    return count;
  };
  StartPeriodic(QStringLiteral("10"));
  ASSERT_TRUE(access->sending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tpdoWrites(1) == 2; }, 5000)) << "transmit PDO 1 and 2 enabled";
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().IsRunning("pdo_switch_canopen"); }, 5000));

  // In CANopen mode the enable is an SDO write of 1 to 0x2002 sub 1 on the node.
  Click(ui->btn_motorMode);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const jz::sim::SdoWriteRecord& write : node->writes()) {
          if (write.index == 0x2002 && write.sub == 1 && !write.data.empty() && write.data[0] == 1) return true;
        }
        return false;
      },
      5000));
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, 5000));

  // The stop disables both transmit PDOs, and no debug frame went to `kCanId` during the whole
  // run.
  Click(ui->btn_canDebugSend);  // stop
  EXPECT_FALSE(access->sending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tpdoWrites(0) == 2; }, 5000)) << "transmit PDO 1 and 2 disabled";
  EXPECT_TRUE(On(kCanId).empty()) << "no debug frame in CANopen mode";
}

// ---- Parameter page: diagram, gains and the frame layout table ----

TEST_F(DebugPageTest, TheConfiguredModeShowsItsDiagramGainsAndLayout) {
  // A row gives the combo index, whether a diagram shows, whether the speed and position gains are
  // read-only, the table's column count, the expected cell texts and the column spans.
  struct Row {
    int index;
    bool diagram;
    bool speedReadOnly;
    bool positionReadOnly;
    int columns;
    std::vector<std::pair<int, QString>> cells;  // column, text
    std::vector<std::pair<int, int>> spans;      // column, span
  };
  const std::vector<Row> rows = {
      {1, true, false, false, 9, {{0, "0x100+ID"}, {1, "p_des"}, {5, "v_des"}}, {{1, 4}, {5, 4}}},
      {2, true, false, true, 5, {{0, "0x200+ID"}, {1, "v_des"}}, {{1, 4}}},
      {3, true, false, false, 9, {{0, "0x300+ID"}, {1, "p_des"}, {5, "v_des"}, {7, "i_des"}},
       {{1, 4}, {5, 2}, {7, 2}}},
      {4, true, false, false, 9, {{0, "0x400+ID"}, {1, "p_des"}, {5, "v_des"}}, {{1, 4}, {5, 4}}},
      {5, true, false, true, 5, {{0, "0x500+ID"}, {1, "v_des"}}, {{1, 4}}},
      {6, true, true, true, 5, {{0, "0x600+ID"}, {1, "t_des"}}, {{1, 4}}},
      {0, true, true, true, 11, {{0, "ID"}, {1, "p_des[15:8]"}, {10, "t_ff[7:0]"}}, {}},
      {-1, false, true, true, 9, {}, {}},  // the gains keep the state of mode 0
  };
  // Read-only gain edits get exactly this grey style; editable ones have an empty style.
  const QString greyStyle = QStringLiteral("QLineEdit { background-color: #f0f0f0; color: #808080; }");
  QTableWidget* table = ui->controlFormatTableWidget;
  // Every diagram resource must exist, the transparent picture included.
  for (const char* diagram : {":/source/MIT.svg", ":/source/POS.svg", ":/source/VEL.svg", ":/source/PVT.svg",
                              ":/source/CycleTORpic.svg", ":/source/transparent.png"}) {
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(diagram))) << diagram;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    ui->comboBox_ctrMode->setCurrentIndex(row.index);
    EXPECT_EQ(ui->picLabel->hasSvg(), row.diagram);
    for (const auto& [edit, readOnly] : {std::pair{ui->KP_ASREdit, row.speedReadOnly},
                                         std::pair{ui->KI_ASREdit, row.speedReadOnly},
                                         std::pair{ui->KP_APREdit, row.positionReadOnly},
                                         std::pair{ui->KI_APREdit, row.positionReadOnly}}) {
      EXPECT_EQ(edit->isReadOnly(), readOnly) << edit->objectName().toStdString();
      EXPECT_EQ(edit->styleSheet(), readOnly ? greyStyle : QString());
    }
    ASSERT_EQ(table->rowCount(), 1);
    ASSERT_EQ(table->columnCount(), row.columns);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("控制报文"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("D0"));
    // Only the 11-column MIT layout splits bytes, as in D3[7:4].
    if (row.columns == 11) {
      EXPECT_EQ(table->horizontalHeaderItem(4)->text(), QStringLiteral("D3[7:4]"));
    }
    for (int column = 0; column < row.columns; ++column) {
      QTableWidgetItem* item = table->item(0, column);
      ASSERT_NE(item, nullptr);
      EXPECT_FALSE(item->flags().testFlag(Qt::ItemIsEditable));
      // Without a mode every cell is empty, though all are present and none is editable.
      if (row.cells.empty()) {
        EXPECT_TRUE(item->text().isEmpty());
      }
    }
    for (const auto& [column, text] : row.cells) EXPECT_EQ(table->item(0, column)->text(), text);
    // The first column is never spanned; the value columns span the listed widths.
    EXPECT_EQ(table->columnSpan(0, 0), 1);
    for (const auto& [at, span] : row.spans) EXPECT_EQ(table->columnSpan(0, at), span) << at;
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
  }
}

TEST_F(DebugPageTest, TheLayoutTableFollowsTheLanguage) {
  QTranslator english;
  // The English translation is loaded from the program's resources.
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  ui->comboBox_ctrMode->setCurrentIndex(3);
  QTableWidget* table = ui->controlFormatTableWidget;
  ASSERT_TRUE(QCoreApplication::installTranslator(&english));
  // The table is rebuilt explicitly after installing the translator and again after removing it;
  // only the header text changes, and the field names, spans and single row stay.
  ControlModesTestAccess{*window}.retextTable(ui->comboBox_ctrMode->currentIndex());
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Control Frame"));
  EXPECT_EQ(table->item(0, 7)->text(), QStringLiteral("i_des"));
  EXPECT_EQ(table->columnSpan(0, 7), 2);
  QCoreApplication::removeTranslator(&english);
  ControlModesTestAccess{*window}.retextTable(ui->comboBox_ctrMode->currentIndex());
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("控制报文"));
  EXPECT_EQ(table->rowCount(), 1);
}

// The debug page starts on MIT; the parameter page's mode box starts empty (the window's clear step at
// start-up empties the parameter page), with the general frame layout.
TEST_F(DebugPageTest, StartUpShowsMitOnTheDebugPageAndNoModeOnTheParameterPage) {
  // Seven tabs and seven modes; the box has no selection, so the table has the 9 columns of the
  // no-mode layout.
  EXPECT_EQ(ui->ctrModeTabBar->count(), 7);
  EXPECT_EQ(ui->ctrModeTabBar->currentIndex(), 0);
  EXPECT_EQ(ui->ctrModeTabBar->tabText(0), QStringLiteral("MIT"));
  EXPECT_EQ(ui->ctrModeTabBar->tabText(6), QStringLiteral("周期扭矩"));
  EXPECT_EQ(ui->comboBox_ctrMode->count(), 7);
  EXPECT_EQ(ui->comboBox_ctrMode->itemText(3), QStringLiteral("4:PVT模式"));
  EXPECT_EQ(ui->comboBox_ctrMode->currentIndex(), -1);
  EXPECT_EQ(ui->controlFormatTableWidget->columnCount(), 9);
  // The frame label starts with MIT's resting frame, the same bytes as the first single send row.
  EXPECT_EQ(ui->canDebugDataLabel->text(), QStringLiteral("7F FF 7F F0 00 00 07 FF"));
  for (int mode = 0; mode < 7; ++mode) {
    SelectMode(mode);
    EXPECT_EQ(ui->ctrStackedWidget->currentIndex(), mode);
  }
}

// ---- Screenshots ----

// Both pages as the user sees them in each control mode: the page and the mode's command page shown, every
// caption whole, and on the parameter page the mode's diagram drawn (none without a mode). The pictures go to
// build/artifacts.
TEST_F(DebugPageTest, BothPagesShowEachModeWhole) {
  // The window is shown at a fixed size so captions and screenshots are laid out the same on each
  // run.
  window->resize(1400, 900);
  window->show();
  ui->tabWidget->setCurrentWidget(ui->tab_Debug);
  for (int mode = 0; mode < 7; ++mode) {
    SCOPED_TRACE(mode);
    SelectMode(mode);
    QApplication::processEvents();
    EXPECT_TRUE(jz::test::IsTheShownPage(ui->tab_Debug));
    EXPECT_TRUE(jz::test::IsTheShownPage(ui->ctrStackedWidget->widget(mode)));
    // Captions that are cut off, minus those the form keeps as they are, must be none.
    const QList<jz::test::CutCaption> cut =
        jz::test::WithoutKept(jz::test::CutCaptions(ui->tab_Debug), FormKeptCaptions());
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
    const QPixmap shot = ui->tab_Debug->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ArtifactPath(QStringLiteral("tab_Debug-mode%1.png").arg(mode))));
  }
  ui->tabWidget->setCurrentWidget(ui->tab_Parameters);
  for (int index : {3, 0, -1}) {  // the start-up clears the picture: 0 comes after another mode
    SCOPED_TRACE(index);
    ui->comboBox_ctrMode->setCurrentIndex(index);
    QApplication::processEvents();
    EXPECT_TRUE(jz::test::IsTheShownPage(ui->tab_Parameters));
    EXPECT_TRUE(jz::test::OnScreen(ui->picLabel));
    const QList<jz::test::CutCaption> cut =
        jz::test::WithoutKept(jz::test::CutCaptions(ui->tab_Parameters), FormKeptCaptions());
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
    // More than 8 colours means a diagram is drawn; at most 2 means an empty picture.
    const int colours = jz::test::Colours(ui->picLabel->grab().toImage(), 1);
    if (index >= 0) {
      EXPECT_GT(colours, 8) << "the mode's diagram is drawn";
    } else {
      EXPECT_LE(colours, 2) << "no diagram without a mode";
    }
    const QPixmap shot = ui->tab_Parameters->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ArtifactPath(QStringLiteral("tab_Parameters-mode%1.png").arg(index))));
  }
}

}  // namespace
