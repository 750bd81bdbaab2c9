// The task log's lines collected while the object lives, for tests that check what a task or flow logged.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tasks/task_log.h"

namespace jz::core::task_test {

class TaskLogLines {
 public:
  TaskLogLines()
      : previous_(SetTaskLogSink([this](const std::string& line) {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        })) {}
  ~TaskLogLines() { SetTaskLogSink(std::move(previous_)); }
  TaskLogLines(const TaskLogLines&) = delete;
  TaskLogLines& operator=(const TaskLogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  TaskLogSink previous_;  // last: the sink is put in place once the lines can be taken
};

}  // namespace jz::core::task_test
