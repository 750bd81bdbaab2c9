// Running one task with a hook on its progress texts, called on the task's own thread as each text
// is reported: a test stops the task at an exact point of its exchange this way.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/task_manager.h"
#include "tests/tasks/task_run.h"

namespace jz::core::task_test {

inline RunResult RunHooked(TaskManager& engine, const std::string& id,
                           const std::function<void(const std::string&)>& hook,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  auto done = std::make_shared<std::promise<TaskOutcome>>();
  auto progress = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
  TaskCallbacks callbacks;
  callbacks.on_progress = [progress, hook](const std::string&, const std::string& text) {
    {
      std::lock_guard lock(progress->first);
      progress->second.push_back(text);
    }
    if (hook) hook(text);
  };
  callbacks.on_finished = [done](const std::string&, const TaskOutcome& outcome) {
    done->set_value(outcome);
  };
  RunResult result;
  auto finished = done->get_future();
  if (!engine.Start(id, callbacks)) {
    result.outcome = finished.get();
    return result;
  }
  if (finished.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << id << " did not finish within " << limit.count() << " ms";
    engine.Stop(id);
  }
  result.outcome = finished.get();
  EXPECT_TRUE(WaitFor([&] { return engine.active_threads() == 0; }));
  std::lock_guard lock(progress->first);
  result.progress = progress->second;
  return result;
}

}  // namespace jz::core::task_test
