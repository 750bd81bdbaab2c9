// Texts and predicates of the task vocabulary.
#include "engine/task_types.h"

namespace jz::core {

const char* TaskStateToString(TaskState state) {
  switch (state) {
    case TaskState::Created:
      return "Created";
    case TaskState::Starting:
      return "Starting";
    case TaskState::Running:
      return "Running";
    case TaskState::Stopping:
      return "Stopping";
    case TaskState::Done:
      return "Done";
    case TaskState::Failed:
      return "Failed";
    case TaskState::Cancelled:
      return "Cancelled";
  }
  // Reached only by a value cast from an integer outside 0..6.
  return "Unknown";
}

bool IsTaskFinal(TaskState state) {
  return state == TaskState::Done || state == TaskState::Failed || state == TaskState::Cancelled;
}

// Restores exactly the defaults of a freshly built outcome.
void TaskOutcome::Clear() {
  success = false;
  final_state = TaskState::Created;
  cancelled = 0;
  message.clear();
  code = 0;
}

}  // namespace jz::core
