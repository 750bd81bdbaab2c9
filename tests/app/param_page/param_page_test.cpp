// The parameter page as the user meets it, through the real main window offscreen: reading a drive's
// parameters onto the page and writing them back through the sync flow, over the UART console (the
// simulated drive on a pseudo-terminal) and over CAN (the simulated serial CAN adapter and a drive on its bus).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/qt_task_flow.h"
#include "engine/task_manager.h"
#include "tasks/param_sync_flow.h"
#include "tasks/write_param_task.h"
#include "tests/app/window_home.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

// Reaches into the window's members directly, so the tests can read the parameter baseline, the
// page's widgets, the gain and position limits and the sync flow's state, and can call the
// write-result handler without a task run. It holds only a reference, so an instance must not
// outlive the window it was made from.
struct ParamPageTestAccess {
  MainWindow& window;
  jz::core::EscInf& lastEscInf() const { return window.lastEscInf; }
  ESC_INF& legacyParams() const { return window.legacyParams; }
  Ui_MainWindow& ui() const { return *window.ui; }
  float kpMax() const { return window.kpMax; }
  float kdMax() const { return window.kdMax; }
  float posMin() const { return window.posMin; }
  QLabel* motorBaudLabel() const { return window.motorBaudLabel; }
  jz::core::TaskFlowContext& flowContext() const { return window.paramSyncFlow->flow().context(); }
  jz::core::QtTaskFlow* flow() const { return window.paramSyncFlow; }
  bool flowBusy() const {
    // The flow reports its state as an int; Running, Paused and Stopping count as busy, and any
    // other state lets a new write start.
    const auto state = static_cast<jz::core::FlowState>(window.paramSyncFlow->state());
    return state == jz::core::FlowState::Running || state == jz::core::FlowState::Paused ||
           state == jz::core::FlowState::Stopping;
  }
  // Opens `device` as the connection panel does: the window owns the handler from here on.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  // Hands a task and its outcome straight to the window's write-result handler, as a finished
  // plain write would, so its notices and page updates can be checked without a drive.
  void writeResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) const {
    window.onWriteParamResult(std::move(task), outcome);
  }
  // The CAN send settings the gateway addresses CAN tasks with, made as the CAN page's set-up makes them
  // when that page has not made them.
  void ensureCanSettings() const {
    // Made only when missing and parented to the window, so the window's destruction frees it; a
    // model the CAN page already made is kept.
    if (window.canTxModel == nullptr) window.canTxModel = new CANTxModel(&window);
  }
  // Emits both id signals so the page's id fields mirror them, and also sets the master id on the
  // send model; the CAN fixture passes the same pair it gives the drive on the bus.
  void setCanIds(uint32_t canId, uint32_t masterId) const {
    emit window.canidChanged(canId);
    emit window.masteridChanged(masterId);
    window.canTxModel->setMasterid(masterId);
  }
};

namespace {

using jz::core::EscInf;
using jz::core::ParamVersion;

constexpr int kWaitMs = 15000;  // a bound against a hang, not a speed limit

// Copies the float's bit pattern into a word so tests compare exact bits: 1.0f gives 0x3F800000,
// and two floats that print alike but differ in the last bit compare unequal.
uint32_t Bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

// Polls every 5 ms through QTest::qWait, which runs the event loop, so queued signals, flow steps
// and simulator replies keep moving while waiting; it returns false once done is still false after
// more than limit_ms.
bool WaitUntil(const std::function<bool()>& done, int limit_ms = kWaitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QTest::qWait(5);
  }
  return true;
}

// A record whose floats need nine significant digits, so any rounding through the page's six-digit text
// shows as a changed word; the ids, ranges and date code the read scenarios look at have round values.
EscInf DriveRecord(ParamVersion version) {
  // The version's value, 39 for kV39, is the count of RIDs filled in kParamRidOrder order: floats
  // get 1.00000012 + 0.123456789 × rid and other words 10 + rid, so POLE at RID 16 reads 26. The
  // fixed words below then overwrite the ones the page turns into ids, modes, ranges and labels.
  EscInf record;
  const int carried = static_cast<int>(version);
  for (int i = 0; i < carried; ++i) {
    const uint8_t rid = jz::core::kParamRidOrder[static_cast<size_t>(i)];
    const bool isFloat = jz::core::kParamInfo[rid].kind == jz::core::ParamKind::kFloat;
    record.words[rid] = isFloat ? Bits(1.00000012f + 0.123456789f * rid) : 10u + rid;
  }
  record.words[7] = 0x11;    // MST_ID
  record.words[8] = 0x21;    // ESC_ID
  // Shown as index 1 of the control-mode combo after a read.
  record.words[10] = 2;      // cmode
  record.words[15] = 14745;  // SN 2025-03-07
  // The page shows this word and the next as "12.5 mR" and "123 uH" after a read, per the first
  // read test.
  record.words[17] = Bits(0.0125f);
  record.words[18] = Bits(0.000123f);
  record.words[21] = Bits(12.5f);  // PMAX
  record.words[22] = Bits(30.0f);  // VMAX
  record.words[23] = Bits(10.0f);  // TMAX
  // Set only for records that carry them, so a version-32 record gives the page no sub-version or
  // bit rate from here, and the version-32 read test expects those fields cleared.
  if (carried >= 37) {
    record.words[35] = 4;  // 1M
    record.words[36] = 0x31303256;  // "V201"
  }
  // These become the gain ranges 250 and 4.5 that the version-39 read test expects in place of the
  // defaults 500 and 5.
  if (carried >= 39) {
    record.words[39] = Bits(250.0f);
    record.words[40] = Bits(4.5f);
  }
  record.version = version;
  return record;
}

