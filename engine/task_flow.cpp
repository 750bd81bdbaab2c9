// Step flows: the run loop, one step's execution and the controls that act on a run.
#include "engine/task_flow.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <optional>
#include <thread>

#include "engine/task_base.h"
#include "engine/task_manager.h"

namespace jz::core {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDelaySlice = std::chrono::milliseconds(10);
// How often a step waiting for its task looks at the flow's stop and skip requests.
constexpr auto kTaskWaitSlice = std::chrono::milliseconds(10);
constexpr int kSuspendWaitMs = 2000;
constexpr int kSuspendWaitSliceMs = 10;

TaskOutcome MakeOutcome(bool success, TaskState final_state, std::string message) {
  TaskOutcome outcome;
  outcome.success = success;
  outcome.final_state = final_state;
  outcome.message = std::move(message);
  return outcome;
}

bool IsBusy(FlowState state) {
  return state == FlowState::Running || state == FlowState::Paused || state == FlowState::Stopping;
}

std::string OutcomeKey(const std::string& step_id) { return "step." + step_id + ".outcome"; }

}  // namespace

const char* StepStateToString(StepState state) {
  switch (state) {
    case StepState::Pending:
      return "Pending";
    case StepState::Running:
      return "Running";
    case StepState::Passed:
      return "Passed";
    case StepState::Failed:
      return "Failed";
    case StepState::Skipped:
      return "Skipped";
    case StepState::Cancelled:
      return "Cancelled";
    case StepState::Stale:
      return "Stale";
  }
  return "Unknown";
}

const char* FlowStateToString(FlowState state) {
  switch (state) {
    case FlowState::Idle:
      return "Idle";
    case FlowState::Running:
      return "Running";
    case FlowState::Paused:
      return "Paused";
    case FlowState::Stopping:
      return "Stopping";
    case FlowState::Finished:
      return "Finished";
    case FlowState::Failed:
      return "Failed";
  }
  return "Unknown";
}

// ---- TaskFlowContext ----

void TaskFlowContext::Set(const std::string& key, std::any value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = std::move(value);
}

bool TaskFlowContext::Has(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.count(key) != 0;
}

bool TaskFlowContext::Remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.erase(key) != 0;
}

void TaskFlowContext::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
}

// ---- the flow's shared state ----

// Everything a run touches lives here, held by the flow and by the run's thread, so that the
// destructor can leave a run that does not end (a custom step stuck in its function) without
// pulling its memory away.
struct TaskFlow::Core {
  // Lock order: mutex, then the context's mutex. transition_mutex is taken before mutex, and
  // callbacks_mutex is never held together with mutex.
  mutable std::mutex mutex;  // steps, records, worker, pause_requested/stop_requested writes
  std::condition_variable wake;
  std::vector<TaskFlowStep> steps;
  std::vector<StepRecord> records;
  TaskFlowContext context;
  std::thread worker;

  // The flow thread calls copies taken under this mutex, so SetCallbacks may run at any time; it is
  // never the flow mutex, because Launch joins the previous run while holding that one.
  std::mutex callbacks_mutex;
  FlowCallbacks callbacks;

  // Serialises a state change with its on_state call, so that the states reported follow the
  // order in which they were stored (a Pause racing with the end of a run cannot report Paused
  // after Finished). Recursive: an on_state handler may call Pause, Resume or Stop directly.
  std::recursive_mutex transition_mutex;

  std::atomic<FlowState> state{FlowState::Idle};
  std::atomic<int> current{-1};
  std::atomic<int> last_finished{-1};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> skip_requested{false};
  std::atomic<bool> pause_requested{false};
  std::atomic<int> destroy_wait_ms{FlowLimits{}.destroy_wait_ms};

  // Set by the run's thread as its very last act; lets the destructor wait with a bound and join.
  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool run_done = true;

  FlowCallbacks CopyCallbacks() {
    std::lock_guard<std::mutex> lock(callbacks_mutex);
    return callbacks;
  }

