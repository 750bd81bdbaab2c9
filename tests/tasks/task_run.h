// Running one task on a test's engine: start, wait for the finish callback and for the worker to
// end (so that the same id can start again at once), with the outcome and the progress texts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/task_manager.h"

namespace jz::core::task_test {

// Polls `done` every millisecond until it holds or `limit` passes; returns its last answer.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// One finished run as the engine reported it.
struct RunResult {
  TaskOutcome outcome;
  std::vector<std::string> progress;
  std::chrono::milliseconds elapsed{0};
  std::chrono::steady_clock::time_point finished_at{};
};

// `on_start`, when given, runs on the test thread right after the start was accepted (to stop the
// task at a chosen moment, for example).
inline RunResult RunTask(TaskManager& engine, const std::string& id,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                         const std::function<void()>& on_start = {}) {
  auto progress = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
  auto finished =
      std::make_shared<std::promise<std::pair<TaskOutcome, std::chrono::steady_clock::time_point>>>();
  auto outcome = finished->get_future();
  TaskCallbacks callbacks;
  callbacks.on_progress = [progress](const std::string&, const std::string& text) {
    std::lock_guard lock(progress->first);
    progress->second.push_back(text);
  };
  callbacks.on_finished = [finished](const std::string&, const TaskOutcome& result) {
    finished->set_value({result, std::chrono::steady_clock::now()});
  };
  const auto start = std::chrono::steady_clock::now();
  RunResult result;
  if (!engine.Start(id, callbacks)) {
    result.outcome = outcome.get().first;  // the refusal
    return result;
  }
  if (on_start) on_start();
  if (outcome.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << id << " did not finish within " << limit.count() << " ms";
    engine.Stop(id);
    outcome.wait();
  }
  std::tie(result.outcome, result.finished_at) = outcome.get();
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(result.finished_at - start);
  EXPECT_TRUE(WaitFor([&] { return engine.active_threads() == 0; }));
  std::lock_guard lock(progress->first);
  result.progress = progress->second;
  return result;
}

}  // namespace jz::core::task_test
