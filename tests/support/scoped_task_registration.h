// Test tasks that stand in for the engine's registered tasks under the same ids for as long as the
// object lives, and put back what was registered there before (or nothing), so that a case leaves the
// process-wide engine as it found it whatever ran before it in the same process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/task_base.h"
#include "engine/task_manager.h"

namespace jz::core {

// The registry's map, under the engine's own mutex. An id is swapped only while no run of it is
// running or finishing: a run keeps using the task object it started with.
struct TaskRegistryTestAccess {
  TaskManager& engine;

  // Replaces the registration of `task`'s id with `task` and returns what was registered there (null
  // for nothing) through `previous`; false, changing nothing, while a run of the id is not over.
  bool Swap(const std::string& id, std::shared_ptr<TaskBase> task, std::shared_ptr<TaskBase>* previous) const {
    std::lock_guard lock(engine.mutex_);
    if (engine.running_.count(id) || engine.finishing_.count(id)) return false;
    auto found = engine.registered_.find(id);
    *previous = found == engine.registered_.end() ? nullptr : found->second;
    if (task) {
      engine.registered_[id] = std::move(task);
    } else {
      engine.registered_.erase(id);
    }
    return true;
  }
};

}  // namespace jz::core

namespace jz::test {

class ScopedTaskRegistration {
 public:
  // How long a swap waits for a run of the id to end (an earlier case's run winding down).
  static constexpr std::chrono::seconds kIdleWait{5};

  ScopedTaskRegistration(core::TaskManager& engine, const std::vector<std::shared_ptr<core::TaskBase>>& tasks)
      : access_{engine} {
    for (const std::shared_ptr<core::TaskBase>& task : tasks) {
      std::shared_ptr<core::TaskBase> previous;
      if (!SwapWhenIdle(task->id(), task, &previous)) {
        ADD_FAILURE() << "a run of " << task->id() << " did not end: its test task does not stand in";
        failed_.push_back(task->id());
        continue;
      }
      replaced_.emplace_back(task->id(), std::move(previous));
    }
  }

  ~ScopedTaskRegistration() {
    // The test has stopped its runs; each is waited for before its id gets its own task back.
    for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
      std::shared_ptr<core::TaskBase> ours;
      if (!SwapWhenIdle(it->first, it->second, &ours))
        ADD_FAILURE() << "a run of " << it->first << " did not end: its test task stays registered";
    }
  }

  ScopedTaskRegistration(const ScopedTaskRegistration&) = delete;
  ScopedTaskRegistration& operator=(const ScopedTaskRegistration&) = delete;

  // Every task stands in under its id.
  bool ok() const { return failed_.empty(); }

 private:
  bool SwapWhenIdle(const std::string& id, std::shared_ptr<core::TaskBase> task,
                    std::shared_ptr<core::TaskBase>* previous) const {
    const auto until = std::chrono::steady_clock::now() + kIdleWait;
    while (!access_.Swap(id, task, previous)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  core::TaskRegistryTestAccess access_;
  std::vector<std::pair<std::string, std::shared_ptr<core::TaskBase>>> replaced_;
  std::vector<std::string> failed_;
};

}  // namespace jz::test
