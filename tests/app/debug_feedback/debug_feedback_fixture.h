// The real main window for the debug feedback tests: the members the tests read, and a fixture that builds
// the window in a home of its own beside a simulated CAN bus whose drive answers every control frame with its
// feedback. The serial CAN adapter on a pty carries the bus unless a test opens another link.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "engine/io_interface.h"
#include "engine/task_manager.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/history_range_slider.h"
#include "services/statestore.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_feedback_sim.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "transport/raii_thread.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

struct DebugFeedbackTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  CustomCDC* hub() const { return window.cdc.data(); }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  void parse(const jz::core::CanPacket& packet) const { window.ParseDebugFeedbackFrame(packet); }
  moodycamel::ConcurrentQueue<WaveData>& waveQueue() const { return window.waveQueue; }
  moodycamel::ConcurrentQueue<float>& canopenTorQueue() const { return window.canopenTorQueue; }
  std::atomic<bool>& waveUpdatePending() const { return window.waveUpdatePending; }
  void tick() const { window.waveTick(); }
  void waveUpdate() const { window.onCANWaveUpdate(); }
  // Holds the tick: no update is posted from here on, and the one posted last has run.
  void stopWaveThread() const {
    window.waveThread.reset();
    QCoreApplication::processEvents();
  }
  float velMax() const { return window.velMax; }
  float velMin() const { return window.velMin; }
  float posMin() const { return window.posMin; }
  float posMax() const { return window.posMax; }
  float torMin() const { return window.torMin; }
  float torMax() const { return window.torMax; }
  uint64_t rxCount() const { return window.rxCount; }
  QLabel* rxCountLabel() const { return window.rxCountLabel; }
  bool qualityRunning() const { return window.qualityRun != nullptr; }
  void showQualityTab() const { window.show_tab_HarmonicAnalysis(); }
  // Opens `device` as the connection panel does: the window owns the handler from here on.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
};

namespace debug_feedback_test {

constexpr uint32_t kCanId = 0x01;
constexpr uint32_t kMasterId = 0x11;
constexpr int kWaitMs = 10000;  // a bound against a hang, not a speed limit

inline jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

inline QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

inline jz::core::CanPacket Packet(uint32_t id, const std::vector<uint8_t>& data) {
  jz::core::CanPacket packet;
  packet.id = id;
  packet.length = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), packet.data.begin());
  return packet;
}

inline void SetDebugActive(bool on) { StateStore::instance()->set<bool>(QStringLiteral("debug.active"), on); }

// The window with a simulated bus and drive (CAN id 1, master id 0x11) answering every control frame.
class FeedbackWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = new WindowHome; }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    drive = &bus.AddDrive({kCanId, kMasterId}, jz::sim::SampleRecord(jz::core::ParamVersion::kV37));
    feedback = std::make_shared<jz::sim::FeedbackHandler>();
    drive->AddHandlerFirst(feedback);
    drive->AddHandler(std::make_shared<jz::sim::MotorControlHandler>());
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DebugFeedbackTestAccess>(DebugFeedbackTestAccess{*window});
    ui = access->ui();
    access->sendSettings()->setCanid(kCanId);
    access->sendSettings()->setMasterid(kMasterId);
  }

  void TearDown() override {
    Engine().StopAll();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Engine().HasActiveTask(); }, kWaitMs));
    SetDebugActive(false);
    if (window) access->close();
    window.reset();
    bus.SetSink({});
    bus.WaitIdle();
    if (adapter) adapter->setResponder({});
    adapter.reset();
  }

  // The serial CAN adapter on the pty as the open device, carrying the bus both ways.
  void OpenSerialAdapter() {
    ASSERT_TRUE(pty.valid());
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    Device device;
    device.type = fdcan_protocol::MARLET;
    SerialPortEntry port;
    port.portName = pty.slavePath();
    port.systemLocation = pty.slavePath();
    device.port = port;
    ASSERT_TRUE(access->open(device));
  }

  QList<QPointF> Points(ConcurrentQueuePlot* plot, const char* curve) const {
    return plot->curvePoints(QString::fromLatin1(curve));
  }
  size_t Queued() const { return access->waveQueue().size_approx(); }

  static inline WindowHome* home_ = nullptr;
  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  jz::sim::SimulatedCanDrive* drive = nullptr;
  std::shared_ptr<jz::sim::FeedbackHandler> feedback;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DebugFeedbackTestAccess> access;
  Ui_MainWindow* ui = nullptr;
};

}  // namespace debug_feedback_test