  void NotifyState(FlowState s) {
    auto on_state = CopyCallbacks().on_state;
    if (on_state) on_state(s);
  }

  // Stores `to` (when the state is one of `from`, if given) and reports it. False when refused.
  bool Transition(std::initializer_list<FlowState> from, FlowState to,
                  const std::function<void()>& under_lock = nullptr) {
    std::lock_guard<std::recursive_mutex> lock(transition_mutex);
    if (from.size() != 0) {
      bool allowed = false;
      for (FlowState s : from) allowed = allowed || state.load() == s;
      if (!allowed) return false;
    }
    if (under_lock) under_lock();
    state.store(to);
    NotifyState(to);
    return true;
  }

  std::string CurrentTaskIdLocked() const {
    const int i = current.load();
    if (i < 0 || i >= static_cast<int>(steps.size())) return {};
    return steps[i].task_id;
  }

  void RunLoop(RunMode mode, int start);
  bool ExecuteOne(size_t index, bool* skipped, bool* failed);
  bool WaitIfPaused();
  void SuspendIds(const std::vector<std::string>& ids, std::vector<std::string>* suspended);
  void ResumeIds(const std::vector<std::string>& ids);
  TaskOutcome RunTaskAttempt(const std::string& task_id, int timeout_ms);
  void FinishStep(size_t index, StepState state, const TaskOutcome& outcome);
  void MarkRangePending(int start);
  void MarkTailStale(int index);
};

void TaskFlow::Core::MarkRangePending(int start) {
  for (size_t i = static_cast<size_t>(start); i < records.size(); ++i) {
    records[i].state = StepState::Pending;
    records[i].outcome.Clear();
  }
}

void TaskFlow::Core::MarkTailStale(int index) {
  for (size_t i = static_cast<size_t>(index) + 1; i < records.size(); ++i) {
    if (records[i].state == StepState::Passed) records[i].state = StepState::Stale;
  }
}

bool TaskFlow::Core::WaitIfPaused() {
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, [this] { return !pause_requested.load() || stop_requested.load(); });
  return !stop_requested.load();
}

void TaskFlow::Core::RunLoop(RunMode mode, int start) {
  int end = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    end = mode == RunMode::OneStep ? start + 1 : static_cast<int>(steps.size());
  }
  bool failed = false;
  bool stopped = false;  // left before its last step because of a stop
  std::string failed_step;

  for (int i = start; i < end; ++i) {
    if (stop_requested.load() || !WaitIfPaused()) {
      stopped = true;
      break;
    }
    // A skip only ever applies to the step that is running when it is asked for.
    skip_requested.store(false);
    current.store(i);

    std::string step_id;
    int total = 0;
    int policy = FailurePolicy::StopFlow;
    {
      std::lock_guard<std::mutex> lock(mutex);
      total = static_cast<int>(steps.size());
      step_id = steps[i].id;
      policy = steps[i].failure_policy;
    }
    if (auto on_started = CopyCallbacks().on_step_started) on_started(i, total, step_id);

    bool skipped = false;
    bool step_failed = false;
    if (ExecuteOne(static_cast<size_t>(i), &skipped, &step_failed) || !step_failed) continue;
    failed = true;
    if (failed_step.empty()) failed_step = step_id;
    if (policy == FailurePolicy::StopFlow) break;
    if (policy == FailurePolicy::SkipRest) {
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t j = static_cast<size_t>(i) + 1; j < records.size(); ++j)
        records[j].state = StepState::Skipped;
      break;
    }
  }

  current.store(-1);
  // A run the user stopped before its steps were all run did not do its work: it is not a success.
  const bool success = !failed && !stopped;
  Transition({}, success ? FlowState::Finished : FlowState::Failed);
  if (auto on_finished = CopyCallbacks().on_flow_finished) on_finished(success, failed_step);
}

