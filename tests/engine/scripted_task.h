// Test helpers for the engine's flows and bridges: scripted tasks registered in the engine's task
// manager, flow steps, bounded waits and a latch. Header only, shared by the std and the Qt engine tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/task_base.h"
#include "engine/task_flow.h"
#include "engine/task_manager.h"

namespace jz::core::test_support {

using namespace std::chrono_literals;

// Polls a condition with a bounded deadline; thread tests wait on state, never on bare sleeps.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A task whose Run is a function given by the test. Ids are unique per process, since tasks are
// never unregistered and a test binary run by hand runs every case in one process.
class ScriptedTask : public TaskBase {
 public:
  using Body = std::function<void(ScriptedTask&)>;

  static std::shared_ptr<ScriptedTask> Register(const std::string& name, Body body) {
    static std::atomic<int> counter{0};
    TaskConfig config;
    config.id = "scripted_" + name + "_" + std::to_string(counter.fetch_add(1));
    config.name = config.id;
    config.channel = Channel::Uart;
    auto task = std::make_shared<ScriptedTask>(config, std::move(body));
    EXPECT_TRUE(TaskManager::instance().RegisterTask(task));
    return task;
  }

  ScriptedTask(const TaskConfig& config, Body body) : TaskBase(config), body_(std::move(body)) {}

  void Run() override {
    starts.fetch_add(1);
    body_(*this);
  }

  // A task that can pause reports idle only once its loop has seen the paused flag.
  bool IsPaused() const override { return idle.load(); }

  std::atomic<int> starts{0};
  std::atomic<bool> idle{false};

 private:
  Body body_;
};

inline void Succeed(ScriptedTask& task) { task.SetSucceeded(); }
inline void Fail(ScriptedTask& task) { task.SetFailed("boom"); }
inline void RunUntilStopped(ScriptedTask& task) {
  while (!task.IsStopRequested()) std::this_thread::sleep_for(1ms);
  task.SetCancelled("stopped by user");
}

// The periodic sender's shape: idles while suspended, ends on stop.
inline void PeriodicSender(ScriptedTask& task) {
  while (!task.IsStopRequested()) {
    task.idle.store(task.IsPauseRequested());
    std::this_thread::sleep_for(1ms);
  }
  task.idle.store(false);
  task.SetCancelled("stopped");
}

// A latch that a step or task waits on; shared so a detached run may outlive the test's scope.
struct Latch {
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
  void WaitReleased() {
    entered.store(true);
    WaitUntil([this] { return released.load(); }, 10000ms);
  }
};

// A task body that ignores its stop flag: it ends (successfully) only once the latch is released.
inline ScriptedTask::Body SucceedWhenReleased(std::shared_ptr<Latch> latch) {
  return [latch](ScriptedTask& task) {
    latch->WaitReleased();
    task.SetSucceeded();
  };
}

// Steps of the two kinds, as the flow builders make them.
inline TaskFlowStep TaskStep(const std::string& id, const std::shared_ptr<ScriptedTask>& task) {
  TaskFlowStep step;
  step.id = id;
  step.task_id = task->id();
  return step;
}

inline TaskFlowStep CustomStep(const std::string& id, std::function<bool(TaskFlowContext&)> fn) {
  TaskFlowStep step;
  step.id = id;
  step.custom = std::move(fn);
  return step;
}

// Gives a task stuck past its stop a short grace, and puts the engine's back afterwards.
class ShortStopGrace {
 public:
  explicit ShortStopGrace(int ms) : saved_(TaskManager::instance().stop_grace_ms()) {
    TaskManager::instance().set_stop_grace_ms(ms);
  }
  ~ShortStopGrace() { TaskManager::instance().set_stop_grace_ms(saved_); }
  ShortStopGrace(const ShortStopGrace&) = delete;
  ShortStopGrace& operator=(const ShortStopGrace&) = delete;

 private:
  int saved_;
};

}  // namespace jz::core::test_support
