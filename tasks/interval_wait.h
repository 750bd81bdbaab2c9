// The pause between two sends of the user-frame senders: polled in 10 ms steps so that a stop ends it
// at once and the engine's suspension holds it (the deadline stays where it was while suspended).
#pragma once

#include "engine/task_base.h"

namespace jz::core {

// Returns at the first 10 ms step at or after now + ms, or as soon as a stop is requested. While the
// task is suspended it keeps waiting, also past the deadline.
void WaitIntervalSteps(const TaskBase& task, int ms);

}  // namespace jz::core
