// The motor firmware panel as a user meets it, through the real window offscreen: images loaded into the
// panel's slots, flashed into the simulated drive's boot loader over UART (pty) and over CAN behind the
// simulated serial CAN adapter, with the bar, the notices and the end report of every press; the versions
// read; the fool-proofing flow and the repository against a loopback update server. Screenshots go to
// build/artifacts/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "app/pages/firmware_repository_client.h"
#include "engine/qt_task_flow.h"
#include "engine/task_manager.h"
#include "services/notificationcenter.h"
#include "services/updatemanager.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "tasks/firmware_task_flow.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/v0_tasks.h"
#include "tests/app/window_home.h"
#include "tests/support/adapter_on_bus.h"
#include "tests/support/can_boot_loader_sim.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gtest_qtry.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/support/v0_device_simulator.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/canTxModel.h"
#include "widgets/firmwareDialog.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/firmwareRepositoryWidget.h"
#include "widgets/serialPortModel.h"
#include "widgets/switchbutton.h"

// Holds a reference to one MainWindow and exposes the members these tests read or drive: the
// generated UI, the firmware panel, the CDC hub, the CAN send settings, the repository and the
// firmware flow. It is built anew by each access() call, so it must not be used after the window
// it refers to has been reset.
struct FirmwarePageTestAccess {
  MainWindow& window;
  Ui_MainWindow& ui() const { return *window.ui; }
  FirmwareGroupBox* panel() const { return window.ui->upgradeGroupBox; }
  CustomCDC& hub() const { return *window.cdc; }
  CANTxModel* sendSettings() const { return window.canTxModel; }
  // Opening and closing go through WindowDeviceTestAccess, so a test reaches the same open and
  // close path the window uses, without the device list.
  bool open(const Device& device) const {
    return WindowDeviceTestAccess::Open(window, device);
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
  void setRepository(const QString& url) const { window.firmwareRepository()->setBaseUrl(url); }
  bool repositoryBusy() const { return window.firmwareRepository()->busy(); }
  QString lastReadVersion() const { return window.lastReadVersion; }
  ESC_INF& legacyParams() const { return window.legacyParams; }
  void setMotorType(int type) const { window.specialMotorType = type; }
  // Null while no repository list is shown; qobject_cast also gives null if the window holds
  // something other than a QDialog there.
  QDialog* repositoryDialog() const { return qobject_cast<QDialog*>(window.repositoryWindow.data()); }
  jz::core::QtTaskFlow* flow() const { return window.firmwareFlow; }
  // The flow pointer stays null until the first flow run, so it is checked before IsRunning is
  // asked.
  bool flowRunning() const { return window.firmwareFlow != nullptr && window.firmwareFlow->flow().IsRunning(); }
  // Builds the outcome a finished task would hand to the window, so the result handlers below can
  // be fed directly without running a task or a drive.
  static jz::core::TaskOutcome Outcome(bool ok, const char* message) {
    jz::core::TaskOutcome outcome;
    outcome.success = ok;
    outcome.message = message;
    return outcome;
  }
  // Calls the window's UART version handler as the engine would on completion; the task supplies
  // the version words and ok and message supply the outcome.
  void readVersionResult(std::shared_ptr<jz::core::TaskBase> task, bool ok, const char* message = "") const {
    window.onReadVersionResult(std::move(task), Outcome(ok, message));
  }
  void readVersionCanResult(std::shared_ptr<jz::core::TaskBase> task, bool ok, const char* message = "") const {
    window.onReadVersionCanResult(std::move(task), Outcome(ok, message));
  }
  // The device-information route of the v0 protocol; the tests show it emits the version signals
  // but leaves lastReadVersion alone.
  void deviceInfoResult(std::shared_ptr<jz::core::TaskBase> task, bool ok, const char* message = "") const {
    window.onDeviceInfoV0Result(std::move(task), Outcome(ok, message));
  }
};

namespace {

using jz::sim::BootLoaderBehaviour;
using jz::sim::Bytes;

// Every wait below runs to this bound unless a caller passes its own; a passing run ends much
// sooner.
constexpr int kWaitMs = 20000;  // a bound against a hang, not a speed limit
// The success notice. The tests look for it in the collected notices and expect it never to appear
// after a failed press.
constexpr char kDone[] = "固件升级完成";
// Prefix of the failure notice; the rest of the notice is the end report's reason, e.g. kFailed +
// "upgrade failed at part 1".
constexpr char kFailed[] = "固件升级失败: ";

// The process-wide task manager; tasks are looked up there by id ("firmware_upgrade_can",
// "calibration_motor_Tern", ...), and TearDown stops them all there.
jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

// Polls done every 5 ms. QTest::qWait runs the event loop between polls, so queued signals, socket
// data and timers keep being delivered while the test waits. done is checked before the clock, so
// a condition that turns true on the last poll still counts. Returns false once more than limit_ms
// have passed.
bool WaitUntil(const std::function<bool()>& done, int limit_ms = kWaitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QTest::qWait(5);
  }
  return true;
}

// Deterministic pseudo-content: the same size and seed always give the same bytes, so a test can
// rebuild an expected image, and different seeds tell slots apart. With seed 1, byte 0 is 13 and
// byte 256 is (1792 + 13 + 1) & 0xFF = 14. The i >> 8 term shifts each 256-byte run so the pattern
// does not repeat every 256 bytes.
QByteArray Image(int size, int seed = 1) {
  QByteArray image(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
  return image;
}

// Turns a simulator's flash contents into a QByteArray so it can be compared with the image that
// was loaded.
QByteArray Flash(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The raw IEEE-754 bit pattern of a float, copied with memcpy rather than a pointer cast. The
// record's words are 32-bit integers, so a gear ratio goes in as its bits: 1.0f becomes
// 0x3F800000.
uint32_t Bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

// Creates the artifact folder on each call, so a screenshot can be saved from any test in any
// order. JZ_ARTIFACTS_DIR comes from the build.
QString ArtifactPath(const QString& name) {
  QDir().mkpath(QStringLiteral(JZ_ARTIFACTS_DIR));
  return QStringLiteral(JZ_ARTIFACTS_DIR) + QLatin1Char('/') + name;
}

LoopbackHttpServer::Reply Json(const QByteArray& body) { return LoopbackHttpServer::json(200, body); }

// A download answer carrying the image and its hash header. The tests pass Sha256(image) for a
// good download and "00" for one whose hash must be refused.
LoopbackHttpServer::Reply FileReply(const QByteArray& image, const QByteArray& hash) {
  LoopbackHttpServer::Reply reply;
  reply.body = image;
  reply.addHeader("Content-Type", "application/octet-stream");
  reply.addHeader("X-File-Hash", hash);
  return reply;
}

// Lower-case hex of the SHA-256 digest, the form the tests send in X-File-Hash.
QByteArray Sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Each test gets a new window, a loopback update server, a temporary folder for image files and,
// on demand, a simulated drive on a pty (UART) or on a simulated CAN bus behind a simulated serial
// CAN adapter. The window's notices, end reports and bar values are collected into the three lists
// at the bottom.
class FirmwarePageTest : public WindowTest {
 protected:
  // The signals are connected before anything else runs, so no notice, end report or bar value of
  // the test is missed. A QTemporaryDir that could not be created stops the test at once.
  void SetUp() override {
    ASSERT_TRUE(files.isValid());
    window = std::make_unique<MainWindow>();
    QObject::connect(window.get(), &MainWindow::autoQuitMessageBoxShow, window.get(),
                     [this](const QString& text) { notices << text; });
    // One entry per end of an upgrade press: ok, plus the reason on failure. Upgrade() relies on
    // exactly one entry being added per press.
    QObject::connect(window.get(), &MainWindow::firmwareUpgradeFinished, window.get(),
                     [this](bool ok, const QString& reason) { ends.append({ok, reason}); });
    // Records every value the panel's bar takes, so tests can check the order of progress as well
    // as the final reset to 0.
    QObject::connect(access().panel()->progressBar, &QProgressBar::valueChanged, window.get(),
                     [this](int value) { bar << value; });
    // The repository base URL is pointed at the loopback server, so the fool-proofing,
    // update-detection and repository requests all land there.
    ASSERT_TRUE(server.listen());
    access().setRepository(server.baseUrl());
    // The fool-proofing box is checked at start; the plain upgrade tests switch it off.
    ui().firmwareVerificationCheckBox->setChecked(false);
  }

  // Order matters: tasks are stopped and awaited, then the flow and the repository go idle, and
  // only then are the device closed and the window destroyed. Message boxes left at top level are
  // deleted with deleteLater, and processEvents lets that deletion happen. Last, the adapter's
  // responder and the bus sink are cleared and the bus is drained before the adapter is freed, so
  // the bus no longer calls into it.
  void TearDown() override {
    Engine().StopAll();
    EXPECT_TRUE(WaitUntil([] { return !Engine().HasActiveTask(); }));
    EXPECT_TRUE(WaitUntil([this] { return !access().flowRunning() && !access().repositoryBusy(); }));
    access().close();
    window.reset();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QMessageBox")) top->deleteLater();
    QCoreApplication::processEvents();
    if (adapter) adapter->setResponder({});
    bus.SetSink({});
    bus.WaitIdle();
    adapter.reset();
  }

  // Cheap to build on every call, but it dereferences window, so tests that reset the window build
  // a new one before anything calls this again.
  FirmwarePageTestAccess access() { return {*window}; }
  Ui_MainWindow& ui() { return access().ui(); }
  FirmwareGroupBox* panel() { return access().panel(); }

  // A fresh simulated drive on its own pty, opened as the UART console.
  bool OpenUart(BootLoaderBehaviour behaviour = {}) {
    // A device left open from an earlier case would hold the old drive's port.
    access().close();
    drive = std::make_unique<jz::sim::DriveSimulator>();
    if (!drive->ok()) return false;
    drive->SetBootLoaderBehaviour(behaviour);
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString(drive->port_name()), QString(), "pty", "", 0, 0};
    ui().sw_btn_canUart->setChecked(false);
    return access().open(device);
  }

  // The simulated drive with its CAN boot loader behind the simulated serial CAN adapter.
  bool OpenCan(uint32_t canId, float gearRatio = 6.0f) {
    // The pty pair is shared by every CAN open of a test; without it there is no port for the
    // adapter.
    if (!pty.valid()) return false;
    access().close();
    jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
    record.words[20] = Bits(gearRatio);
    canDrive = &bus.AddDrive({canId, 0}, record);
    boot = std::make_shared<jz::sim::CanBootLoaderHandler>();
    canDrive->AddHandlerFirst(boot);
    // The adapter simulator serves the pty's master side and forwards to the bus; the window opens
    // the slave path below as a serial CAN adapter.
    adapter = jz::test::AdapterOnBus(pty.masterFd(), bus);
    Device device;
    device.type = fdcan_protocol::MARLET;
    SerialPortEntry port;
    port.portName = pty.slavePath();
    port.systemLocation = pty.slavePath();
    device.port = port;
    access().sendSettings()->setCanid(canId);
    ui().sw_btn_canUart->setChecked(true);
    return access().open(device);
  }

  // Returns the path even if the write failed; the failed EXPECT marks the test but the caller
  // still goes on.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = files.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Presses upgrade and waits for the press's end report; the report.
  std::pair<bool, QString> Upgrade() {
    const qsizetype before = ends.size();
    QTest::mouseClick(panel()->btn_firmwareUpgrade, Qt::LeftButton);
    if (!WaitUntil([&] { return ends.size() > before; })) return {false, QStringLiteral("no end report")};
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.size(), before + 1) << "one report per press";
    return ends.last();
  }

  // RunFirmwareUpgradeSync on a worker thread, as the production rounds call it: 1 true, 0 false, -1 no end.
  int UpgradeOnWorker() {
    std::atomic<int> result{-1};
    std::thread worker([&] { result = window->RunFirmwareUpgradeSync() ? 1 : 0; });
    WaitUntil([&] { return result.load() >= 0; });
    worker.join();
    return result.load();
  }

  // Lists one image on the repository, opens the list and double-clicks it; the server never answers the
  // download. The list's browser once the download was asked for, else null.
  FirmwareRepositoryWidget* AskForASilentDownload(const MotorFirmwareInfo& info) {
    LoopbackHttpServer::Reply silent;
    silent.never = true;
    server.setReply(QStringLiteral("/api/repository/motor/download/%1/%2/%3").arg(info.name, info.version, info.sub_ver),
                    silent);
    server.setReply(QStringLiteral("/api/repository/motor/list"),
                    Json(QStringLiteral(R"([{"name":"%1","version":"%2","sub_ver":"%3","description":"%4"}])")
                             .arg(info.name, info.version, info.sub_ver, info.description)
                             .toUtf8()));
    const qsizetype before = server.requests().size();
    QTest::mouseClick(panel()->repositoryButton, Qt::LeftButton);
    if (!WaitUntil([&] { return access().repositoryDialog() != nullptr; })) return nullptr;
    auto* browser = access().repositoryDialog()->findChild<FirmwareRepositoryWidget*>();
    if (browser == nullptr) return nullptr;
    emit browser->firmwareSelected(info);
    // before + 2: one list request and one download request; anything fewer means the download was
    // not asked for.
    return server.waitForRequests(static_cast<int>(before) + 2) ? browser : nullptr;
  }

  // The page button moves to the next slot; the tests see 0 to 1 and then 1 back to 0.
  void StepSlot() { QTest::mouseClick(panel()->pageButton, Qt::LeftButton); }
  // The current slot is the panel's name stack page index, which is also the index the hub's
  // per-slot lists are read with.
  int Slot() { return panel()->nameStack->currentIndex(); }

  QTemporaryDir files;
  LoopbackHttpServer server;
  // Replaced by each OpenUart, so each open starts with a clean flash.
  std::unique_ptr<jz::sim::DriveSimulator> drive;
  jz::test::PtyPair pty;
  jz::sim::SimulatedCanBus bus;
  // Owned by bus; the pointer stays valid for as long as bus does.
  jz::sim::SimulatedCanDrive* canDrive = nullptr;
  std::shared_ptr<jz::sim::CanBootLoaderHandler> boot;
  std::unique_ptr<jz::test::SerialCanAdapterSim> adapter;
  // Declared after the simulators and before the lists, so it is destroyed before the drive, bus
  // and server it may still use; TearDown resets it explicitly anyway.
  std::unique_ptr<MainWindow> window;
  // Texts of autoQuitMessageBoxShow, in order of arrival.
  QStringList notices;
  QList<std::pair<bool, QString>> ends;
  QList<int> bar;
};

// ---- Upgrade over the two links ----

TEST_F(FirmwarePageTest, UartUpgradeFlashesTheSlotImageWithProgressAndClearsTheNotice) {
  // 150 ms per acknowledgement makes the upgrade last long enough to see a non-zero bar and take a
  // screenshot while it runs.
  BootLoaderBehaviour slow;
  slow.ack_delay = std::chrono::milliseconds(150);  // long enough to see the panel mid-upgrade
  ASSERT_TRUE(OpenUart(slow));
  // Three full 8192-byte blocks and 100 bytes more, so the last block is short.
  const QByteArray image = Image(3 * 8192 + 100);
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_M1_0102_03.bin"), image));
  EXPECT_EQ(window->qtest_getSelectedFirmwareVersion(), "M1_0102_03");
  // A pending motorUpgrade notification; a successful upgrade must clear it (count 0 below).
  NotificationCenter::instance()->push(QStringLiteral("motorUpgrade"));

  const qsizetype before = ends.size();
  QTest::mouseClick(panel()->btn_firmwareUpgrade, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return panel()->progressBar->value() > 0; }));
  window->resize(1400, 900);
  window->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(panel()->grab().save(ArtifactPath(QStringLiteral("firmware_panel_upgrading.png"))));
  ASSERT_TRUE(WaitUntil([&] { return ends.size() > before; }));

  EXPECT_EQ(ends.last(), std::make_pair(true, QString()));
  EXPECT_EQ(Flash(drive->flash()), image);
  // The bar moves in steps of a quarter or a third depending on how the blocks are counted; either
  // step showing up is enough.
  EXPECT_TRUE(bar.contains(25) || bar.contains(33));
  // After the end the bar goes back to 0, so the final value is left out of the ordering check
  // below.
  EXPECT_EQ(bar.last(), 0);
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end() - 1));
  EXPECT_TRUE(notices.contains(QString::fromUtf8(kDone)));
  EXPECT_EQ(NotificationCenter::instance()->count(QStringLiteral("motorUpgrade")), 0);
  EXPECT_EQ(panel()->progressBar->value(), 0);
  EXPECT_TRUE(panel()->grab().save(ArtifactPath(QStringLiteral("firmware_panel_done.png"))));
}

