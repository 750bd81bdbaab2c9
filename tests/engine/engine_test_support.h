// Small tasks and waiting helpers shared by the engine's tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/task_base.h"
#include "engine/task_manager.h"

namespace jz::core::testing {

// Polls `done` every millisecond until it holds or `limit` passes; returns its last answer.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// What a ScriptedTask reports about itself to the admission rules.
struct TaskTraits {
  bool periodic_sender = false;
  bool coexists_with_periodic = false;
  bool pauses = false;  // overrides IsPaused: idles while the engine's paused flag is set
};

// A task whose Run is a function given by the test.
class ScriptedTask : public TaskBase {
 public:
  using Body = std::function<void(ScriptedTask&)>;

  ScriptedTask(const TaskConfig& config, Body body, TaskTraits traits = {})
      : TaskBase(config), body_(std::move(body)), traits_(traits) {}

  void Run() override {
    ++runs_;
    if (body_) body_(*this);
  }
  void OnStart() override {
    if (on_start) on_start(*this);
  }
  void OnInterrupt() override { ++interrupts_; }
  bool IsPaused() const override { return traits_.pauses ? idle_.load() : true; }
  bool IsCanPeriodicSender() const override { return traits_.periodic_sender; }
  bool CoexistsWithCanPeriodicSender() const override { return traits_.coexists_with_periodic; }

  // Body helper: runs until stopped, idling while paused; ends Cancelled.
  void LoopUntilStopped() {
    while (!IsStopRequested()) {
      idle_.store(IsPauseRequested());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    SetCancelled("stopped");
  }

  Body on_start;  // set before the run starts

  int runs() const { return runs_.load(); }
  int interrupts() const { return interrupts_.load(); }

 private:
  Body body_;
  TaskTraits traits_;
  std::atomic<bool> idle_{false};
  std::atomic<int> runs_{0};
  std::atomic<int> interrupts_{0};
};

inline TaskConfig MakeConfig(const std::string& id, Channel channel, bool uart_only = false) {
  TaskConfig config;
  config.id = id;
  config.name = id;
  config.channel = channel;
  config.uart_only = uart_only;
  return config;
}

inline std::shared_ptr<ScriptedTask> AddTask(TaskManager& manager, const std::string& id, Channel channel,
                                             ScriptedTask::Body body, TaskTraits traits = {}) {
  auto task = std::make_shared<ScriptedTask>(MakeConfig(id, channel), std::move(body), traits);
  manager.RegisterTask(task);
  return task;
}

// Collects the callbacks of runs; safe to read while workers call it.
class CallbackLog {
 public:
  TaskCallbacks Callbacks() {
    TaskCallbacks callbacks;
    callbacks.on_state = [this](const std::string& id, TaskState state) {
      std::lock_guard lock(mutex_);
      states_.emplace_back(id, state);
    };
    callbacks.on_progress = [this](const std::string&, const std::string& text) {
      std::lock_guard lock(mutex_);
      progress_.push_back(text);
    };
    callbacks.on_finished = [this](const std::string& id, const TaskOutcome& outcome) {
      std::lock_guard lock(mutex_);
      finished_.emplace_back(id, outcome);
    };
    return callbacks;
  }
  size_t finished_count() const {
    std::lock_guard lock(mutex_);
    return finished_.size();
  }
  std::vector<std::pair<std::string, TaskOutcome>> finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  std::vector<std::pair<std::string, TaskState>> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  // The states reported, in order, whatever the id.
  std::vector<TaskState> state_sequence() const {
    std::lock_guard lock(mutex_);
    std::vector<TaskState> sequence;
    for (const auto& entry : states_) sequence.push_back(entry.second);
    return sequence;
  }
  std::vector<std::string> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  bool WaitFinished(size_t count) const {
    return WaitFor([&] { return finished_count() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, TaskState>> states_;
  std::vector<std::string> progress_;
  std::vector<std::pair<std::string, TaskOutcome>> finished_;
};

}  // namespace jz::core::testing
