// The window's task gateway and result routing as the pages use them: CAN parameters from the send panel
// and the hub, the debug sender paused for a bus task and resumed by the bridge's end report, the progress
// texts' effects and the bus scan's result.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "tasks/scan_device_task.h"
#include "tests/app/gateway_engine_tasks.h"
#include "tests/app/window_home.h"
#include "tests/support/modal_watcher.h"
#include "transport/customCDC.h"
#include "app/mainform.h"
#include "widgets/canTxModel.h"
#include "widgets/firmwareGroupBox.h"

struct TaskGatewayTestAccess {
  MainWindow& window;
  bool start(const char* id) const { return window.StartTaskViaNewArch(QString::fromLatin1(id)); }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  CustomCDC* hub() const { return window.cdc.data(); }
};

struct ResultRoutingTestAccess {
  MainWindow& window;
  jz::core::QtTaskManager* bridge() const { return window.qtTaskManager; }
  Ui_MainWindow* ui() const { return window.ui; }
  int calFrameFormat() const { return window.calFrameFormat; }
  const QString& calPrintBuffer() const { return window.calPrintBuffer; }
  QString& scanCanIdText() const { return window.scanCanIdText; }
  const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& scanResults() const { return window.scanResults; }
  QLabel* motorBaudLabel() const { return window.motorBaudLabel; }
  void scanResult(const std::vector<jz::core::ScanDeviceTask::DeviceEntry>& devices, bool success,
                  const char* message = "") const {
    // A finished scan as the bridge hands it over (the engine's "scan_device" here is a test task).
    jz::core::TaskConfig config;
    config.id = "scan_device";
    config.channel = jz::core::Channel::Can;
    auto task = std::make_shared<jz::core::ScanDeviceTask>(config);
    task->devices = devices;
    jz::core::TaskOutcome outcome;
    outcome.success = success;
    outcome.message = message;
    window.onScanDeviceResult(task, outcome);
  }
};

namespace {

constexpr const char* kSender = "motor_debug_send";

class WindowTasksTest : public WindowTest {
 protected:
  void TearDown() override {
    engine().StopAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().HasActiveTask(); }, 5000));
  }
  static jz::core::TaskManager& engine() { return jz::core::TaskManager::instance(); }

};

// The test tasks stand in under the real ids before the window registers its own, which leaves them in
// place; the engine gets back what it had once the case is over.
class WindowGatewayTest : public WindowTasksTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tasks.registration->ok());
    window = std::make_unique<MainWindow>();
    // The tasks send into the recording interface, not into the window's unopened hub.
    engine().io.store(&tasks.io);
  }
  void TearDown() override {
    WindowTasksTest::TearDown();
    window.reset();
  }
  bool SenderPaused() const { return tasks.sender->IsPauseRequested(); }
  void Finish(const std::string& id) {
    tasks.task(id).Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().IsRunning(id); }, 5000));
    QCoreApplication::processEvents();
  }

  gateway_test::GatewayTasks tasks;
  std::unique_ptr<MainWindow> window;
};

TEST_F(WindowGatewayTest, CanTasksGetTheSendPanelsIdsAndTheHubsMode) {
  TaskGatewayTestAccess access{*window};
  ASSERT_EQ(engine().GetTask("read_param_can"), tasks.gated.at("read_param_can")) << "the test task stayed";
  // The send settings belong to the CAN page; without them the ids are 0.
  CANTxModel* settings = access.sendSettings();
  if (settings != nullptr) {
    settings->setCanid(0x21);
    settings->setMasterid(0x31);
  }
  const uint32_t can_id = settings != nullptr ? 0x21 : 0;
  const uint32_t master_id = settings != nullptr ? 0x31 : 0;
  access.hub()->canopenNodeId = 0x07;
  access.hub()->controlMode = 3;

  ASSERT_TRUE(access.start("read_param_can"));
  auto params = tasks.task("read_param_can").TakeCanParams();
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->can_id, can_id);
  EXPECT_EQ(params->master_id, master_id);
  EXPECT_EQ(params->control_mode, 3u);
  EXPECT_FALSE(access.start("read_param_can")) << "already running";
  Finish("read_param_can");

  ASSERT_TRUE(access.start("sdo_read_canopen"));
  params = tasks.task("sdo_read_canopen").TakeCanParams();
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->can_id, 0x07u);
  EXPECT_EQ(params->master_id, master_id);
  Finish("sdo_read_canopen");
  EXPECT_FALSE(access.start("no_such_task"));
}