TEST_F(FirmwarePageTest, CanUpgradeBehindTheSerialAdapterFlashesTheImageAtTheDefaultGap) {
  ASSERT_TRUE(OpenCan(5));
  const QByteArray image = Image(8192 + 300, 2);
  QSignalSpy opened(window.get(), &MainWindow::selectedFirmwareVersionChanged);
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_M2_0200_01.bin"), image));
  // Loading emits selectedFirmwareVersionChanged once; the spy proves the file was taken before
  // the press.
  ASSERT_EQ(opened.count(), 1);

  const auto [ok, reason] = Upgrade();
  EXPECT_TRUE(ok) << reason.toStdString();
  EXPECT_EQ(Flash(boot->flash()), image);
  // The task is looked up in the engine after the run to read back the parameters it used.
  auto can = std::dynamic_pointer_cast<jz::core::FirmwareUpgradeCanTask>(Engine().GetTask("firmware_upgrade_can"));
  ASSERT_NE(can, nullptr);
  // With no gap configured by the test, the task must have used 600 us between frames.
  EXPECT_EQ(can->frame_gap_us(), 600u);
  EXPECT_EQ(can->can_id(), 5u);
  EXPECT_TRUE(notices.contains(QString::fromUtf8(kDone)));
  EXPECT_FALSE(bar.isEmpty());
  EXPECT_EQ(panel()->progressBar->value(), 0);
}

