// The window's task gateway against the real engine: which starts pause the periodic debug sender,
// what CAN parameters a task gets, and that the sender resumes exactly when a start that paused it
// is refused or its run ends.
#include "app/task_launcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "tests/app/gateway_engine_tasks.h"

namespace {

using gateway_test::GatewayTasks;
using task_launch::CanStartParams;
using task_launch::TaskLauncher;

constexpr const char* kSender = "motor_debug_send";
constexpr CanStartParams kParams{0x12, 0x34, 0x05, 2};

class TaskLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tasks.registration->ok());
    TaskLauncher::Hooks hooks;
    hooks.can_params = [] { return kParams; };
    hooks.adapter_connected = [this] { return adapter_connected; };
    hooks.start_live_wave = [this](const std::string& id) {
      live_waves.push_back(id);
      // The live wave comes first: the task has not been given its parameters or started yet.
      live_wave_before_start = !engine().IsRunning(id);
    };
    launcher.emplace(engine(), hooks);
    QObject::connect(&bridge, &jz::core::QtTaskManager::taskCompleted, &bridge,
                     [this](const std::string& id, const jz::core::TaskOutcome&) { Ended(id); });
    QObject::connect(&bridge, &jz::core::QtTaskManager::taskFailed, &bridge,
                     [this](const std::string& id, const std::string&) { Ended(id); });
  }

  void TearDown() override {
    engine().StopAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().HasActiveTask(); }, 5000));
    engine().no_adapter.store(false);
  }

  static jz::core::TaskManager& engine() { return jz::core::TaskManager::instance(); }

  void Ended(const std::string& id) {
    ++end_notices[id];
    launcher->OnTaskEnded(id);
  }

  void StartSender() {
    ASSERT_TRUE(launcher->Start(&bridge, kSender));
    const size_t before = tasks.io.send_count();
    ASSERT_TRUE(tasks.io.WaitForSends(before + 3)) << "the sender does not send";
  }

  // Opens the gate of a running test task and waits until the window has heard of its end.
  void Finish(const std::string& id) {
    const int notices = end_notices[id];
    tasks.task(id).Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return end_notices[id] > notices; }, 5000));
  }

  bool SenderPaused() const { return tasks.sender->IsPauseRequested(); }

  // The sender stays silent while paused, however long that is, and sends again once resumed.
  void ExpectSenderSendsAgain() {
    const size_t before = tasks.io.send_count();
    EXPECT_TRUE(tasks.io.WaitForSends(before + 2)) << "the sender did not resume";
  }

  GatewayTasks tasks;
  jz::core::QtTaskManager bridge;
  std::optional<TaskLauncher> launcher;
  bool adapter_connected = true;
  std::vector<std::string> live_waves;
  bool live_wave_before_start = false;
  std::map<std::string, int> end_notices;
};

struct GatewayCase {
  const char* why;
  const char* id;
  bool sender_running;
  bool no_adapter;
  bool adapter_connected;
  const char* busy_with;  // started first; it holds the bus during the case
  bool busy_direct;       // busy_with started on the bridge itself, as the data-list panels do
  bool start_twice;
  // Expected:
  bool started;
  std::optional<uint32_t> can_id;  // the CAN id handed over; none when the task got no CAN parameters
  bool paused_while_running;       // right after the start (after a refusal: right after it)
  bool paused_after_end;           // after the case's task ended (or was refused), before busy_with ends
  bool live_wave;
};

// Columns: why; id; sender running; no-adapter flag; adapter connected; busy task; busy started on the
// bridge directly; start twice; then expected: started; CAN id given; paused while running; paused
// after the end; live wave.
const GatewayCase kCases[] = {
    {"a CAN task pauses the sender for its run", "read_param_can", true, false, true, nullptr, false, false,
     true, 0x12, true, false, false},
    {"v0 over CAN pauses it as well", "read_device_info_v0_can", true, false, true, nullptr, false, false,
     true, 0x12, true, false, false},
    {"a motor command rides along with the sender", "motor_enable", true, false, true, nullptr, false, false,
     true, 0x12, false, false, false},
    {"UART task with the no-adapter flag set: one resource class, the sender pauses", "read_param", true, true,
     true, nullptr, false, false, true, std::nullopt, true, false, false},
    {"UART task beside a connected USB adapter, flag clear: no pause", "read_param", true, false, true, nullptr,
     false, false, true, std::nullopt, false, false, false},
    {"UART task with the flag clear and no adapter: paused, and resumed at its end", "read_param", true, false,
     false, nullptr, false, false, true, std::nullopt, true, false, false},
    {"v0 over UART never pauses", "read_device_info_v0", true, false, true, nullptr, false, false, true,
     std::nullopt, false, false, false},
    {"v0 over UART is not paused for, so with one resource class the running sender refuses it",
     "read_device_info_v0", true, true, true, nullptr, false, false, false, std::nullopt, false, false, false},
    {"a canopen id gets the CANopen node id, not the send panel's id", "sdo_read_canopen", true, false, true,
     nullptr, false, false, true, 0x05, true, false, false},
    {"a calibration gets its live wave before it starts", "calibration_motor", true, true, true, nullptr, false,
     false, true, std::nullopt, true, false, true},
    {"an unregistered id is refused untouched", "no_such_task", true, false, true, nullptr, false, false, false,
     std::nullopt, false, false, false},
    {"a second start of a running id changes nothing", "read_param_can", true, false, true, nullptr, false, true,
     true, 0x12, true, false, false},
    {"a refused start resumes the sender it paused", "read_param_can", true, false, true, "motor_enable", false,
     false, false, 0x12, false, false, false},
    {"a refused motor command leaves the pause of the task that holds the bus", "motor_enable", true, false, true,
     "scan_device", false, false, false, 0x12, true, true, false},
    {"a refused UART start resumes what it paused (flag clear, no adapter)", "read_param", true, false, false,
     "calibration_motor", true, false, false, std::nullopt, false, false, false},
    {"a refused UART start keeps the pause of the UART task that holds the link", "read_param", true, false, false,
     "calibration_motor", false, false, false, std::nullopt, true, true, false},
    {"no sender running: nothing to pause", "read_param_can", false, false, true, nullptr, false, false, true, 0x12,
     false, false, false},
};