void TaskFlow::Core::FinishStep(size_t index, StepState step_state, const TaskOutcome& outcome) {
  StepRecord copy;
  {
    std::lock_guard<std::mutex> lock(mutex);
    records[index].state = step_state;
    records[index].outcome = outcome;
    copy = records[index];
  }
  last_finished.store(static_cast<int>(index));
  context.Set(OutcomeKey(copy.step_id), outcome);
  // The callback gets the run's own copy: the owner may reset the stored records meanwhile.
  if (auto on_finished = CopyCallbacks().on_step_finished) on_finished(static_cast<int>(index), copy);
}

void TaskFlow::Core::SuspendIds(const std::vector<std::string>& ids, std::vector<std::string>* suspended) {
  TaskManager& manager = TaskManager::instance();
  for (const std::string& id : ids) {
    // A task that someone else has suspended stays theirs to resume: resuming it after the step
    // would restart, say, the debug sender under a page that still needs the link to itself.
    const auto task = manager.GetTask(id);
    if (task && task->IsPauseRequested()) continue;
    manager.Suspend(id);
    suspended->push_back(id);
  }
  // Every listed task that runs must be idle before the step talks over its link, ours or not. One
  // that does not run uses no link: waiting for it to report idle would only cost the full wait.
  // Waited for in short slices, so that a stop of the flow is not held up by a task slow to pause.
  for (const std::string& id : ids) {
    if (!manager.IsRunning(id)) continue;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSuspendWaitMs);
    while (!stop_requested.load() && Clock::now() < deadline) {
      if (manager.WaitPaused(id, kSuspendWaitSliceMs)) break;
    }
  }
}

void TaskFlow::Core::ResumeIds(const std::vector<std::string>& ids) {
  TaskManager& manager = TaskManager::instance();
  for (const std::string& id : ids) manager.Resume(id);
}

// Starts the task and waits for its outcome like the engine's start-and-wait, but also ends the
// wait on the flow's stop and skip requests, and never waits more than the engine's stop grace for
// a task that has been asked to stop: a task that ignores its stop flag must not hold the flow.
TaskOutcome TaskFlow::Core::RunTaskAttempt(const std::string& task_id, int timeout_ms) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<TaskOutcome> outcome;
  };
  TaskManager& manager = TaskManager::instance();
  // Shared with the task's callback, which may still arrive after this wait has given up.
  auto waiter = std::make_shared<Waiter>();
  TaskCallbacks callbacks;
  callbacks.on_finished = [waiter](const std::string&, const TaskOutcome& outcome) {
    {
      std::lock_guard<std::mutex> lock(waiter->mutex);
      waiter->outcome = outcome;
    }
    waiter->cv.notify_all();
  };
  // The engine frees the id before it reports a run's outcome, so a retry, or the next step running
  // the same task, is admitted at once; a refusal is final.
  if (!manager.Start(task_id, std::move(callbacks))) {
    return MakeOutcome(false, TaskState::Failed, "start failed: " + task_id);
  }

  const auto started = Clock::now();
  std::optional<Clock::time_point> stop_sent;
  std::unique_lock<std::mutex> lock(waiter->mutex);
  while (!waiter->outcome) {
    const auto now = Clock::now();
    auto wake_at = now + kTaskWaitSlice;
    if (!stop_sent) {
      const auto limit = started + std::chrono::milliseconds(timeout_ms);
      if (timeout_ms == 0 || (timeout_ms > 0 && now >= limit) || stop_requested.load() ||
          skip_requested.load()) {
        lock.unlock();
        manager.Stop(task_id);
        lock.lock();
        stop_sent = now;
        continue;
      }
      if (timeout_ms > 0 && limit < wake_at) wake_at = limit;
    } else {
      const int grace_ms = manager.stop_grace_ms();
      if (now - *stop_sent >= std::chrono::milliseconds(grace_ms)) {
        TaskOutcome gave_up = MakeOutcome(false, TaskState::Failed, "task did not stop in time: " + task_id);
        if (stop_requested.load()) {
          gave_up.final_state = TaskState::Cancelled;
          gave_up.cancelled = 1;
        }
        return gave_up;
      }
    }
    waiter->cv.wait_until(lock, wake_at);
  }
  return *waiter->outcome;
}

