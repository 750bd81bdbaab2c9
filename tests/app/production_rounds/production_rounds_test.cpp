// The production page as an operator meets it: the rule file, the automatic debug test against a simulated
// drive on a simulated CAN bus behind the simulated serial CAN adapter, and the repeated runs (upgrade,
// encoder upgrade, serial number, one-key electrical angle) against a simulated drive console on a pty. The
// real window offscreen, its buttons clicked, its modal boxes answered by the fixture. Screenshots go to
// build/artifacts/.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/rule_file.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "tests/app/window_device_access.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/late_pipe_writer.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tools/datalist_models.h"
#include "tools/uart_datalist_send_widget.h"
#include "transport/customCDC.h"
#include "transport/device_session.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/serialPortModel.h"

struct ProductionRoundsTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  AutoRule& rule() const { return window.autoRule; }
  void chooseRuleFile(const QString& path) const {
    window.ruleFileChooser = [path] { return path; };
  }
  void setExchange(std::function<bool(bool)> exchange) const { window.serialNumberExchange = std::move(exchange); }
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
  bool active() const { return window.roundsActive; }
  bool loopRunning() const { return window.autoLoopRunning; }
  bool snLoopActive() const { return window.snLoopActive; }
  QDialog* debugDialog() const { return window.debugResultDialog.data(); }
  QList<float> temperatures() const {
    QMutexLocker lock(&window.tempSamplesMutex);
    return window.tempSamples;
  }
  // The sequence's first step, which readies the window for the next motor.
  int initStep() const { return window.autoInitTask(); }
  void setShownTemperature(int8_t t) const { window.lastMotorTemp = t; }
  int8_t shownTemperature() const { return window.lastMotorTemp; }
  QList<CommandItem> dataListQueue() const { return window.ensureDataListWidget()->listModel()->getCommands(); }
  CANTxModel* ensureSendSettings() const {
    if (window.canTxModel == nullptr) window.canTxModel = new CANTxModel(&window);
    return window.canTxModel;
  }
  CustomCDC* hub() const { return window.cdc.data(); }
  // No open, close or lost-device close under way on the device's own thread.
  bool deviceSettled() const { return !window.deviceSession->busy(); }
  QThread* worker() const { return window.roundWorker; }
  // The run's worker sits in one of its waits.
  bool waiting() const {
    QMutexLocker lock(&window.autoLoopMutex);
    return window.autoLoopWait != nullptr;
  }
};

namespace {

using namespace std::chrono_literals;
using jz::sim::BusFrame;
using jz::sim::FrameSource;

constexpr uint32_t kCanId = 0x00;

QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

QString ComInput(Ui_MainWindow* ui) { return ui->comInput->toPlainText(); }

// ---- Rule file: the reader, one table ----

TEST(RuleFileTest, GoodLinesSetTheirPropertiesByType) {
  struct Row {
    const char* line;
    std::function<bool(const AutoRule&)> holds;
  };
  const std::vector<Row> rows = {
      {"DebugTime: 3", [](const AutoRule& r) { return r.DebugTime == 3.0f; }},
      {"TOR: -1.5 ~ 1.5", [](const AutoRule& r) { return r.MIN_TOR == -1.5f && r.MAX_TOR == 1.5f; }},
      {"MAX_TEMP: 60\nMIN_TEMP: 10", [](const AutoRule& r) { return r.MIN_TEMP == 10.0f && r.MAX_TEMP == 60.0f; }},
      {"Gr: 36", [](const AutoRule& r) { return r.Gr == 36.0f; }},
      {"DebugTor: 1e-3", [](const AutoRule& r) { return r.DebugTor == 0.001f; }},
      {"Npp: 2.5", [](const AutoRule& r) { return r.Npp == 2u; }},
      {"CalibrationFlag: 1", [](const AutoRule& r) { return r.CalibrationFlag; }},
      {"UpgradeTimes:  1 2", [](const AutoRule& r) { return r.UpgradeTimes == 12u; }},
      {"VEL: -2e1~2E1\r", [](const AutoRule& r) { return r.MIN_VEL == -20.0f && r.MAX_VEL == 20.0f; }},
      {"TEMP: 40 ~ 40", [](const AutoRule& r) { return r.MIN_TEMP == 40.0f && r.MAX_TEMP == 40.0f; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    AutoRule rule;
    const QStringList errors = rule_file::Parse(QStringLiteral("\n  \n%1\n").arg(QString::fromUtf8(row.line)), rule);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(row.holds(rule));
  }
}

TEST(RuleFileTest, ABadLineRefusesTheWholeFileNamingTheLine) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"no colon", "DebugTime 3"},
      {"two colons", "DebugTime: 3: 4"},
      {"empty value", "DebugTime:   "},
      {"range name with one value", "TOR: 5"},
      {"range without a maximum", "TOR: 5~"},
      {"range with two tildes", "TOR: 1~2~3"},
      {"space before the colon", "DebugTime : 3"},
      {"unknown key", "Torque: 3"},
      {"decimal comma", "DebugTor: 1,5"},
      {"negative count", "AutoTurns: -3"},
      {"fraction as a count", "AutoTurns: 2.5"},
      {"flag not 0 or 1", "ResetFlag: 2"},
      {"not a number", "Gr: abc"},
      {"range whose minimum is above its maximum", "TOR: 10 ~ -10"},
  };
  for (const auto& [why, line] : rows) {
    SCOPED_TRACE(why);
    AutoRule rule;
    const QString text = QStringLiteral("DebugTime: 9\n\n%1\nMIN_TOR: -4\n").arg(QString::fromUtf8(line));
    const QStringList errors = rule_file::Parse(text, rule);
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("第3行: "))) << errors[0].toStdString();
    EXPECT_EQ(rule.DebugTime, 0.0f) << "nothing of a refused file is taken";
    EXPECT_EQ(rule.MIN_TOR, 0.0f);
  }
}

TEST(RuleFileTest, EveryBadLineIsListed) {
  AutoRule rule;
  const QStringList errors = rule_file::Parse(QStringLiteral("a\nDebugTime: 1\nTOR: 5~\nFoo: 1"), rule);
  ASSERT_EQ(errors.size(), 3);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("第1行")));
  EXPECT_TRUE(errors[1].startsWith(QStringLiteral("第3行")));
  EXPECT_TRUE(errors[2].startsWith(QStringLiteral("第4行")));
}

TEST(RuleFileTest, ARangeBelowItselfSaysWhichBoundIsWrong) {
  AutoRule rule;
  const QStringList errors = rule_file::Parse(QStringLiteral("TOR: 10 ~ -10"), rule);
  EXPECT_EQ(errors, QStringList{QStringLiteral("第1行: \"TOR\" 的最小值 10 大于最大值 -10")});
  EXPECT_EQ(rule.MIN_TOR, 0.0f);
  EXPECT_EQ(rule.MAX_TOR, 0.0f);
}

