// The classic-CAN parameter protocol: request frames and answer checks.
#include "tasks/can_param_protocol.h"

namespace jz::core::can_param {

Frame Request(uint32_t can_id, uint8_t command, uint8_t rid, uint32_t value) {
  return {static_cast<uint8_t>(can_id),        static_cast<uint8_t>(can_id >> 8),
          command,                             rid,
          static_cast<uint8_t>(value),         static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16),   static_cast<uint8_t>(value >> 24)};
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

}  // namespace jz::core::can_param
