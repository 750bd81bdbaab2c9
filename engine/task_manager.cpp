// The task manager: registration, admission by resource class, detached worker threads, stop,
// suspend/resume and start-and-wait.
#include "engine/task_manager.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace jz::core {

namespace {
// Sleep between checks in WaitPaused, which has nothing to be notified by and so polls IsPaused.
constexpr auto kPausePollInterval = std::chrono::milliseconds(1);

// Builds the failed outcome for every start that never reaches a worker run, and for
// StartAndWait's own give-ups. cancelled and code keep their default of 0.
TaskOutcome RefusalOutcome(const std::string& message) {
  TaskOutcome outcome;
  outcome.success = false;
  outcome.final_state = TaskState::Failed;
  outcome.message = message;
  return outcome;
}

// Reports a refusal on the calling thread. An empty callback is skipped, and a throw is swallowed
// so the caller still goes on to after_run and ThreadEnded.
void CallFinished(const TaskCallbacks& callbacks, const std::string& id, const TaskOutcome& outcome) {
  if (!callbacks.on_finished) return;
  try {
    callbacks.on_finished(id, outcome);
  } catch (...) {
    // A refusal is reported once; a receiver that throws on it cannot undo it.
  }
}
}  // namespace

// A function-local static, built on first use. At exit its destructor stops the runs and waits a
// bounded time for their workers.
TaskManager& TaskManager::instance() {
  static TaskManager manager;
  return manager;
}

TaskManager::TaskManager() = default;

TaskManager::~TaskManager() {
  StopAll();
  std::unique_lock lock(mutex_);
  // Bounded by the stop grace. ThreadEnded decrements and notifies under this mutex, so each
  // worker that ends during the wait re-checks the predicate. Example: with a 2000 ms grace and
  // one task ignoring its stop flag, this returns after about 2 s with active_threads_ still 1.
  threads_done_.wait_for(lock, std::chrono::milliseconds(stop_grace_ms_.load()),
                         [this] { return active_threads_ == 0; });
}

bool TaskManager::RegisterTask(std::shared_ptr<TaskBase> task) {
  if (!task) return false;
  std::lock_guard lock(mutex_);
  const std::string id = task->id();
  // emplace keeps the first task under an id, so a second registration with the same id returns
  // false and changes nothing.
  return registered_.emplace(id, std::move(task)).second;
}

std::shared_ptr<TaskBase> TaskManager::GetTask(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = registered_.find(id);
  return it == registered_.end() ? nullptr : it->second;
}

// Tasks with equal keys contend in TryAcquire. Example: V0Uart and V0Can both give 3 and exclude
// each other, while Uart (1) and Can (2) may run side by side unless no_adapter folds them all
// into 1. The return after the switch covers values outside the enum.
int TaskManager::ResourceKey(const TaskConfig& config) const {
  if (no_adapter.load()) return 1;  // every link goes through the one serial port
  switch (config.channel) {
    case Channel::Uart:
      return 1;
    case Channel::Can:
      return 2;
    case Channel::V0Uart:
    case Channel::V0Can:
      return 3;
  }
  return 1;
}

bool TaskManager::TryAcquire(const std::string& id, std::string* error) {
  auto refuse = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  // The checks and the insert into running_ share one locked section, so two starts of the same
  // class cannot both pass. A true return means the caller holds the slot and must run the task or
  // Release it.
  std::lock_guard lock(mutex_);
  // A finishing run still uses the task object (post_run, cleanup): a new run would reset it under
  // that worker.
  if (running_.count(id) || finishing_.count(id)) return refuse("task already running: " + id);
  auto found = registered_.find(id);
  if (found == registered_.end()) return refuse("task not registered: " + id);
  const TaskBase& task = *found->second;
  const int key = ResourceKey(task.config());
  const bool periodic = task.IsCanPeriodicSender();
  const bool coexists = task.CoexistsWithCanPeriodicSender();
  // A running task blocks only if it is not pause-requested, has the same key, and is not a CAN
  // periodic sender paired with a task that coexists with one. Example: a periodic sender on Can
  // plus a new Can task whose CoexistsWithCanPeriodicSender is true gives admission. A second Can
  // task that does not coexist gives "resource busy".
  for (const auto& [other_id, other] : running_) {
    if (other->IsPauseRequested()) continue;
    if (ResourceKey(other->config()) != key) continue;
    if ((coexists && other->IsCanPeriodicSender()) || (periodic && other->CoexistsWithCanPeriodicSender()))
      continue;
    return refuse("resource busy: " + id);
  }
  running_.emplace(id, found->second);
  return true;
}

// Frees the slot with no finishing phase, so the same id can be acquired again at once.
void TaskManager::Release(const std::string& id) {
  std::lock_guard lock(mutex_);
  running_.erase(id);
}

void TaskManager::ReleaseToFinishing(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Only an id that is actually running moves to finishing; an unknown id leaves both sets
  // unchanged.
  if (running_.erase(id)) finishing_.insert(id);
}

void TaskManager::EndFinishing(const std::string& id) {
  std::lock_guard lock(mutex_);
  finishing_.erase(id);
}

