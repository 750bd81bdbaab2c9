// How the window starts an engine task for its pages: refuses what cannot start, gives CAN tasks
// their ids and control mode, prepares a calibration's live wave, and keeps the periodic debug
// sender ("motor_debug_send") quiet while a task that needs the bus to itself runs.
// GUI thread only (the window's StartTaskViaNewArch and the bridge's end signals).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "engine/task_types.h"

namespace jz::core {
class QtTaskManager;
class TaskManager;
}  // namespace jz::core

namespace task_launch {

inline constexpr std::string_view kDebugSenderId = "motor_debug_send";
inline constexpr int kPauseWaitMs = 100;

// The motor commands ride on the debug sender's own queue: they never pause it.
bool IsQueuedMotorCommand(std::string_view id);
// The calibrations whose live wave the window plots while they run.
bool GetsLiveWave(std::string_view id);
bool IsCanKind(jz::core::Channel channel);
// Whether a start of `id` pauses the debug sender: CAN-kind tasks other than the sender and the
// motor commands; UART tasks while the engine keeps every task in one class or no USB adapter is
// connected (the sender then shares the serial link); never v0-over-UART tasks.
bool PausesDebugSender(std::string_view id, jz::core::Channel channel, bool no_adapter, bool adapter_connected);

// The runs that hold the debug sender paused. A run holds it only when its start paused a running,
// unpaused sender, or joined runs that already hold it; the sender resumes when the last holder was
// refused or has ended. A pause set by someone else (a dialog of its own) is left to its owner.
class DebugSenderPause {
 public:
  explicit DebugSenderPause(jz::core::TaskManager& engine) : engine_(engine) {}

  // Pauses the sender for the run of `id` and waits up to kPauseWaitMs for it to go idle. True when
  // this call made `id` a holder.
  bool Hold(const std::string& id);
  // The run of `id` was refused or has ended: when it was the last holder, the sender resumes.
  void Release(const std::string& id);

  bool IsHeldBy(const std::string& id) const { return holders_.count(id) > 0; }
  bool IsHeld() const { return !holders_.empty(); }
  // The longest wait for the sender to go idle so far.
  std::chrono::microseconds longest_wait() const { return longest_wait_; }

 private:
  jz::core::TaskManager& engine_;
  std::set<std::string> holders_;
  std::chrono::microseconds longest_wait_{0};
};

// What a CAN-kind task is given before it starts.
struct CanStartParams {
  uint32_t can_id = 0;           // of the CAN send settings
  uint32_t master_id = 0;        // of the CAN send settings
  uint32_t canopen_node_id = 0;  // for ids containing "canopen"
  uint32_t control_mode = 0;
};

class TaskLauncher {
 public:
  struct Hooks {
    std::function<CanStartParams()> can_params;
    std::function<bool()> adapter_connected;  // the USB CAN-FD adapter is connected
    std::function<void(const std::string&)> start_live_wave;
  };

  TaskLauncher(jz::core::TaskManager& engine, Hooks hooks);

  // True when the bridge started the task; its outcome arrives later through the bridge. False for
  // no bridge, a running id or a refusal by the engine; shows nothing.
  bool Start(jz::core::QtTaskManager* bridge, const std::string& id);
  // The bridge reported the end (or a late refusal) of `id`.
  void OnTaskEnded(const std::string& id);

  const DebugSenderPause& sender_pause() const { return pause_; }

 private:
  jz::core::TaskManager& engine_;
  Hooks hooks_;
  DebugSenderPause pause_;
};

}  // namespace task_launch
