// The pause between two sends of the user-frame senders.
#include "tasks/interval_wait.h"

#include <chrono>
#include <thread>

namespace jz::core {

namespace {
constexpr auto kStep = std::chrono::milliseconds(10);
}  // namespace

void WaitIntervalSteps(const TaskBase& task, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!task.IsStopRequested()) {
    if (!task.IsPauseRequested() && std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace jz::core