TEST_F(FirmwarePageTest, EveryInterruptionReportsTheFailureOnceAndNeverCompletion) {
  // message has three meanings: nullptr when the reason text varies and only the notice's form is
  // checked; an empty string when a precondition stops the press with a message box; otherwise the
  // exact reason after kFailed.
  struct Case {
    const char* why;
    BootLoaderBehaviour behaviour;
    QByteArray image;
    const char* message;  // the task's outcome after the prefix; empty: a precondition's message box
    const char* box = "";
    bool openDevice = true;
    bool chooseFile = true;
    bool closeMidImage = false;
  };
  // silent ignores packet 1, refused rejects packet 1, refusedAfterLast rejects after the final
  // packet.
  BootLoaderBehaviour silent, refused, refusedAfterLast;
  silent.silent_at_packet = 1;
  refused.fail_at_packet = 1;
  refusedAfterLast.fail_after_last = true;
  // Two full blocks and 10 bytes: three packets, so "part 1" in the messages is neither the first
  // nor the last part.
  const QByteArray image = Image(2 * 8192 + 10, 3);
  const Case cases[] = {
      {"silent at packet 1", silent, image, "packet ack timeout at part 1"},
      {"refused at packet 1", refused, image, "upgrade failed at part 1"},
      // The refusal may come with the last "OK": the task names the last part or what follows it.
      {"refused after the last packet", refusedAfterLast, image, nullptr},
      {"link closed mid-image", BootLoaderBehaviour{}, Image(6 * 8192, 4), nullptr, "", true, true, true},
      // An empty file never reaches the flash: it is refused when chosen (FilesGoIntoTheCurrentSlot...).
      {"device closed", BootLoaderBehaviour{}, image, "", "请打开设备", false},
      {"no file chosen", BootLoaderBehaviour{}, image, "", "未选择固件文件！", true, false},
  };
  // Every case opens a new drive on a fresh pty and counts notices and bar values from zero, so no
  // case sees another's leftovers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Collects the message boxes shown during this case; created per case so the box found is this
    // case's.
    ModalWatcher modals;
    BootLoaderBehaviour behaviour = c.behaviour;
    // Slowing the acknowledgements gives the test a window in which the bar is above 0 and the
    // link can be closed mid-image.
    if (c.closeMidImage) behaviour.ack_delay = std::chrono::milliseconds(100);
    ASSERT_TRUE(OpenUart(behaviour));
    if (!c.openDevice) access().close();
    NotificationCenter::instance()->push(QStringLiteral("motorUpgrade"));
    // The badge count after the push; a failed press must leave it unchanged.
    const int badge = NotificationCenter::instance()->count(QStringLiteral("motorUpgrade"));
    // A fresh window has no file in its slot.
    if (c.chooseFile) {
      window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_M1_0100_01.bin"), c.image));
    } else {
      // Clearing the panel's name is enough for the window to treat the slot as empty, even though
      // an earlier case's bytes may still be in the hub.
      panel()->on_selectedFirmwareVersionChanged(QString());
    }
    notices.clear();
    bar.clear();
    const qsizetype before = ends.size();
    QTest::mouseClick(panel()->btn_firmwareUpgrade, Qt::LeftButton);
    if (c.closeMidImage) {
      ASSERT_TRUE(WaitUntil([&] { return panel()->progressBar->value() > 0; }));
      access().close();
    }
    ASSERT_TRUE(WaitUntil([&] { return ends.size() > before; }));
    // A short extra wait so a late second report would arrive before the count is checked.
    QTest::qWait(20);
    ASSERT_EQ(ends.size(), before + 1);
    EXPECT_FALSE(ends.last().first);
    EXPECT_FALSE(notices.contains(QString::fromUtf8(kDone)));
    EXPECT_EQ(panel()->progressBar->value(), 0);
    EXPECT_EQ(NotificationCenter::instance()->count(QStringLiteral("motorUpgrade")), badge);
    // Here the reason is whatever the task reported, so only its link to the notice is checked:
    // the notice must be kFailed followed by that exact reason.
    if (c.message == nullptr) {
      ASSERT_EQ(notices.size(), 1);
      EXPECT_TRUE(notices[0].startsWith(QString::fromUtf8(kFailed))) << notices[0].toStdString();
      EXPECT_EQ(QString::fromUtf8(kFailed) + ends.last().second, notices[0]);
    } else if (*c.message != '\0') {
      EXPECT_EQ(notices, QStringList{QString::fromUtf8(kFailed) + QString::fromUtf8(c.message)});
      EXPECT_EQ(ends.last().second, QString::fromUtf8(c.message));
    } else {
      // Precondition failures show a box instead of a notice and still produce one failed end
      // report.
      ASSERT_TRUE(WaitUntil([&] { return !modals.boxes().isEmpty(); }));
      EXPECT_EQ(modals.boxes().first().text, QString::fromUtf8(c.box));
      EXPECT_TRUE(notices.isEmpty());
    }
    // Resets the notification so the next case's push starts from a known count.
    NotificationCenter::instance()->clear(QStringLiteral("motorUpgrade"));
  }
}

// ---- Loading files into the slots ----

TEST_F(FirmwarePageTest, FilesGoIntoTheCurrentSlotAndTheUpgradeTakesThatSlot) {
  struct Case {
    const char* file;
    int size;
    const char* name;  // the panel's name afterwards
    // Number of 8192-byte blocks, rounded up: 8193 bytes give 2, 8192 give 1, 10 give 1.
    int blocks;
  };
  // The name drops a leading "APP_" and only the last extension, so "image.bin.bak" keeps
  // "image.bin"; an upper-case ".BIN" is treated like ".bin".
  const Case cases[] = {
      {"APP_M1_0102_03.bin", 8193, "M1_0102_03", 2},
      {"fw.bin", 8192, "fw", 1},
      {"image.bin.bak", 10, "image.bin", 1},
      {"APP_M3_0100_02.BIN", 100, "M3_0100_02", 1},  // the extension in capitals, as some tools write it
  };
  // All four load into slot 0, each replacing the one before, so each check sees only its own
  // image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    window->qtest_loadFirmwareFile(WriteFile(QString::fromLatin1(c.file), Image(c.size)));
    EXPECT_EQ(window->qtest_getSelectedFirmwareVersion(), QString::fromLatin1(c.name));
    EXPECT_EQ(access().hub().firmwareImages.value(0), Image(c.size));
    EXPECT_EQ(access().hub().firmwareLengths.value(0), c.size);
    EXPECT_EQ(access().hub().firmwareBlockCounts.value(0), c.blocks);
  }

  // Slot 1 gets a good image; slot 2 a second one; the refused files change neither.
  const QByteArray first = Image(9000, 5);
  const QByteArray second = Image(7000, 6);
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_A_1_1.bin"), first));
  StepSlot();
  ASSERT_EQ(Slot(), 1);
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_B_2_2.bin"), second));
  EXPECT_EQ(access().hub().firmwareImages.value(0), first);
  EXPECT_EQ(access().hub().firmwareImages.value(1), second);

  const QString oversize = files.filePath(QStringLiteral("huge.bin"));
  {
    QFile file(oversize);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 2 MiB is 256 blocks of 8192 bytes; one byte more must be refused.
    ASSERT_TRUE(file.resize(2 * 1024 * 1024 + 1));  // one byte more than 256 blocks
  }
  const QString folderBin = files.filePath(QStringLiteral("folder.bin"));
  // A directory named like an image, so the path passes the extension check but cannot be opened
  // as a file.
  ASSERT_TRUE(QDir().mkpath(folderBin));
  const struct {
    const char* why;
    QString path;
    // A notice that ends in '\n' is an open failure; the system's reason follows it, so only the
    // prefix is compared.
    QString notice;  // empty: refused silently
  } refused[] = {
      {"no .bin in the path", WriteFile(QStringLiteral("notes.txt"), Image(20)), {}},
      {"missing file", files.filePath(QStringLiteral("gone.bin")),
       QStringLiteral("无法打开固件文件: gone.bin\n")},
      {"a folder cannot be opened as a file", folderBin, QStringLiteral("无法打开固件文件: folder.bin\n")},
      {"empty path", QString(), {}},
      {"larger than the boot loaders address", oversize, QStringLiteral("固件文件过大: huge.bin")},
      {"an empty file: refused at the choice, not at the flash",
       WriteFile(QStringLiteral("APP_E_1_1.bin"), {}), QStringLiteral("固件文件为空: APP_E_1_1.bin")},
  };
  // After every refusal the name still shows slot 1's "B_2_2" and both slots keep their bytes; a
  // refused file changes nothing.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    notices.clear();
    window->qtest_loadFirmwareFile(r.path);
    EXPECT_EQ(window->qtest_getSelectedFirmwareVersion(), "B_2_2");
    EXPECT_EQ(access().hub().firmwareImages.value(1), second);
    EXPECT_EQ(access().hub().firmwareImages.value(0), first);
    if (r.notice.isEmpty()) {
      // "notes.txt" and the empty path are refused without any notice at all.
      EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    } else {
      ASSERT_EQ(notices.size(), 1);
      // An open failure ends with the system's reason.
      if (r.notice.endsWith('\n'))
        EXPECT_TRUE(notices[0].startsWith(r.notice) && notices[0].size() > r.notice.size())
            << notices[0].toStdString();
      else
        EXPECT_EQ(notices[0], r.notice);
    }
  }

  // Back on slot 1, the upgrade flashes slot 1's bytes.
  StepSlot();
  ASSERT_EQ(Slot(), 0);
  // The drive is opened only now, so the slots above were filled without any device.
  ASSERT_TRUE(OpenUart());
  const auto [ok, reason] = Upgrade();
  EXPECT_TRUE(ok) << reason.toStdString();
  EXPECT_EQ(Flash(drive->flash()), first);
  // The hub's single firmwareImage holds the slot's bytes once the upgrade has taken slot 0.
  EXPECT_EQ(access().hub().firmwareImage, first);
}

