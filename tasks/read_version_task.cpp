// "read_version": asks the drive for its firmware versions over the UART console.
#include "tasks/read_version_task.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/data_center.h"
#include "engine/frame_extractor.h"
#include "tasks/task_log.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {
constexpr int kReplyTimeoutMs = 500;
constexpr size_t kReplyLength = 9;  // 'f', 4 boot-loader bytes, 4 application bytes
constexpr auto kCanPollInterval = std::chrono::milliseconds(1);
constexpr const char* kNoReply = "read version can: no reply";

// Describes the reply for PullFrame: header byte 'f' and a fixed length of kReplyLength.
FrameSpec VersionReplySpec() {
  FrameSpec spec;
  spec.header = {'f'};
  spec.min_length = kReplyLength;
  spec.fixed_length = kReplyLength;
  spec.fixed = true;
  spec.name = "read_version_uart_reply";
  return spec;
}
}  // namespace

ReadVersionTask::ReadVersionTask(const TaskConfig& config) : TaskBase(config) {}

// Only Channel::Uart goes to the console; every other channel, V0 ones included, takes the CAN
// path.
void ReadVersionTask::Run() {
  if (config().channel == Channel::Uart) {
    RunUart();
  } else {
    RunCan();
  }
}

// Only the master id is kept; the CAN request below always goes to 0x7FF whatever CAN id is given.
void ReadVersionTask::SetCanParams(uint32_t /*can_id*/, uint32_t master_id, uint32_t /*control_mode*/) {
  reply_id = master_id;
}

bool ReadVersionTask::RunUart() {
  // Console request; the answer is the 9-byte frame that VersionReplySpec describes.
  static constexpr uint8_t kCmd[] = {0x55, 0x66, 0xAA};
  if (!console::OpenAndSend(*this, kCmd, sizeof kCmd)) return false;

  std::vector<uint8_t> reply;
  // No stop flag: the drive is given its whole reply window.
  if (!uart_store()->PullFrame(VersionReplySpec(), &reply, kReplyTimeoutMs, nullptr)) {
    console::EndWithoutReply(*this, "read version timeout");
    return false;
  }
  // Guards the fixed offsets below, which read up to index 8.
  if (reply.size() < kReplyLength || reply[0] != 'f') {
    SetFailed("invalid version frame");
    return false;
  }
  std::copy(reply.begin() + 1, reply.begin() + 5, loader_version.begin());
  std::copy(reply.begin() + 5, reply.begin() + 9, app_version.begin());
  version_valid = true;
  NotifyProgress("app: " + FormatVersion(app_version));
  SetSucceeded();
  return true;
}

bool ReadVersionTask::RunCan() {
  // Sent unchanged on the parameter identifier; the answer is awaited on reply_id, not on 0x7FF
  // unless the two match.
  static constexpr uint8_t kRequest[] = {0xEE, 0x00, 0x00, 0x11};
  static constexpr uint32_t kParamId = 0x7FF;
  IoInterface* io = this->io();
  DataCenter* store = can_store();
  if (io == nullptr || store == nullptr) {
    SetFailed("io not bound");
    return false;
  }
  io->SendCan(kParamId, kRequest, sizeof kRequest);
  // The answer needs a bus round trip: wait for it instead of looking only once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  for (;;) {
    // The first packet of at least 8 bytes on reply_id is taken as the answer with no check of its
    // content: bytes 0-3 become the loader version and bytes 4-7 the application version. Shorter
    // packets are dropped.
    if (auto packet = store->TryPullCan(reply_id); packet && packet->length >= 8) {
      std::copy(packet->data.begin(), packet->data.begin() + 4, loader_version.begin());
      std::copy(packet->data.begin() + 4, packet->data.begin() + 8, app_version.begin());
      version_valid = true;
      SetSucceeded();
      return true;
    }
    // Looked at after each empty poll, so a stop takes effect within about one poll interval.
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return false;
    }
    if (store->link_lost()) {  // no answer can come now: ended at once, with the reason in the log
      TaskLog(id() + ": " + kNoReply + ", " + console::DeviceLostText(*store));
      break;
    }
    // Polled every millisecond until 500 ms after the request went out.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kCanPollInterval);
  }
  SetFailed(kNoReply);
  return false;
}

std::string ReadVersionTask::FormatVersion(const std::array<uint8_t, 4>& version) {
  std::string text;
  for (size_t i = 0; i < version.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(version[i]);
  }
  return text;
}

}  // namespace jz::core