// The drive's console answers a write with 'U' but keeps what it had, so the read-back differs.
jz::sim::ConsoleCommand IgnoringWrite(ParamVersion version) {
  // The payload length comes from ParamPayloadSize for the given version, so the command is given
  // the same version as the record the page read; the reply handler does nothing with the payload.
  const size_t length = jz::core::ParamPayloadSize(version);
  return {jz::sim::kWriteParam, {0x55, 0x67, 0x55}, [length] { return length; },
          [](const jz::sim::Bytes&) { return jz::sim::Bytes{'U', 'g', 'U'}; }};
}

class ParamPageTest : public WindowTest {
 protected:
  void SetUp() override {
    // A new window per test, so baseline, notices and flow state do not carry over through the
    // window.
    window = std::make_unique<MainWindow>();
    // The ten motor bit rates, as the window's set-up of the CAN bit-rate controls puts them there.
    if (ui().comboBox_canBaud->count() == 0)
      ui().comboBox_canBaud->addItems({"125K", "200K", "250K", "500K", "1M", "2M", "2.5M", "3.2M", "4M", "5M"});
    // Each self-closing notice's text is collected in order, so tests compare texts instead of
    // hunting for message boxes.
    QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                     [this](const QString& text) { notices << text; });
    // Connected after the page's own handler: when this runs, the page has handled the end (and any dialog).
    QObject::connect(access().flow(), &jz::core::QtTaskFlow::flowFinished, window.get(), [this] { ++flowEnds; });
    // Counts each entry into Running, so a run resumed after a confirmation counts as a second
    // start.
    QObject::connect(access().flow(), &jz::core::QtTaskFlow::stateChanged, window.get(), [this](int state) {
      if (state == static_cast<int>(jz::core::FlowState::Running)) ++flowStarts;
    });
  }

  void TearDown() override {
    // The window goes first; message boxes it raised are left as top-level widgets, so they are
    // scheduled for deletion and the event loop runs once before the next test.
    window.reset();
    // The self-closing notices of this test go with it.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox")) top->deleteLater();
    QCoreApplication::processEvents();
  }

  // Made anew on each call, holding only a reference to the current window.
  ParamPageTestAccess access() { return {*window}; }
  Ui_MainWindow& ui() { return access().ui(); }

  bool OpenUart() {
    // A simulator that is not ready makes the helper return false, which each caller turns into a
    // failed assertion.
    if (!drive.ok()) return false;
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    // The simulator's pseudo-terminal name is the port the window opens.
    device.port = SerialPortEntry{QString::fromStdString(drive.port_name()), QString(), "pty", "", 0, 0};
    // Unchecked is the UART side of the switch; the CAN set-ups check it before opening.
    ui().sw_btn_canUart->setChecked(false);
    return access().open(device);
  }

  void Click(const char* name) {
    // A missing button makes ASSERT_NE return from this helper only; the failure is recorded but
    // the caller goes on.
    auto* button = window->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }

  // Waits for the next notice after `seen` of them; its text, or empty at the limit.
  QString NextNotice(qsizetype seen) {
    // An empty text on timeout matches no expected notice, since none is empty, so a missing
    // notice fails the comparison instead of hanging.
    if (!WaitUntil([&] { return notices.size() > seen; })) return {};
    return notices[seen];
  }

  // Loads the record, clicks read and waits until a notice arrives or the baseline's version
  // equals the record's. A successful read shows no notice, so the result is empty on success, the
  // first new notice on failure and "no outcome" on timeout. When the baseline already has the
  // record's version, the wait ends at once.
  QString ReadOverUart(const EscInf& record) {
    drive.SetRecord(record);
    const qsizetype seen = notices.size();
    const int reads = drive.command_count(jz::sim::kReadParam);
    Click("ReadAllParam");
    if (!WaitUntil([&] {
          return notices.size() > seen || static_cast<int>(access().lastEscInf().version) == static_cast<int>(record.version);
        }))
      return QStringLiteral("no outcome");
    // Exactly one read command per click, which also catches a read that never reached the drive.
    EXPECT_EQ(drive.command_count(jz::sim::kReadParam), reads + 1);
    QCoreApplication::processEvents();  // the queued id mirrors
    return notices.size() > seen ? notices[seen] : QString();
  }

  // Clicks write and waits until the sync flow has ended for good (a confirmed run resumes); its notices.
  QStringList WriteAndWait() {
    const qsizetype seen = notices.size();
    // Worked case of a confirmed run: its start makes starts 1, and the page's end handler resumes
    // it (starts 2) before this fixture's handler makes ends 1. The wait therefore holds until the
    // resumed run ends and both are 2. The counts are totals over the test, so the equality also
    // holds across several calls.
    const int ends = flowEnds;
    Click("WriteAllParam");
    // A run's start is reported before its end; a run resumed by the end's handler is counted before
    // that handler returns.
    EXPECT_TRUE(WaitUntil([&] { return flowEnds > ends && flowEnds == flowStarts && !access().flowBusy(); }));
    // The notices raised since the click, in order, those of a resumed run included.
    return notices.mid(seen);
  }

  void Grab(const QString& name) {
    // Saves the page's image in an artifacts folder beside the application directory; mkpath
    // creates it when missing. A fixed window size with the parameters tab in front keeps the
    // images alike between runs, and processEvents lets the layout settle before grab.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
    QDir().mkpath(folder);
    window->resize(1400, 900);
    window->show();
    QWidget* page = ui().tab_Parameters;
    ui().tabWidget->setCurrentWidget(page);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->grab().save(folder + QLatin1Char('/') + name));
  }

  // The UART simulator exists in every fixture, the CAN one included, though only the UART tests
  // open it.
  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  QStringList notices;
  // Totals over the whole test of the flow's ends and entries into Running, which WriteAndWait
  // compares.
  int flowEnds = 0;
  int flowStarts = 0;
};

