// Warning lines of the device tasks, handed to a sink the program installs.
#include "tasks/task_log.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace jz::core {

namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

TaskLogSink& Sink() {
  static TaskLogSink sink;
  return sink;
}

}  // namespace

TaskLogSink SetTaskLogSink(TaskLogSink sink) {
  std::lock_guard lock(SinkMutex());
  return std::exchange(Sink(), std::move(sink));
}

void TaskLog(const std::string& line) {
  TaskLogSink sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = Sink();
  }
  if (sink) {
    sink(line);
  } else {
    std::cerr << line << '\n';
  }
}

}  // namespace jz::core