void TaskManager::ThreadEnded() {
  // Notified under the mutex: the destructor may destroy the condition variable right after.
  std::lock_guard lock(mutex_);
  // Each increment in StartImpl and RunAcquiredTaskImpl is matched by one call here as its thread
  // ends.
  --active_threads_;
  threads_done_.notify_all();
}

int TaskManager::active_threads() const {
  std::lock_guard lock(mutex_);
  return active_threads_;
}

bool TaskManager::Start(const std::string& id, TaskCallbacks callbacks) {
  return StartImpl(id, std::move(callbacks), nullptr);
}

// With prev_chain, this returns true at once and reports every later refusal from the start
// thread. Without it, admission is synchronous and a refusal returns false after on_finished.
// after_run is never called on the synchronous refusal paths.
bool TaskManager::StartImpl(const std::string& id, TaskCallbacks callbacks, AfterRun after_run) {
  std::shared_ptr<TaskBase> task = GetTask(id);
  if (!task) {
    CallFinished(callbacks, id, RefusalOutcome("task not registered: " + id));
    return false;
  }
  if (task->config().prev_chain) {
    {
      std::lock_guard lock(mutex_);
      // Counted before the thread exists, so the destructor's wait includes a start thread that
      // has not begun yet.
      ++active_threads_;
    }
    std::thread([this, task, id, callbacks = std::move(callbacks),
                 after_run = std::move(after_run)]() mutable {
      bool ready = false;
      try {
        // The pre-condition runs before admission, so the task holds no resource class while a
        // slow check runs.
        ready = task->config().prev_chain();
      } catch (...) {
        ready = false;  // a throwing pre-condition is a failed one
      }
      std::string error;
      if (!ready) {
        CallFinished(callbacks, id, RefusalOutcome("prev chain failed: " + id));
        if (after_run) after_run();
      } else if (!TryAcquire(id, &error)) {
        CallFinished(callbacks, id, RefusalOutcome(error));
        if (after_run) after_run();
      } else {
        // Spawns a separate, separately counted worker, then this start thread ends.
        RunAcquiredTaskImpl(task, id, std::move(callbacks), std::move(after_run));
      }
      ThreadEnded();
    }).detach();
    return true;
  }
  std::string error;
  if (!TryAcquire(id, &error)) {
    CallFinished(callbacks, id, RefusalOutcome(error));
    return false;
  }
  RunAcquiredTaskImpl(task, id, std::move(callbacks), std::move(after_run));
  return true;
}

void TaskManager::RunAcquiredTask(std::shared_ptr<TaskBase> task, const std::string& id,
                                  TaskCallbacks callbacks) {
  RunAcquiredTaskImpl(std::move(task), id, std::move(callbacks), nullptr);
}

void TaskManager::RunAcquiredTaskImpl(std::shared_ptr<TaskBase> task, const std::string& id,
                                      TaskCallbacks callbacks, AfterRun after_run) {
  // All preparation happens on the calling thread before the worker exists, so the worker sees a
  // fully attached and reset task. Only v0 channels get the mailbox.
  const Channel channel = task->config().channel;
  const bool v0 = channel == Channel::V0Uart || channel == Channel::V0Can;
  task->AttachEngine(&uart_store, &can_store, io.load(), v0 ? &mailbox : nullptr);
  task->SetCallbacks(std::move(callbacks));
  task->ResetForRun();
  // The id is already in running_ here, so uart_only now follows this run's config.
  RefreshUartOnly();
  {
    std::lock_guard lock(mutex_);
    ++active_threads_;
  }
  // The moved shared_ptr keeps the task alive until the thread ends, even if the registry entry is
  // replaced.
  std::thread([this, task = std::move(task), id, after_run = std::move(after_run)] {
    std::optional<FinalReport> report;
    try {
      report = WorkerBody(task, id);
    } catch (...) {
      // WorkerBody guards every step; this only keeps a detached thread from ending the process.
    }
    // The run no longer uses the task object: the id is free before its receiver hears of the end,
    // so that the receiver may start it again at once. The report holds copies of all it needs.
    EndFinishing(id);
    if (report) report->Deliver();
    // Runs after Deliver, so any outcome stored by the report's callbacks is already in place when
    // after_run reads it.
    if (after_run) after_run();
    ThreadEnded();
  }).detach();
}

std::optional<FinalReport> TaskManager::WorkerBody(const std::shared_ptr<TaskBase>& task,
                                                   const std::string& id) {
  // Order: Starting, OnStart, Running, Run, then release and post_run. A stop requested during
  // OnStart skips both Run and post_run. An OnStart that throws skips Run but still reaches
  // post_run.
  task->SetState(TaskState::Starting);
  bool started = true;
  try {
    task->OnStart();
  } catch (...) {
    task->SetFailed("task threw exception");
    started = false;
  }
  if (started && task->IsStopRequested()) {
    // The class is freed before EndRun, so other ids may start while this run winds down; the id
    // itself stays blocked in finishing_.
    ReleaseToFinishing(id);
    RefreshUartOnly();  // else the flag of this run would outlive it
    return task->EndRun();
  }
  if (started) {
    task->SetState(TaskState::Running);
    try {
      task->Run();
    } catch (...) {
      task->SetFailed("task threw exception");
    }
  }
  // A Run that returns while still Starting or Running is failed here, before release.
  if (!IsTaskFinal(task->state())) task->SetFailed("task finished without setting final state");
  ReleaseToFinishing(id);
  RefreshUartOnly();
  // post_run runs after release, so it does not hold the resource class. A throw there is recorded
  // with ForceFailed, after the state is already final.
  if (const auto& post_run = task->config().post_run) {
    try {
      post_run();
    } catch (...) {
      task->ForceFailed("post run threw exception");
    }
  }
  return task->EndRun();
}