bool TaskFlow::Core::ExecuteOne(size_t index, bool* skipped, bool* failed) {
  // Steps do not change while a run is busy (AddStep and ClearSteps refuse), so the run reads its
  // step without the mutex.
  const TaskFlowStep& step = steps[index];
  *skipped = false;

  auto fail = [&](StepState step_state, const TaskOutcome& outcome) {
    FinishStep(index, step_state, outcome);
    *failed = true;
    return false;
  };
  auto fail_by_stop = [&](const TaskOutcome& outcome) {
    return fail(stop_requested.load() ? StepState::Cancelled : StepState::Failed, outcome);
  };

  if (step.condition && !step.condition(context)) {
    FinishStep(index, StepState::Skipped, MakeOutcome(false, TaskState::Done, ""));
    *skipped = true;
    return true;
  }

  for (const std::string& key : step.required_keys) {
    if (!context.Has(key)) {
      return fail(StepState::Failed, MakeOutcome(false, TaskState::Failed, "missing context key: " + key));
    }
  }

  if (step.delay_ms > 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(step.delay_ms);
    while (Clock::now() < deadline) {
      if (stop_requested.load()) {
        TaskOutcome outcome = MakeOutcome(false, TaskState::Cancelled, "flow stopped during step delay");
        return fail(StepState::Cancelled, outcome);
      }
      std::this_thread::sleep_for(kDelaySlice);
    }
  }

  std::vector<std::string> suspended;
  SuspendIds(step.suspend_ids, &suspended);
  std::shared_ptr<TaskBase> task;
  // Every exit from here on gives the task reference back and resumes what this step suspended.
  struct CleanUp {
    Core* core;
    std::shared_ptr<TaskBase>* task;
    std::vector<std::string>* suspended;
    ~CleanUp() {
      task->reset();
      core->ResumeIds(*suspended);
      suspended->clear();
    }
  } clean_up{this, &task, &suspended};

  if (!step.task_id.empty()) {
    task = TaskManager::instance().GetTask(step.task_id);
    if (!task) {
      return fail(StepState::Failed,
                  MakeOutcome(false, TaskState::Failed, "task not registered: " + step.task_id));
    }
  }

  if (step.inject) {
    try {
      step.inject(context, task.get());
    } catch (const std::exception& e) {
      return fail(StepState::Failed,
                  MakeOutcome(false, TaskState::Failed, std::string("inject threw: ") + e.what()));
    } catch (...) {
      return fail(StepState::Failed, MakeOutcome(false, TaskState::Failed, "inject threw unknown exception"));
    }
  }

  TaskOutcome outcome;
  if (step.retries < 0) return fail_by_stop(outcome);
  for (int attempt = 0; attempt <= step.retries; ++attempt) {
    if (stop_requested.load()) {
      outcome.success = false;
      outcome.final_state = TaskState::Cancelled;
      outcome.message = "flow stopped";
      return fail(StepState::Cancelled, outcome);
    }
    try {
      if (step.custom) {
        outcome.Clear();
        const bool ok = step.custom(context);
        outcome.success = ok;
        outcome.final_state = ok ? TaskState::Done : TaskState::Failed;
        if (!ok) outcome.message = "custom step returned false";
      } else {
        outcome = RunTaskAttempt(step.task_id, step.timeout_ms);
      }
    } catch (...) {
      outcome.success = false;
      outcome.final_state = TaskState::Failed;
      outcome.message = "step threw unknown exception";
    }
    if (skip_requested.exchange(false)) {
      outcome.success = false;
      outcome.final_state = TaskState::Cancelled;
      outcome.message = "skipped by user";
      FinishStep(index, StepState::Skipped, outcome);
      return true;
    }
    if (outcome.success) break;
    if (attempt == step.retries) return fail_by_stop(outcome);
  }

  if (step.extract) {
    std::string error;
    try {
      step.extract(context, task.get());
    } catch (const std::exception& e) {
      error = std::string("extract threw: ") + e.what();
    } catch (...) {
      error = "extract threw unknown exception";
    }
    if (!error.empty()) return fail(StepState::Failed, MakeOutcome(false, TaskState::Failed, error));
  }
  FinishStep(index, StepState::Passed, outcome);
  return true;
}