// The window's bridge reports ends to the gateway: the sender resumes exactly when the run that paused it
// has ended, not when a refused motor command reports.
TEST_F(WindowGatewayTest, TheSenderResumesWhenItsPausingRunEnds) {
  TaskGatewayTestAccess access{*window};
  ASSERT_TRUE(access.start(kSender));
  ASSERT_TRUE(tasks.io.WaitForSends(tasks.io.send_count() + 2));
  ASSERT_TRUE(access.start("scan_device"));
  ASSERT_TRUE(tasks.task("scan_device").WaitRunning());
  EXPECT_TRUE(SenderPaused());

  EXPECT_FALSE(access.start("motor_enable")) << "the scan holds the bus";
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(SenderPaused()) << "a refused motor command does not resume the sender";

  Finish("scan_device");
  // The scan's end reaches the window through the bridge's queued report, after the engine has let it go.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !SenderPaused(); }, 5000)) << "resumed once the scan ended";
  EXPECT_TRUE(tasks.io.WaitForSends(tasks.io.send_count() + 2)) << "the sender sends again";
}

TEST_F(WindowGatewayTest, ProgressTextsReachTheirWidgets) {
  ResultRoutingTestAccess access{*window};
  jz::core::QtTaskManager* bridge = access.bridge();
  ASSERT_NE(bridge, nullptr);
  QSignalSpy terminal(window.get(), &MainWindow::uartByteMsg);
  QSignalSpy log(Logger::instance(), &Logger::logWrite);
  QProgressBar* bar = access.ui()->upgradeGroupBox->progressBar;

  emit bridge->taskProgress("firmware_upgrade_can", "fw upgrade 42%");
  EXPECT_EQ(bar->value(), 42);
  emit bridge->taskProgress("firmware_upgrade_can", "fw upgrade 150%");
  EXPECT_EQ(bar->value(), 0);
  emit bridge->taskProgress("firmware_upgrade_can", "fw upgrade 42%");
  emit bridge->taskProgress("firmware_upgrade_can", "fw upgrade 43");
  EXPECT_EQ(bar->value(), 42) << "no percent sign, no change";

  emit bridge->taskProgress("calibration_motor", "fw_raw:\x1b[32mok\r\n");
  emit bridge->taskProgress("calibration_motor", "cal_tail:12 34");
  ASSERT_EQ(terminal.count(), 2);
  EXPECT_EQ(terminal[0][0].toByteArray(), QByteArray("\x1b[32mok\r\n"));
  EXPECT_EQ(terminal[1][0].toByteArray(), QByteArray("12 34"));

  emit bridge->taskProgress("calibration_motor", "new cal detected");
  emit bridge->taskProgress("calibration_motor", "old cal detected");
  EXPECT_EQ(access.calFrameFormat(), 1);
  EXPECT_TRUE(access.calPrintBuffer().endsWith(
      "    _refer     _real     \n    _refer     _real     _err     _raw   _count \n"));

  const int lines_before = log.count();
  emit bridge->taskProgress(kSender, "dbg tx stat: n=500 rate=100Hz");
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count() == lines_before + 1; }, 5000));
  const QString line = log.last()[0].toString();
  EXPECT_TRUE(line.contains("[INFO]")) << line.toStdString();
  EXPECT_TRUE(line.contains("[operator()]")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("dbg tx stat: n=500 rate=100Hz")) << line.toStdString();

  emit bridge->taskProgress("data_list_uart", "0;1;1");
  QCoreApplication::processEvents();
  EXPECT_EQ(terminal.count(), 2);
  EXPECT_EQ(log.count(), lines_before + 1);
  EXPECT_EQ(bar->value(), 42);
}

