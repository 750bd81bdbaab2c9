// The step queue: processing, and the owner's start, stop, retry, reset and completion report.
#include "engine/customtaskqueue.h"

#include <iostream>

namespace {

// Sets both flags under the step's own mutex, then wakes one waiter on the step's condition
// variable after the lock is released.
void SetStepFlags(TaskStep& step, bool running, bool done) {
  {
    std::lock_guard<std::mutex> lock(step.mutex);
    step.running = running;
    step.done = done;
  }
  step.cv.notify_one();
}

}  // namespace

void CustomTaskQueue::addTaskStep(std::function<TaskState()> run, const std::string& name) {
  auto step = std::make_unique<TaskStep>();
  step->run = std::move(run);
  step->name = name;
  steps.push_back(std::move(step));
}

TaskStep* CustomTaskQueue::CurrentStep() const {
  // Any index outside steps yields null, including -1 after stop, reset or Finish, and then retry
  // and completeStep do nothing.
  if (current < 0 || current >= static_cast<int>(steps.size())) return nullptr;
  return steps[current].get();
}

void CustomTaskQueue::Finish() {
  current = -1;
  state = QueueState::Finished;
  if (finished_callback) finished_callback(true);
}

void CustomTaskQueue::process() {
  int i = current;
  while (state == QueueState::Running) {
    if (i < 0) break;
    if (i >= static_cast<int>(steps.size())) {
      Finish();
      return;
    }
    TaskStep* step = steps[i].get();
    // A null entry moves current past itself without running anything.
    if (!step) {
      current = ++i;
      continue;
    }
    step->running = true;
    step->done = false;
    // A step without a function falls through as if it returned Done.
    if (step->run) {
      const TaskState result = step->run();
      if (result == TaskState::Failed) {
        std::cout << "⚠️ Task failed: " << step->name << '\n' << std::flush;
        state = QueueState::Failed;
        if (finished_callback) finished_callback(false);
        return;
      }
      // Waiting, or any value other than Done or Failed, leaves current at this step until
      // completeStep or retry resumes it.
      if (result != TaskState::Done) {
        state = QueueState::Waiting;
        return;
      }
    }
    // Read again: the step function may have moved the queue.
    i = current + 1;
    // Example: with three steps and current 0, a Done result gives i = 1; once i reaches 3, the
    // next pass calls Finish.
    current = i;
  }
  if (i >= static_cast<int>(steps.size())) {
    Finish();
  } else if (state == QueueState::Failed && finished_callback) {
    finished_callback(false);
  }
}

void CustomTaskQueue::start() {
  std::lock_guard<std::mutex> lock(mutex);
  if (steps.empty()) return;
  current = 0;
  state = QueueState::Running;
  process();
}

void CustomTaskQueue::stop() {
  std::lock_guard<std::mutex> lock(mutex);
  state = QueueState::Stopped;
  // The flags are cleared before current becomes -1, since CurrentStep can no longer find the step
  // afterwards.
  if (TaskStep* step = CurrentStep()) SetStepFlags(*step, false, false);
  current = -1;
}

void CustomTaskQueue::retry() {
  std::lock_guard<std::mutex> lock(mutex);
  TaskStep* step = CurrentStep();
  if (!step) return;
  // Runs the current step again from scratch; retry never advances current.
  SetStepFlags(*step, false, false);
  state = QueueState::Running;
  process();
}

void CustomTaskQueue::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  current = -1;
  steps.clear();
  state = QueueState::Idle;
}

void CustomTaskQueue::completeStep(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  TaskStep* step = CurrentStep();
  // A report for another step, or one arriving after stop, is dropped, so a late or repeated
  // completion cannot skip a step.
  if (!step || step->name != name) return;
  SetStepFlags(*step, false, true);
  state = QueueState::Running;
  ++current;
  process();
}