// ---- Reading ----

TEST_F(ParamPageTest, AVersion39ReadFillsThePageTheRangesAndTheIds) {
  // Collects any modal box the read raises; the last checks expect none.
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  const EscInf record = DriveRecord(ParamVersion::kV39);
  // Turned on first, so the read switching it back off can be seen at the end.
  ui().sw_btn_rpmRads->setChecked(true);
  ASSERT_EQ(ReadOverUart(record), QString());

  // The baseline holds the drive's words exactly, every float with its nine digits.
  EXPECT_EQ(access().lastEscInf().words, record.words);
  EXPECT_EQ(ui().POLEEdit->text(), "26");
  // OC_Value is RID 3, a float from the loop, shown with six significant digits, so the text is a
  // rounded form of the word.
  EXPECT_EQ(ui().OC_ValueEdit->text(), QString::number(1.00000012f + 0.123456789f * 3, 'g', 6));
  EXPECT_EQ(ui().PMAXEdit->text(), "12.5");
  EXPECT_EQ(ui().ESC_IDEdit->value(), 0x21);
  EXPECT_EQ(ui().MST_IDEdit->value(), 0x11);
  // cmode 2 selects combo index 1.
  EXPECT_EQ(ui().comboBox_ctrMode->currentIndex(), 1);
  EXPECT_EQ(ui().RsLabel->text(), "12.5 mR");
  EXPECT_EQ(ui().LsLabel->text(), "123 uH");
  EXPECT_EQ(ui().KP_MAXEdit->text(), "250");
  EXPECT_TRUE(ui().KP_MAXEdit->isEnabled());
  EXPECT_EQ(ui().KD_MAXEdit->text(), "4.5");
  EXPECT_FALSE(ui().V_BWEdit->text().isEmpty());
  EXPECT_EQ(ui().sub_verEdit->text(), "V201");
  // Word 35's value 4 selects the fifth of the ten bit rates the fixture put in the combo.
  EXPECT_EQ(ui().comboBox_canBaud->currentIndex(), 4);
  ASSERT_NE(access().motorBaudLabel(), nullptr);
  EXPECT_TRUE(access().motorBaudLabel()->text().contains("电机波特率:1M"));
  EXPECT_EQ(ui().SNCodeLabel->text(), "2025-03-07");
  EXPECT_FALSE(ui().sw_btn_rpmRads->checked()) << "a read shows velocities in rad/s";

  // posMin is the negative of PMAX 12.5; the KP and KD limits come from words 39 and 40.
  EXPECT_EQ(access().kpMax(), 250.0f);
  EXPECT_EQ(access().kdMax(), 4.5f);
  EXPECT_EQ(access().posMin(), -12.5f);
  // Each range caption starts with its end's name and contains its limit: TOR_MIN shows -10 from
  // TMAX 10, and VEL_MAX 30 from VMAX.
  const struct {
    QLabel* label;
    const char* end;
    const char* value;
  } captions[] = {
      {ui().POS_MAXLabel, "MAX", "12.5"},   {ui().POS_MINLabel, "MIN", "-12.5"}, {ui().POS_MAXLabel_T, "MAX", "12.5"},
      {ui().POS_MINLabel_2, "MIN", "-12.5"}, {ui().KP_MAXLabel, "MAX", "250"},   {ui().VEL_MAXLabel_2, "MAX", "30"},
      {ui().TOR_MINLabel_T, "MIN", "-10"},
  };
  for (const auto& c : captions) {
    SCOPED_TRACE(c.label->objectName().toStdString());
    EXPECT_TRUE(c.label->text().startsWith(c.end)) << c.label->text().toStdString();
    EXPECT_TRUE(c.label->text().contains(c.value)) << c.label->text().toStdString();
  }
  // Ids show as hexadecimal without prefix: 0x21 as "21" on both CAN id fields, master 0x11 as
  // "11".
  EXPECT_EQ(ui().canidEdit->text(), "21");
  EXPECT_EQ(ui().canidEdit_2->text(), "21");
  EXPECT_EQ(ui().masteridEdit->text(), "11");
  EXPECT_TRUE(modals.boxes().isEmpty());
  Grab(QStringLiteral("param_page_v39.png"));
}

