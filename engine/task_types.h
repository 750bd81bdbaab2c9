// The vocabulary shared by the engine, the tasks and the Qt bridges: task states, channels,
// the configuration of a task, the outcome of a run and the three callbacks of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/io_interface.h"

namespace jz::core {

enum class TaskState : int32_t {
  Created = 0,
  Starting = 1,
  Running = 2,
  Stopping = 3,
  Done = 4,       // final
  Failed = 5,     // final
  Cancelled = 6,  // final
};

// "Created" .. "Cancelled"; "Unknown" for any other value.
const char* TaskStateToString(TaskState state);
// True exactly for Done, Failed and Cancelled.
bool IsTaskFinal(TaskState state);

// The link a task talks over; decides its resource class and whether it gets the v0 mailbox.
enum class Channel : int32_t {
  Uart = 0,    // the drive's UART console through the serial link
  Can = 1,     // classic CAN / CAN-FD through the USB adapter or the serial CAN adapter
  V0Uart = 2,  // v0 frames over the serial link
  V0Can = 3,   // v0 frames over CAN
};

struct TaskConfig {
  std::string id;    // unique, lower snake case; also the name of the task's mailbox box
  std::string name;  // display name
  Channel channel = Channel::Uart;
  bool uart_only = false;
  std::function<bool()> prev_chain;  // optional pre-condition, run on a start thread of its own
  std::function<void()> post_run;    // optional, run on the worker after release, before cleanup
};

struct TaskOutcome {
  bool success = false;
  TaskState final_state = TaskState::Created;  // written by TaskBase::Cleanup
  int32_t cancelled = 0;                       // 0 or 1
  std::string message;                         // failure or cancel text; empty on success
  int32_t code = 0;

  void Clear();
};

// Each may be empty (then skipped). They run on the task's worker thread, except on_state with
// Stopping (on the thread that asks to stop) and on_finished of a refused start (on the caller).
struct TaskCallbacks {
  std::function<void(const std::string& id, TaskState state)> on_state;
  std::function<void(const std::string& id, const std::string& text)> on_progress;
  std::function<void(const std::string& id, const TaskOutcome& outcome)> on_finished;
};

}  // namespace jz::core
