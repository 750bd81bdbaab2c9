// Task base: the state machine of one run, the stop request, the cleanup that ends every run once,
// and the task's own v0 mailbox box.
#include "engine/task_base.h"

#include "engine/proto_mailbox.h"

namespace jz::core {

namespace {
constexpr const char* kCleanedWithoutFinalState = "task cleaned without explicit final state";
constexpr const char* kCallbackThrew = "task callback threw exception";
}  // namespace

TaskBase::TaskBase(const TaskConfig& config) : config_(config) {}

TaskBase::~TaskBase() { Cleanup(); }

void TaskBase::SetCanParams(uint32_t, uint32_t, uint32_t) {}

TaskCallbacks TaskBase::CallbacksCopy() const {
  std::lock_guard lock(callbacks_mutex_);
  return callbacks_;
}

void TaskBase::CallOnState(TaskState state) {
  const auto on_state = CallbacksCopy().on_state;
  if (!on_state) return;
  std::lock_guard lock(report_mutex_);
  if (state_.load() != state) return;  // already left: the later state is reported instead
  try {
    on_state(config_.id, state);
  } catch (...) {
    if (!IsTaskFinal(state_.load())) SetFailed(kCallbackThrew);
  }
}

void TaskBase::CallOnProgress(const std::string& text) {
  const auto on_progress = CallbacksCopy().on_progress;
  if (!on_progress) return;
  try {
    on_progress(config_.id, text);
  } catch (...) {
    if (!IsTaskFinal(state_.load())) SetFailed(kCallbackThrew);
  }
}

void TaskBase::CallOnFinished() {
  const auto on_finished = CallbacksCopy().on_finished;
  if (!on_finished) return;
  try {
    on_finished(config_.id, outcome_);
  } catch (...) {
    // The outcome has been delivered; a receiver that throws afterwards cannot change it.
  }
}

void TaskBase::SetState(TaskState state) {
  TaskState current = state_.load();
  do {
    if (IsTaskFinal(current)) return;
  } while (!state_.compare_exchange_weak(current, state));
  CallOnState(state_.load());
}

bool TaskBase::EnterFinal(TaskState final_state) {
  TaskState current = state_.load();
  do {
    if (IsTaskFinal(current)) return false;
  } while (!state_.compare_exchange_weak(current, final_state));
  return true;
}

void TaskBase::FinishWith(TaskState final_state, bool success, int32_t cancelled,
                          const std::string& message) {
  // The first final state of a run decides its outcome: a later call must not make the outcome's
  // success contradict the state the run ended in.
  if (!EnterFinal(final_state)) return;
  outcome_.success = success;
  outcome_.message = message;
  outcome_.cancelled = cancelled;
  CallOnState(final_state);
}

void TaskBase::SetSucceeded() { FinishWith(TaskState::Done, true, 0, std::string()); }

void TaskBase::SetFailed(const std::string& message) { FinishWith(TaskState::Failed, false, 0, message); }

void TaskBase::SetCancelled(const std::string& message) {
  FinishWith(TaskState::Cancelled, false, 1, message);
}

void TaskBase::ForceFailed(const std::string& message) {
  state_.store(TaskState::Failed);
  outcome_.success = false;
  outcome_.message = message;
  outcome_.cancelled = 0;
  CallOnState(TaskState::Failed);
}

void TaskBase::NotifyProgress(const std::string& text) { CallOnProgress(text); }

void TaskBase::RequestStop() {
  if (stop_requested_.exchange(true)) return;
  TaskState running = TaskState::Running;
  if (state_.compare_exchange_strong(running, TaskState::Stopping)) CallOnState(TaskState::Stopping);
  try {
    OnInterrupt();
  } catch (...) {
    // Runs on the thread that asked to stop (often the GUI thread); the stop flag is set and the
    // task ends on its own, so the failure to interrupt must not reach that caller.
  }
}

void FinalReport::Deliver() const {
  if (callbacks.on_state) {
    try {
      callbacks.on_state(id, state);
    } catch (...) {
      // The run is over; its state can no longer change.
    }
  }
  if (callbacks.on_finished) {
    try {
      callbacks.on_finished(id, outcome);
    } catch (...) {
      // The outcome has been delivered; a receiver that throws afterwards cannot change it.
    }
  }
}

void TaskBase::Cleanup() {
  if (auto report = EndRun()) report->Deliver();
}

std::optional<FinalReport> TaskBase::EndRun() {
  if (cleaned_.exchange(true)) return std::nullopt;
  if (mailbox_) mailbox_->UnregisterRoute(config_.id);
  const TaskState current = state_.load();
  if (IsTaskFinal(current)) {
    outcome_.final_state = current;
  } else {
    state_.store(TaskState::Cancelled);
    outcome_.final_state = TaskState::Cancelled;
    outcome_.cancelled = 1;
    outcome_.message = kCleanedWithoutFinalState;
  }
  try {
    OnCleanup();
  } catch (...) {
    // The run has ended and its outcome stands; the final callbacks must still be delivered, or
    // a caller waiting for on_finished would never hear of the run.
  }
  // A state report still in progress on another thread ends before the final report is handed out;
  // any later one finds the state final and is dropped.
  { std::lock_guard lock(report_mutex_); }
  // Copies, not moves: a stop asked from another thread may still be reading the callbacks.
  return FinalReport{config_.id, state_.load(), outcome_, CallbacksCopy()};
}

void TaskBase::ResetForRun() {
  cleaned_.store(false);
  stop_requested_.store(false);
  paused_.store(false);
  outcome_.Clear();
  state_.store(TaskState::Created);
}

void TaskBase::NotifyStateChanged() { CallOnState(state_.load()); }

void TaskBase::NotifyFinished() { CallOnFinished(); }

void TaskBase::RegisterMailboxRoute(const v0::ProtoFilter& filter) {
  if (mailbox_) mailbox_->RegisterRoute(config_.id, filter);
}

void TaskBase::ClearMailbox() {
  if (mailbox_) mailbox_->Clear(config_.id);
}

std::optional<v0::ProtoFrame> TaskBase::PullMailbox(std::optional<v0::ProtoFilter> filter, int timeout_ms) {
  if (!mailbox_) return std::nullopt;
  return mailbox_->Pull(config_.id, filter, timeout_ms, &stop_requested_);
}

void TaskBase::UnregisterMailboxRoute() {
  if (mailbox_) mailbox_->UnregisterRoute(config_.id);
}

void TaskBase::AttachEngine(DataCenter* uart_store, DataCenter* can_store, IoInterface* io,
                            ProtoMailbox* mailbox) {
  uart_store_ = uart_store;
  can_store_ = can_store;
  io_ = io;
  mailbox_ = mailbox;
}

}  // namespace jz::core