TEST_F(ParamPageTest, AVersion32ReadEmptiesTheLaterFieldsAndUsesTheDefaultGainRanges) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  // A version-39 read first puts text in the later fields, so the version-32 read must clear them
  // and restore the default gain ranges 500 and 5.
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV39)), QString());
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV32)), QString());

  for (QLineEdit* edit : {ui().KP_MAXEdit, ui().KD_MAXEdit, ui().V_BWEdit, ui().IQ_clEdit, ui().VL_clEdit, ui().sub_verEdit})
    EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
  // The two gain-range fields are disabled for a record with no words for them.
  EXPECT_FALSE(ui().KP_MAXEdit->isEnabled());
  EXPECT_FALSE(ui().KD_MAXEdit->isEnabled());
  EXPECT_EQ(access().kpMax(), 500.0f);
  EXPECT_EQ(access().kdMax(), 5.0f);
  EXPECT_TRUE(ui().KP_MAXLabel->text().contains("500"));
  EXPECT_TRUE(ui().KD_MAXLabel->text().contains("5"));
  EXPECT_EQ(ui().comboBox_canBaud->currentIndex(), 4) << "a version-32 record leaves the bit rate shown";
  Grab(QStringLiteral("param_page_v32.png"));
}

TEST_F(ParamPageTest, ASilentDriveChangesNothing) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  const EscInf first = DriveRecord(ParamVersion::kV39);
  ASSERT_EQ(ReadOverUart(first), QString());
  const QString shown = ui().OC_ValueEdit->text();

  // A silent read command never replies, so the read fails and the page shows the failure prefix
  // followed by the engine's reason.
  jz::sim::ReplyBehaviour silent;
  silent.kind = jz::sim::ReplyKind::kSilent;
  drive.SetBehaviour(jz::sim::kReadParam, silent);
  // kV37 differs in version from the baseline, so ReadOverUart waits for the notice instead of
  // stopping at once.
  const QString notice = ReadOverUart(DriveRecord(ParamVersion::kV37));
  EXPECT_TRUE(notice.startsWith("读参数失败: ")) << notice.toStdString();
  EXPECT_GT(notice.size(), QString("读参数失败: ").size()) << "the engine's reason follows";
  // Baseline and shown text both stay as the first read left them.
  EXPECT_EQ(access().lastEscInf().words, first.words);
  EXPECT_EQ(ui().OC_ValueEdit->text(), shown);
}

TEST_F(ParamPageTest, ReadingOverCanWithoutACanIdAsksForOneAndSendsNothing) {
  // The adapter simulator sits on the pty's master side with no responder set, recording what the
  // window sends.
  jz::test::PtyPair pty;
  ASSERT_TRUE(pty.valid());
  jz::test::SerialCanAdapterSim adapter(pty.masterFd());
  Device device;
  device.type = fdcan_protocol::MARLET;
  device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
  ui().sw_btn_canUart->setChecked(true);
  ASSERT_TRUE(access().open(device));
  // An empty CAN id field must stop the read before any frame goes out.
  ui().canidEdit->clear();
  ui().sw_btn_rpmRads->setChecked(true);

  ModalWatcher modals;
  Click("ReadAllParam");
  // The refusal comes as a modal box, not a self-closing notice.
  ASSERT_TRUE(WaitUntil([&] { return !modals.boxes().isEmpty(); }));
  EXPECT_EQ(modals.boxes()[0].text, "canid不能为空");
  // Gives any frame the window might still send time to reach the adapter before checking that
  // none did.
  QTest::qWait(50);
  EXPECT_TRUE(adapter.sentFrames().empty());
  // The rpm switch stays on: the read did not get as far as the point where the page switches it
  // off.
  EXPECT_TRUE(ui().sw_btn_rpmRads->checked());
}

// ---- The field rules of the page ----

TEST_F(ParamPageTest, TheMotorLabelsReadBackAsTheirNumbers) {
  // Converts the page's current texts into a record through getESC_INF; the motor labels carry
  // units that must be stripped.
  ESC_INF record;
  // An empty Rs label reads as 0 instead of failing the conversion.
  ui().RsLabel->clear();
  ui().InertiaLabel->setText("0.00012 kg*m2");
  // 250 uH converts to 250 / 1000000, as the expectation below spells out.
  ui().LsLabel->setText("250 uH");
  // Gives every empty field whose name ends in "Edit" the text 1, so the conversion's result
  // depends only on the three labels.
  for (QLineEdit* edit : window->findChildren<QLineEdit*>())
    if (edit->objectName().endsWith("Edit") && edit->text().isEmpty()) edit->setText("1");
  ASSERT_TRUE(window->getESC_INF(record));
  EXPECT_EQ(record.Rs, 0.0f);
  EXPECT_EQ(record.Inertia, 0.00012f);
  EXPECT_EQ(record.Ls, 250.0f / 1000000.0f);
}

