// Starting engine tasks for the window, and the debug sender's pause around them.
#include "app/task_launcher.h"

#include <algorithm>
#include <array>

#include "engine/qt_task_manager.h"
#include "engine/task_base.h"
#include "engine/task_manager.h"

namespace task_launch {

namespace {

constexpr std::array<std::string_view, 4> kQueuedCommands = {"motor_enable", "motor_disable", "motor_save_zero",
                                                              "motor_clear_error"};
constexpr std::array<std::string_view, 4> kLiveWaveCalibrations = {"calibration_motor", "calibration_output",
                                                                    "calibration_motor_Tern", "calibration_motor_Wren"};

bool Contains(const auto& list, std::string_view id) { return std::find(list.begin(), list.end(), id) != list.end(); }

}  // namespace

bool IsQueuedMotorCommand(std::string_view id) { return Contains(kQueuedCommands, id); }

bool GetsLiveWave(std::string_view id) { return Contains(kLiveWaveCalibrations, id); }

bool IsCanKind(jz::core::Channel channel) {
  return channel == jz::core::Channel::Can || channel == jz::core::Channel::V0Can;
}

bool PausesDebugSender(std::string_view id, jz::core::Channel channel, bool no_adapter, bool adapter_connected) {
  if (IsCanKind(channel)) return id != kDebugSenderId && !IsQueuedMotorCommand(id);
  if (channel == jz::core::Channel::Uart) return no_adapter || !adapter_connected;
  return false;
}

bool DebugSenderPause::Hold(const std::string& id) {
  const std::string sender(kDebugSenderId);
  const std::shared_ptr<jz::core::TaskBase> task = engine_.GetTask(sender);
  const bool running = task && engine_.IsRunning(sender);
  // A sender that does not run has nothing to pause (and would keep the wait below busy for its
  // whole bound); one already paused, with no holder of ours, belongs to whoever paused it.
  if (holders_.empty() && (!running || task->IsPauseRequested())) return false;
  if (!holders_.insert(id).second) return false;
  engine_.Suspend(sender);
  if (running) {
    const auto begin = std::chrono::steady_clock::now();
    engine_.WaitPaused(sender, kPauseWaitMs);  // bounded; a sender slow to idle is paused all the same
    const auto waited =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    longest_wait_ = std::max(longest_wait_, waited);
  }
  return true;
}

void DebugSenderPause::Release(const std::string& id) {
  if (holders_.erase(id) == 0 || !holders_.empty()) return;
  engine_.Resume(std::string(kDebugSenderId));
}

TaskLauncher::TaskLauncher(jz::core::TaskManager& engine, Hooks hooks)
    : engine_(engine), hooks_(std::move(hooks)), pause_(engine) {}

bool TaskLauncher::Start(jz::core::QtTaskManager* bridge, const std::string& id) {
  if (bridge == nullptr) return false;
  if (engine_.IsRunning(id)) return false;
  if (GetsLiveWave(id) && hooks_.start_live_wave) hooks_.start_live_wave(id);

  const std::shared_ptr<jz::core::TaskBase> task = engine_.GetTask(id);
  bool held = false;
  if (task) {
    const jz::core::Channel channel = task->config().channel;
    if (IsCanKind(channel)) {
      const CanStartParams params = hooks_.can_params ? hooks_.can_params() : CanStartParams{};
      const bool canopen = id.find("canopen") != std::string::npos;
      task->SetCanParams(canopen ? params.canopen_node_id : params.can_id, params.master_id, params.control_mode);
    }
    const bool adapter_connected = hooks_.adapter_connected && hooks_.adapter_connected();
    if (PausesDebugSender(id, channel, engine_.no_adapter.load(), adapter_connected)) held = pause_.Hold(id);
  }

  if (bridge->Start(id)) return true;
  // Only this start's own hold goes: a hold of an earlier run of the id ends with that run.
  if (held) pause_.Release(id);
  return false;
}

void TaskLauncher::OnTaskEnded(const std::string& id) {
  // A refusal reported after a new run of the same id began must not end that run's hold.
  if (engine_.IsRunning(id)) return;
  pause_.Release(id);
}

}  // namespace task_launch