// Read as a whole, a file may not leave a minimum above its maximum: every line that set a side of such a
// pair is named, a side the file does not set keeps what the rule had, and a pair the file leaves alone is
// not its fault.
TEST(RuleFileTest, AMinimumLeftAboveItsMaximumRefusesTheFileNamingItsLines) {
  AutoRule before;
  before.MIN_VEL = -5.0f;
  before.MAX_VEL = 5.0f;
  before.MIN_TEMP = 10.0f;  // inverted already, not by the files below
  const QString tor = QStringLiteral("\"TOR\" 的最小值 %1 大于最大值 %2");
  const QString vel = QStringLiteral("\"VEL\" 的最小值 %1 大于最大值 %2");
  const struct {
    const char* why;
    const char* text;
    QStringList errors;
  } cases[] = {
      {"both sides, minimum first", "MIN_TOR: 5\nMAX_TOR: 1",
       {QStringLiteral("第1行: ") + tor.arg(5).arg(1), QStringLiteral("第2行: ") + tor.arg(5).arg(1)}},
      {"both sides, maximum first, a line between", "MAX_TOR: 1\nDebugTime: 2\nMIN_TOR: 1.5",
       {QStringLiteral("第1行: ") + tor.arg(1.5).arg(1), QStringLiteral("第3行: ") + tor.arg(1.5).arg(1)}},
      {"a maximum below the minimum left in place", "DebugTime: 2\nMAX_TOR: -1",
       {QStringLiteral("第2行: ") + tor.arg(0).arg(-1)}},
      {"a minimum above the maximum left in place", "MIN_VEL: 6", {QStringLiteral("第1行: ") + vel.arg(6).arg(5)}},
      {"a range, then a minimum above it", "VEL: -1 ~ 2\nMIN_VEL: 3",
       {QStringLiteral("第1行: ") + vel.arg(3).arg(2), QStringLiteral("第2行: ") + vel.arg(3).arg(2)}},
      {"a bad line and a pair are both named, in line order", "MAX_VEL: -6\nFoo: 1",
       {QStringLiteral("第1行: ") + vel.arg(-5).arg(-6), QStringLiteral("第2行: 未知的名称 \"Foo\"")}},
      {"equal sides", "MIN_TOR: 5\nMAX_TOR: 5", {}},
      {"the last line of a side counts", "MIN_TOR: 5\nMAX_TOR: 1\nMAX_TOR: 9", {}},
      {"one side within the other", "MIN_VEL: 4", {}},
      {"a pair the file leaves alone", "DebugTime: 2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    AutoRule rule = before;
    const QStringList errors = rule_file::Parse(QString::fromUtf8(c.text), rule);
    EXPECT_EQ(errors, c.errors) << errors.join(QLatin1Char('|')).toStdString();
    if (c.errors.isEmpty()) {
      EXPECT_LE(rule.MIN_TOR, rule.MAX_TOR);
      EXPECT_LE(rule.MIN_VEL, rule.MAX_VEL);
    } else {
      EXPECT_EQ(rule.MIN_TOR, 0.0f) << "nothing of a refused file is taken";
      EXPECT_EQ(rule.MAX_TOR, 0.0f);
      EXPECT_EQ(rule.MIN_VEL, -5.0f);
      EXPECT_EQ(rule.MAX_VEL, 5.0f);
      EXPECT_EQ(rule.DebugTime, 0.0f);
    }
  }
}

TEST(RuleFileTest, TheBoxNamesTheFirstTenBadLinesAndCountsTheRest) {
  QStringList errors;
  for (int i = 1; i <= 25; ++i) errors << QStringLiteral("第%1行: x").arg(i);
  const QStringList lines = rule_file::BadLinesText(errors).split(QLatin1Char('\n'));
  EXPECT_EQ(lines, errors.mid(0, 10) + QStringList{QStringLiteral("另有 15 行未列出")});
  EXPECT_EQ(rule_file::BadLinesText(errors.mid(0, 10)), errors.mid(0, 10).join(QLatin1Char('\n')));
}

// ---- The window on a console drive: rule file button and the repeated runs ----

class ConsoleRoundsTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(drive.ok()) << drive.error();
    NewWindow();
  }
  void NewWindow() {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<ProductionRoundsTestAccess>(ProductionRoundsTestAccess{*window});
    ui = access->ui();
  }
  void TearDown() override {
    if (window) {
      window->autoAngleTask(false);
      window->autoUpgradeTask(false);
      EXPECT_TRUE(QTest::qWaitFor([this] { return !access->active(); }, 15000));
      access->close();
      window.reset();
    }
    jz::core::TaskManager::instance().StopAll();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox")) top->deleteLater();
    QCoreApplication::processEvents();
  }
  // The console of `on` (the fixture's drive when none is named).
  bool OpenUart(const jz::sim::DriveSimulator* on = nullptr) {
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString((on != nullptr ? on : &drive)->port_name()), QString(), "pty",
                                  "", 0, 0};
    ui->sw_btn_canUart->setChecked(false);
    return access->open(device);
  }
  bool WaitEnded(int ms = 15000) {
    return QTest::qWaitFor([this] { return !access->active(); }, ms);
  }
  // Picks `path` with the rule file button and waits for its outcome: the file is read on the thread pool,
  // and the button is back once the outcome is shown.
  void LoadRule(const QString& path) {
    access->chooseRuleFile(path);
    QTest::mouseClick(ui->autoRuleSelectBtn, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([this] { return ui->autoRuleSelectBtn->isEnabled(); }, 15000));
  }
  QString WriteFile(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }

  QTemporaryDir dir;
  jz::sim::DriveSimulator drive;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ProductionRoundsTestAccess> access;
  Ui_MainWindow* ui = nullptr;
};

TEST_F(ConsoleRoundsTest, RuleFileButtonLoadsRefusesAndReportsAnUnreadableFile) {
  EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("未选择规则文件"));
  std::vector<QString> texts;
  ModalWatcher recorder([&texts](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    if (texts.empty()) modal->grab().save(ArtifactPath(QStringLiteral("production_rule_error_box.png")));
    texts.push_back(box->windowTitle() + QLatin1Char('|') + box->text());
    box->close();
  });

  LoadRule(WriteFile("line_v4.rule.txt", "DebugTime: 3\nTOR: -1.5 ~ 1.5\n\nUpgradeTimes: 7\n"));
  EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("line_v4.rule"));
  EXPECT_EQ(access->rule().DebugTime, 3.0f);
  EXPECT_EQ(access->rule().MAX_TOR, 1.5f);
  EXPECT_EQ(access->rule().UpgradeTimes, 7u);

  EXPECT_TRUE(texts.empty());

  // A file with a typo changes nothing and says where.
  LoadRule(WriteFile("typo.txt", "DebugTime: 4\nTOR: 5~\nAutoTurns: -1\n"));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("错误|")));
  EXPECT_TRUE(texts[0].contains(QStringLiteral("第2行"))) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("第3行")));
  EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("line_v4.rule"));
  EXPECT_EQ(access->rule().DebugTime, 3.0f);
  EXPECT_EQ(access->rule().MIN_TOR, -1.5f);

  LoadRule(dir.filePath("missing.txt"));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], QStringLiteral("错误|无法打开文件"));
  EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("line_v4.rule"));

  access->chooseRuleFile(QString());  // the dialog cancelled
  QTest::mouseClick(ui->autoRuleSelectBtn, Qt::LeftButton);
  EXPECT_EQ(texts.size(), 2u);
}