TaskOutcome TaskManager::StartAndWait(const std::string& id, int timeout_ms) {
  // The outcome is handed over only once the run has fully ended, so that the caller may start
  // the same id again at once.
  struct Shared {
    TaskOutcome outcome;
    std::promise<TaskOutcome> done;
  };
  // Both callbacks hold the shared state by shared_ptr, so a worker that outlives a given-up wait
  // still writes into live memory.
  auto shared = std::make_shared<Shared>();
  std::future<TaskOutcome> result = shared->done.get_future();
  TaskCallbacks callbacks;
  callbacks.on_finished = [shared](const std::string&, const TaskOutcome& outcome) {
    shared->outcome = outcome;
  };
  AfterRun after_run = [shared] { shared->done.set_value(shared->outcome); };
  if (!StartImpl(id, std::move(callbacks), std::move(after_run)))
    return RefusalOutcome("start failed: " + id);

  // A negative timeout waits without end. A refusal from the start thread also arrives through
  // after_run, so get() returns.
  if (timeout_ms < 0) return result.get();
  if (timeout_ms > 0 && result.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready) {
    return result.get();
  }
  // Zero checks once without waiting. Example: with timeout 500 and a 2000 ms grace, the caller
  // waits at most about 2.5 s before the give-up outcome.
  if (timeout_ms == 0 && result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    return result.get();
  }
  Stop(id);
  if (result.wait_for(std::chrono::milliseconds(stop_grace_ms_.load())) == std::future_status::ready) {
    return result.get();
  }
  // The task ignores its stop flag; it keeps its own reference to the shared state.
  return RefusalOutcome("task did not stop in time: " + id);
}

void TaskManager::Stop(const std::string& id) {
  // Only sets the flag and does not wait. It also reaches a registered task that is not running.
  if (auto task = GetTask(id)) task->RequestStop();
}

void TaskManager::StopAll() {
  // Copied under the lock and stopped outside it, so RequestStop's callbacks run without the
  // mutex. Runs that are finishing or still in prev_chain are not reached.
  std::vector<std::shared_ptr<TaskBase>> running;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, task] : running_) running.push_back(task);
  }
  for (const auto& task : running) task->RequestStop();
}

void TaskManager::Suspend(const std::string& id) {
  // Only requests the pause. TryAcquire skips pause-requested tasks, so another task of the same
  // class may be admitted meanwhile.
  if (auto task = GetTask(id)) task->SetPauseRequested(true);
}

void TaskManager::Resume(const std::string& id) {
  if (auto task = GetTask(id)) task->SetPauseRequested(false);
}

bool TaskManager::WaitPaused(const std::string& id, int timeout_ms) {
  std::shared_ptr<TaskBase> task = GetTask(id);
  // An unknown id counts as paused. A timeout of 0 or less skips the loop and leaves a single
  // check.
  if (!task) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (task->IsPaused()) return true;
    std::this_thread::sleep_for(kPausePollInterval);
  }
  return task->IsPaused();
}

bool TaskManager::IsRunning(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return running_.count(id) > 0;
}

bool TaskManager::IsChannelBusy(Channel channel) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, task] : running_) {
    // Matches the exact channel, not the resource class. A V0Can run does not make V0Uart busy
    // here, though both share class 3.
    if (task->config().channel == channel) return true;
  }
  return false;
}

bool TaskManager::HasActiveTask() const {
  std::lock_guard lock(mutex_);
  // Runs in finishing_ are not counted.
  return !running_.empty();
}

bool TaskManager::ComputeUartOnlyLocked() const {
  // With several runs, the config of the smallest id in map order decides. When idle, the provider
  // decides, or false.
  if (!running_.empty()) return running_.begin()->second->config().uart_only;
  if (uart_only_provider) return uart_only_provider();
  return false;
}

void TaskManager::RefreshUartOnly() {
  bool value = false;
  {
    std::lock_guard lock(mutex_);
    value = ComputeUartOnlyLocked();
  }
  uart_store.uart_only.exchange(value);
}

void TaskManager::SetUartOnlyProvider(std::function<bool()> provider) {
  std::lock_guard lock(mutex_);
  uart_only_provider = std::move(provider);
}

TaskOutcome RunMotorCommand(const char* id, int timeout_ms) {
  // A null id becomes an empty string, which is then looked up like any other id.
  return TaskManager::instance().StartAndWait(id ? std::string(id) : std::string(), timeout_ms);
}

}  // namespace jz::core
