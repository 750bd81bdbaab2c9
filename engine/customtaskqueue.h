// The production sequences' step queue: named steps run one after another on the GUI thread; a step
// that starts something finishing later (a task result, a dialog) holds the queue until the main
// window reports that step's completion by name. Knows nothing of the engine.
// GUI thread only; the owner's actions below take `mutex`, step functions must not.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What a step function returns. Any other value acts as Waiting.
enum class TaskState : int {
  Done = 0,     // complete: the queue goes on at once
  Waiting = 1,  // started something that completes later: the queue waits at this step
  Failed = 2,   // the queue stops
};

enum class QueueState : int {
  Idle = 0,
  Running = 1,
  Failed = 2,
  Waiting = 3,  // the current step waits for its completion report
  Stopped = 4,
  Finished = 5,
};

class TaskStep {
 public:
  virtual ~TaskStep() = default;

  std::function<TaskState()> run;  // empty: the step counts as done
  std::string name;                // completion reports are matched against it
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
  std::mutex mutex;  // taken when a completion report or a stop changes running and done
  std::condition_variable cv;
};

class CustomTaskQueue {
 public:
  std::function<void(bool)> finished_callback;   // true: past the last step; false: a step failed
  std::vector<std::unique_ptr<TaskStep>> steps;  // a null entry is passed over
  int current = -1;                              // the step the queue stands at; -1 when not running
  QueueState state = QueueState::Idle;
  std::mutex mutex;  // held by every owner action; process() expects the caller to hold it

  // Builds the list; the owner calls it while the queue is idle.
  void addTaskStep(std::function<TaskState()> run, const std::string& name);
  // Invokes steps from `current` while the queue is Running. The caller holds `mutex`.
  void process();

  // The owner's actions; each takes `mutex`.
  void start();
  void stop();
  void retry();
  void reset();
  // A step's completion; ignored unless `name` is the step the queue stands at.
  void completeStep(const std::string& name);

 private:
  void Finish();
  TaskStep* CurrentStep() const;
};