// Files that are wrong through and through: the box names the first ten bad lines and counts the rest, a
// file far larger than a rule is refused by its size (a stream by the bytes read), and a minimum above its
// maximum is named. What was loaded before stays.
TEST_F(ConsoleRoundsTest, RuleFileButtonRefusesWrongFilesBriefly) {
  LoadRule(WriteFile("good.txt", "DebugTime: 3\nTOR: -1.5 ~ 1.5\n"));
  ASSERT_EQ(ui->autoRuleLabel->text(), QStringLiteral("good"));
  ModalWatcher recorder;

  QByteArray bad;
  for (int i = 0; i < 10000; ++i) bad += "no colon here\n";
  QByteArray large(rule_file::kMaxFileBytes + 1, '\n');
  large.replace(0, 13, "DebugTime: 7\n");
  const QString badReason = QStringLiteral("每行应为 \"名称: 值\"，且只有一个冒号");
  QStringList listed{QStringLiteral("规则文件有误，未加载：")};
  for (int i = 1; i <= 10; ++i) listed << QStringLiteral("第%1行: %2").arg(i).arg(badReason);
  listed << QStringLiteral("另有 9990 行未列出");
  const struct {
    const char* why;
    QString path;
    QString box;
  } cases[] = {
      {"10,000 bad lines", WriteFile("bad.txt", bad), listed.join(QLatin1Char('\n'))},
      {"one byte beyond 1 MiB", WriteFile("large.txt", large),
       QStringLiteral("规则文件过大（1048577 字节，上限 1048576 字节），未加载")},
      {"a stream without end", QStringLiteral("/dev/zero"),
       QStringLiteral("规则文件过大（1048577 字节，上限 1048576 字节），未加载")},
      {"a range below itself", WriteFile("range.txt", "DebugTime: 7\nTOR: 10 ~ -10\n"),
       QStringLiteral("规则文件有误，未加载：\n第2行: \"TOR\" 的最小值 10 大于最大值 -10")},
      {"a minimum above the maximum that the file sets later", WriteFile("pair.txt", "MIN_TOR: 5\nDebugTime: 7\nMAX_TOR: 1\n"),
       QStringLiteral("规则文件有误，未加载：\n第1行: \"TOR\" 的最小值 5 大于最大值 1\n"
                      "第3行: \"TOR\" 的最小值 5 大于最大值 1")},
      {"a minimum above the maximum loaded before", WriteFile("min.txt", "DebugTime: 7\nMIN_TOR: 2\n"),
       QStringLiteral("规则文件有误，未加载：\n第2行: \"TOR\" 的最小值 2 大于最大值 1.5")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const qsizetype seen = recorder.boxes().size();
    LoadRule(c.path);
    ASSERT_EQ(recorder.boxes().size(), seen + 1);
    EXPECT_EQ(recorder.boxes().last().title, QStringLiteral("错误"));
    EXPECT_EQ(recorder.boxes().last().text, c.box);
    EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("good"));
    EXPECT_EQ(access->rule().DebugTime, 3.0f);
    EXPECT_EQ(access->rule().MIN_TOR, -1.5f);
    EXPECT_EQ(access->rule().MAX_TOR, 1.5f);
  }
}

// The rule file is read off the GUI thread: a file whose bytes come late leaves the window running and the
// rule as it was until they are there.
TEST_F(ConsoleRoundsTest, RuleFileIsReadOffTheGuiThread) {
  const QString pipe = dir.filePath("late.txt");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  LatePipeWriter writer(pipe, "DebugTime: 6\n");
  access->chooseRuleFile(pipe);
  QTest::mouseClick(ui->autoRuleSelectBtn, Qt::LeftButton);
  EXPECT_FALSE(writer.wrote()) << "the click returned before the file's bytes were there";
  EXPECT_FALSE(ui->autoRuleSelectBtn->isEnabled());
  EXPECT_EQ(access->rule().DebugTime, 0.0f);
  EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("未选择规则文件"));
  writer.send();
  EXPECT_TRUE(QTest::qWaitFor([this] { return ui->autoRuleSelectBtn->isEnabled(); }, 15000));
  EXPECT_EQ(access->rule().DebugTime, 6.0f);
  EXPECT_EQ(ui->autoRuleLabel->text(), QStringLiteral("late"));
}

TEST_F(ConsoleRoundsTest, SerialNumberRoundsAlternateReadAndWriteOffTheGuiThread) {
  ASSERT_TRUE(OpenUart());
  access->rule().AutoTurns = 3;
  access->rule().AutoInterval = 1;
  std::mutex mutex;
  std::vector<bool> calls;
  bool onGui = false;
  QThread* gui = QThread::currentThread();
  access->setExchange([&](bool write) {
    std::lock_guard lock(mutex);
    calls.push_back(write);
    onGui = onGui || QThread::currentThread() == gui;
    return true;
  });
  QSignalSpy texts(window.get(), &MainWindow::comInputChanged);
  EXPECT_EQ(window->autoReadWriteSNCodeTask(), 0);
  ASSERT_TRUE(WaitEnded());
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, (std::vector<bool>{false, true, false, true, false, true}));
  EXPECT_FALSE(onGui);
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 3 / 3 ]"));
  QTRY_VERIFY(!access->snLoopActive());
}

// Each read and each write is followed by the rule's pause, the last write too: the run ends no sooner than
// that pause after the last write returned. The waits keep the steady clock, as the times taken here do.
TEST_F(ConsoleRoundsTest, SerialNumberRunEndsOnlyAfterThePauseOfItsLastWrite) {
  constexpr int kIntervalMs = 1000;
  using Clock = std::chrono::steady_clock;
  ASSERT_TRUE(OpenUart());
  access->rule().AutoTurns = 2;
  access->rule().AutoInterval = kIntervalMs;
  std::mutex mutex;
  std::vector<std::pair<bool, Clock::time_point>> returned;  // write or read, and when it returned
  access->setExchange([&](bool write) {
    std::lock_guard lock(mutex);
    returned.emplace_back(write, Clock::now());
    return true;
  });
  window->autoReadWriteSNCodeTask();
  ASSERT_TRUE(WaitEnded(30000));
  const Clock::time_point ended = Clock::now();
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::lock_guard lock(mutex);
  ASSERT_EQ(returned.size(), 4u);
  for (size_t i = 1; i < returned.size(); ++i) {
    EXPECT_EQ(returned[i].first, i % 2 == 1) << "read, write, read, write";
    EXPECT_GE(ms(returned[i].second - returned[i - 1].second), kIntervalMs) << "exchange " << i;
  }
  EXPECT_GE(ms(ended - returned.back().second), kIntervalMs) << "the last write's pause is waited for";
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 2 / 2 ]"));
}

TEST_F(ConsoleRoundsTest, SerialNumberRoundsReadAndWriteTheSimulatedEncoder) {
  ASSERT_TRUE(OpenUart());
  drive.EnableEncoder(25 | 3u << 7 | 7u << 11);
  access->rule().AutoTurns = 2;
  access->rule().AutoInterval = 1;
  QStringList notices;
  QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                   [&](const QString& text) { notices << text; });
  const QDate today = QDate::currentDate();
  window->autoReadWriteSNCodeTask();
  ASSERT_TRUE(WaitEnded());
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 2 / 2 ]"));
  QTRY_VERIFY(!access->snLoopActive());
  std::vector<uint8_t> kinds;
  for (const jz::sim::Bytes& request : drive.encoder_requests()) kinds.push_back(request.front());
  EXPECT_EQ(kinds, (std::vector<uint8_t>{0x72, 0x77, 0x72, 0x77}));
  if (QDate::currentDate() == today) {  // the write's date code is today's
    EXPECT_EQ(drive.encoder_code(), DateCode(today));
  }
  EXPECT_EQ(ui->SNCodeLabel->text(), DateCodeText(drive.encoder_code())) << "the second read shows the written code";
  EXPECT_TRUE(notices.isEmpty()) << "the rounds' writes show no message";

  // An encoder that stops answering ends the run at its read, after the reply time.
  drive.SetEncoderBehaviour(jz::sim::kEncoderSnRead, {jz::sim::EncoderReplyKind::kSilent, std::chrono::milliseconds(0)});
  window->autoReadWriteSNCodeTask();
  ASSERT_TRUE(WaitEnded());
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 2 ] read SN code failed"));
  EXPECT_EQ(drive.encoder_requests().size(), 5u) << "no write after the failed read";
  QTRY_COMPARE(notices, QStringList{QStringLiteral("读SN失败")});
}