TEST_F(ParamPageTest, AFieldThatIsNoNumberStopsTheWriteBeforeAnythingIsSent) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  // The prior read gives the page a baseline, so a valid write would start the sync flow.
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV39)), QString());
  // Each row names an edit, a text it must reject and the property the notice names; each case
  // runs with all other fields valid.
  const struct {
    const char* edit;
    const char* text;
    const char* property;
  } cases[] = {
      {"OC_ValueEdit", "abc", "OC_Value"},  // would have been an over-current threshold of 0
      {"POLEEdit", "1.5", "POLE"},           // pole pairs are whole
      {"TIMEOUTEdit", "-3", "TIMEOUT"},      // unsigned
      {"GREF2Edit", "nan", "GREF2"},         // no finite number
      {"PMAXEdit", "inf", "PMAX"},
      {"KP_MAXEdit", "1e39", "KP_MAX"},      // beyond a float
  };
  // The sync flow begins with a read, so an unchanged read count afterwards shows that no flow
  // began.
  const int reads = drive.command_count(jz::sim::kReadParam);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    auto* edit = window->findChild<QLineEdit*>(QLatin1String(c.edit));
    ASSERT_NE(edit, nullptr);
    const QString before = edit->text();
    edit->setText(QLatin1String(c.text));
    const qsizetype seen = notices.size();
    Click("WriteAllParam");
    // The notice is the fixed prefix plus the property name of the invalid field.
    EXPECT_EQ(NextNotice(seen), QStringLiteral("参数无效: ") + QLatin1String(c.property));
    // The rejected field takes the keyboard focus.
    EXPECT_EQ(window->focusWidget(), edit);
    // Restoring the text keeps the next case's failure down to its own field.
    edit->setText(before);
  }
  // Time for any read or write that did start to reach the drive.
  QTest::qWait(100);
  EXPECT_EQ(drive.command_count(jz::sim::kReadParam), reads) << "the sync flow did not start";
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
  EXPECT_TRUE(modals.boxes().isEmpty());
}

TEST_F(ParamPageTest, IdsFollowTheReadAndTheDebugPagesField) {
  ModalWatcher modals;
  // The id signals are emitted directly; the page's fields update once processEvents runs the
  // queued handlers.
  emit window->canidChanged(0x7A);
  emit window->masteridChanged(0xFE);
  QCoreApplication::processEvents();
  // 0x7A shows as "7a": lowercase hexadecimal without prefix.
  EXPECT_EQ(ui().canidEdit->text(), "7a");
  EXPECT_EQ(ui().canidEdit_2->text(), "7a");
  EXPECT_EQ(ui().masteridEdit->text(), "fe");
  ui().canidEdit_2->clear();
  // Typed key by key so the field's edit signals fire; the other id field follows with no event
  // processing in between.
  QTest::keyClicks(ui().canidEdit_2, "3c");
  EXPECT_EQ(ui().canidEdit->text(), "3c");
}

// ---- Writing ----

TEST_F(ParamPageTest, AWriteWithReadBackChangesOnlyTheEditedWord) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  const EscInf record = DriveRecord(ParamVersion::kV39);
  ASSERT_EQ(ReadOverUart(record), QString());
  // Read-back on: the flow reads the drive again after the write and compares.
  ui().paramWriteVerifyCheckBox->setChecked(true);
  // OC_Value is word 3; every other word must reach the drive with its bits unchanged, so the
  // page's six-digit texts must not be written over untouched floats.
  ui().OC_ValueEdit->setText("55");

  const QStringList shown = WriteAndWait();
  EXPECT_EQ(shown, QStringList{"参数同步完成：写入成功，回读比对通过"});
  // The read record with only word 3 replaced by 55.0.
  EscInf expected = record;
  expected.words[3] = Bits(55.0f);
  EXPECT_EQ(drive.record().words, expected.words) << "every untouched float keeps its nine digits";
  // After a passed comparison, the baseline matches the drive.
  EXPECT_EQ(access().lastEscInf().words, expected.words);
  EXPECT_TRUE(modals.boxes().isEmpty());
}

TEST_F(ParamPageTest, AWriteWithoutReadBackTakesTheTargetAsTheBaseline) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV39)), QString());
  // With read-back off, the flow's write target becomes the new baseline.
  ui().paramWriteVerifyCheckBox->setChecked(false);
  // KP_ASR is word 25, checked below.
  ui().KP_ASREdit->setText("0.25");
  const int reads = drive.command_count(jz::sim::kReadParam);

  EXPECT_EQ(WriteAndWait(), QStringList{"参数同步完成：写入成功（未回读校验）"});
  // The flow keeps its write target in its context under kWriteTarget; Copy gives an empty
  // optional when it is absent.
  const auto target = access().flowContext().Copy<EscInf>(jz::flow::kWriteTarget);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(access().lastEscInf().words, target->words);
  EXPECT_EQ(access().lastEscInf().words[25], Bits(0.25f));
  EXPECT_EQ(drive.record().words[25], Bits(0.25f));
  // The one read is the flow's read before the write; no read-back follows.
  EXPECT_EQ(drive.command_count(jz::sim::kReadParam), reads + 1) << "only the read before the write";
}

