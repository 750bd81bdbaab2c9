// "firmware_upgrade_uart": the UART boot-loader exchange.
#include "tasks/firmware_upgrade_uart_task.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "engine/data_center.h"
#include "engine/io_interface.h"
#include "tasks/boot_loader_packet.h"

namespace jz::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kX = 0x58;  // hands the console to the boot loader
constexpr char kGreeting[] = "Enter Bootloader!";
constexpr size_t kGreetingLength = sizeof(kGreeting) - 1;
// The greeting counts only where it starts within the first nine bytes since 'X'.
constexpr size_t kGreetingLastOffset = 8;
constexpr char kAck[] = "OK";
constexpr char kRefused[] = "Upgrade failed";
constexpr char kCompleted[] = "completed";
constexpr auto kPollSleep = std::chrono::milliseconds(5);

bool GreetingWithinReach(const std::vector<uint8_t>& buffer) {
  for (size_t offset = 0; offset <= kGreetingLastOffset; ++offset) {
    if (buffer.size() < kGreetingLength + offset) break;
    if (std::equal(kGreeting, kGreeting + kGreetingLength, buffer.begin() + static_cast<long>(offset)))
      return true;
  }
  return false;
}

std::string RawText(const std::vector<uint8_t>& chunk) {
  return "fw_raw:" + std::string(chunk.begin(), chunk.end());
}

}  // namespace

FirmwareUpgradeUartTask::FirmwareUpgradeUartTask(const TaskConfig& config, std::vector<uint8_t> image,
                                                 uint64_t packet_size)
    : FirmwareUpgradeTask(config, std::move(image)), packet_size_(packet_size) {}

bool FirmwareUpgradeUartTask::SetPacketSize(uint64_t packet_size) {
  std::lock_guard lock(settings_mutex_);
  if (Busy()) return false;
  packet_size_ = packet_size;
  return true;
}

uint64_t FirmwareUpgradeUartTask::packet_size() const {
  std::lock_guard lock(settings_mutex_);
  return packet_size_;
}

void FirmwareUpgradeUartTask::Run() {
  BeginRun();
  std::vector<uint8_t> image;
  uint64_t packet_size = 0;
  {
    std::lock_guard lock(settings_mutex_);
    image = ImageCopyLocked();
    packet_size = packet_size_;
  }
  IoInterface* link = io();
  DataCenter* store = uart_store();
  if (RefuseBeforeSending(link != nullptr && store != nullptr, image, packet_size)) return;
  const size_t size = static_cast<size_t>(packet_size);
  const size_t packets = BootPacketCount(image.size(), size);

  // Console text of an earlier exchange must not stand in the greeting buffer: it holds only what
  // came after 'X'.
  store->DrainUart();
  link->SendUart(&kX, 1);

  std::vector<uint8_t> greeting;
  for (const auto deadline = Clock::now() + std::chrono::milliseconds(enter_timeout_ms);;) {
    if (Clock::now() >= deadline) {
      SetFailed("enter bootloader timeout");
      return;
    }
    if (IsStopRequested()) {
      SetCancelled("stop requested");
      return;
    }
    auto chunk = store->TryPullUart();
    if (!chunk) {
      std::this_thread::sleep_for(kPollSleep);
      continue;
    }
    NotifyProgress(RawText(*chunk));
    greeting.insert(greeting.end(), chunk->begin(), chunk->end());
    if (GreetingWithinReach(greeting)) break;
  }
  NotifyProgress("bootloader entered");
  std::this_thread::sleep_for(std::chrono::milliseconds(enter_settle_ms));

  // Every chunk is reported raw and gathered into the reply text.
  std::vector<uint8_t> reply;
  auto pull_reply = [&] {
    if (auto chunk = store->TryPullUart()) {
      NotifyProgress(RawText(*chunk));
      reply.insert(reply.end(), chunk->begin(), chunk->end());
    } else {
      std::this_thread::sleep_for(kPollSleep);
    }
  };

  for (size_t i = 0; i < packets; ++i) {
    if (IsStopRequested()) return EndUnfinished(true, "stop requested");
    // Each packet is acknowledged by its own answer, the last one too.
    reply.clear();
    const size_t begin = i * size;
    const size_t len = std::min(size, image.size() - begin);
    const std::vector<uint8_t> packet =
        BuildBootPacket(image.data() + begin, len, static_cast<uint8_t>(packets - (i + 1)));
    link->SendUartFrame(packet.data(), packet.size());
    MarkPacketSent();

    for (const auto deadline = Clock::now() + std::chrono::milliseconds(ack_timeout_ms);;) {
      if (Clock::now() >= deadline)
        return EndUnfinished(false, "packet ack timeout at part " + std::to_string(i));
      if (IsStopRequested()) return EndUnfinished(true, "stop requested");
      pull_reply();
      if (ContainsText(reply, kRefused))
        return EndUnfinished(false, "upgrade failed at part " + std::to_string(i));
      if (ContainsText(reply, kAck)) break;
    }
    ReportPercent(static_cast<int32_t>((100 * (i + 1)) / packets));
  }

  // The reply text still holds what came with the last "OK": a completion text in the same chunk
  // ends the wait at once. A refusal after the last packet is the boot loader rejecting the image.
  for (const auto deadline = Clock::now() + std::chrono::milliseconds(complete_timeout_ms);;) {
    if (ContainsText(reply, kRefused)) return EndUnfinished(false, "upgrade failed after the last part");
    if (ContainsText(reply, kCompleted)) break;
    if (Clock::now() >= deadline) return EndUnfinished(false, "upgrade complete timeout");
    if (IsStopRequested()) return EndUnfinished(true, "stop requested");
    pull_reply();
  }
  EndDone("fw upgrade done");
}

}  // namespace jz::core