// Every task id of the pages has its result handler: a failure then comes as taskFailed alone (an id
// without a handler gets taskCompleted as well).
TEST_F(WindowGatewayTest, EveryPageTaskHasAResultHandler) {
  jz::core::QtTaskManager* bridge = ResultRoutingTestAccess{*window}.bridge();
  const char* ids[] = {"read_param", "read_param_can", "read_version", "read_version_can", "scan_device",
                       "write_param", "write_param_can", "sdo_read_canopen", "sdo_write_canopen",
                       "nmt_state_canopen", "pdo_switch_canopen", "pdo_mapping_canopen", "read_param_canopen",
                       "write_param_canopen", "calibration_motor", "calibration_output", "firmware_upgrade_uart",
                       "firmware_upgrade_can", "calibration_motor_Tern", "calibration_motor_Wren",
                       "param_calibration", "read_device_info_v0", "read_device_info_v0_can",
                       "encoder_calibration_test_v0_can"};
  ModalWatcher boxes;
  QSignalSpy completed(bridge, &jz::core::QtTaskManager::taskCompleted);
  QSignalSpy failed(bridge, &jz::core::QtTaskManager::taskFailed);
  jz::core::TaskOutcome outcome;
  outcome.message = "refused";
  for (const char* id : ids) bridge->OnTaskFinished(id, outcome);
  EXPECT_EQ(failed.count(), 24);
  EXPECT_EQ(completed.count(), 0);
  bridge->OnTaskFinished("data_list_can", outcome);
  EXPECT_EQ(completed.count(), 1) << "the data-list panels read their results from the signals";
}

// The scan result on the window, its boxes closed (and recorded) by the fixture.
TEST_F(WindowGatewayTest, ScanResultAdoptsOrWarns) {
  ResultRoutingTestAccess access{*window};
  QSignalSpy canid(window.get(), &MainWindow::canidChanged);
  QSignalSpy masterid(window.get(), &MainWindow::masteridChanged);
  ModalWatcher boxes;

  // The typed drive answered: adopted, no box.
  access.scanCanIdText() = "1";
  access.scanResult({{1, 0x101, 4}, {2, 0x102, 4}}, true);
  ASSERT_EQ(canid.count(), 1);
  EXPECT_EQ(canid[0][0].value<uint32_t>(), 1u);
  ASSERT_EQ(masterid.count(), 1);
  EXPECT_EQ(masterid[0][0].value<uint32_t>(), 0x101u);
  EXPECT_EQ(access.scanResults().size(), 2u);
  EXPECT_TRUE(boxes.boxes().isEmpty());

  // Only drive 5 answered: adopted with its bit rate, and the typed id is warned about.
  access.scanResult({{5, 0x105, 3}}, true);
  ASSERT_EQ(canid.count(), 2);
  EXPECT_EQ(canid[1][0].value<uint32_t>(), 5u);
  EXPECT_EQ(masterid[1][0].value<uint32_t>(), 0x105u);
  EXPECT_EQ(access.motorBaudLabel()->text(), "电机波特率:500K");
  ASSERT_EQ(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].title, "提示");
  EXPECT_EQ(boxes.boxes()[0].text, "总线上 ID：0x01 不存在，\n总线上设备数量为 1，ID：0X05");

  // Nothing answered: the three id edits are emptied and the box says so.
  access.scanCanIdText() = "7F";
  access.ui()->canidEdit->setText("7F");
  access.ui()->canidEdit_2->setText("7F");
  access.ui()->masteridEdit->setText("0");
  access.scanResult({}, true);
  ASSERT_EQ(boxes.boxes().size(), 2);
  EXPECT_EQ(boxes.boxes()[1].text, "总线上 ID：0x7f 不存在，\n总线上设备数量为 0，ID：");
  EXPECT_TRUE(access.ui()->canidEdit->text().isEmpty());
  EXPECT_TRUE(access.ui()->canidEdit_2->text().isEmpty());
  EXPECT_TRUE(access.ui()->masteridEdit->text().isEmpty());
  EXPECT_TRUE(access.scanResults().empty());

  // A failed scan: only the self-closing notice, the last map kept.
  access.scanResult({{9, 0x109, 1}}, true);
  QSignalSpy notice(window.get(), &MainWindow::autoQuitMessageBoxShow);
  access.scanResult({}, false, "no answer");
  ASSERT_EQ(notice.count(), 1);
  EXPECT_EQ(notice[0][0].toString(), "扫描设备失败: no answer");
  EXPECT_EQ(access.scanResults().count(9), 1u);
}

}  // namespace