TEST_F(FirmwarePageTest, TheFileDialogLoadsTheChosenFile) {
  const QByteArray image = Image(4000, 7);
  const QString path = WriteFile(QStringLiteral("APP_D_0300_09.bin"), image);
  // Runs for each modal that appears: a QFileDialog gets the file selected and is accepted, other
  // modals are left alone.
  ModalWatcher modals([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return;
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(panel()->btn_firmwareFileOpen, Qt::LeftButton);
  // The name shows up once the dialog has returned and the file has been loaded; it is the proof
  // that the chosen path was used.
  ASSERT_TRUE(WaitUntil([&] { return window->qtest_getSelectedFirmwareVersion() == "D_0300_09"; }));
  EXPECT_EQ(access().hub().firmwareImages.value(0), image);
}

// The modal firmware dialog of the window's hidden action: its buttons act on the panel's current slot like
// the panel's own, it shows the versions and the chosen name, and its own bar stays still during an upgrade.
TEST_F(FirmwarePageTest, TheFirmwareDialogReadsChoosesAndUpgradesThroughThePanelsSlot) {
  ASSERT_TRUE(OpenUart());
  drive->SetVersions({0, 1, 2, 3}, {4, 5, 6, 7});
  const QByteArray image = Image(8192 + 40, 15);
  const QString path = WriteFile(QStringLiteral("APP_F_0400_02.bin"), image);
  // The watcher answers only file dialogs; the firmware dialog is itself modal and must stay open,
  // hence the long 60 s limit.
  ModalWatcher modals(
      [&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
          files->selectFile(path);
          static_cast<QDialog*>(files)->accept();
        }
      },
      60000);  // the firmware dialog itself stays open while the test works in it
  // The panel is on slot 1 before the dialog opens, so the dialog must fill slot 1 and leave slot
  // 0 empty.
  StepSlot();  // the dialog fills the panel's current slot, the second one
  // A QPointer, so the test sees the dialog's deletion after it closes and never touches it once
  // freed.
  QPointer<FirmwareDialog> shown;
  QList<int> dialogBar;
  bool steps = false;
  // Runs inside the dialog's own event loop; false when a step did not come about.
  const auto work = [&]() -> bool {
    if (!WaitUntil([&] { return qobject_cast<FirmwareDialog*>(QApplication::activeModalWidget()) != nullptr; }))
      return false;
    shown = qobject_cast<FirmwareDialog*>(QApplication::activeModalWidget());
    // Records the dialog's own bar, which must not move during the upgrade.
    QObject::connect(shown->progressBar, &QProgressBar::valueChanged, shown, [&](int value) { dialogBar << value; });
    EXPECT_EQ(shown->windowTitle(), QString::fromUtf8("电机固件升级"));

    QTest::mouseClick(shown->readVersionButton, Qt::LeftButton);
    if (!WaitUntil([&] { return shown->infoLabel->text().contains(QStringLiteral("4.5.6.7")); })) return false;
    QTest::mouseClick(shown->fileOpenButton, Qt::LeftButton);  // the file dialog runs and returns
    if (!WaitUntil([&] { return window->qtest_getSelectedFirmwareVersion() == "F_0400_02"; })) return false;
    // The label lists the application version first, then the loader version, then the chosen
    // file's name on its own line.
    EXPECT_EQ(shown->infoLabel->text(),
              QString::fromUtf8("Firmware    REV:4.5.6.7\nBootloader REV:0.1.2.3\n固件版本:\nF_0400_02"));

    const qsizetype before = ends.size();
    QTest::mouseClick(shown->upgradeButton, Qt::LeftButton);
    if (!WaitUntil([&] { return ends.size() > before; })) return false;
    shown->resize(360, 220);
    EXPECT_TRUE(shown->grab().save(ArtifactPath(QStringLiteral("firmware_dialog.png"))));
    return true;
  };
  // Posted before trigger(), whose dialog blocks in its own event loop; the zero-delay timer runs
  // inside that loop. The dialog is accepted in every outcome so that trigger() returns.
  QTimer::singleShot(0, window.get(), [&] {
    steps = work();
    if (shown != nullptr) shown->accept();
  });
  ui().actFirmwareUpdate->trigger();  // returns when the dialog closes
  ASSERT_TRUE(steps);
  EXPECT_EQ(ends.last(), std::make_pair(true, QString()));
  EXPECT_EQ(Flash(drive->flash()), image);
  EXPECT_EQ(access().hub().firmwareImages.value(1), image);
  EXPECT_TRUE(access().hub().firmwareImages.value(0).isEmpty());
  EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [](int value) { return value > 0; })) << "the panel's bar follows";
  EXPECT_TRUE(dialogBar.isEmpty()) << "the dialog's does not";
  EXPECT_EQ(access().lastReadVersion(), "4.5.6.7");
  EXPECT_TRUE(WaitUntil([&] { return shown.isNull(); })) << "deleted once closed";
}

// ---- The blocking upgrade of the production rounds ----

TEST_F(FirmwarePageTest, BlockingUpgradeOnAWorkerReadsTheSlotThroughTheGuiThread) {
  // The device and the file are ready, so the blocking call runs the whole UART upgrade and
  // returns true.
  ASSERT_TRUE(OpenUart());
  const QByteArray image = Image(8192 + 1, 8);
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_S_1_1.bin"), image));
  EXPECT_EQ(UpgradeOnWorker(), 1);
  EXPECT_EQ(Flash(drive->flash()), image);
  // The blocking route ends without firmwareUpgradeFinished; only a press reports through it.
  EXPECT_TRUE(ends.isEmpty());  // no press, no press report

  // No file in the slot: message 9 and false, without a start.
  ModalWatcher modals;
  // Slot 1 has never been filled; clearing the name as well makes it empty on both counts.
  StepSlot();
  panel()->on_selectedFirmwareVersionChanged(QString());
  // The call returns false at once; the box appears on the GUI thread, so it is awaited after the
  // worker has ended.
  EXPECT_EQ(UpgradeOnWorker(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !modals.boxes().isEmpty(); }));
  EXPECT_EQ(modals.boxes().first().text, QString::fromUtf8("未选择固件文件！"));
}

TEST_F(FirmwarePageTest, BlockingCanUpgradeAddressesTheDriveTheWindowAddressesNow) {
  ASSERT_TRUE(OpenCan(9));
  auto can = std::dynamic_pointer_cast<jz::core::FirmwareUpgradeCanTask>(Engine().GetTask("firmware_upgrade_can"));
  ASSERT_NE(can, nullptr);
  // Leaves different parameters in the task, so the run below must set the window's current id 9
  // again for the check to pass.
  can->SetCanParams(3, 0, 0);  // an earlier run's drive
  const QByteArray image = Image(5000, 9);
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_C_1_1.bin"), image));
  EXPECT_EQ(UpgradeOnWorker(), 1);
  EXPECT_EQ(can->can_id(), 9u);
  EXPECT_EQ(Flash(boot->flash()), image);
}