TEST_F(ConsoleRoundsTest, AFailingReadEndsTheRunAndRetryResumesAtThatRound) {
  ASSERT_TRUE(OpenUart());
  access->rule().AutoTurns = 100;
  access->rule().AutoInterval = 0;
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
  access->setExchange([&](bool write) {
    (write ? writes : reads)++;
    return write || reads != 1;  // the first read fails
  });
  window->autoReadWriteSNCodeTask();
  ASSERT_TRUE(WaitEnded());
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 100 ] read SN code failed"));
  QTRY_VERIFY(!access->snLoopActive());
  EXPECT_EQ(writes, 0) << "no write after a failed read";

  // Retry goes on from round 1; a stop ends the run at its next pause.
  access->rule().AutoTurns = 1;  // the resumed run keeps its own count: the rule at the retry
  access->setExchange([&](bool write) {
    (write ? writes : reads)++;
    return true;
  });
  QTest::mouseClick(ui->retryBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(writes, 1);
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 1 ]"));
}

TEST_F(ConsoleRoundsTest, StopEndsSerialNumberRoundsAfterTheExchangeUnderWay) {
  ASSERT_TRUE(OpenUart());
  access->rule().AutoTurns = 50;
  access->rule().AutoInterval = 0;
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> calls{0};
  access->setExchange([&](bool) {
    ++calls;
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return release; });
    return true;
  });
  window->autoReadWriteSNCodeTask();
  QTRY_COMPARE(calls.load(), 1);
  QTest::mouseClick(ui->stopBtn, Qt::LeftButton);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(calls, 1) << "the write after the stopped read never starts";
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 50 ] 已停止"));
}

TEST_F(ConsoleRoundsTest, SerialNumberRunNeedsAnOpenDevice) {
  QSignalSpy codes(window.get(), &MainWindow::MessageInfo);
  ModalWatcher boxes;
  window->autoReadWriteSNCodeTask();
  ASSERT_EQ(codes.size(), 1);
  EXPECT_EQ(codes[0][0].toInt(), 0);
  EXPECT_FALSE(access->active());
}

TEST_F(ConsoleRoundsTest, AngleRoundsWithoutFlagsQueueTheirMarkersAndASecondStartIsRefused) {
  access->rule().ANGLE_CALI_TIMES = 3;
  access->rule().DelayTimes = 300000;  // 300 ms a round
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  QTest::mouseClick(ui->autoAngleBtn, Qt::LeftButton);
  EXPECT_EQ(ui->autoAngleBtn->text(), QStringLiteral("一键停止"));
  EXPECT_TRUE(access->active());
  window->autoUpgradeTask(true);
  EXPECT_EQ(window->autoReadWriteSNCodeTask(), 0);
  ASSERT_EQ(notices.size(), 2);
  EXPECT_EQ(notices[0][0].toString(), QStringLiteral("已有自动任务在运行，请先停止"));
  ASSERT_TRUE(WaitEnded());
  QTRY_COMPARE(access->dataListQueue().size(), 3);
  const QList<CommandItem> queue = access->dataListQueue();
  EXPECT_EQ(queue[0].cmd, QStringLiteral("[1] "));
  EXPECT_EQ(queue[2].cmd, QStringLiteral("[3] "));
  EXPECT_FALSE(access->loopRunning());
  EXPECT_EQ(ui->autoAngleBtn->text(), QStringLiteral("一键停止")) << "the button waits for its press";
  QTest::mouseClick(ui->autoAngleBtn, Qt::LeftButton);
  EXPECT_EQ(ui->autoAngleBtn->text(), QStringLiteral("一键电角度"));
}

TEST_F(ConsoleRoundsTest, AngleButtonStopsItsRunDuringAPause) {
  access->rule().ANGLE_CALI_TIMES = 5;
  access->rule().DelayTimes = 60000000;  // a minute a round
  QTest::mouseClick(ui->autoAngleBtn, Qt::LeftButton);
  QTest::qWait(50);
  QTest::mouseClick(ui->autoAngleBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitEnded(5000));
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 5 ] 已停止"));
  EXPECT_TRUE(access->dataListQueue().isEmpty());
  EXPECT_FALSE(access->loopRunning());
}

TEST_F(ConsoleRoundsTest, AngleResetRoundsWaitForTheDrivesOutputAfterX) {
  ASSERT_TRUE(OpenUart());
  access->rule().ANGLE_CALI_TIMES = 2;
  access->rule().ModulationFlag = true;
  access->rule().ResetFlag = true;
  access->rule().DelayTimes = 1000;
  window->autoAngleTask(true);
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(drive.boot_entries(), 2) << "one X a round";
  QTRY_COMPARE(access->dataListQueue().size(), 2);
  EXPECT_TRUE(ComInput(ui).isEmpty()) << ComInput(ui).toStdString();

  // Without output after "X" the round fails after the silent limit; retry resumes at it.
  jz::sim::BootLoaderBehaviour silent;
  silent.greet = false;
  drive.SetBootLoaderBehaviour(silent);
  window->autoAngleTask(true);
  ASSERT_TRUE(WaitEnded(20000));
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 2 ] 发送X后设备无输出"));
  EXPECT_TRUE(access->dataListQueue().isEmpty());
}

TEST_F(ConsoleRoundsTest, AngleCalibrationThatDoesNotStartStopsTheRun) {
  ASSERT_TRUE(OpenUart());
  access->rule().ANGLE_CALI_TIMES = 4;
  access->rule().CalibrationFlag = true;
  ModalWatcher boxes([](QWidget* modal) {  // a confirmation, if the page asks: declined
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  window->autoAngleTask(true);
  ASSERT_TRUE(WaitEnded());
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 1 / 4 ] 已停止"));
  EXPECT_FALSE(access->loopRunning());
  EXPECT_EQ(drive.boot_entries(), 0) << "no X after a calibration that never ran";
}

// Each round calibrates the motor side (the operator confirms), then restarts the drive and waits for its
// output before the next round.
TEST_F(ConsoleRoundsTest, AngleRoundsWithAConfirmedCalibrationCalibrateAndRestartEachRound) {
  jz::sim::Bytes stream = jz::sim::MotorNppFrame(14);
  const jz::sim::Bytes judge = jz::sim::MotorNewJudge();
  stream.insert(stream.end(), judge.begin(), judge.end());
  for (int i = 0; i < 100; ++i) {
    const jz::sim::Bytes sample = jz::sim::MotorNewSample(0.001f * i, 0.001f * i + 0.01f);
    stream.insert(stream.end(), sample.begin(), sample.end());
  }
  for (const jz::sim::Bytes& part : {jz::sim::MotorNewEnd(), jz::sim::CompTableFrame('I', 5)})
    stream.insert(stream.end(), part.begin(), part.end());
  drive.SetMotorCalibration({.stream = stream});
  drive.SetBootLoaderBehaviour({.restart_only = true});
  ASSERT_TRUE(OpenUart());
  int asked = 0;
  ModalWatcher* watcher = nullptr;
  ModalWatcher boxes([&](QWidget* modal) {
    if (qobject_cast<QMessageBox*>(modal) != nullptr) return watcher->closeMessageBox(modal);
    ++asked;
    if (auto* word = modal->findChild<QLineEdit*>()) word->setText(QStringLiteral("确认"));
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("确认")) return button->click();
    }
    ADD_FAILURE() << "no button to confirm with";
  });
  watcher = &boxes;
  ui->sw_btn_calibration->setChecked(false);
  access->rule().ANGLE_CALI_TIMES = 2;
  access->rule().CalibrationFlag = true;
  window->autoAngleTask(true);
  ASSERT_TRUE(WaitEnded(60000));
  EXPECT_EQ(asked, 2) << "one confirmation a round";
  EXPECT_EQ(drive.command_count(jz::sim::kCalibrationMotor), 2);
  EXPECT_EQ(drive.boot_entries(), 2) << "one restart after each calibration";
  QTRY_COMPARE(access->dataListQueue().size(), 2);
  EXPECT_TRUE(ComInput(ui).isEmpty()) << ComInput(ui).toStdString();
  EXPECT_FALSE(access->loopRunning());
}