TEST_F(TaskLauncherTest, GatewayTable) {
  for (const GatewayCase& c : kCases) {
    SCOPED_TRACE(c.why);
    engine().no_adapter.store(c.no_adapter);
    adapter_connected = c.adapter_connected;
    for (auto& [id, task] : tasks.gated) task->TakeCanParams();

    if (c.sender_running) StartSender();
    if (c.busy_with) {
      ASSERT_TRUE(c.busy_direct ? bridge.Start(c.busy_with) != nullptr : launcher->Start(&bridge, c.busy_with));
      ASSERT_TRUE(tasks.task(c.busy_with).WaitRunning());
      tasks.task(c.busy_with).TakeCanParams();
    }
    live_waves.clear();

    const bool started = launcher->Start(&bridge, c.id);
    EXPECT_EQ(started, c.started);
    const bool registered = tasks.gated.count(c.id) > 0;
    if (started) {
      ASSERT_TRUE(tasks.task(c.id).WaitRunning());
    }
    const size_t sends_while_running = tasks.io.send_count();
    EXPECT_EQ(SenderPaused(), c.paused_while_running);
    if (registered) {
      const auto params = tasks.task(c.id).TakeCanParams();
      EXPECT_EQ(params.has_value(), c.can_id.has_value());
      if (params && c.can_id) {
        EXPECT_EQ(params->can_id, *c.can_id);
        EXPECT_EQ(params->master_id, kParams.master_id);
        EXPECT_EQ(params->control_mode, kParams.control_mode);
      }
    }
    EXPECT_EQ(!live_waves.empty(), c.live_wave);
    if (c.live_wave) {
      EXPECT_TRUE(live_wave_before_start);
    }

    if (c.start_twice) {
      EXPECT_FALSE(launcher->Start(&bridge, c.id));
      EXPECT_EQ(SenderPaused(), c.paused_while_running);
      EXPECT_EQ(tasks.task(c.id).TakeCanParams().has_value(), false) << "a refused second start sets nothing";
    }

    if (started) {
      if (c.paused_while_running) {
        EXPECT_EQ(tasks.io.send_count(), sends_while_running) << "the paused sender sent during the run";
      }
      Finish(c.id);
    } else {
      // The refusal also reaches the window later through the bridge; it must not change the pause.
      ASSERT_TRUE(QTest::qWaitFor([&] { return end_notices[c.id] > 0; }, 5000));
      end_notices[c.id] = 0;
    }
    EXPECT_EQ(SenderPaused(), c.paused_after_end);

    if (c.busy_with) {
      Finish(c.busy_with);
      EXPECT_FALSE(SenderPaused()) << "after the task that held the bus ended";
    }
    EXPECT_FALSE(launcher->sender_pause().IsHeld());
    if (c.sender_running) {
      ExpectSenderSendsAgain();
      engine().Stop(kSender);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().IsRunning(kSender) && end_notices[kSender] > 0; }, 5000));
      end_notices[kSender] = 0;
    }
  }
  const auto longest = launcher->sender_pause().longest_wait();
  RecordProperty("longest_pause_wait_us", static_cast<int>(longest.count()));
  std::printf("longest wait for the debug sender to pause: %lld us\n", static_cast<long long>(longest.count()));
  EXPECT_LE(longest, std::chrono::milliseconds(task_launch::kPauseWaitMs + 50));
}

TEST_F(TaskLauncherTest, NoBridgeStartsNothing) {
  StartSender();
  EXPECT_FALSE(launcher->Start(nullptr, "read_param_can"));
  EXPECT_FALSE(engine().IsRunning("read_param_can"));
  EXPECT_FALSE(SenderPaused());
  EXPECT_FALSE(tasks.task("read_param_can").TakeCanParams().has_value());
}

// Two bus tasks in different resource classes (CAN and v0 over CAN) overlap: the sender stays paused
// until the last one has ended.
TEST_F(TaskLauncherTest, OverlappingRunsResumeAfterTheLast) {
  StartSender();
  ASSERT_TRUE(launcher->Start(&bridge, "read_param_can"));
  ASSERT_TRUE(launcher->Start(&bridge, "read_device_info_v0_can"));
  ASSERT_TRUE(tasks.task("read_device_info_v0_can").WaitRunning());
  Finish("read_param_can");
  EXPECT_TRUE(SenderPaused());
  Finish("read_device_info_v0_can");
  EXPECT_FALSE(SenderPaused());
  ExpectSenderSendsAgain();
}

// A pause that someone else set (a dialog pausing the sender around its own traffic) is theirs to end.
TEST_F(TaskLauncherTest, LeavesAForeignPauseAlone) {
  StartSender();
  engine().Suspend(kSender);
  ASSERT_TRUE(launcher->Start(&bridge, "read_param_can"));
  ASSERT_TRUE(tasks.task("read_param_can").WaitRunning());
  Finish("read_param_can");
  EXPECT_TRUE(SenderPaused());
  engine().Resume(kSender);
}

}  // namespace
