// The drive's UART console opening.
#include "tasks/uart_console.h"

#include <chrono>
#include <thread>

#include "engine/data_center.h"
#include "tasks/task_log.h"

namespace jz::core::console {

bool OpenAndSend(TaskBase& task, const uint8_t* command, size_t len) {
  static constexpr uint8_t kExitMode[] = {0x1B};  // leaves whatever mode the drive is in
  static constexpr uint8_t kS[] = {'s'};          // the key that precedes every command group
  IoInterface* io = task.io();
  DataCenter* store = task.uart_store();
  if (io == nullptr || store == nullptr) {
    task.SetFailed("io not bound");
    return false;
  }
  io->SendUart(kExitMode, sizeof kExitMode);
  std::this_thread::sleep_for(std::chrono::milliseconds(kModeSwitchPauseMs));
  io->SendUart(kS, sizeof kS);
  std::this_thread::sleep_for(std::chrono::milliseconds(kModeSwitchPauseMs));
  // Console echo or a late reply to an earlier request must not be taken for this command's reply.
  store->DrainUart();
  io->SendUart(command, len);
  return true;
}

bool RequireUartChannel(TaskBase& task) {
  if (task.config().channel == Channel::Uart) return true;
  task.SetFailed("can channel not implemented yet");
  return false;
}

std::string DeviceLostText(const DataCenter& store) {
  const std::string reason = store.link_lost_reason();
  return reason.empty() ? "device lost" : "device lost: " + reason;
}

void EndWithoutReply(TaskBase& task, const std::string& timeout_message) {
  const DataCenter* store = task.uart_store();
  if (task.IsStopRequested()) {
    task.SetCancelled("stop requested");
    return;
  }
  // The wait ended at once when the link went away; the outcome keeps the task's own text, which the
  // pages key on, and the log says why.
  if (store != nullptr && store->link_lost())
    TaskLog(task.id() + ": " + timeout_message + ", " + DeviceLostText(*store));
  task.SetFailed(timeout_message);
}

}  // namespace jz::core::console