TEST_F(ConsoleRoundsTest, EncoderUpgradeRoundsSendTheirMarkerBeforeEachUpgrade) {
  ModalWatcher modals;  // with no image chosen the firmware page says so in a box
  ASSERT_TRUE(OpenUart());
  access->rule().UpgradeTimes = 2;
  access->rule().UpgradeRestartTime = 10;
  QSignalSpy texts(window.get(), &MainWindow::comInputChanged);
  window->autoEncoderUpgradeTask(true);
  ASSERT_TRUE(WaitEnded());
  ASSERT_GE(texts.size(), 2);
  EXPECT_EQ(texts[0][0].toString(), QString());
  EXPECT_EQ(texts[1][0].toString(), QStringLiteral("TTT: [ 1 / 2 ]\nPPP: [ 0 / 2 ]"));
  const jz::sim::Bytes sent = drive.received_bytes();
  const std::string text(sent.begin(), sent.end());
  EXPECT_EQ(text.find("TTT"), 0u) << text;
  const QString last = texts.last()[0].toString();
  if (last == QStringLiteral("TTT: [ 1 / 2 ] 固件升级失败")) {
    // No upgrade behind the round: the first one fails and ends the run, resumable.
    EXPECT_EQ(text.find("PPP"), std::string::npos);
  } else {
    EXPECT_EQ(last, QStringLiteral("TTT: [ 2 / 2 ]\nPPP: [ 2 / 2 ]"));
  }
}

TEST_F(ConsoleRoundsTest, UpgradeRoundsShowTheirCountAndEndOnAFailedUpgrade) {
  ASSERT_TRUE(OpenUart());
  access->rule().UpgradeTimes = 3;
  access->rule().UpgradeRestartTime = 10;
  QSignalSpy texts(window.get(), &MainWindow::comInputChanged);
  // The firmware page answers each request; here its result is given for it.
  QObject::disconnect(ui->upgradeGroupBox, &FirmwareGroupBox::firmwareUpgradeClicked, window.get(), nullptr);
  int requests = 0;
  QObject::connect(ui->upgradeGroupBox, &FirmwareGroupBox::firmwareUpgradeClicked, window.get(), [&] {
    ++requests;
    QTimer::singleShot(20, window.get(), [&] {
      emit window->firmwareUpgradeFinished(requests != 2, QStringLiteral("link lost"));
    });
  });
  window->autoUpgradeTask(true);
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(requests, 2);
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 2 / 3 ] link lost"));
  ui->comInput->grab().save(ArtifactPath(QStringLiteral("production_progress.png")));
  ASSERT_GE(texts.size(), 3);
  EXPECT_EQ(texts[1][0].toString(), QStringLiteral("[ 1 / 3 ]"));
  EXPECT_EQ(texts[2][0].toString(), QStringLiteral("[ 2 / 3 ]"));

  QTest::mouseClick(ui->retryBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(requests, 4) << "rounds 2 and 3 again";
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 3 / 3 ]"));
}

TEST_F(ConsoleRoundsTest, AStopDuringAnUpgradeEndsTheRunOnlyAfterIt) {
  ASSERT_TRUE(OpenUart());
  access->rule().UpgradeTimes = 5;
  access->rule().UpgradeRestartTime = 10;
  QObject::disconnect(ui->upgradeGroupBox, &FirmwareGroupBox::firmwareUpgradeClicked, window.get(), nullptr);
  int requests = 0;
  QObject::connect(ui->upgradeGroupBox, &FirmwareGroupBox::firmwareUpgradeClicked, window.get(),
                   [&] { ++requests; });
  window->autoUpgradeTask(true);
  QTRY_COMPARE(requests, 1);
  QTest::mouseClick(ui->stopBtn, Qt::LeftButton);
  QTest::qWait(300);
  EXPECT_TRUE(access->active()) << "the flash under way is waited for";
  emit window->firmwareUpgradeFinished(true, QString());
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(requests, 1);
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 2 / 5 ] 已停止"));
}

TEST_F(ConsoleRoundsTest, ClosingTheWindowEndsEachKindOfRun) {
  struct Row {
    const char* why;
    std::function<void(MainWindow&, ProductionRoundsTestAccess&)> start;
  };
  ModalWatcher boxes;  // what a run's page operation may show on the way
  const std::vector<Row> rows = {
      {"angle pause",
       [](MainWindow& w, ProductionRoundsTestAccess& a) {
         a.rule().DelayTimes = 60000000;
         w.autoAngleTask(true);
       }},
      {"upgrade waiting for its result",
       [](MainWindow& w, ProductionRoundsTestAccess&) { w.autoUpgradeTask(true); }},
      {"serial number in its pause",
       [](MainWindow& w, ProductionRoundsTestAccess& a) {
         a.rule().AutoInterval = 60000;
         a.setExchange([](bool) { return true; });
         w.autoReadWriteSNCodeTask();
       }},
      {"encoder upgrade", [](MainWindow& w, ProductionRoundsTestAccess&) { w.autoEncoderUpgradeTask(true); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (!window) NewWindow();
    ASSERT_TRUE(OpenUart());
    access->rule().UpgradeRestartTime = 60000;
    row.start(*window, *access);
    QTest::qWait(100);
    window->close();
    const auto begin = std::chrono::steady_clock::now();
    window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
  }
}

// ---- Upgrade rounds against the drive's boot loader ----

QByteArray RoundImage(int size) {
  QByteArray image(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 13 + (i >> 7)) & 0xFF);
  return image;
}

QByteArray Flashed(const jz::sim::DriveSimulator& drive) {
  const jz::sim::Bytes flash = drive.flash();
  return QByteArray(reinterpret_cast<const char*>(flash.data()), static_cast<qsizetype>(flash.size()));
}

class UpgradeRoundsTest : public ConsoleRoundsTest {
 protected:
  void SetUp() override {
    ConsoleRoundsTest::SetUp();
    ui->firmwareVerificationCheckBox->setChecked(false);
    window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_R_0100_01.bin"), image));
    QObject::connect(window.get(), &MainWindow::firmwareUpgradeFinished, window.get(),
                     [this](bool ok, const QString& reason) { ends.append({ok, reason}); });
    QObject::connect(window.get(), &MainWindow::comInputChanged, window.get(),
                     [this](const QString& text) { texts << text; });
  }

  const QByteArray image = RoundImage(3 * 8192 + 77);  // three packets a flash
  QList<std::pair<bool, QString>> ends;
  QStringList texts;
};

// Round 2 loses its drive halfway through the image: the run ends there, resumable; with the drive back the
// retry flashes rounds 2 and 3 and ends complete.
TEST_F(UpgradeRoundsTest, ADriveLostMidImageEndsTheRunAndRetryFinishesFromThatRound) {
  ModalWatcher boxes;  // whatever the lost device shows
  jz::sim::BootLoaderBehaviour slow;
  slow.ack_delay = 60ms;
  auto first = std::make_unique<jz::sim::DriveSimulator>();
  ASSERT_TRUE(first->ok());
  first->SetBootLoaderBehaviour(slow);
  ASSERT_TRUE(OpenUart(first.get()));
  access->rule().UpgradeTimes = 3;
  access->rule().UpgradeRestartTime = 10;
  window->autoUpgradeTask(true);
  // Round 2's first packet taken: the drive goes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->boot_entries() == 2 && first->boot_packets().size() >= 4; }, 30000));
  EXPECT_EQ(first->boot_completions(), 1);
  first.reset();
  ASSERT_TRUE(WaitEnded(60000));
  QTRY_VERIFY_WITH_TIMEOUT(!window->qtest_isDeviceOpen() && access->deviceSettled(), 20000);
  ASSERT_EQ(ends.size(), 2);
  EXPECT_TRUE(ends[0].first);
  EXPECT_FALSE(ends[1].first);
  QTRY_VERIFY(ComInput(ui).startsWith(QStringLiteral("[ 2 / 3 ] ")));
  EXPECT_GT(ComInput(ui).size(), QStringLiteral("[ 2 / 3 ] ").size()) << "the reason follows";
  EXPECT_EQ(texts.mid(0, 3), (QStringList{QString(), QStringLiteral("[ 1 / 3 ]"), QStringLiteral("[ 2 / 3 ]")}));

  jz::sim::DriveSimulator second;
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(OpenUart(&second));
  texts.clear();
  QTest::mouseClick(ui->retryBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitEnded(60000));
  EXPECT_EQ(second.boot_entries(), 2) << "rounds 2 and 3 only";
  EXPECT_EQ(second.boot_completions(), 2);
  EXPECT_EQ(Flashed(second), image);
  ASSERT_EQ(ends.size(), 4);
  EXPECT_TRUE(ends[2].first && ends[3].first);
  EXPECT_EQ(texts, (QStringList{QStringLiteral("[ 2 / 3 ]"), QStringLiteral("[ 3 / 3 ]")}));
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 3 / 3 ]"));
  access->close();
}

