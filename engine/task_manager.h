// The engine's process-wide object: owns every registered task, the two receive stores and the v0
// mailbox; admits runs by resource class and runs each on a detached worker thread of its own.
// Any thread may call it; its mutex is never held while a task callback runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/data_center.h"
#include "engine/io_interface.h"
#include "engine/proto_mailbox.h"
#include "engine/task_base.h"
#include "engine/task_types.h"

namespace jz::core {

class TaskManager {
 public:
  static constexpr size_t kMailboxCapacity = 64;
  // How long StartAndWait waits, after stopping a task that ran past its time limit, for the task to
  // honour its stop flag; also how long the destructor waits for the runs it stopped.
  static constexpr int kDefaultStopGraceMs = 2000;

  static TaskManager& instance();

  // Public so that tests can use fresh engines; the program uses instance() only.
  TaskManager();
  // Stops every run and waits up to the stop grace for the workers, which use the stores, the
  // mailbox and this object until they end.
  ~TaskManager();
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  bool RegisterTask(std::shared_ptr<TaskBase> task);
  std::shared_ptr<TaskBase> GetTask(const std::string& id) const;
  int ResourceKey(const TaskConfig& config) const;
  bool TryAcquire(const std::string& id, std::string* error);
  void Release(const std::string& id);
  bool Start(const std::string& id, TaskCallbacks callbacks);
  void RunAcquiredTask(std::shared_ptr<TaskBase> task, const std::string& id, TaskCallbacks callbacks);
  // timeout_ms < 0 waits without limit and never stops the task; otherwise the task is stopped at
  // the limit and given the stop grace to end, after which the wait gives up with a failed outcome.
  TaskOutcome StartAndWait(const std::string& id, int timeout_ms);
  void Stop(const std::string& id);
  void StopAll();
  void Suspend(const std::string& id);
  void Resume(const std::string& id);
  bool WaitPaused(const std::string& id, int timeout_ms);
  bool IsRunning(const std::string& id) const;
  bool IsChannelBusy(Channel channel) const;
  bool HasActiveTask() const;
  void RefreshUartOnly();

  void SetUartOnlyProvider(std::function<bool()> provider);
  void set_stop_grace_ms(int ms) { stop_grace_ms_.store(ms); }
  int stop_grace_ms() const { return stop_grace_ms_.load(); }
  // Worker and start threads that have not ended yet (they end after their run's cleanup).
  int active_threads() const;

  // Reached directly by the main window and the transport hub.
  DataCenter uart_store;
  DataCenter can_store;
  ProtoMailbox mailbox{kMailboxCapacity};
  std::atomic<IoInterface*> io{nullptr};
  // Called with the manager's mutex held: must not call back into the manager. Set it before any
  // task runs, or through SetUartOnlyProvider.
  std::function<bool()> uart_only_provider;
  std::atomic<bool> no_adapter{false};

 private:
  // Tests stand their own tasks in for registered ones for the length of a case, and put back what
  // was there.
  friend struct TaskRegistryTestAccess;

  using AfterRun = std::function<void()>;
  bool StartImpl(const std::string& id, TaskCallbacks callbacks, AfterRun after_run);
  void RunAcquiredTaskImpl(std::shared_ptr<TaskBase> task, const std::string& id, TaskCallbacks callbacks,
                           AfterRun after_run);
  // Runs the task and ends its run; returns the final callbacks still to be delivered.
  std::optional<FinalReport> WorkerBody(const std::shared_ptr<TaskBase>& task, const std::string& id);
  // Moves the id from the running set to the finishing set: other ids of its class may run now,
  // the same id only once its run has stopped using the task object.
  void ReleaseToFinishing(const std::string& id);
  void EndFinishing(const std::string& id);
  void ThreadEnded();
  bool ComputeUartOnlyLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable threads_done_;
  std::map<std::string, std::shared_ptr<TaskBase>> registered_;
  std::map<std::string, std::shared_ptr<TaskBase>> running_;
  std::set<std::string> finishing_;
  int active_threads_ = 0;
  std::atomic<int> stop_grace_ms_{kDefaultStopGraceMs};
};

// StartAndWait of the engine's instance.
TaskOutcome RunMotorCommand(const char* id, int timeout_ms);

}  // namespace jz::core