TEST_F(FirmwarePageTest, TheWindowClosedDuringABlockingUpgradeEndsItFailed) {
  BootLoaderBehaviour slow;
  slow.ack_delay = std::chrono::milliseconds(300);
  ASSERT_TRUE(OpenUart(slow));
  // Four blocks at 300 ms per acknowledgement keep the task running well after the window is gone.
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_S_1_1.bin"), Image(4 * 8192, 10)));
  std::atomic<int> result{-1};
  std::thread worker([&] { result = window->RunFirmwareUpgradeSync() ? 1 : 0; });
  // The window is destroyed only once the UART upgrade task is running, so the blocking call is
  // really inside its wait.
  ASSERT_TRUE(WaitUntil([] { return Engine().IsRunning("firmware_upgrade_uart"); }));
  // Destroying the window from the GUI thread must make the blocking call return false; a wait
  // that outlived the window would leave result at -1.
  window.reset();
  const bool ended = WaitUntil([&] { return result.load() >= 0; });
  worker.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.load(), 0);
  // TearDown goes through access() and so needs a window.
  window = std::make_unique<MainWindow>();  // for the tear-down
}

// ---- Versions ----

TEST_F(FirmwarePageTest, UartVersionReadShowsBothVersionsAndKeepsTheApplicationVersion) {
  ASSERT_TRUE(OpenUart());
  drive->SetVersions({0, 1, 2, 3}, {4, 5, 6, 7});
  QTest::mouseClick(panel()->btn_readVersion, Qt::LeftButton);
  // lastReadVersion is set after the version signals, so the wait is on it and the panel checks
  // after it follow.
  ASSERT_TRUE(WaitUntil([&] { return access().lastReadVersion() == "4.5.6.7"; }));
  EXPECT_EQ(panel()->appVersion, "4.5.6.7");
  EXPECT_EQ(panel()->loaderVersion, "0.1.2.3");
  EXPECT_EQ(panel()->fwRevValue->text(), "4.5.6.7");
}

TEST_F(FirmwarePageTest, VersionWordsBecomeTheirTexts) {
  QSignalSpy app(window.get(), &MainWindow::appVersionChanged);
  QSignalSpy loader(window.get(), &MainWindow::loaderVersionChanged);
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);

  // The handlers are called directly with hand-set version words; no drive and no link are
  // involved.
  auto uart = std::make_shared<jz::core::ReadVersionTask>(jz::core::TaskConfig{});
  // UART words come as four byte values shown in order, so 10 and 200 are shown as "10" and "200".
  uart->loader_version = {1, 2, 10, 200};
  uart->app_version = {4, 5, 6, 7};
  access().readVersionResult(uart, true);
  EXPECT_EQ(app.takeLast().at(0).toString(), "4.5.6.7");
  EXPECT_EQ(loader.takeLast().at(0).toString(), "1.2.10.200");
  // lastReadVersion is set by a queued call, so it lags until processEvents below runs.
  EXPECT_NE(access().lastReadVersion(), "4.5.6.7");  // queued after the signals' slots
  QCoreApplication::processEvents();
  EXPECT_EQ(access().lastReadVersion(), "4.5.6.7");

  const struct {
    uint32_t app;
    uint32_t loader;
    const char* appText;
    const char* loaderText;
  } can[] = {
      {0x34333231, 0x04030201, "1.2.3.4", "1.2.3.4"},
      {0x34333231, 0x000000C8, "1.2.3.4", "200.0.0.0"},
  };
  for (const auto& c : can) {
    auto task = std::make_shared<jz::core::ReadVersionCanTask>(jz::core::TaskConfig{}, 1, 0);
    task->app_version = c.app;
    task->loader_version = c.loader;
    access().readVersionCanResult(task, true);
    EXPECT_EQ(app.takeLast().at(0).toString(), c.appText);
    EXPECT_EQ(loader.takeLast().at(0).toString(), c.loaderText);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(access().lastReadVersion(), "1.2.3.4");

  auto info = std::make_shared<jz::core::ReadDeviceInfoV0Task>(jz::core::TaskConfig{});
  info->info.hw_ver = 0x01020304;
  info->info.bl_ver = 0x00000A0B;
  info->info.fw_ver = 0x05060708;
  const char hw[] = "ABCD";
  std::copy(hw, hw + 4, info->info.hw_info.begin());
  // Every device-information byte is filled, so the terminal line shows all 16 bytes.
  std::fill(info->info.dev_info.begin(), info->info.dev_info.end(), 'x');
  access().deviceInfoResult(info, true);
  EXPECT_EQ(app.takeLast().at(0).toString(), "5.6.7.8");
  EXPECT_EQ(loader.takeLast().at(0).toString(), "0.0.10.11");
  EXPECT_EQ(terminal.takeLast().at(0).toString(),
            "GET_DEV_INFO ok, hw_ver = 1.2.3.4, bl_ver = 0.0.10.11, fw_ver = 5.6.7.8, hw_info = ABCD, dev_info = "
            "xxxxxxxxxxxxxxxx");
  QCoreApplication::processEvents();
  EXPECT_EQ(access().lastReadVersion(), "1.2.3.4");  // untouched by the device-information route

  notices.clear();
  // The failing calls pass tasks of other types; a failure notice needs only the outcome's
  // message.
  access().readVersionResult(uart, false, "version read timeout");
  access().readVersionCanResult(uart, false, "no answer");
  access().deviceInfoResult(info, false, "v0 timeout");
  EXPECT_EQ(notices, (QStringList{QString::fromUtf8("读版本失败: version read timeout"),
                                  QString::fromUtf8("CAN 读版本失败: no answer"),
                                  QString::fromUtf8("读版本失败: v0 timeout")}));
  // The spy was emptied by the takeLast calls above, so 0 means no failed route emitted a version.
  EXPECT_EQ(app.count(), 0);
}

TEST_F(FirmwarePageTest, VersionReadNeedsAnOpenDevice) {
  ModalWatcher modals;
  // The fresh window from SetUp has no device open.
  QTest::mouseClick(panel()->btn_readVersion, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !modals.boxes().isEmpty(); }));
  EXPECT_EQ(modals.boxes().first().text, QString::fromUtf8("请打开设备"));
}