// A stop while the drive takes its image: the flash ends whole, then the run stops before the next round.
// The window goes while a run's worker waits: on a flash under way (upgrade and encoder rounds, each on a
// fresh drive whose boot loader answers slowly) or in a pause (serial-number and angle rounds). Destroying it
// ends the run and joins the worker, the engine is left idle, and nothing the worker queued reaches the freed
// window afterwards (the AddressSanitizer build checks that part).
TEST_F(UpgradeRoundsTest, TheWindowGoneWhileAWorkerWaitsEndsTheRunAndJoinsTheWorker) {
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  ModalWatcher boxes;  // what a run's page operation may show on the way
  std::unique_ptr<jz::sim::DriveSimulator> slowDrive;
  const auto onSlowDrive = [&] {
    slowDrive = std::make_unique<jz::sim::DriveSimulator>();
    jz::sim::BootLoaderBehaviour slow;
    slow.ack_delay = 400ms;
    slowDrive->SetBootLoaderBehaviour(slow);
    return slowDrive->ok() && OpenUart(slowDrive.get());
  };
  std::atomic<int> exchanges{0};
  struct Row {
    const char* why;
    std::function<bool()> start;
    std::function<bool()> waiting;  // the worker is in the wait the window interrupts
  };
  const std::vector<Row> rows = {
      {"upgrade round mid-flash",
       [&] {
         if (!onSlowDrive()) return false;
         window->autoUpgradeTask(true);
         return true;
       },
       [&] { return engine.IsRunning("firmware_upgrade_uart") && access->waiting(); }},
      {"encoder round mid-flash",
       [&] {
         if (!onSlowDrive()) return false;
         window->autoEncoderUpgradeTask(true);
         return true;
       },
       [&] { return engine.IsRunning("firmware_upgrade_uart"); }},
      {"serial-number round in its pause",
       [&] {
         if (!OpenUart()) return false;
         access->rule().AutoInterval = 60000;
         access->setExchange([&](bool) {
           ++exchanges;
           return true;
         });
         window->autoReadWriteSNCodeTask();
         return true;
       },
       [&] { return exchanges.load() >= 1 && access->waiting(); }},
      {"angle round in its pause",
       [&] {
         if (!OpenUart()) return false;
         access->rule().DelayTimes = 60000000;  // a minute's pause, no flags
         window->autoAngleTask(true);
         return true;
       },
       [&] { return access->waiting(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (!window) {
      NewWindow();
      ui->firmwareVerificationCheckBox->setChecked(false);
      window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_R_0100_01.bin"), image));
    }
    access->rule().UpgradeTimes = 3;
    access->rule().UpgradeRestartTime = 60000;
    ASSERT_TRUE(row.start());
    ASSERT_TRUE(QTest::qWaitFor(row.waiting, 15000));
    ASSERT_TRUE(access->active());
    const QPointer<QThread> worker = access->worker();
    ASSERT_FALSE(worker.isNull());
    window->close();
    const auto begin = std::chrono::steady_clock::now();
    access.reset();
    ui = nullptr;
    window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
    EXPECT_TRUE(worker.isNull()) << "the worker is joined and deleted with the window";
    QTest::qWait(100);  // what was queued on the way runs now, or never
    EXPECT_FALSE(engine.HasActiveTask());
  }
}

// The drive restarts after each upgrade, the last one too: a run ends only after the restart pause that
// follows its last flash. The bytes of that flash reach the drive before the flash ends, and the pause starts
// after it, so the run's end comes at least the pause after the last bytes the drive took in.
TEST_F(UpgradeRoundsTest, TheRunEndsOnlyAfterTheRestartPauseOfItsLastUpgrade) {
  constexpr int kRestartMs = 3000;
  struct Row {
    const char* why;
    std::function<void()> start;
    quint32 upgradeTimes;
    int flashes;
  };
  const std::vector<Row> rows = {
      {"upgrade rounds", [&] { window->autoUpgradeTask(true); }, 2, 2},
      {"encoder upgrade rounds: TTT, then PPP", [&] { window->autoEncoderUpgradeTask(true); }, 1, 2},
  };
  ASSERT_TRUE(OpenUart());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    access->rule().UpgradeTimes = row.upgradeTimes;
    access->rule().UpgradeRestartTime = kRestartMs;
    const int completions = drive.boot_completions();
    row.start();
    ASSERT_TRUE(WaitEnded(60000));
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(drive.boot_completions(), completions + row.flashes);
    EXPECT_EQ(Flashed(drive), image);
    const std::vector<jz::sim::ReceivedChunk> received = drive.received();
    ASSERT_FALSE(received.empty());
    const double afterLastBytesMs = std::chrono::duration<double, std::milli>(ended - received.back().at).count();
    EXPECT_GE(afterLastBytesMs, kRestartMs) << "the last restart is waited for";
  }
}

TEST_F(UpgradeRoundsTest, AStopDuringAFlashLetsItFinishAndEndsTheRun) {
  jz::sim::BootLoaderBehaviour slow;
  slow.ack_delay = 100ms;
  drive.SetBootLoaderBehaviour(slow);
  ASSERT_TRUE(OpenUart());
  access->rule().UpgradeTimes = 5;
  access->rule().UpgradeRestartTime = 10;
  window->autoUpgradeTask(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !drive.boot_packets().empty(); }, 30000));
  QTest::mouseClick(ui->stopBtn, Qt::LeftButton);
  ASSERT_TRUE(WaitEnded(60000));
  EXPECT_EQ(drive.boot_entries(), 1);
  EXPECT_EQ(drive.boot_completions(), 1);
  EXPECT_EQ(Flashed(drive), image);
  ASSERT_EQ(ends.size(), 1);
  EXPECT_TRUE(ends[0].first);
  QTRY_COMPARE(ComInput(ui), QStringLiteral("[ 2 / 5 ] 已停止"));
}

