// The classic-CAN parameter protocol: request frames and answer checks.
#include "tasks/can_param_protocol.h"

#include <thread>

namespace jz::core::can_param {

// Builds and sends the 8-byte parameter requests on identifier 0x7FF, matches answers to the drive
// asked, decodes their value and gathers them from the CAN receive store. A run can empty the
// answer queue with DropQueued, send with SendRequest, then loop in CollectAnswers, whose `take`
// can filter with NamesDrive and decode with Value. Only the low 16 bits of the can id fit in
// bytes 0-1: can_id 0x10203 goes out as 03 02.
Frame Request(uint32_t can_id, uint8_t command, uint8_t rid, uint32_t value) {
  return {static_cast<uint8_t>(can_id),
          static_cast<uint8_t>(can_id >> 8),
          command,
          rid,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

void SendRequest(IoInterface& io, const Frame& frame) { io.SendCan(kRequestId, frame.data(), frame.size()); }

bool NamesDrive(const CanPacket& packet, uint32_t can_id) {
  if (packet.length < 2) return false;
  const uint32_t named = packet.data[0] | (static_cast<uint32_t>(packet.data[1]) << 8);
  return named == (can_id & 0xFFFFu);
}

uint32_t Value(const CanPacket& packet) {
  return packet.data[4] | (static_cast<uint32_t>(packet.data[5]) << 8) |
         (static_cast<uint32_t>(packet.data[6]) << 16) | (static_cast<uint32_t>(packet.data[7]) << 24);
}

void DropQueued(DataCenter& store, uint32_t id) {
  while (store.TryPullCan(id)) {
  }
}

Collected CollectAnswers(const TaskBase& task, DataCenter& store, uint32_t id, const CollectLimits& limits,
                         const std::function<bool(const CanPacket&)>& take,
                         const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  auto last_useful = Clock::now();
  // `done` is tested first, so if it already holds the call returns kDone without pulling or
  // checking the deadline.
  while (!done()) {
    if (Clock::now() >= limits.deadline) return Collected::kEnded;
    if (task.IsStopRequested()) return Collected::kStopped;
    if (auto packet = store.TryPullCan(id)) {
      if (take(*packet)) last_useful = Clock::now();
      // A pulled packet loops back without sleeping, so a backlog is drained at once and the quiet
      // check only runs on an empty queue.
      continue;
    }
    if (limits.quiet && Clock::now() - last_useful > *limits.quiet) return Collected::kEnded;
    std::this_thread::sleep_for(limits.poll);
  }
  return Collected::kDone;
}

}  // namespace jz::core::can_param
