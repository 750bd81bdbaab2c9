// The drive's UART console opening, shared by every task that talks to the console: leave the
// current mode, re-enter, discard what is pending, then send one command group. Task threads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/task_base.h"

namespace jz::core {
class DataCenter;
}

namespace jz::core::console {

// Pause after each of the two opening bytes, so the drive has switched mode before the next byte.
inline constexpr int kModeSwitchPauseMs = 20;

// Sends ESC, waits, sends 's', waits, drains the UART store and sends `command` in one write.
// Without a transmit interface or UART store the task fails with "io not bound", nothing is sent,
// and the result is false.
bool OpenAndSend(TaskBase& task, const uint8_t* command, size_t len);

// True for a task configured on the UART channel; any other channel fails the task with "can channel
// not implemented yet" (the console tasks have no CAN variant).
bool RequireUartChannel(TaskBase& task);

// "device lost: " and what the transport said happened to the link that fills `store`.
std::string DeviceLostText(const DataCenter& store);

// Ends a run whose reply did not come: Cancelled "stop requested" when a stop was asked meanwhile, else
// Failed with `timeout_message`. When the link went away (the wait then ended at once) the task log gets
// the task id, `timeout_message` and DeviceLostText.
void EndWithoutReply(TaskBase& task, const std::string& timeout_message);

}  // namespace jz::core::console