// ---- The automatic debug test on a CAN drive ----

// Answers every debug frame of the drive's mode 0 identifier with a feedback frame on the master id.
class FeedbackHandler : public jz::sim::CanProtocolHandler {
 public:
  bool Handle(const jz::sim::DriveIdentity& drive, const jz::sim::CanFrame& frame,
              std::vector<jz::sim::DriveReply>* replies) override {
    if (frame.extended || frame.id != (drive.can_id & 0x7FFu) || !answering) return false;
    const jz::sim::Bytes feedback = {static_cast<uint8_t>(drive.can_id & 0x0F), 0x80, 0x00, 0x80, 0x07, 0xFF, 30, 35};
    // Sent beside the master id: a received frame for the window's counters, which the feedback decoder
    // leaves alone, so the plots keep the record the test put there and the shown temperature stays as set.
    replies->push_back({{drive.master_id + 0x100u, feedback, false}, 0ms});
    return false;  // the control handler records it too
  }
  std::atomic<bool> answering{true};
};

class AutoDebugTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.valid());
    auto& drive = bus.AddDrive({kCanId, 0}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    feedback = std::make_shared<FeedbackHandler>();
    control = std::make_shared<jz::sim::MotorControlHandler>();
    drive.AddHandlerFirst(feedback);
    drive.AddHandler(control);
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    window = std::make_unique<MainWindow>();
    access = std::make_unique<ProductionRoundsTestAccess>(ProductionRoundsTestAccess{*window});
    ui = access->ui();
    access->ensureSendSettings()->setCanid(kCanId);
    ui->sendIntervalEdit_2->setText(QStringLiteral("20"));
    for (ConcurrentQueuePlot* plot : {ui->Torque, ui->Velocity}) {
      plot->addCurve(plot->objectName(), Qt::red, 1.0, CurveType::Lines);
    }
  }
  void TearDown() override {
    jz::core::TaskManager::instance().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, 5000));
    if (access) access->close();
    window.reset();
    adapter->setResponder({});
    bus.SetSink({});
    bus.WaitIdle();
    adapter.reset();
  }
  bool OpenDevice() {
    Device device;
    device.type = fdcan_protocol::MARLET;
    SerialPortEntry port;
    port.portName = pty.slavePath();
    port.systemLocation = pty.slavePath();
    device.port = port;
    return access->open(device);
  }
  void Feed(const char* curve, const std::vector<float>& values) {
    ConcurrentQueuePlot* plot = QString::fromLatin1(curve) == QLatin1String("Torque") ? ui->Torque : ui->Velocity;
    plot->enqueueData(values, QString::fromLatin1(curve));
  }
  // The table's row `name`: measured text and status.
  std::pair<QString, QString> Row(const QString& name) {
    QDialog* dialog = access->debugDialog();
    if (dialog == nullptr) return {};
    auto* table = dialog->findChild<QTableWidget*>();
    for (int r = 0; table != nullptr && r < table->rowCount(); ++r) {
      if (table->item(r, 0)->text() == name) return {table->item(r, 1)->text(), table->item(r, 3)->text()};
    }
    return {};
  }
  void StopSoon(int ms) {
    QTimer::singleShot(ms, window.get(), [this] { QTest::mouseClick(ui->stopBtn, Qt::LeftButton); });
  }

  static constexpr uint8_t kEnable = 0xFC;
  static constexpr uint8_t kDisable = 0xFD;
  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  std::shared_ptr<FeedbackHandler> feedback;
  std::shared_ptr<jz::sim::MotorControlHandler> control;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<ProductionRoundsTestAccess> access;
  Ui_MainWindow* ui = nullptr;
};

bool IsCommand(const BusFrame& frame, uint8_t code) {
  return frame.frame.data == jz::sim::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, code};
}

// A CAN frame as the program sent it: from the hub's send log, with the time its sender handed it to the port.
struct SentFrame {
  std::chrono::steady_clock::time_point at;
  uint32_t id = 0;
  jz::sim::Bytes data;
};

// The serial CAN adapter's send frames the hub wrote since `since`, in the order written; other writes
// (adapter commands) are left out. Each write carries one frame.
std::vector<SentFrame> SentSince(const CustomCDC& hub, std::chrono::steady_clock::time_point since) {
  std::vector<SentFrame> frames;
  for (const CustomSerialPort::SentBytes& write : hub.sendLog()) {
    jz::test::SimSentFrame frame;
    if (write.at < since || write.bytes.size() != jz::test::kSerialCanSendFrameSize ||
        !jz::test::DecodeSerialCanSendFrame(reinterpret_cast<const uint8_t*>(write.bytes.constData()), &frame)) {
      continue;
    }
    frames.push_back({write.at, frame.id, frame.data});
  }
  return frames;
}

bool IsCommand(const SentFrame& frame, uint8_t code) {
  return frame.data == jz::sim::Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, code};
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The order of the frames and the program's waits between them, by the times the program sent them (the
// hub's send log): the drive may read a backlog at once on a loaded machine. The drive got the same frames in
// the same order.
TEST_F(AutoDebugTest, DrivesTheMotorInOrderAndRatesTheRecord) {
  ASSERT_TRUE(OpenDevice());
  for (float seconds : {2.0f, 7.5f}) {
    SCOPED_TRACE(seconds);
    bus.ClearLog();
    const auto since = std::chrono::steady_clock::now();
    AutoRule& rule = access->rule();
    rule.MotorMode = 0;
    rule.DebugTor = 1.5f;
    rule.DebugTime = seconds;
    rule.TrimmedPoints = 2;
    rule.MIN_TOR = 0.0f, rule.MAX_TOR = 10.0f;
    rule.MIN_TEMP = 0.0f, rule.MAX_TEMP = 60.0f;
    ASSERT_EQ(access->initStep(), 0);  // each run is the next motor's
    access->setShownTemperature(30);
    ui->Torque->clear();
    Feed("Torque", {9, 9, 1, 2, 3, 4, 9, 9});
    window->autoDebugTask();

    // The disable goes out through the hub's thread, after the table.
    QTRY_VERIFY(!bus.frames(FrameSource::kProgram).empty() &&
                IsCommand(bus.frames(FrameSource::kProgram).back(), kDisable));
    const std::vector<BusFrame> received = bus.frames(FrameSource::kProgram);
    const std::vector<SentFrame> sent = SentSince(*access->hub(), since);
    ASSERT_EQ(sent.size(), received.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].id, received[i].frame.id) << i;
      EXPECT_EQ(sent[i].data, received[i].frame.data) << i;
    }

    ASSERT_FALSE(sent.empty());
    const SentFrame& param = sent.front();
    EXPECT_EQ(param.id, 0x7FFu);
    EXPECT_EQ(param.data, (jz::sim::Bytes{0x00, 0x00, 0x55, 10, 1, 0, 0, 0})) << "cmode = mode + 1";
    size_t enable = 0, disable = 0, firstDebug = 0, lastDebug = 0, firstZero = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      if (IsCommand(sent[i], kEnable)) enable = i;
      if (IsCommand(sent[i], kDisable)) disable = i;
      if (sent[i].id == kCanId && !IsCommand(sent[i], kEnable) && !IsCommand(sent[i], kDisable)) {
        if (firstDebug == 0) firstDebug = i;
        lastDebug = i;
        if (firstZero == 0 && sent[i].data[6] == 0x07 && sent[i].data[7] == 0xFF) firstZero = i;
      }
    }
    ASSERT_GT(enable, 0u);
    ASSERT_GT(firstDebug, enable);
    ASSERT_GT(firstZero, firstDebug);
    ASSERT_GT(disable, lastDebug);
    EXPECT_GE(Ms(sent[enable].at - param.at), 900.0);
    EXPECT_GE(Ms(sent[firstDebug].at - sent[enable].at), 80.0);
    EXPECT_GE(Ms(sent[firstZero].at - sent[firstDebug].at), seconds < 5.0f ? 4900.0 : 7400.0);
    EXPECT_GE(Ms(sent[lastDebug].at - sent[firstZero].at), 350.0) << "the zero command goes out for 500 ms";
    EXPECT_GE(Ms(sent[disable].at - sent[lastDebug].at), 40.0);
    EXPECT_NE(sent[firstDebug].data, sent[firstZero].data) << "the torque command is carried";

    EXPECT_EQ(Row(QStringLiteral("扭矩峰值")), std::make_pair(QStringLiteral("1.000000 ~ 4.000000"), QStringLiteral("成功")));
    EXPECT_EQ(Row(QStringLiteral("扭矩峰峰值")).first, QStringLiteral("3.000000"));
    EXPECT_EQ(Row(QStringLiteral("平均扭矩")).first, QStringLiteral("2.500000"));
    EXPECT_EQ(Row(QStringLiteral("标准差")).first, QStringLiteral("1.118034"));
    EXPECT_EQ(Row(QStringLiteral("速度峰值")).second, QStringLiteral("失败")) << "no velocity recorded";
    // The temperature sampled is the one shown: the drive's parameter answer on the master id reads as
    // feedback to the decoder and sets it before the sending phase.
    const QString shown = QString::number(access->shownTemperature(), 'f', 6);
    EXPECT_EQ(Row(QStringLiteral("温度峰值")), std::make_pair(shown + QStringLiteral(" ~ ") + shown, QStringLiteral("成功")));
    EXPECT_GE(access->temperatures().size(), seconds < 5.0f ? 30 : 50) << "one sample each 100 ms of feedback";
    EXPECT_FALSE(access->loopRunning());
    ASSERT_NE(access->debugDialog(), nullptr);
    EXPECT_EQ(access->debugDialog()->windowTitle(), QStringLiteral("调试参数校验"));
    if (seconds < 5.0f) {
      access->debugDialog()->resize(760, 320);
      QApplication::processEvents();
      access->debugDialog()->grab().save(ArtifactPath(QStringLiteral("production_debug_result.png")));
    }
  }
}

