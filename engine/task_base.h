// The abstract base of every device task: its state machine, stop request, once-per-run cleanup
// and access to the engine's receive stores, transmit interface and v0 mailbox.
// Run() and the Set*/Notify* calls happen on the task's worker thread; RequestStop and the paused
// flag may be touched from any thread; the engine calls the rest between runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/task_types.h"
#include "engine/v0_frame.h"

namespace jz::core {

class DataCenter;
class ProtoMailbox;

// What an ended run still owes its receiver: the final on_state and on_finished, with copies of the
// callbacks and the outcome, so that they can be delivered once the task object may start again.
struct FinalReport {
  std::string id;
  TaskState state = TaskState::Created;
  TaskOutcome outcome;
  TaskCallbacks callbacks;

  // A throwing receiver is ignored: the run is over and its outcome stands.
  void Deliver() const;
};

class TaskBase {
 public:
  explicit TaskBase(const TaskConfig& config);
  virtual ~TaskBase();
  TaskBase(const TaskBase&) = delete;
  TaskBase& operator=(const TaskBase&) = delete;

  // The task's work; must end with SetSucceeded, SetFailed or SetCancelled.
  virtual void Run() = 0;
  virtual void OnStart() {}
  virtual void OnInterrupt() {}
  virtual void OnCleanup() {}
  virtual void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode);
  // A task that really pauses answers whether it has gone idle while the paused flag is set.
  virtual bool IsPaused() const { return true; }
  virtual bool IsCanPeriodicSender() const { return false; }
  virtual bool CoexistsWithCanPeriodicSender() const { return false; }

  // State machine. A final state (Done, Failed, Cancelled) is kept until the next ResetForRun, and
  // so is the outcome that reached it: a later SetSucceeded/SetFailed/SetCancelled changes nothing.
  void SetState(TaskState state);
  void SetSucceeded();
  void SetFailed(const std::string& message);
  void SetCancelled(const std::string& message);
  void NotifyProgress(const std::string& text);
  // First call: Running -> Stopping, then OnInterrupt(). Later calls do nothing. Does not wait.
  void RequestStop();
  // Ends a run once: final state into the outcome (Cancelled when none was reached), OnCleanup,
  // then the final on_state and on_finished.
  void Cleanup();
  // Cleanup without the final callbacks: returns them, to be delivered by the caller without this
  // object. Empty when the run was already cleaned up.
  std::optional<FinalReport> EndRun();
  void ResetForRun();
  void NotifyStateChanged();
  void NotifyFinished();

  // v0 mailbox of the task's own box (named by its id); no-ops without a mailbox.
  void RegisterMailboxRoute(const v0::ProtoFilter& filter);
  void ClearMailbox();
  std::optional<v0::ProtoFrame> PullMailbox(std::optional<v0::ProtoFilter> filter, int timeout_ms);
  void UnregisterMailboxRoute();

  const TaskConfig& config() const { return config_; }
  const std::string& id() const { return config_.id; }
  TaskState state() const { return state_.load(); }
  const TaskOutcome& outcome() const { return outcome_; }
  bool IsStopRequested() const { return stop_requested_.load(); }
  const std::atomic<bool>* stop_flag() const { return &stop_requested_; }
  // The engine's paused flag (Suspend/Resume); a task that can pause reads it and idles.
  bool IsPauseRequested() const { return paused_.load(); }
  void SetPauseRequested(bool paused) { paused_.store(paused); }
  bool IsCleaned() const { return cleaned_.load(); }

  DataCenter* uart_store() const { return uart_store_; }
  DataCenter* can_store() const { return can_store_; }
  IoInterface* io() const { return io_; }
  ProtoMailbox* mailbox() const { return mailbox_; }

  // Engine side: called by the task manager before each run, never while the task runs.
  void AttachEngine(DataCenter* uart_store, DataCenter* can_store, IoInterface* io, ProtoMailbox* mailbox);
  void SetCallbacks(TaskCallbacks callbacks) {
    std::lock_guard lock(callbacks_mutex_);
    callbacks_ = std::move(callbacks);
  }
  // Engine side: fails a run that already ended (an exception after Run, in post_run). The only way
  // out of a final state within a run, so that the outcome never reports a success that was not.
  void ForceFailed(const std::string& message);

 private:
  // Moves a non-final state to `final_state`; false when the state was already final.
  bool EnterFinal(TaskState final_state);
  void FinishWith(TaskState final_state, bool success, int32_t cancelled, const std::string& message);
  // A throwing callback must not end the process: it fails the run while the run can still fail.
  void CallOnState(TaskState state);
  void CallOnProgress(const std::string& text);
  void CallOnFinished();
  TaskCallbacks CallbacksCopy() const;

  const TaskConfig config_;
  std::atomic<TaskState> state_{TaskState::Created};
  std::atomic<bool> paused_{false};
  std::atomic<bool> cleaned_{false};
  DataCenter* uart_store_ = nullptr;
  DataCenter* can_store_ = nullptr;
  IoInterface* io_ = nullptr;
  ProtoMailbox* mailbox_ = nullptr;
  TaskOutcome outcome_;
  // A stop request on another thread reports Stopping through these while a new run of the same task
  // may already be setting its own: every reader takes a copy under the lock.
  mutable std::mutex callbacks_mutex_;
  TaskCallbacks callbacks_;
  std::atomic<bool> stop_requested_{false};
  // Serialises each state report with the check that it is still the current state, so that a
  // Stopping reported by the thread that asked to stop cannot reach the receiver after the run's
  // final state. Recursive: an on_state receiver may ask the task to stop.
  std::recursive_mutex report_mutex_;
};

}  // namespace jz::core
