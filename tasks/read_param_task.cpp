// "read_param": reads the drive's parameter record over the UART console.
#include "tasks/read_param_task.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/data_center.h"
#include "engine/frame_extractor.h"
#include "engine/task_protocols.h"
#include "tasks/uart_console.h"

namespace jz::core {

namespace {
constexpr int kReplyTimeoutMs = 500;
// A version-32 or version-37 reply (130 or 150 bytes) looks like the start of a longer one until the
// drive falls silent.
// The silence must outlast any pause inside a reply as it reaches the store: one byte at 4800 baud
// takes about 2 ms, but the serial path hands on its reads every 10 ms and holds a read that ends in
// 0xAA (as every reply does) for up to 50 ms, because 0xAA also starts a serial CAN adapter frame.
// 150 ms leaves a margin over both and still ends well inside the 500 ms reply window.
constexpr int kQuietEndMs = 150;
constexpr int kSliceMs = 10;  // how often the silence is looked at
constexpr size_t kPayloadV32 = 128;
constexpr size_t kPayloadV37 = 148;
constexpr size_t kPayloadV39 = 156;

// Pulls one reply with `extractor`. A reply whose end is told only by the silence after it (a
// shorter record whose end byte is there while a longer one cannot yet be ruled out) is taken once
// no byte has come for kQuietEndMs, or when the reply window closes.
bool PullReply(DataCenter* store, FrameExtractor* extractor, std::vector<uint8_t>* frame) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  size_t buffered_before = extractor->buffered_size();
  auto last_growth = Clock::now();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || store->link_lost()) break;
    // No stop flag: the drive is given its whole reply window.
    if (store->PullStreamFrame(extractor, frame,
                               static_cast<int>(std::min<long long>(left.count(), kSliceMs)), nullptr)) {
      return true;
    }
    const size_t buffered = extractor->buffered_size();
    if (buffered != buffered_before) {
      buffered_before = buffered;
      last_growth = Clock::now();
    } else if (buffered > 0 && Clock::now() - last_growth >= std::chrono::milliseconds(kQuietEndMs)) {
      std::vector<uint8_t> residual = extractor->TakeResidual();
      if (proto::CutReadParamReplyAtEnd(residual, frame)) return true;
      extractor->Append(residual);
      last_growth = Clock::now();  // look again only after another quiet spell
    }
  }
  return proto::CutReadParamReplyAtEnd(extractor->TakeResidual(), frame);
}
}  // namespace

ReadParamTask::ReadParamTask(const TaskConfig& config) : TaskBase(config) {}

void ReadParamTask::Run() {
  if (console::RequireUartChannel(*this)) RunUart();
}

bool ReadParamTask::RunUart() {
  static constexpr uint8_t kCmd[] = {0x55, 0x67, 0xAA};
  if (!console::OpenAndSend(*this, kCmd, sizeof kCmd)) return false;

  FrameExtractor extractor(proto::MakeReadParamSpec());
  std::vector<uint8_t> reply;
  if (!PullReply(uart_store(), &extractor, &reply)) {
    console::EndWithoutReply(*this, "read param timeout");
    return false;
  }
  if (!ParseReply(reply)) return false;
  NotifyProgress("read_param ok, version=" + std::to_string(static_cast<int>(esc_inf.version)));
  SetSucceeded();
  return true;
}

bool ReadParamTask::ParseReply(const std::vector<uint8_t>& frame) {
  const size_t n = frame.size();
  if (n < 2 || frame.front() != proto::kReadParamStart || frame.back() != proto::kReadParamEnd) {
    SetFailed("invalid frame head/tail, size=" + std::to_string(n));
    return false;
  }
  const size_t payload = n - 2;
  ParamVersion version;
  if (payload == kPayloadV37) {
    version = ParamVersion::kV37;
  } else if (payload == kPayloadV39) {
    version = ParamVersion::kV39;
  } else if (payload == kPayloadV32) {
    version = ParamVersion::kV32;
  } else {
    SetFailed("unexpected payload len=" + std::to_string(payload));
    return false;
  }
  EscInf decoded;
  if (!decoded.ParsePayload(frame.data() + 1, payload, version)) {
    SetFailed("parse payload failed");
    return false;
  }
  esc_inf = decoded;
  new_format = version == ParamVersion::kV39;
  return true;
}

}  // namespace jz::core