TEST_F(ParamPageTest, ABitRateTheComboCannotShowSurvivesAWrite) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  EscInf record = DriveRecord(ParamVersion::kV39);
  // 12 lies outside the combo's ten entries, indices 0 to 9, so the combo shows nothing.
  record.words[35] = 12;
  ASSERT_EQ(ReadOverUart(record), QString());
  EXPECT_EQ(ui().comboBox_canBaud->currentIndex(), -1);
  ui().paramWriteVerifyCheckBox->setChecked(true);
  ui().ACCEdit->setText("3");
  EXPECT_EQ(WriteAndWait(), QStringList{"参数同步完成：写入成功，回读比对通过"});
  // The write carries the baseline's word 35, not a value taken from the empty combo.
  EXPECT_EQ(drive.record().words[35], 12u);
}

// The drive was changed behind the page: the write asks with the typed word; a refusal keeps the baseline,
// so the next write asks again; the word resumes at the write step.
TEST_F(ParamPageTest, ADriveChangedSinceTheReadIsOverwrittenOnlyWithTheTypedWord) {
  ASSERT_TRUE(OpenUart());
  const EscInf read = DriveRecord(ParamVersion::kV39);
  ASSERT_EQ(ReadOverUart(read), QString());
  EscInf changed = read;
  // Word 4 is ACC. The page's baseline still holds the read value, so the flow finds the drive
  // changed and asks before writing.
  changed.words[4] = Bits(7.5f);  // someone set ACC on the drive since
  drive.SetRecord(changed);
  ui().paramWriteVerifyCheckBox->setChecked(true);
  // DEC is word 5, checked after the confirmed write.
  ui().DECEdit->setText("6");

  // errors gathers red labels visible after the wrong code, texts gathers the dialog's message
  // label, and confirm chooses between confirming and cancelling.
  QStringList errors;
  QStringList texts;
  bool confirm = false;
  // The handler runs on the modal dialog; it finds the text field and the two buttons by their
  // texts.
  ModalWatcher dialogs([&](QWidget* modal) {
    auto* input = modal->findChild<QLineEdit*>();
    ASSERT_NE(input, nullptr);
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == "确认") ok = button;
      if (button->text() == "取消") cancel = button;
    }
    ASSERT_TRUE(ok && cancel);
    for (QLabel* label : modal->findChildren<QLabel*>())
      if (label->text().startsWith("检测到设备当前参数")) texts << label->text();
    // First a text other than the one typed when confirming, so the dialog must show its red error
    // and stay open.
    input->setText("确定");
    ok->click();
    // Only labels still visible after the wrong entry and styled red count as errors.
    for (QLabel* label : modal->findChildren<QLabel*>())
      if (label->isVisibleTo(modal) && label->styleSheet().contains("red")) errors << label->text();
    // The first write cancels here; the second confirms with the accepted text.
    if (confirm) {
      input->setText("确认");
      ok->click();
    } else {
      cancel->click();
    }
  });

  QStringList shown = WriteAndWait();
  // Only the cancel message is shown, with no separate failure notice.
  EXPECT_EQ(shown, QStringList{"已取消写入（写入基线参数与设备不一致）"}) << "no failure notice for the merge step";
  EXPECT_EQ(texts.size(), 1);
  EXPECT_EQ(errors, QStringList{"验证码错误，请重新输入"});
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
  // The refusal restores the baseline from the read, so the next write meets the same difference
  // and asks again.
  EXPECT_EQ(access().lastEscInf().words, read.words) << "the refused run put its baseline back";

  confirm = true;
  shown = WriteAndWait();
  EXPECT_EQ(texts.size(), 2) << "the next write asked again";
  EXPECT_EQ(shown, QStringList{"参数同步完成：写入成功，回读比对通过"});
  // One write in total, made by the confirmed run resumed at the write step.
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 1);
  // The typed DEC reached the drive.
  EXPECT_EQ(drive.record().words[5], Bits(6.0f));
}