// The device-information command of the v0 protocol, answered by the simulated drive over its console and
// over CAN (replies on 0x741) with the window's own parser feeding the replies to the task.
TEST_F(FirmwarePageTest, NewProtocolVersionReadAsksTheV0DriveOverBothLinks) {
  struct Case {
    const char* why;
    // canId 0 selects the UART console; any other value opens the CAN link with that id.
    uint32_t canId;  // 0: the console
    jz::sim::V0Behaviour behaviour;
    // Empty: the versions must show and no notice; otherwise the notice must be the read-failure
    // prefix followed by this text.
    const char* failure;  // the notice after "读版本失败: "; empty: the versions are shown
  };
  jz::sim::V0Behaviour silent, shortReply;
  silent.silent = true;
  // A 20-byte payload, shorter than the reply the window parses, so it reports "response too
  // short: 20".
  shortReply.payload = jz::sim::Bytes(20, 0x11);
  const Case cases[] = {
      {"console", 0, {}, ""},
      {"CAN", 0x23, {}, ""},
      {"console, no answer", 0, silent, "GET_DEV_INFO timeout"},
      {"CAN, a reply too short", 0x24, shortReply, "response too short: 20"},
  };
  // With the new-protocol box checked, the read-version button takes the v0 device-information
  // route, as the request counts below show.
  ui().newProtoCheckBox->setChecked(true);
  QSignalSpy terminal(window.get(), &MainWindow::uartMsg);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new device per case, so each request count starts at 0.
    auto device = std::make_shared<jz::sim::V0Device>();
    device->SetDeviceInfo(jz::sim::DeviceInfoPayload(0x01020304, 0x00000A0B, 0x05060708, "ABCD", "drive-7"));
    device->SetBehaviour(jz::core::v0cmd::kDeviceGroup, jz::core::v0cmd::kGetDevInfo, c.behaviour);
    std::unique_ptr<jz::sim::V0UartLink> console;
    if (c.canId != 0) {
      ASSERT_TRUE(OpenCan(c.canId));
      canDrive->AddHandler(std::make_shared<jz::sim::V0CanHandler>(device));
    } else {
      ASSERT_TRUE(OpenUart());
      // The link feeds the console traffic to the v0 device for the rest of the case; it is
      // destroyed at the end of the loop body.
      console = std::make_unique<jz::sim::V0UartLink>(drive.get(), device);
    }
    // Clears the panel's versions so the wait below can only pass on this case's reply.
    panel()->on_appVersionChanged(QString());
    panel()->on_loaderVersionChanged(QString());
    notices.clear();
    terminal.clear();
    QTest::mouseClick(panel()->btn_readVersion, Qt::LeftButton);
    if (*c.failure == '\0') {
      ASSERT_TRUE(WaitUntil([&] { return panel()->appVersion == "5.6.7.8"; }));
      EXPECT_EQ(panel()->loaderVersion, "0.0.10.11");
      ASSERT_TRUE(WaitUntil([&] { return !terminal.isEmpty(); }));
      EXPECT_EQ(terminal.first().at(0).toString(),
                "GET_DEV_INFO ok, hw_ver = 1.2.3.4, bl_ver = 0.0.10.11, fw_ver = 5.6.7.8, hw_info = ABCD, "
                "dev_info = drive-7");
      EXPECT_TRUE(notices.isEmpty());
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !notices.isEmpty(); }));
      EXPECT_EQ(notices, QStringList{QString::fromUtf8("读版本失败: ") + QString::fromLatin1(c.failure)});
      EXPECT_TRUE(panel()->appVersion.isEmpty());
    }
    // Exactly one request, on success and on failure alike: a timeout does not resend.
    EXPECT_EQ(device->request_count(jz::core::v0cmd::kDeviceGroup, jz::core::v0cmd::kGetDevInfo), 1);
    ASSERT_TRUE(WaitUntil([] { return !Engine().HasActiveTask(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(access().lastReadVersion().isEmpty()) << "the device-information route keeps it";
    // The CAN links are torn down as in TearDown, so the next OpenCan starts a new adapter on the
    // same pty and the old one is no longer called by the bus.
    if (c.canId != 0) {
      adapter->setResponder({});
      bus.SetSink({});
      bus.WaitIdle();
      adapter.reset();
    }
  }
}

// ---- The fool-proofing check against the update server ----

TEST_F(FirmwarePageTest, FoolProofingComparesTheFileWithTheDrive) {
  struct Case {
    const char* why;
    const char* target;         // the file's firmware name
    LoopbackHttpServer::Reply name;  // the server's answer to the model question
    bool upgrades;
    const char* message;  // the notice when it does not
  };
  // 404: the server knows no model name, so the check falls back to comparing versions.
  const LoopbackHttpServer::Reply none = LoopbackHttpServer::json(404, "{}");
  const Case cases[] = {
      {"no server answer, same version", "M1_1234_01", none, true, ""},
      {"no server answer, other version", "M1_1235_01", none, false, "固件版本不匹配\n1234 != 1235"},
      {"server names the file's model", "M1_0001_01", Json(R"({"success":true,"name":["M1"]})"), true, ""},
      {"server names another model", "M1_1234_01", Json(R"({"success":true,"name":["M2"]})"), false,
       "固件型号不匹配\nM2 != M1"},
      {"names differ only by _mult", "M1_mult_1234_01", Json(R"({"success":true,"name":["M1_mult"]})"), true, ""},
      {"two names: the version decides", "M1_1234_01", Json(R"({"success":true,"name":["M1","M3"]})"), true, ""},
      {"short target with a server name", "M1", Json(R"({"success":true,"name":["M1"]})"), false,
       "固件型号不匹配\nM1 != "},
  };
  // The only test here that keeps the fool-proofing box checked; SetUp clears it for the others.
  ui().firmwareVerificationCheckBox->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BootLoaderBehaviour behaviour;
    ASSERT_TRUE(OpenUart(behaviour));
    drive->SetVersions({1, 0, 0, 0}, {1, 2, 3, 4});
    jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
    // A gear ratio of 6.0, which the request must carry as "Gr": 6.
    record.words[20] = Bits(6.0f);
    drive->SetRecord(record);
    server.setReply(QStringLiteral("/api/repository/motor/name/"), c.name);
    const QByteArray image = Image(3000, 11);
    window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_") + QString::fromLatin1(c.target) + ".bin", image));
    notices.clear();
    const qsizetype requests = server.requests().size();
    const auto [ok, reason] = Upgrade();
    EXPECT_EQ(ok, c.upgrades) << reason.toStdString();
    // Each press must ask the server, even when the server answers with 404.
    ASSERT_GT(server.requests().size(), requests);
    EXPECT_TRUE(server.requests().last().body.contains("\"version\": \"1234\"")) << server.requests().last().body.toStdString();
    EXPECT_TRUE(server.requests().last().body.contains("\"Gr\": 6"));
    if (c.upgrades) {
      EXPECT_EQ(Flash(drive->flash()), image);
      EXPECT_TRUE(notices.contains(QString::fromUtf8(kDone)));
    } else {
      // A refused check flashes nothing; the notice and the end reason are the same single text.
      EXPECT_TRUE(drive->flash().empty());
      EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.message)});
      EXPECT_EQ(reason, QString::fromUtf8(c.message));
    }
  }
}

TEST_F(FirmwarePageTest, FlowRunsNeedTheDeviceAndRunOneAtATime) {
  ModalWatcher modals;
  // With no device open the flow is not started, and only the open-device box appears.
  QTest::mouseClick(ui().upgradeDetect, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !modals.boxes().isEmpty(); }));
  EXPECT_EQ(modals.boxes().first().text, QString::fromUtf8("请打开设备"));
  EXPECT_FALSE(access().flowRunning());

  // Gear ratio exactly 1: the drive has no output shaft.
  ASSERT_TRUE(OpenUart());
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  // A gear ratio of exactly 1.0 makes the flow stop with the no-output-shaft notice.
  record.words[20] = Bits(1.0f);
  drive->SetRecord(record);
  QTest::mouseClick(ui().encoderVerification, Qt::LeftButton);
  // The second click arrives while the flow is still running; the counts below show it started
  // nothing.
  QTest::mouseClick(ui().encoderVerification, Qt::LeftButton);  // a second click while it runs: nothing
  ASSERT_TRUE(WaitUntil([&] { return notices.contains(QString::fromUtf8("该型号电机没有输出轴")); }));
  ASSERT_TRUE(WaitUntil([&] { return !access().flowRunning(); }));
  // A short grace period so any second read or second notice would have arrived before the counts.
  QTest::qWait(50);
  EXPECT_EQ(drive->command_count(jz::sim::kReadParam), 1);
  EXPECT_EQ(notices.count(QString::fromUtf8("该型号电机没有输出轴")), 1);
  EXPECT_FALSE(Engine().IsRunning("calibration_output"));
}

TEST_F(FirmwarePageTest, EncoderCheckOnAKiteHubMotorSendsItsCalibrateFrameOverCan) {
  // Motor type 1 takes the branch that sends a single calibrate frame over CAN instead of starting
  // an output-shaft calibration task.
  access().setMotorType(1);
  ASSERT_TRUE(OpenCan(0x12));
  QTest::mouseClick(ui().encoderVerification, Qt::LeftButton);
  // Waits until the flow exists and has finished, so its context holds its final values.
  ASSERT_TRUE(WaitUntil([&] { return access().flow() != nullptr && !access().flowRunning(); }));
  const jz::core::TaskFlowContext& context = access().flow()->flow().context();
  EXPECT_EQ(context.Copy<uint32_t>(jz::flow::kKeyCanId), 0x12u);
  EXPECT_EQ(context.Copy<uint32_t>(jz::flow::kKeyMasterId), 0u);
  ASSERT_TRUE(WaitUntil([&] {
    // Only frames the program sent are searched, for the 0x7FF frame whose byte 2 is 0x66.
    for (const auto& frame : bus.frames(jz::sim::FrameSource::kProgram))
      if (frame.frame.id == 0x7FF && frame.frame.data.size() == 8 && frame.frame.data[2] == 0x66) return true;
    return false;
  }));
  int kite = 0;
  for (const auto& frame : bus.frames(jz::sim::FrameSource::kProgram)) {
    if (frame.frame.id != 0x7FF || frame.frame.data.size() != 8 || frame.frame.data[2] != 0x66) continue;
    ++kite;
    // Byte 0 carries the drive's CAN id (0x12); the other bytes after 0x66 are zero.
    EXPECT_EQ(frame.frame.data, (Bytes{0x12, 0x00, 0x66, 0, 0, 0, 0, 0}));
  }
  EXPECT_EQ(kite, 1);
  // The flow records that this motor needs no further calibration task, and calibration_output
  // never starts.
  EXPECT_EQ(context.Copy<bool>(jz::flow::kKeyNeedsCalibration), false);
  EXPECT_FALSE(Engine().IsRunning("calibration_output"));
}

