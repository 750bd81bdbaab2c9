// The task registry: creates the one long-lived instance of every device task under its fixed id, so
// that pages, flows and dialogs start tasks by id only. Called once at start-up on the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/io_interface.h"
#include "engine/task_base.h"
#include "engine/task_manager.h"
#include "engine/task_types.h"

namespace jz::core {

// One registered task: its id (also its name), link, UART flag and how to build it from its
// configuration with the starting values of what the pages set before a run.
struct TaskRegistration {
  std::string id;
  Channel channel = Channel::Uart;
  bool uart_only = false;
  std::function<std::shared_ptr<TaskBase>(const TaskConfig&)> make;
  // Optional: tells a task that reaches other tasks which engine it was registered with.
  std::function<void(TaskBase&, TaskManager&)> bind_engine = {};
};

// The rows in registration order.
const std::vector<TaskRegistration>& TaskRegistrations();

// Stores `io` (may be null) as the engine's transmit interface first, then registers one instance
// per row. True only when every id was new; a second call replaces the interface and returns false,
// leaving the registered tasks as they were.
bool RegisterAllTasks(TaskManager& engine, IoInterface* io);
// The same on the engine's process-wide instance.
bool RegisterAllTasks(IoInterface* io);

}  // namespace jz::core
