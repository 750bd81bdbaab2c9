// CANopen identifiers of one node and the classifier of its received CAN packets (SDO answers,
// heartbeats, the first two transmit PDOs). Stateless; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/io_interface.h"

namespace jz::core::canopen {

inline constexpr uint32_t kNmtId = 0x000;
inline constexpr uint32_t kSdoRequestBase = 0x600;
inline constexpr uint32_t kSdoResponseBase = 0x580;
inline constexpr uint32_t kHeartbeatBase = 0x700;
// The predefined connection set has four PDOs of each direction.
inline constexpr uint8_t kPredefinedPdoCount = 4;

inline constexpr uint32_t SdoRequestId(uint32_t node) { return kSdoRequestBase + node; }
inline constexpr uint32_t SdoResponseId(uint32_t node) { return kSdoResponseBase + node; }
inline constexpr uint32_t HeartbeatId(uint32_t node) { return kHeartbeatBase + node; }

enum class PdoDirection : uint8_t { kTransmit, kReceive };

// The predefined identifier of PDO n (1..4) of a node: transmit 0x180 + 0x100*(n-1) + node,
// receive 0x200 + 0x100*(n-1) + node. Everything that addresses a PDO by identifier goes through
// here. nullopt for PDO numbers outside the predefined set.
std::optional<uint32_t> PdoCobId(uint8_t pdo, PdoDirection direction, uint32_t node);

enum class RxKind : int32_t {
  kNone = 0,
  kSdoReadData = 1,
  kSdoWriteAck = 2,
  kSdoAbort = 3,
  kHeartbeat = 4,
  kTpdo1 = 5,
  kTpdo2 = 6,
};

// Fields a kind does not use are 0.
struct CanopenRxMessage {
  RxKind kind = RxKind::kNone;
  uint32_t can_id = 0;
  uint8_t command = 0;            // SDO command byte (byte 0)
  uint16_t index = 0;             // SDO object index (bytes 1-2, LE)
  uint8_t sub_index = 0;          // SDO sub-index (byte 3)
  std::array<uint8_t, 4> data{};  // SDO read data
  int32_t data_len = 0;           // valid bytes in data (1..4)
  uint32_t abort_code = 0;
  uint8_t nmt_state = 0;  // heartbeat state byte
  std::array<uint8_t, 8> pdo_data{};
};

class CanopenReceiveParser {
 public:
  static CanopenRxMessage Parse(const CanPacket& packet, uint32_t node);
  static bool IsSdoResponse(uint32_t id, uint32_t node) { return id == SdoResponseId(node); }
  static bool IsHeartbeat(uint32_t id, uint32_t node) { return id == HeartbeatId(node); }
  static bool IsTpdo(uint32_t id, uint32_t node, uint8_t n);
};

// SDO abort code -> text. The codes are the drive's own numbering (not CiA 301's), and so is the
// byte order of the code in the abort frame (see Parse).
const std::map<uint32_t, std::string>& canopen_abort_codes();

}  // namespace jz::core::canopen