TEST_F(FirmwarePageTest, EncoderCheckStartsTheOutputShaftCalibrationThatFitsTheMotor) {
  // A Tern motor reads over CAN; its task starts with the output-shaft flag set.
  access().setMotorType(2);
  ASSERT_TRUE(OpenCan(0x21));
  auto tern = std::dynamic_pointer_cast<jz::core::CalibrationMotorTernTask>(Engine().GetTask("calibration_motor_Tern"));
  ASSERT_NE(tern, nullptr);
  // Reset beforehand so the wait below proves the flow set the output-side flag itself.
  tern->output_side = false;
  QTest::mouseClick(ui().encoderVerification, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return access().flow() != nullptr && !access().flowRunning(); }));
  EXPECT_EQ(access().flow()->flow().context().Copy<std::string>(jz::flow::kKeyTaskId), "calibration_motor_Tern");
  EXPECT_TRUE(WaitUntil([&] { return tern->output_side.load(); }));
  // Stops the Tern task before the Wren part, so the UART part starts with an idle engine.
  Engine().StopAll();
  ASSERT_TRUE(WaitUntil([] { return !Engine().HasActiveTask(); }));

  // A Wren motor reads over the UART console even with the switch on CAN.
  access().setMotorType(3);
  ASSERT_TRUE(OpenUart());
  // The switch is set to CAN after the UART drive is open; the read still goes over the console,
  // so the drive's read count rises.
  ui().sw_btn_canUart->setChecked(true);
  auto wren = std::dynamic_pointer_cast<jz::core::CalibrationMotorWrenTask>(Engine().GetTask("calibration_motor_Wren"));
  ASSERT_NE(wren, nullptr);
  wren->output_side = false;
  // Reads counted before the click, so the wait sees this flow's read and no earlier one.
  const int reads = drive->command_count(jz::sim::kReadParam);
  QTest::mouseClick(ui().encoderVerification, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !access().flowRunning() && drive->command_count(jz::sim::kReadParam) > reads; }));
  EXPECT_EQ(access().flow()->flow().context().Copy<std::string>(jz::flow::kKeyTaskId), "calibration_motor_Wren");
  EXPECT_TRUE(WaitUntil([&] { return wren->output_side.load(); }));
}

TEST_F(FirmwarePageTest, EncoderCheckOnARegularMotorStartsTheOutputShaftCalibration) {
  // Motor type 0: the gear ratio from the record decides, and 6.0 gives the output-shaft branch.
  access().setMotorType(0);
  ASSERT_TRUE(OpenUart());
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  record.words[20] = Bits(6.0f);
  drive->SetRecord(record);
  QTest::mouseClick(ui().encoderVerification, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return access().flow() != nullptr && !access().flowRunning(); }));
  EXPECT_EQ(access().flow()->flow().context().Copy<std::string>(jz::flow::kKeyTaskId), "calibration_output");
  // The drive is asked for its output-shaft calibration stream, once.
  ASSERT_TRUE(WaitUntil([&] { return drive->command_count(jz::sim::kCalibrationOutput) >= 1; }));
  // A grace period so a repeated command would be counted before the exact counts below.
  QTest::qWait(50);
  EXPECT_EQ(drive->command_count(jz::sim::kCalibrationOutput), 1);
  EXPECT_EQ(drive->command_count(jz::sim::kReadParam), 1);
  // The motor calibration command is never sent on this branch.
  EXPECT_EQ(drive->command_count(jz::sim::kCalibrationMotor), 0);
  EXPECT_FALSE(notices.contains(QString::fromUtf8("该型号电机没有输出轴")));
}

TEST_F(FirmwarePageTest, UpgradeDetectionDownloadsTheNewerImageIntoTheSlotAndRaisesTheNotice) {
  ASSERT_TRUE(OpenUart());
  drive->SetVersions({1, 0, 0, 0}, {1, 2, 3, 4});
  jz::core::EscInf record = jz::sim::SampleRecord(jz::core::ParamVersion::kV37);
  record.words[20] = Bits(10.0f);
  drive->SetRecord(record);
  const QByteArray image = Image(6000, 12);
  // The three server answers chain: the model name M7, then the newer version 1300/02 for 1234,
  // then the image with its correct hash.
  server.setReply(QStringLiteral("/api/repository/motor/name/"), Json(R"({"success":true,"name":["M7"]})"));
  server.setReply(QStringLiteral("/api/repository/motor/latest/M7/1234"),
                  Json(R"({"success":true,"version":"1300","sub_ver":"02"})"));
  server.setReply(QStringLiteral("/api/repository/motor/download/M7/1300/02"), FileReply(image, Sha256(image)));
  // motorUpgrade starts at 0 and motorUpgradeDetect at 1; the detection must clear the second and
  // raise the first.
  NotificationCenter::instance()->clear(QStringLiteral("motorUpgrade"));
  NotificationCenter::instance()->push(QStringLiteral("motorUpgradeDetect"));
  // The download must fill slot 1, the current one, and leave slot 0 empty.
  StepSlot();  // the current slot is the second one

  QTest::mouseClick(panel()->upgradeDetectButton, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return NotificationCenter::instance()->count(QStringLiteral("motorUpgradeDetect")) == 0; }));
  EXPECT_EQ(window->qtest_getSelectedFirmwareVersion(), "M7_1300_02");
  EXPECT_EQ(access().hub().firmwareImages.value(1), image);
  EXPECT_TRUE(access().hub().firmwareImages.value(0).isEmpty());
  EXPECT_EQ(NotificationCenter::instance()->count(QStringLiteral("motorUpgrade")), 1);
  // The download is kept in the app data folder under APP_<name>_<version>_<sub>.bin, the form the
  // file loader also accepts.
  const QString stored = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/APP_M7_1300_02.bin";
  EXPECT_TRUE(QFile::exists(stored));
  NotificationCenter::instance()->clear(QStringLiteral("motorUpgrade"));
}

// ---- Repository ----

TEST_F(FirmwarePageTest, RepositoryListsTheImagesAndADoubleClickFillsTheCurrentSlot) {
  // A failed list fetch: the test waits for the request and the repository to go idle, then
  // expects no dialog.
  server.setReply(QStringLiteral("/api/repository/motor/list"), LoopbackHttpServer::json(500, "oops"));
  QTest::mouseClick(panel()->repositoryButton, Qt::LeftButton);
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_TRUE(WaitUntil([&] { return !access().repositoryBusy(); }));
  EXPECT_EQ(access().repositoryDialog(), nullptr);  // a failed fetch shows nothing

  // Three entries: a good one, one whose name leaves the folder, and one whose download carries a
  // wrong hash.
  server.setReply(QStringLiteral("/api/repository/motor/list"),
                  Json(R"([{"name":"M1","version":"0102","sub_ver":"03","description":"first"},)"
                       R"({"name":"../x","version":"1","sub_ver":"1","description":"hostile"},)"
                       R"({"name":"M2","version":"0200","sub_ver":"01","description":"bad hash"}])"));
  QTest::mouseClick(panel()->repositoryButton, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return access().repositoryDialog() != nullptr; }));
  QDialog* dialog = access().repositoryDialog();
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("固件仓库(双击左键自动拉取固件)"));
  const qsizetype requests = server.requests().size();
  // A click while the dialog is open sends no request and keeps the same dialog.
  QTest::mouseClick(panel()->repositoryButton, Qt::LeftButton);  // open already: nothing
  QTest::qWait(50);
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(access().repositoryDialog(), dialog);
  dialog->resize(700, 300);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->grab().save(ArtifactPath(QStringLiteral("firmware_repository.png"))));

  auto* browser = dialog->findChild<FirmwareRepositoryWidget*>();
  ASSERT_NE(browser, nullptr);
  const QByteArray good = Image(3000, 13);
  const QByteArray bad = Image(3000, 14);
  server.setReply(QStringLiteral("/api/repository/motor/download/M1/0102/03"), FileReply(good, Sha256(good)));
  server.setReply(QStringLiteral("/api/repository/motor/download/M2/0200/01"), FileReply(bad, "00"));
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

  // A wrong hash leaves no file and the slot as it was; a hostile name writes nothing at all.
  StepSlot();
  emit browser->firmwareSelected({"M2", "0200", "01", "bad hash"});
  ASSERT_TRUE(WaitUntil([&] { return !access().repositoryBusy(); }));
  EXPECT_FALSE(QFile::exists(folder + "/APP_M2_0200_01.bin"));
  // The hostile name is refused before any request: the count must not change.
  const qsizetype before = server.requests().size();
  emit browser->firmwareSelected({"../x", "1", "1", "hostile"});
  ASSERT_TRUE(WaitUntil([&] { return !access().repositoryBusy(); }));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_TRUE(window->qtest_getSelectedFirmwareVersion().isEmpty());

  // The good download fills slot 1, leaves slot 0 empty, stores the file and keeps the list open.
  emit browser->firmwareSelected({"M1", "0102", "03", "first"});
  ASSERT_TRUE(WaitUntil([&] { return window->qtest_getSelectedFirmwareVersion() == "M1_0102_03"; }));
  EXPECT_EQ(access().hub().firmwareImages.value(1), good);
  EXPECT_TRUE(access().hub().firmwareImages.value(0).isEmpty());
  EXPECT_TRUE(QFile::exists(folder + "/APP_M1_0102_03.bin"));
  EXPECT_TRUE(access().repositoryDialog() != nullptr);  // stays open
  // Rejecting the dialog makes the window drop it, which the accessor then sees as null.
  dialog->reject();
  ASSERT_TRUE(WaitUntil([&] { return access().repositoryDialog() == nullptr; }));
}