// ---- TaskFlow ----

TaskFlow::TaskFlow() : core_(std::make_shared<Core>()) {}

TaskFlow::~TaskFlow() {
  Stop();
  Core& core = *core_;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(core.done_mutex);
    ended = core.done_cv.wait_for(lock, std::chrono::milliseconds(core.destroy_wait_ms.load()),
                                  [&] { return core.run_done; });
  }
  std::lock_guard<std::mutex> lock(core.mutex);
  if (!core.worker.joinable()) return;
  if (ended) {
    core.worker.join();
    return;
  }
  // The run is stuck in a step's own function. Waiting on would hang the owner (as a rule the GUI);
  // the run keeps the shared state alive and reports to nobody from now on.
  {
    std::lock_guard<std::mutex> callbacks_lock(core.callbacks_mutex);
    core.callbacks = FlowCallbacks{};
  }
  std::cerr << "TaskFlow: run did not end within " << core.destroy_wait_ms.load()
            << " ms of the stop; its thread is left to finish on its own" << std::endl;
  core.worker.detach();
}

bool TaskFlow::AddStep(TaskFlowStep step) {
  if (step.id.empty() || step.task_id.empty() == !step.custom) return false;
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (IsBusy(core_->state.load())) return false;
  for (const TaskFlowStep& existing : core_->steps) {
    if (existing.id == step.id) return false;
  }
  StepRecord record;
  record.step_id = step.id;
  core_->steps.push_back(std::move(step));
  core_->records.push_back(std::move(record));
  return true;
}

bool TaskFlow::ClearSteps() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (IsBusy(core_->state.load())) return false;
  core_->steps.clear();
  core_->records.clear();
  core_->current.store(-1);
  core_->last_finished.store(-1);
  core_->state.store(FlowState::Idle);
  return true;
}

TaskFlowContext& TaskFlow::context() { return core_->context; }

void TaskFlow::SetCallbacks(FlowCallbacks callbacks) {
  FlowCallbacks old;
  {
    std::lock_guard<std::mutex> lock(core_->callbacks_mutex);
    old = std::move(core_->callbacks);
    core_->callbacks = std::move(callbacks);
  }
  // `old` is destroyed here, outside the lock: its captures may own anything.
}

void TaskFlow::SetLimits(FlowLimits limits) { core_->destroy_wait_ms.store(limits.destroy_wait_ms); }

int TaskFlow::step_count() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return static_cast<int>(core_->steps.size());
}

