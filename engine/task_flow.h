// Step flows: an ordered list of named steps (an engine task or a function each) run on a thread of
// their own over a shared, string-keyed context. The owner (normally the Qt flow bridge, on the GUI
// thread) adds steps, launches, pauses, resumes, stops and skips; the steps, the four callbacks and
// the final state change run on the flow's thread. Standard library only.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/task_types.h"

namespace jz::core {

class TaskBase;

enum class StepState : int {
  Pending = 0,
  Running = 1,  // never assigned: a record goes from Pending straight to its final state
  Passed = 2,
  Failed = 3,
  Skipped = 4,
  Cancelled = 5,
  Stale = 6,  // had passed before an earlier step was run again on its own
};
// "Pending" .. "Stale"; "Unknown" for any other value.
const char* StepStateToString(StepState state);

enum class FlowState : int {
  Idle = 0,
  Running = 1,
  Paused = 2,
  Stopping = 3,
  Finished = 4,
  Failed = 5,
};
// "Idle" .. "Failed"; "Unknown" for any other value.
const char* FlowStateToString(FlowState state);

// What a failed step does to the run: the values of TaskFlowStep::failure_policy, an int so that
// flow builders may give the plain number. Any value other than StopFlow and SkipRest acts as Continue.
enum FailurePolicy : int {
  StopFlow = 0,  // the run ends
  Continue = 1,  // the run goes on with the next step (and still ends Failed)
  SkipRest = 2,  // every later record becomes Skipped and the run ends
};

// The values the steps of a flow share. Every operation holds the context's own mutex.
class TaskFlowContext {
 public:
  void Set(const std::string& key, std::any value);
  bool Has(const std::string& key) const;
  bool Remove(const std::string& key);
  void Clear();

  // A copy of the stored value, taken under the lock, when the key exists and holds exactly a T.
  // Safe while another thread replaces the key.
  template <typename T>
  std::optional<T> Copy(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    const T* value = std::any_cast<T>(&it->second);
    return value == nullptr ? std::nullopt : std::optional<T>(*value);
  }

  // The stored value when the key exists and holds exactly a T, else null. The pointer stays valid
  // until the key is replaced, removed or cleared.
  template <typename T>
  const T* Get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::any> values_;
};

// One step. Exactly one of task_id (non-empty) and custom (set) is given.
struct TaskFlowStep {
  std::string id;                                // unique within the flow, not empty
  std::string task_id;                           // registered engine task to run; empty for a custom step
  std::function<bool(TaskFlowContext&)> custom;  // the step's own work; true means success
  int timeout_ms = -1;  // task steps: < 0 no limit, 0 stop at once unless finished, > 0 then stop
  int delay_ms = 0;     // wait before the step, in 10 ms slices
  int retries = 0;      // further attempts after a failed one; negative: no attempt at all
  int failure_policy = FailurePolicy::StopFlow;              // FailurePolicy
  std::function<bool(const TaskFlowContext&)> condition;     // optional; false skips the step
  std::vector<std::string> required_keys;                    // must exist when the step begins
  std::vector<std::string> suspend_ids;                      // engine tasks suspended during the step
  std::function<void(TaskFlowContext&, TaskBase*)> inject;   // before the first attempt
  std::function<void(TaskFlowContext&, TaskBase*)> extract;  // after a successful attempt
};

struct StepRecord {
  std::string step_id;
  StepState state = StepState::Pending;
  TaskOutcome outcome;
};

struct FlowCallbacks {
  std::function<void(int index, int total, const std::string& step_id)> on_step_started;
  // The record is valid during the call only.
  std::function<void(int index, const StepRecord& record)> on_step_finished;
  // failed_step: the first step that failed in the run, empty when none did (also for a run that
  // was stopped before its steps were all run, which reports success false).
  std::function<void(bool success, const std::string& failed_step)> on_flow_finished;
  std::function<void(FlowState state)> on_state;
};

// Bounds on the waits a flow may otherwise be stuck in. A step that has asked its task to stop
// (on a stop, a skip or its time limit) gives the task the engine's stop grace
// (TaskManager::stop_grace_ms) to end, then fails with "task did not stop in time: " + id.
struct FlowLimits {
  // How long the destructor waits for a stopped run to end before it leaves the run's thread to
  // finish on its own (callbacks cleared, a line on standard error). Only a step stuck in its own
  // function (custom, condition, inject, extract) can take that long.
  int destroy_wait_ms = 5000;
};

class TaskFlow {
 public:
  enum class RunMode : int {
    ToEnd = 0,     // Start: from step 0 to the last step
    FromStep = 1,  // StartFrom: from a given step to the last step
    OneStep = 2,   // RunStep, RetryCurrent: one step only
  };

  TaskFlow();
  ~TaskFlow();
  TaskFlow(const TaskFlow&) = delete;
  TaskFlow& operator=(const TaskFlow&) = delete;

  bool AddStep(TaskFlowStep step);
  bool ClearSteps();
  TaskFlowContext& context();
  void SetCallbacks(FlowCallbacks callbacks);
  void SetLimits(FlowLimits limits);
  int step_count() const;
  int FindStep(const std::string& id) const;

  bool Start();
  bool StartFrom(int index);
  bool StartFrom(const std::string& id);
  bool RunStep(int index);
  bool RunStep(const std::string& id);
  bool RetryCurrent();

  void Pause();
  void Resume();
  void Stop();
  void SkipCurrent();
  // Waits until the run's thread is done, its last callbacks included: without limit when negative,
  // else up to timeout_ms. True when no run is left.
  bool WaitFinished(int timeout_ms);

  bool IsRunning() const;
  FlowState state() const;
  int current_index() const;
  int last_finished_index() const;

  void ResetContext();
  std::vector<StepRecord> records() const;
  StepRecord record(int index) const;
  bool ValidateRunnable(int start, std::vector<std::string>* missing) const;

 private:
  struct Core;
  bool Launch(RunMode mode, int start);

  // Shared with the run's thread, so that a run which will not end can be left behind safely.
  std::shared_ptr<Core> core_;
};

}  // namespace jz::core
