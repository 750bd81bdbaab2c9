// The real main window for the bus-load and CSV tests: the members the tests read, a fixture that builds the
// window in a home of its own with the frame-rate timer under the test's control, and record builders.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/can_csv.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "services/log.h"
#include "tests/app/window_home.h"
#include "tests/support/gtest_qtry.h"
#include "tools/canframeproxymodel.h"
#include "tools/filterheader.h"
#include "transport/customCDC.h"
#include "widgets/connectGroupBox.h"

// Holds the window by reference, so it is valid only while that window lives. The members returned
// as references (busLoadWindow, stats, ema, elapsed) let a test seed or replace the window's
// state, such as the clock the frame-rate update reads.
struct BusLoadTestAccess {
  MainWindow& window;

  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  ConnectGroupBox* panel() const { return window.ui->fdcanGroupBox; }
  QPointer<QWidget>& busLoadWindow() const { return window.busLoadWindow; }
  MainWindow::FrameStats& stats() const { return window.frameStats; }
  double classicBitrate() const { return window.classicBitrate; }
  double nominalBitrate() const { return window.nominalBitrate; }
  double dataBitrate() const { return window.dataBitrate; }
  double& ema() const { return window.busLoadEma; }
  std::function<qint64()>& elapsed() const { return window.fpsElapsed; }
  QTimer* fpsTimer() const { return window.fpsTimer; }
  QLabel* fpsLabel() const { return window.fpsLabel; }
  uint64_t frameTotal() const { return window.frameTotal; }
  uint64_t frameTotalAtLastFps() const { return window.frameTotalAtLastFps; }
  // Runs one frame-rate period by hand, since the fixture stops the timer that would otherwise run
  // it.
  void updateFps() const { window.updateFPS(); }
  void insert(const fdcan_protocol::usb_rx_frame_t& record) const { window.insert_item(record); }
};

struct CanCsvTestAccess {
  MainWindow& window;

  CANFrameModel* model() const { return window.canFrameModel; }
  CANFrameProxyModel* proxy() const { return window.canFrameProxy; }
  FilterHeaderView* header() const { return window.canFilterHeader; }
  QTimer* pullTimer() const { return window.canPullTimer; }
  void pull() const { window.pullDefaultCan(); }
  // 0 when no CSV replay has been created.
  size_t replayPending() const { return window.csvReplayer == nullptr ? 0 : window.csvReplayer->pending(); }
};

namespace bus_load_test {

constexpr int kWaitMs = 20000;  // a bound against a hang, not a speed limit

// A received record of the USB adapter.
inline fdcan_protocol::usb_rx_frame_t Record(uint32_t id, int length, bool extended = false, bool fd = false,
                                              bool brs = false, bool remote = false, uint8_t first = 0) {
  fdcan_protocol::usb_rx_frame_t record;
  // Zeroing first leaves every field not set here, and the data bytes past `length`, at 0. Data
  // counts up from `first`: first 0x10 with length 3 gives 10 11 12.
  std::memset(&record, 0, sizeof record);
  record.id = id;
  record.extended = extended ? 1 : 0;
  record.remote = remote ? 1 : 0;
  record.fd = fd ? 1 : 0;
  record.brs = brs ? 1 : 0;
  record.dlc = static_cast<uint8_t>(fdcan_protocol::GetDlcFromLen(length));
  for (int i = 0; i < length; ++i) record.data[i] = static_cast<uint8_t>(first + i);
  return record;
}

class WindowFixture : public WindowTest {
 protected:
  // Both CAN stores belong to the process-wide engine and outlive each window. Records left by an
  // earlier test are therefore drained before the new window can pull them.
  void SetUp() override {
    store().DrainCan();
    store().DrainDisplayCan();
    window = std::make_unique<MainWindow>();
    access = std::make_unique<BusLoadTestAccess>(BusLoadTestAccess{*window});
    csv = std::make_unique<CanCsvTestAccess>(CanCsvTestAccess{*window});
    access->fpsTimer()->stop();  // the test runs each frame-rate period itself
  }

  // Every task is stopped and waited for before the window is destroyed, so no run is still going
  // when the window goes. The wait is bounded by kWaitMs.
  void TearDown() override {
    jz::core::TaskManager::instance().StopAll();
    ASSERT_TRUE(QTest::qWaitFor([] { return !jz::core::TaskManager::instance().HasActiveTask(); }, kWaitMs));
    window.reset();
  }

  static jz::core::DataCenter& store() { return jz::core::TaskManager::instance().can_store; }

  // Gives a path in an artifacts folder under the build directory. The folder is created when
  // absent, so the test can write there directly.
  static QString artifactPath(const QString& name) {
    const QString folder = QStringLiteral(JZ_BUILD_DIR) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
  }

  std::unique_ptr<MainWindow> window;
  std::unique_ptr<BusLoadTestAccess> access;
  std::unique_ptr<CanCsvTestAccess> csv;
};

// The two loads of the last evaluation, as logged ("CAN 2.0 负载: %1 %", "FDCAN 负载: %1 %").
struct LoggedLoads {
  QString classic;
  QString fd;
};

// Every line is scanned, and a later match overwrites an earlier one, so the last logged value of
// each load wins; a load never logged stays empty. The prefix may sit anywhere in the line: "...
// FDCAN 负载: 12.5 %" gives "12.5".
inline LoggedLoads LastLoads(const QSignalSpy& log) {
  LoggedLoads loads;
  for (const QList<QVariant>& entry : log) {
    const QString line = entry.at(0).toString();
    for (auto [prefix, target] : {std::pair{QStringLiteral("CAN 2.0 负载: "), &loads.classic},
                                  std::pair{QStringLiteral("FDCAN 负载: "), &loads.fd}}) {
      const qsizetype at = line.indexOf(prefix);
      if (at >= 0) *target = line.mid(at + prefix.size()).chopped(2).trimmed();  // without " %"
    }
  }
  return loads;
}

}  // namespace bus_load_test