// The download limit passes with no answer: nothing is written and the slot keeps the image it had.
TEST_F(FirmwarePageTest, ARepositoryDownloadThatTimesOutLeavesNoFileAndTheSlot) {
  const QByteArray kept = Image(2000, 16);
  // Slot 0 holds this image before the download is asked for; it must still be there afterwards.
  window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_K_0001_01.bin"), kept));
  FirmwareRepositoryWidget* browser = AskForASilentDownload({"M9", "0900", "09", "first"});
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(access().repositoryBusy());
  const qsizetype requests = server.requests().size();
  // A selection while the first download is pending sends no new request.
  emit browser->firmwareSelected({"M9", "0900", "09", "first"});  // while it waits: nothing
  // The bound is four times the download limit, so a slightly late timeout still passes while a
  // download that never ends does not.
  ASSERT_TRUE(WaitUntil([&] { return !access().repositoryBusy(); }, 4 * UpdateManager::kDownloadTimeoutMs));
  EXPECT_EQ(server.requests().size(), requests);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Hidden files are listed too, so no partial download file may be left behind either.
  EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*M9*")}, QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(window->qtest_getSelectedFirmwareVersion(), "K_0001_01");
  EXPECT_EQ(access().hub().firmwareImages.value(0), kept);
  access().repositoryDialog()->reject();
}

// FirmwareDownloadPath returns an empty path and a reason for every refused part, and a path
// inside the given folder otherwise. Separators, "..", a drive prefix, an empty part and a newline
// are all refused, while a dot inside a name ("M.1") is accepted.
TEST(FirmwareDownloadPathTest, RefusesNamesThatLeaveTheFolder) {
  const struct {
    const char* name;
    const char* version;
    const char* sub;
    bool ok;
  } cases[] = {
      {"M1", "0102", "03", true},     {"../M1", "1", "1", false}, {"M1", "..\\x", "1", false},
      {"M1", "1", "a/b", false},      {"", "1", "1", false},      {"M1", "", "1", false},
      {"M1", "1", "", false},         {"C:", "1", "1", false},    {"M\n1", "1", "1", false},
      {"..", "1", "1", false},        {"M.1", "1", "1", true},
  };
  QTemporaryDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString why;
    const QString path = FirmwareDownloadPath(folder.path(), QString::fromLatin1(c.name), QString::fromLatin1(c.version),
                                              QString::fromLatin1(c.sub), &why);
    EXPECT_EQ(!path.isEmpty(), c.ok) << path.toStdString();
    if (c.ok) {
      // An accepted path's folder must be the given folder itself, not one below it or above it.
      EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder.path()).absolutePath());
      EXPECT_TRUE(why.isEmpty());
    } else {
      EXPECT_FALSE(why.isEmpty());
    }
  }
}

TEST_F(FirmwarePageTest, TheWindowClosedDuringADownloadEndsTheRequest) {
  // The window is destroyed while the download is still waiting for the silent server.
  ASSERT_NE(AskForASilentDownload({"M1", "0102", "03", "first"}), nullptr);
  QElapsedTimer clock;
  clock.start();
  window.reset();
  // Destroying the window must end the pending download at once, well within 5 s.
  EXPECT_LT(clock.elapsed(), 5000);  // the 10 s download gave up at once
  // A new window for TearDown, pointed at the loopback server like the one from SetUp.
  window = std::make_unique<MainWindow>();
  access().setRepository(server.baseUrl());
}

// The window goes while the drive or the server is awaited: an upgrade press mid-flash, the fool-proofing
// check asking a server that never answers, a repository download from a silent server, a blocking upgrade on
// a production worker. Each wait ends with the window, the engine is left idle, and nothing queued on the way
// reaches the freed window afterwards (the AddressSanitizer build checks that part).
TEST_F(FirmwarePageTest, TheWindowGoneWhileTheDriveOrTheServerIsAwaitedLeavesNothingBehind) {
  BootLoaderBehaviour slow;
  slow.ack_delay = std::chrono::milliseconds(400);
  const QByteArray image = Image(4 * 8192, 12);
  std::atomic<int> blocking{-1};
  std::thread worker;
  // Runs on every exit, including an ASSERT that returns early: it stops the engine, waits for the
  // worker's result and joins the thread, so no thread is left joinable when it is destroyed.
  struct Joiner {  // a failed assertion still ends the worker
    std::thread& thread;
    std::atomic<int>& result;
    ~Joiner() {
      if (!thread.joinable()) return;
      Engine().StopAll();
      WaitUntil([this] { return result.load() >= 0; });
      thread.join();
    }
  } joiner{worker, blocking};
  struct Row {
    const char* why;
    // start prepares one kind of wait and returns true once that wait is under way; on false the
    // ASSERT below ends the test.
    std::function<bool()> start;  // true once the wait is under way
  };
  const std::vector<Row> rows = {
      {"an upgrade press mid-flash",
       [&] {
         if (!OpenUart(slow)) return false;
         window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_G_1_1.bin"), image));
         QTest::mouseClick(panel()->btn_firmwareUpgrade, Qt::LeftButton);
         return WaitUntil([] { return Engine().IsRunning("firmware_upgrade_uart"); });
       }},
      {"the fool-proofing check asking a silent server",
       [&] {
         if (!OpenUart()) return false;
         drive->SetVersions({1, 0, 0, 0}, {1, 2, 3, 4});
         LoopbackHttpServer::Reply silent;
         silent.never = true;
         server.setReply(QStringLiteral("/api/repository/motor/name/"), silent);
         ui().firmwareVerificationCheckBox->setChecked(true);
         window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_M1_1234_01.bin"), image));
         const qsizetype before = server.requests().size();
         QTest::mouseClick(panel()->btn_firmwareUpgrade, Qt::LeftButton);
         // The request has reached the server and the repository is busy waiting for an answer
         // that never comes.
         return server.waitForRequests(static_cast<int>(before) + 1) && access().repositoryBusy();
       }},
      {"a repository download from a silent server",
       [&] { return AskForASilentDownload({"M4", "0400", "04", "fourth"}) != nullptr; }},
      {"a blocking upgrade on a production worker",
       [&] {
         if (!OpenUart(slow)) return false;
         window->qtest_loadFirmwareFile(WriteFile(QStringLiteral("APP_W_1_1.bin"), image));
         // worker is the outer thread that Joiner guards; only this row makes it joinable.
         worker = std::thread([&] { blocking = window->RunFirmwareUpgradeSync() ? 1 : 0; });
         return WaitUntil([] { return Engine().IsRunning("firmware_upgrade_uart"); });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The first row uses SetUp's window; each later row builds a new one with the server URL set
    // and the fool-proofing box cleared, as in SetUp.
    if (!window) {
      window = std::make_unique<MainWindow>();
      access().setRepository(server.baseUrl());
      ui().firmwareVerificationCheckBox->setChecked(false);
    }
    ASSERT_TRUE(row.start());
    // Taken before the window goes, so the test can check afterwards that the repository dialog
    // went with it.
    const QPointer<QDialog> repositoryDialog = access().repositoryDialog();
    QElapsedTimer clock;
    clock.start();
    window.reset();
    // Each wait ends with the window; the silent download's 10 s limit would break this 8 s bound.
    EXPECT_LT(clock.elapsed(), 8000) << "no wait outlives the window (a download waits 10 s)";
    // Only the production-worker row has a thread here; its blocking call must return false once
    // the window is gone.
    if (worker.joinable()) {
      EXPECT_TRUE(WaitUntil([&] { return blocking.load() >= 0; }));
      worker.join();
      EXPECT_EQ(blocking.load(), 0);
    }
    // Lets any event queued during the destruction run now, while the window is already freed.
    QTest::qWait(100);  // what was queued on the way runs now, or never
    EXPECT_TRUE(repositoryDialog.isNull());
    EXPECT_TRUE(WaitUntil([] { return !Engine().HasActiveTask(); }));
  }
  // TearDown needs a window; this one is pointed at the server like the others.
  window = std::make_unique<MainWindow>();  // for the tear-down
  access().setRepository(server.baseUrl());
}

}  // namespace