TEST_F(ParamPageTest, AReadBackThatDiffersNamesTheFailedCheckAfterAPassedWrite) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV39)), QString());
  ui().paramWriteVerifyCheckBox->setChecked(true);

  // The comparing step fails: the drive answered the write but kept its values.
  drive.AddCommand(IgnoringWrite(ParamVersion::kV39));
  // I_BW differs after the write because the drive keeps its old values, so the comparison fails.
  ui().I_BWEdit->setText("900");
  QStringList shown = WriteAndWait();
  ASSERT_FALSE(shown.isEmpty());
  // The last notice names the failed check "diff", after a write step that passed.
  EXPECT_TRUE(shown.last().startsWith("参数已写入（写步骤成功），但回读校验未通过：diff。")) << shown.last().toStdString();

  // The read-back itself fails: the drive goes silent after the write.
  jz::sim::DriveSimulator* sim = &drive;
  // A second write handler that acknowledges and then silences read replies, so the flow's
  // read-back step fails instead of comparing.
  drive.AddCommand({jz::sim::kWriteParam, {0x55, 0x67, 0x55}, [] { return jz::core::ParamPayloadSize(ParamVersion::kV39); },
                    [sim](const jz::sim::Bytes&) {
                      jz::sim::ReplyBehaviour silent;
                      silent.kind = jz::sim::ReplyKind::kSilent;
                      sim->SetBehaviour(jz::sim::kReadParam, silent);
                      return jz::sim::Bytes{'U', 'g', 'U'};
                    }});
  shown = WriteAndWait();
  // At least two notices: first the flow's step failure naming verify_read, last the summary.
  ASSERT_GE(shown.size(), 2);
  EXPECT_TRUE(shown.first().startsWith("参数同步失败 [verify_read]: ")) << shown.first().toStdString();
  EXPECT_TRUE(shown.last().startsWith("参数已写入（写步骤成功），但回读校验未通过：verify_read。"))
      << shown.last().toStdString();
}

// Before any read there is no baseline: the page starts the plain write task with a record of version 0,
// which the drive's write task refuses rather than guess how many words the drive takes.
TEST_F(ParamPageTest, AWriteBeforeAnyReadIsAPlainWriteOfVersion0) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  drive.SetRecord(DriveRecord(ParamVersion::kV39));
  // The page shows a version-39 record as an import would, yet the baseline's version stays 0.
  emit window->ParametersChanged(EscInfRecordOf(DriveRecord(ParamVersion::kV39)), 39);  // as an import shows it
  // Version 0 means no baseline, so the write goes to the plain write task instead of the sync
  // flow.
  ASSERT_EQ(static_cast<int>(access().lastEscInf().version), 0);
  ui().OT_ValueEdit->setText("80");
  const qsizetype seen = notices.size();
  const int reads = drive.command_count(jz::sim::kReadParam);
  Click("WriteAllParam");
  // The task's refusal, passed on behind the write-failure prefix.
  EXPECT_EQ(NextNotice(seen), "写参数失败: write param: unknown version, read params first");
  // Not even a read was sent, so the sync flow did not start.
  EXPECT_EQ(drive.command_count(jz::sim::kReadParam), reads) << "no sync flow";
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 0);
  // Word 2 is OT_Value, the edited field.
  EXPECT_EQ(access().lastEscInf().words[2], Bits(80.0f)) << "the page's values went into the task's record";
}

// The plain write's success shows what was written and says so.
TEST_F(ParamPageTest, APlainWriteThatSucceededShowsTheWrittenRecord) {
  // The plain write task is taken from the task manager by name; a task of another type fails the
  // cast and the assertion.
  auto task = std::dynamic_pointer_cast<jz::core::WriteParamTask>(jz::core::TaskManager::instance().GetTask("write_param"));
  ASSERT_NE(task, nullptr);
  // On success the handler shows the record held in the task's esc_inf.
  task->esc_inf = DriveRecord(ParamVersion::kV39);
  jz::core::TaskOutcome outcome;
  outcome.success = true;
  // Called directly, as when the task finishes; no drive or open connection is involved.
  access().writeResult(task, outcome);
  EXPECT_EQ(notices, QStringList{"写参数成功"});
  // KP_MAX 250 from word 39 and the date code from word 15 reach the page.
  EXPECT_EQ(ui().KP_MAXEdit->text(), "250");
  EXPECT_EQ(ui().SNCodeLabel->text(), "2025-03-07");

  outcome.success = false;
  // On failure the notice is the fixed prefix followed by the outcome's message.
  outcome.message = "write param: drive refused";
  access().writeResult(task, outcome);
  EXPECT_EQ(notices.last(), "写参数失败: write param: drive refused");
}

TEST_F(ParamPageTest, AWriteDuringTheFlowIsRefused) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV39)), QString());
  jz::sim::ReplyBehaviour slow;
  // A 300 ms delay on read replies keeps the flow's first step running long enough for the second
  // click.
  slow.delay = std::chrono::milliseconds(300);
  drive.SetBehaviour(jz::sim::kReadParam, slow);
  const qsizetype seen = notices.size();
  Click("WriteAllParam");
  // The second click is made only once the flow is busy.
  ASSERT_TRUE(WaitUntil([&] { return access().flowBusy(); }));
  Click("WriteAllParam");
  // The refusal is the first new notice: the second click comes before the first run ends.
  EXPECT_EQ(NextNotice(seen), "参数同步进行中，请稍候");
  // Exactly one run started and ended, and it wrote once.
  EXPECT_TRUE(WaitUntil([&] { return flowEnds == 1 && flowStarts == 1 && !access().flowBusy(); }));
  EXPECT_EQ(drive.command_count(jz::sim::kWriteParam), 1);
}

