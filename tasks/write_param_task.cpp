// "write_param": writes the parameter record through the UART console.
#include "tasks/write_param_task.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_center.h"
#include "engine/task_protocols.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {
constexpr int kReplyTimeoutMs = 3000;
// The drive stores the record after it has answered; the channel stays ours meanwhile.
constexpr int kAfterAcceptMs = 100;
constexpr uint8_t kAccepted = 'U';
constexpr uint8_t kRejected = 'Z';
}  // namespace

WriteParamTask::WriteParamTask(const TaskConfig& config, const EscInf& record)
    : TaskBase(config), esc_inf(record) {}

void WriteParamTask::Run() {
  if (console::RequireUartChannel(*this)) RunUart();
}

bool WriteParamTask::RunUart() {
  static constexpr uint8_t kHeader[] = {'U', 'g', 'U'};
  // A success of an earlier run says nothing about this one.
  written = false;
  if (io() == nullptr || uart_store() == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  if (static_cast<int>(esc_inf.version) == 0) {
    SetFailed("write param: unknown version, read params first");
    return false;
  }
  const std::vector<uint8_t> payload = esc_inf.SerializePayload();
  // The drive reads as many words as its own record has: a header with a short payload, or none,
  // would make it take the next command's bytes as parameters.
  if (payload.empty() || payload.size() != ParamPayloadSize(esc_inf.version)) {
    SetFailed("write param: unsupported version " + std::to_string(static_cast<int>(esc_inf.version)));
    return false;
  }
  std::vector<uint8_t> frame(std::begin(kHeader), std::end(kHeader));
  frame.insert(frame.end(), payload.begin(), payload.end());
  if (!console::OpenAndSend(*this, frame.data(), frame.size())) return false;

  std::vector<uint8_t> reply;
  // No stop flag: the drive is given its whole reply window.
  if (!uart_store()->PullFrame(proto::MakeWriteParamSpec(), &reply, kReplyTimeoutMs, nullptr)) {
    console::EndWithoutReply(*this, "write param timeout");
    return false;
  }
  if (reply.size() >= 3 && reply[2] == kRejected) {
    SetFailed("write param rejected by device (0x5A)");
    return false;
  }
  if (reply.size() >= 3 && reply[2] == kAccepted) {
    written = true;
    SetSucceeded();
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterAcceptMs));
    return true;
  }
  SetFailed("invalid write param reply");
  return false;
}

}  // namespace jz::core
