// Warning lines of the device tasks and flows that belong in the program's log rather than in a task's
// messages (a drive left with half an image, a step given a value it cannot use). The standard-library
// tasks cannot reach the Qt logger themselves: the program installs a sink that forwards there.
#pragma once

#include <functional>
#include <string>

namespace jz::core {

using TaskLogSink = std::function<void(const std::string& line)>;

// Replaces the sink (empty: standard error). Any thread; returns the sink it replaced.
TaskLogSink SetTaskLogSink(TaskLogSink sink);
// Hands one line to the sink, from any thread.
void TaskLog(const std::string& line);

}  // namespace jz::core
