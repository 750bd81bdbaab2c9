// Test tasks for the window's task gateway, standing in for the process-wide engine's tasks under the
// real ids and channels for one case: the real periodic debug sender (on a steady clock, at normal
// priority, sending into a recording interface) and gated tasks that run until the test opens their
// gate and record the CAN parameters they were given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/task_base.h"
#include "engine/task_manager.h"
#include "tasks/motor_debug_task.h"
#include "tests/support/recording_io.h"
#include "tests/support/scoped_task_registration.h"

namespace gateway_test {

// The sender's pacing without the time-critical thread priority, which a shared test machine
// should not hand out.
class SteadySenderTiming : public jz::core::SenderTiming {
 public:
  void BeginTimerResolution() override {}
  void EndTimerResolution() override {}
  bool RaiseToTimeCritical() override { return true; }
  int64_t Counter() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t Frequency() override { return 1000000; }
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void PauseHint() override { std::this_thread::yield(); }
  void Log(const std::string&) override {}
};

// Runs until its gate opens or it is stopped; records its CAN parameters.
class GatedTask : public jz::core::TaskBase {
 public:
  GatedTask(const jz::core::TaskConfig& config, bool coexists_with_sender)
      : TaskBase(config), coexists_(coexists_with_sender) {}

  void Run() override {
    std::unique_lock lock(mutex_);
    running_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_ || IsStopRequested(); });
    running_ = false;
    open_ = false;
    lock.unlock();
    if (IsStopRequested()) {
      SetCancelled("stopped");
    } else {
      SetSucceeded();
    }
  }
  void OnInterrupt() override {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override {
    std::lock_guard lock(mutex_);
    can_params_ = {can_id, master_id, control_mode};
  }
  bool CoexistsWithCanPeriodicSender() const override { return coexists_; }

  struct CanParams {
    uint32_t can_id, master_id, control_mode;
  };
  std::optional<CanParams> TakeCanParams() {
    std::lock_guard lock(mutex_);
    return std::exchange(can_params_, std::nullopt);
  }
  bool WaitRunning() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return running_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  const bool coexists_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool open_ = false;
  std::optional<CanParams> can_params_;
};

// The test tasks of one case: they stand in for the registered tasks under the real ids, and send into
// the recording interface, until the object goes; then the engine has again what it had before.
struct GatewayTasks {
  GatewayTasks() {
    jz::core::TaskManager& engine = jz::core::TaskManager::instance();
    auto config = [](const char* id, jz::core::Channel channel) {
      jz::core::TaskConfig c;
      c.id = id;
      c.name = id;
      c.channel = channel;
      return c;
    };
    sender = std::make_shared<jz::core::MotorDebugTask>(config("motor_debug_send", jz::core::Channel::Can));
    sender->SetTiming(std::make_shared<SteadySenderTiming>());
    const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sender->SetDebugFrame(frame, sizeof frame);
    // The default period: the wait for the pause is measured as the pages will meet it.
    sender->SetInterval(jz::core::MotorDebugTask::kDefaultIntervalMs);
    std::vector<std::shared_ptr<jz::core::TaskBase>> standing{sender};
    const struct {
      const char* id;
      jz::core::Channel channel;
      bool coexists;
    } rows[] = {
        {"read_param_can", jz::core::Channel::Can, false},
        {"scan_device", jz::core::Channel::Can, false},
        {"motor_enable", jz::core::Channel::Can, true},
        {"sdo_read_canopen", jz::core::Channel::Can, false},
        {"read_param", jz::core::Channel::Uart, false},
        {"calibration_motor", jz::core::Channel::Uart, false},
        {"read_device_info_v0", jz::core::Channel::V0Uart, false},
        {"read_device_info_v0_can", jz::core::Channel::V0Can, false},
    };
    for (const auto& row : rows) {
      auto task = std::make_shared<GatedTask>(config(row.id, row.channel), row.coexists);
      gated[row.id] = task;
      standing.push_back(task);
    }
    registration.emplace(engine, standing);
    io_before = engine.io.exchange(&io);
  }
  ~GatewayTasks() {
    // A window built during the case may have put its hub in; it has gone by now.
    jz::core::IoInterface* ours = &io;
    jz::core::TaskManager::instance().io.compare_exchange_strong(ours, io_before);
  }
  GatewayTasks(const GatewayTasks&) = delete;
  GatewayTasks& operator=(const GatewayTasks&) = delete;

  GatedTask& task(const std::string& id) { return *gated.at(id); }

  jz::test::RecordingIo io;
  jz::core::IoInterface* io_before = nullptr;
  std::shared_ptr<jz::core::MotorDebugTask> sender;
  std::map<std::string, std::shared_ptr<GatedTask>> gated;
  // Last: it goes first, once the runs of the tasks above have ended.
  std::optional<jz::test::ScopedTaskRegistration> registration;
};

}  // namespace gateway_test