TEST_F(AutoDebugTest, TrimmingAndMetricsOfTheRecordedCurves) {
  struct Case {
    const char* why;
    int samples;
    quint32 trim;
    QString peak;  // torque peak measured, with the values i % 7
    QString peakStatus;
  };
  // Samples i % 7 (0..6): the trimmed window decides the extremes.
  const std::vector<Case> cases = {
      {"6000 samples keep 2500..3499", 6000, 2500, QStringLiteral("0.000000 ~ 6.000000"), QStringLiteral("成功")},
      {"4000 samples keep 2500..3999", 4000, 2500, QStringLiteral("0.000000 ~ 6.000000"), QStringLiteral("成功")},
      {"2000 samples keep none", 2000, 2500, QStringLiteral("nan ~ nan"), QStringLiteral("失败")},
      {"3 samples, trim 1 keeps the middle", 3, 1, QStringLiteral("1.000000 ~ 1.000000"), QStringLiteral("成功")},
  };
  ASSERT_TRUE(OpenDevice());
  feedback->answering = false;
  AutoRule& rule = access->rule();
  rule.MIN_TOR = 0.0f, rule.MAX_TOR = 6.0f;
  rule.MIN_PTP_TOR = -100.0f, rule.MAX_PTP_TOR = 100.0f;
  rule.MIN_MEAN_TOR = -100.0f, rule.MAX_MEAN_TOR = 100.0f;
  rule.MIN_STD_TOR = -100.0f, rule.MAX_STD_TOR = 100.0f;
  rule.MIN_TEMP = -100.0f, rule.MAX_TEMP = 100.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(access->initStep(), 0);
    ui->Torque->clear();
    std::vector<float> values;
    for (int i = 0; i < c.samples; ++i) values.push_back(static_cast<float>(i % 7));
    Feed("Torque", values);
    rule.TrimmedPoints = c.trim;
    StopSoon(20);
    window->autoDebugTask();
    EXPECT_EQ(Row(QStringLiteral("扭矩峰值")), std::make_pair(c.peak, c.peakStatus));
    const QString status = c.samples < static_cast<int>(c.trim) ? QStringLiteral("失败") : QStringLiteral("成功");
    EXPECT_EQ(Row(QStringLiteral("平均扭矩")).second, status);
    EXPECT_EQ(Row(QStringLiteral("标准差")).second, status);
    EXPECT_EQ(Row(QStringLiteral("温度峰值")).second, QStringLiteral("失败")) << "no feedback, no temperature";
    EXPECT_TRUE(access->temperatures().isEmpty());
  }
}

TEST_F(AutoDebugTest, AStopInTheDrivePhaseZeroesStopsAndDisablesAtOnce) {
  ASSERT_TRUE(OpenDevice());
  AutoRule& rule = access->rule();
  rule.MotorMode = 0;
  rule.DebugTor = 2.0f;
  rule.DebugTime = 60.0f;
  StopSoon(1500);
  const auto begin = std::chrono::steady_clock::now();
  window->autoDebugTask();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s) << "the minute is not waited out";
  QTRY_VERIFY(!bus.frames(FrameSource::kProgram).empty() && IsCommand(bus.frames(FrameSource::kProgram).back(), kDisable));
  EXPECT_FALSE(jz::core::TaskManager::instance().IsRunning("motor_debug_send"));
  EXPECT_EQ(ui->TOREdit->text(), QStringLiteral("0"));
  EXPECT_FALSE(access->loopRunning());
  ASSERT_NE(access->debugDialog(), nullptr);
}

TEST_F(AutoDebugTest, WithoutFeedbackOrRecordEveryMeasuredRowFails) {
  // A drive that answers nothing: empty records and no temperature fail even limits that hold 0.
  ASSERT_TRUE(OpenDevice());
  feedback->answering = false;
  AutoRule& rule = access->rule();
  rule.MIN_TOR = -100.0f, rule.MAX_TOR = 100.0f;
  rule.MIN_PTP_TOR = -100.0f, rule.MAX_PTP_TOR = 100.0f;
  rule.MIN_TEMP = -100.0f, rule.MAX_TEMP = 100.0f;
  rule.MIN_VEL = -100.0f, rule.MAX_VEL = 100.0f;
  StopSoon(1400);
  window->autoDebugTask();
  for (const char* name : {"扭矩峰值", "扭矩峰峰值", "平均扭矩", "标准差", "速度峰值", "温度峰值"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Row(QString::fromUtf8(name)).second, QStringLiteral("失败"));
  }
  EXPECT_TRUE(access->temperatures().isEmpty());
}

TEST_F(AutoDebugTest, ClosingTheWindowDuringTheDebugTestEndsIt) {
  ASSERT_TRUE(OpenDevice());
  access->rule().DebugTime = 60.0f;
  QTimer::singleShot(1500, window.get(), [this] { window->close(); });
  const auto begin = std::chrono::steady_clock::now();
  window->autoDebugTask();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_FALSE(access->loopRunning());
  delete access->debugDialog();
  // The closed window goes at once: what the test's phases left queued never reaches it.
  access.reset();
  ui = nullptr;
  window.reset();
  QTest::qWait(100);
  EXPECT_FALSE(jz::core::TaskManager::instance().HasActiveTask());
}

}  // namespace
