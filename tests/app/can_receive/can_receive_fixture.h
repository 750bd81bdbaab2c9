// The real main window for the CAN receive tests: the members the tests read, a fixture that builds the window
// in a home of its own with the display pull under the test's control, and helpers shared by the tests over
// the serial CAN adapter and over the USB adapter.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/mainwindow.h"
#include "engine/io_interface.h"
#include "engine/proto_parser.h"
#include "engine/task_manager.h"
#include "tests/app/gateway_engine_tasks.h"
#include "tests/app/window_home.h"
#include "tools/canframeproxymodel.h"
#include "tools/filterheader.h"
#include "transport/customCDC.h"
#include "widgets/switchbutton.h"
#include "app/mainform.h"

struct CanReceiveTestAccess {
  MainWindow& window;

  // The window's own counters, each in the type it is counted in: at a saturated bus (some 21,000 frames/s)
  // a 32-bit count wraps after about 56 hours of capture, a signed one after 28.
  static constexpr bool kCountersHoldAWeek =
      std::is_same_v<decltype(MainWindow::canRowSeq), uint64_t> &&
      std::is_same_v<decltype(MainWindow::rxCount), uint64_t> &&
      std::is_same_v<decltype(MainWindow::txCount), uint64_t> &&
      std::is_same_v<decltype(MainWindow::rxErrorCount), uint64_t> &&
      std::is_same_v<decltype(MainWindow::txErrorCount), uint64_t> &&
      std::is_same_v<decltype(MainWindow::frameTotal), uint64_t> &&
      std::is_same_v<decltype(MainWindow::frameTotalAtLastFps), uint64_t> &&
      std::is_same_v<decltype(MainWindow::droppedCount), uint64_t>;

  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  CANFrameModel* model() const { return window.canFrameModel; }
  CANFrameProxyModel* proxy() const { return window.canFrameProxy; }
  FilterHeaderView* header() const { return window.canFilterHeader; }
  QTimer* pullTimer() const { return window.canPullTimer; }
  QTimer* fpsTimer() const { return window.fpsTimer; }
  void pull() const { window.pullDefaultCan(); }
  void insert(const fdcan_protocol::usb_rx_frame_t& record) const { window.insert_item(record); }
  // USB records the subscriber has handed on that the window has not yet taken through its receive path.
  bool usbRecordsWaiting() const { return window.usbRecords.waiting() > 0; }
  // The same for the serial CAN adapter's frames, and how many of them may wait.
  size_t serialFramesWaiting() const { return window.serialFrames.waiting(); }
  static constexpr size_t framesWaitingBound() { return MainWindow::kReceivedFramesWaitingBound; }
  uint64_t droppedCount() const { return window.droppedCount; }
  QLabel* droppedLabel() const { return window.droppedLabel; }
  SwitchButton* languageSwitch() const { return window.languageSwitch; }
  int64_t rowSeq() const { return static_cast<int64_t>(window.canRowSeq); }
  int rowMaxLen() const { return window.canRowMaxLen; }
  uint64_t rxCount() const { return window.rxCount; }
  uint64_t txCount() const { return window.txCount; }
  uint64_t rxErrorCount() const { return window.rxErrorCount; }
  uint64_t txErrorCount() const { return window.txErrorCount; }
  QLabel* rxCountLabel() const { return window.rxCountLabel; }
  QLabel* txCountLabel() const { return window.txCountLabel; }
  bool debugCanAnalysis() const { return window.debugCanAnalysis; }
  MainWindow::FrameStats& stats() const { return window.frameStats; }
  QPointer<QWidget>& busLoadWindow() const { return window.busLoadWindow; }
  jz::core::ProtoParser*& protoParser() const { return window.protoParser; }
  std::function<void(const jz::core::CanPacket&)>& feedbackTap() const { return window.feedbackTap; }
  float posMin() const { return window.posMin; }
  float velMin() const { return window.velMin; }
  float torMin() const { return window.torMin; }
  void clear() const { window.on_actClear_triggered(); }
  void clearCount() const { window.on_actClearCount_triggered(); }
  int rowHeight() const { return window.ui->tableView->verticalHeader()->defaultSectionSize(); }
};

namespace can_receive_test {

constexpr int kWaitMs = 10000;  // a bound against a hang, not a speed limit

class CanReceiveWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = new WindowHome; }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    // The tasks that hide frames from the table stand in under the real ids for this case only, before the
    // window registers its own (which then leaves them in place).
    std::vector<std::shared_ptr<jz::core::TaskBase>> standIns;
    for (const char* name : {"motor_debug_send", "firmware_upgrade_can"}) {
      jz::core::TaskConfig config;
      config.id = name;
      config.name = name;
      config.channel = jz::core::Channel::Can;
      hiding_[name] = std::make_shared<gateway_test::GatedTask>(config, true);
      standIns.push_back(hiding_[name]);
    }
    registration_ = std::make_unique<jz::test::ScopedTaskRegistration>(jz::core::TaskManager::instance(), standIns);
    ASSERT_TRUE(registration_->ok());
    window = std::make_unique<MainWindow>();
    access = std::make_unique<CanReceiveTestAccess>(CanReceiveTestAccess{*window});
    // The test pulls the display queue itself, so that every batch is the one it means, and no frame-rate
    // period ends on its own: each period evaluates the bus-load statistics and empties them.
    access->pullTimer()->stop();
    access->fpsTimer()->stop();
    store().DrainCan();
    store().DrainDisplayCan();
    access->feedbackTap() = [this](const jz::core::CanPacket& packet) { decoded.push_back(packet); };
  }

  void TearDown() override {
    jz::core::TaskManager::instance().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, kWaitMs));
    window.reset();
    registration_.reset();
  }

  // The test task that stands in under `id` for this case.
  gateway_test::GatedTask& hidingTask(const char* id) { return *hiding_.at(id); }

  static jz::core::DataCenter& store() { return jz::core::TaskManager::instance().can_store; }

  // The cell text of a source row of the frame table.
  QString cell(int row, int column) const {
    return access->model()->data(access->model()->index(row, column)).toString();
  }
  int rows() const { return access->model()->rowCount(); }

  static QString artifactPath(const QString& name) {
    const QString folder = QStringLiteral(JZ_BUILD_DIR) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
  }

  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CanReceiveTestAccess> access;
  std::vector<jz::core::CanPacket> decoded;  // what reached the feedback decoder, in order
  std::map<std::string, std::shared_ptr<gateway_test::GatedTask>> hiding_;
  std::unique_ptr<jz::test::ScopedTaskRegistration> registration_;

  static inline WindowHome* home_ = nullptr;
};

}  // namespace can_receive_test