int TaskFlow::FindStep(const std::string& id) const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  for (size_t i = 0; i < core_->steps.size(); ++i) {
    if (core_->steps[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

bool TaskFlow::Start() { return Launch(RunMode::ToEnd, 0); }
bool TaskFlow::StartFrom(int index) { return Launch(RunMode::FromStep, index); }
bool TaskFlow::StartFrom(const std::string& id) { return Launch(RunMode::FromStep, FindStep(id)); }
bool TaskFlow::RunStep(int index) { return Launch(RunMode::OneStep, index); }
bool TaskFlow::RunStep(const std::string& id) { return Launch(RunMode::OneStep, FindStep(id)); }

bool TaskFlow::RetryCurrent() {
  const int index = core_->last_finished.load();
  return index >= 0 && Launch(RunMode::OneStep, index);
}

bool TaskFlow::Launch(RunMode mode, int start) {
  Core& core = *core_;
  // Held across the checks and the Running report, so that two launches cannot both pass.
  std::lock_guard<std::recursive_mutex> transition(core.transition_mutex);
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    if (IsBusy(core.state.load()) || start < 0 || start >= static_cast<int>(core.steps.size())) return false;
    // The earlier run has left its loop (its state is no longer busy); it may still be in its last
    // callback, which takes no flow lock.
    if (core.worker.joinable()) core.worker.join();
    core.stop_requested.store(false);
    core.skip_requested.store(false);
    core.pause_requested.store(false);
    core.current.store(-1);
    if (mode == RunMode::OneStep) {
      core.MarkTailStale(start);
      core.records[start].state = StepState::Pending;
      core.records[start].outcome.Clear();
    } else {
      core.MarkRangePending(start);
    }
  }
  {
    std::lock_guard<std::mutex> lock(core.done_mutex);
    core.run_done = false;
  }
  core.Transition({}, FlowState::Running);
  std::shared_ptr<Core> shared = core_;
  std::thread worker([shared, mode, start] {
    shared->RunLoop(mode, start);
    {
      std::lock_guard<std::mutex> lock(shared->done_mutex);
      shared->run_done = true;
    }
    shared->done_cv.notify_all();
  });
  std::lock_guard<std::mutex> lock(core.mutex);
  core.worker = std::move(worker);
  return true;
}

void TaskFlow::Pause() {
  Core& core = *core_;
  core.Transition({FlowState::Running}, FlowState::Paused, [&core] {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.pause_requested.store(true);
  });
}

void TaskFlow::Resume() {
  Core& core = *core_;
  const bool resumed = core.Transition({FlowState::Paused}, FlowState::Running, [&core] {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.pause_requested.store(false);
  });
  if (resumed) core.wake.notify_all();
}

void TaskFlow::Stop() {
  Core& core = *core_;
  std::string task_id;
  const bool stopping = core.Transition({FlowState::Running, FlowState::Paused}, FlowState::Stopping, [&] {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.stop_requested.store(true);
    task_id = core.CurrentTaskIdLocked();
  });
  if (!stopping) return;
  core.wake.notify_all();
  if (!task_id.empty()) TaskManager::instance().Stop(task_id);
}

void TaskFlow::SkipCurrent() {
  Core& core = *core_;
  std::string task_id;
  {
    std::lock_guard<std::recursive_mutex> transition(core.transition_mutex);
    if (core.state.load() != FlowState::Running) return;
    std::lock_guard<std::mutex> lock(core.mutex);
    core.skip_requested.store(true);
    task_id = core.CurrentTaskIdLocked();
  }
  if (!task_id.empty()) TaskManager::instance().Stop(task_id);
}

bool TaskFlow::WaitFinished(int timeout_ms) {
  // Waits for the run's thread to be done with everything, its last callbacks included, so that
  // whatever those callbacks touch may go once this returns true.
  Core& core = *core_;
  std::unique_lock<std::mutex> lock(core.done_mutex);
  if (timeout_ms < 0) {
    core.done_cv.wait(lock, [&] { return core.run_done; });
    return true;
  }
  return core.done_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return core.run_done; });
}

bool TaskFlow::IsRunning() const { return IsBusy(core_->state.load()); }
FlowState TaskFlow::state() const { return core_->state.load(); }
int TaskFlow::current_index() const { return core_->current.load(); }
int TaskFlow::last_finished_index() const { return core_->last_finished.load(); }

void TaskFlow::ResetContext() {
  core_->context.Clear();
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->MarkRangePending(0);
}

std::vector<StepRecord> TaskFlow::records() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->records;
}

StepRecord TaskFlow::record(int index) const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (index < 0 || index >= static_cast<int>(core_->records.size())) return StepRecord{};
  return core_->records[index];
}

bool TaskFlow::ValidateRunnable(int start, std::vector<std::string>* missing) const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (start < 0 || start >= static_cast<int>(core_->steps.size())) return false;
  bool runnable = true;
  for (size_t i = static_cast<size_t>(start); i < core_->steps.size(); ++i) {
    for (const std::string& key : core_->steps[i].required_keys) {
      if (core_->context.Has(key)) continue;
      runnable = false;
      if (missing) missing->push_back(core_->steps[i].id + ":" + key);
    }
  }
  return runnable;
}

}  // namespace jz::core