TEST_F(ParamPageTest, AVersion32PageKeepsTheWordsItDoesNotShow) {
  ModalWatcher modals;
  ASSERT_TRUE(OpenUart());
  ASSERT_EQ(ReadOverUart(DriveRecord(ParamVersion::kV32)), QString());
  EscInf baseline = access().lastEscInf();
  // Words a version-32 drive does not carry, as an earlier record may have left them in the baseline.
  for (size_t rid : {32, 33, 34, 39, 40}) baseline.words[rid] = 0xC0DE0000u + static_cast<uint32_t>(rid);
  // The altered baseline replaces the page's, as an earlier record could have left those words.
  access().lastEscInf() = baseline;
  // Texts in fields a version-32 record does not carry; the write must take those words from the
  // baseline instead.
  for (QLineEdit* edit : {ui().V_BWEdit, ui().IQ_clEdit, ui().VL_clEdit, ui().KP_MAXEdit, ui().KD_MAXEdit})
    edit->setText("9");
  ui().paramWriteVerifyCheckBox->setChecked(false);
  // Gr is word 20, the one intended change.
  ui().GrEdit->setText("36");

  EXPECT_EQ(WriteAndWait(), QStringList{"参数同步完成：写入成功（未回读校验）"});
  const auto target = access().flowContext().Copy<EscInf>(jz::flow::kWriteTarget);
  ASSERT_TRUE(target.has_value());
  // Each marked word reaches the write target from the baseline, not from the page's fields.
  for (size_t rid : {32, 33, 34, 39, 40}) EXPECT_EQ(target->words[rid], baseline.words[rid]) << rid;
  EXPECT_EQ(target->words[20], Bits(36.0f));
  EXPECT_EQ(drive.record().words[20], Bits(36.0f));
}

// ---- CAN ----

class ParamPageCanTest : public ParamPageTest {
 protected:
  // Builds the CAN path: the window talks to the adapter simulator on the pty, the adapter hands
  // sent frames to the simulated bus, and the bus's frames come back through the adapter.
  bool OpenCan(const EscInf& record) {
    if (!pty.valid()) return false;
    // The drive takes the ids 0x21 and 0x11, the same pair given to setCanIds below.
    drive_on_bus = &bus.AddDrive({0x21, 0x11}, record);
    adapter = std::make_unique<jz::test::SerialCanAdapterSim>(pty.masterFd());
    jz::sim::SimulatedCanBus* on_bus = &bus;
    // Each sent frame is delivered to the bus; the responder returns no frames itself, since
    // replies come back through the sink.
    adapter->setResponder([on_bus](const jz::test::SimSentFrame& sent) {
      on_bus->Deliver({sent.id, sent.data, sent.idType != 0});
      return std::vector<jz::test::SimRxFrame>{};
    });
    jz::test::SerialCanAdapterSim* out = adapter.get();
    // The bus's frames go back into the adapter as received frames.
    bus.SetSink([out](const jz::sim::CanFrame& frame) { out->inject({0x11, frame.id, frame.data, frame.extended}); });
    Device device;
    device.type = fdcan_protocol::MARLET;
    device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
    // Checked selects CAN before opening, as in the CAN id test.
    ui().sw_btn_canUart->setChecked(true);
    if (!access().open(device)) return false;
    // setCanIds writes the master id through canTxModel, so the send settings must exist first.
    access().ensureCanSettings();
    access().setCanIds(0x21, 0x11);
    // Lets the queued id mirrors update the page's id fields.
    QCoreApplication::processEvents();
    return true;
  }

  void TearDown() override {
    // The sink and responder capture raw pointers to the adapter and the bus; clearing them first
    // stops frames reaching them while the window shuts down.
    bus.SetSink({});
    if (adapter) adapter->setResponder({});
    ParamPageTest::TearDown();
  }

  // Members are destroyed in reverse order, so the adapter goes before the bus and the pty.
  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  jz::sim::SimulatedCanDrive* drive_on_bus = nullptr;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
};

TEST_F(ParamPageCanTest, ReadsAndWritesThroughTheSyncFlowOverCan) {
  ModalWatcher modals;
  const EscInf record = DriveRecord(ParamVersion::kV39);
  ASSERT_TRUE(OpenCan(record));
  const qsizetype seen = notices.size();
  Click("ReadAllParam");
  // Waits for a version-39 baseline or any notice; a notice means the read failed, and the next
  // line prints it.
  ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(access().lastEscInf().version) == 39 || notices.size() > seen; }));
  ASSERT_EQ(notices.size(), seen) << notices.last().toStdString();
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().PMAXEdit->text(), "12.5");
  EXPECT_EQ(ui().KP_MAXEdit->text(), "250");
  EXPECT_EQ(ui().SNCodeLabel->text(), "2025-03-07");
  EXPECT_EQ(ui().canidEdit->text(), "21");

  ui().paramWriteVerifyCheckBox->setChecked(true);
  // KI_APR is word 28; its neighbour, word 27, is left alone. Both are checked on the bus drive's
  // record.
  ui().KI_APREdit->setText("0.5");
  EXPECT_EQ(WriteAndWait(), QStringList{"参数同步完成：写入成功，回读比对通过"});
  EXPECT_EQ(drive_on_bus->params().record().words[28], Bits(0.5f));
  EXPECT_EQ(drive_on_bus->params().record().words[27], record.words[27]) << "untouched floats keep their bits";
  EXPECT_TRUE(modals.boxes().isEmpty());
}

}  // namespace
