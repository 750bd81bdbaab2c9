// The CANopen client (expedited SDO, NMT, PDO, object 0x2002).
#include "engine/canopen_protocol.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "engine/data_center.h"
#include "engine/io_interface.h"

namespace jz::core {

namespace {

using canopen::CanopenReceiveParser;
using canopen::CanopenRxMessage;
using canopen::RxKind;

// Command byte of an expedited upload (read) request; the frame's four data bytes stay zero.
constexpr uint8_t kSdoReadRequest = 0x40;
// Indexed by data length minus one: 1 byte gives 0x2F, 2 gives 0x2B, 3 gives 0x27, 4 gives 0x23.
constexpr std::array<uint8_t, 4> kSdoWriteCommands = {0x2F, 0x2B, 0x27, 0x23};  // 1..4 data bytes
// Bases of the PDO communication and mapping parameter objects; PDO n uses base + n - 1, so
// transmit PDO 2 maps through 0x1A01.
constexpr uint16_t kRpdoCommunication = 0x1400;
constexpr uint16_t kTpdoCommunication = 0x1800;
constexpr uint16_t kRpdoMapping = 0x1600;
constexpr uint16_t kTpdoMapping = 0x1A00;
constexpr auto kPollInterval = std::chrono::milliseconds(1);
constexpr auto kWriteSpacing = std::chrono::milliseconds(1);

void Pause() { std::this_thread::sleep_for(kWriteSpacing); }

// Least significant byte first, as SDO data travels: 0x12345678 becomes 78 56 34 12.
std::array<uint8_t, 4> LittleEndian(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

}  // namespace

// Bit length of a CANopen data type code for a mapping entry; a type without a fixed size gives no
// value.
std::optional<uint8_t> CanopenPdoBitLength(uint16_t data_type) {
  switch (data_type) {
    case 0x0001:  // BOOLEAN
      return 1;
    case 0x0002:  // INTEGER8
    case 0x0005:  // UNSIGNED8
      return 8;
    case 0x0003:  // INTEGER16
    case 0x0006:  // UNSIGNED16
      return 16;
    case 0x0010:  // INTEGER24
    case 0x0016:  // UNSIGNED24
      return 24;
    case 0x0004:  // INTEGER32
    case 0x0007:  // UNSIGNED32
    case 0x0008:  // REAL32
      return 32;
    case 0x0012:  // INTEGER40
    case 0x0018:  // UNSIGNED40
      return 40;
    case 0x000C:  // TIME_OF_DAY
    case 0x000D:  // TIME_DIFFERENCE
    case 0x0013:  // INTEGER48
    case 0x0019:  // UNSIGNED48
      return 48;
    case 0x0014:  // INTEGER56
    case 0x001A:  // UNSIGNED56
      return 56;
    case 0x0011:  // REAL64
    case 0x0015:  // INTEGER64
    case 0x001B:  // UNSIGNED64
      return 64;
    default:  // strings, DOMAIN and unknown codes have no fixed bit length
      return std::nullopt;
  }
}

CanopenProtocol::CanopenProtocol(IoInterface* io, DataCenter* can_store, uint32_t node)
    : io_(io), can_store_(can_store), node_(node) {}

bool CanopenProtocol::IsStopRequested() const { return stop_ != nullptr && stop_->load(); }

void CanopenProtocol::SendSdoFrame(uint8_t command, uint16_t index, uint8_t sub, const uint8_t* data,
                                   int len) {
  if (io_ == nullptr) return;
  // Frame: command, index low byte, index high byte, sub-index, then up to four data bytes with
  // the rest zero; index 0x2002 sub 1 starts cmd 02 20 01. Longer data is cut to four bytes, and
  // the frame is always 8 bytes.
  std::array<uint8_t, 8> frame{command, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub};
  if (data != nullptr && len > 0) std::copy(data, data + std::min(len, 4), frame.begin() + 4);
  io_->SendCan(canopen::SdoRequestId(node_), frame.data(), frame.size());
}

CanopenRxMessage CanopenProtocol::WaitSdoResponse(int timeout_ms) {
  if (can_store_ == nullptr) return {};
  // Polls this node's SDO response queue every millisecond until the deadline or a stop request;
  // on timeout, on stop or without a store it returns a default-constructed message.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsStopRequested()) break;
    if (auto packet = can_store_->TryPullCan(canopen::SdoResponseId(node_)))
      return CanopenReceiveParser::Parse(*packet, node_);
    std::this_thread::sleep_for(kPollInterval);
  }
  return {};
}

void CanopenProtocol::DrainStaleAnswers() {
  if (can_store_ == nullptr) return;
  // Empties answers already queued for this node, so one left over from an earlier, timed-out
  // transfer is not read as the answer to the request about to be sent.
  while (can_store_->TryPullCan(canopen::SdoResponseId(node_))) {
  }
}

std::optional<CanopenRxMessage> CanopenProtocol::AwaitAnswer(RxKind expected, uint16_t index, uint8_t sub,
                                                             int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each pass waits only the time left, so skipped foreign answers cannot stretch the whole wait
    // past timeout_ms.
    if (left.count() <= 0) return std::nullopt;
    CanopenRxMessage answer = WaitSdoResponse(static_cast<int>(left.count()));
    // A frame that parses to kNone before the deadline and without a stop does not end the wait.
    if (answer.kind == RxKind::kNone && (IsStopRequested() || std::chrono::steady_clock::now() >= deadline))
      return std::nullopt;
    // An abort ends the wait whatever object it names; its code stays in last_abort_ for the
    // caller.
    if (answer.kind == RxKind::kSdoAbort) {
      last_abort_ = answer.abort_code;
      return answer;
    }
    if (answer.kind == expected && answer.index == index && answer.sub_index == sub) return answer;
    // An answer to some other transfer (a late one, or another client's): not ours, keep waiting.
  }
}

bool CanopenProtocol::SdoWrite(uint16_t index, uint8_t sub, const uint8_t* data, int len, int timeout_ms) {
  // Expedited writes of 1 to 4 bytes only; an abort, a timeout or an answer of another kind gives
  // false.
  if (data == nullptr || len < 1 || len > 4 || io_ == nullptr) return false;
  DrainStaleAnswers();
  SendSdoFrame(kSdoWriteCommands[len - 1], index, sub, data, len);
  const auto answer = AwaitAnswer(RxKind::kSdoWriteAck, index, sub, timeout_ms);
  return answer && answer->kind == RxKind::kSdoWriteAck;
}

bool CanopenProtocol::SdoWrite(uint16_t index, uint8_t sub, const std::vector<uint8_t>& data,
                               int timeout_ms) {
  if (data.size() > 4) return false;
  return SdoWrite(index, sub, data.data(), static_cast<int>(data.size()), timeout_ms);
}

bool CanopenProtocol::SdoRead(uint16_t index, uint8_t sub, uint8_t* out, int* out_len, int timeout_ms) {
  if (io_ == nullptr) return false;
  DrainStaleAnswers();
  SendSdoFrame(kSdoReadRequest, index, sub, nullptr, 0);
  const auto answer = AwaitAnswer(RxKind::kSdoReadData, index, sub, timeout_ms);
  if (!answer || answer->kind != RxKind::kSdoReadData) return false;
  // out needs room for data_len bytes; a 2-byte answer leaves the rest of out untouched, and the
  // length comes back through out_len.
  if (out != nullptr) std::copy(answer->data.begin(), answer->data.begin() + answer->data_len, out);
  if (out_len != nullptr) *out_len = answer->data_len;
  return true;
}

bool CanopenProtocol::NmtState(uint8_t command, bool all_nodes) {
  if (io_ == nullptr) return false;
  // Node id 0 in the second byte addresses every node; no answer is awaited, so true only means
  // the frame went to the interface.
  const std::array<uint8_t, 2> frame{command, static_cast<uint8_t>(all_nodes ? 0 : node_)};
  io_->SendCan(canopen::kNmtId, frame.data(), frame.size());
  return true;
}

bool CanopenProtocol::WriteU32(uint16_t index, uint8_t sub, uint32_t value, int timeout_ms) {
  const auto bytes = LittleEndian(value);
  return SdoWrite(index, sub, bytes.data(), 4, timeout_ms);
}

bool CanopenProtocol::WriteU8(uint16_t index, uint8_t sub, uint8_t value, int timeout_ms) {
  return SdoWrite(index, sub, &value, 1, timeout_ms);
}

bool CanopenProtocol::PdoSwitch(uint8_t pdo, bool receive_pdo, bool enable, int timeout_ms) {
  const auto direction = receive_pdo ? canopen::PdoDirection::kReceive : canopen::PdoDirection::kTransmit;
  const auto cob_id = canopen::PdoCobId(pdo, direction, node_);
  if (!cob_id) return false;
  // Receive PDO 1 gives 0x1400, transmit PDO 3 gives 0x1802; the COB-ID word goes to sub-index 1.
  const uint16_t object = (receive_pdo ? kRpdoCommunication : kTpdoCommunication) + (pdo - 1);
  // Bit 31: PDO not valid; bit 30: no remote request (set for receive PDOs as the drive expects).
  uint32_t top = enable ? 0x00 : 0x80;
  if (receive_pdo) top |= 0x40;
  // Disabling a transmit PDO writes 0x80000000 | cob_id; enabling a receive PDO writes 0x40000000
  // | cob_id.
  return WriteU32(object, 1, (top << 24) | *cob_id, timeout_ms);
}

bool CanopenProtocol::PdoMapping(uint8_t pdo, bool receive_pdo,
                                 const std::vector<CanopenPdoMappingEntry>& entries, int timeout_ms) {
  if (pdo < 1) return false;
  // An entry without a real bit length (a string's, an unknown type's) would map garbage: refuse
  // the whole mapping before anything is written.
  for (const auto& entry : entries)
    if (entry.bit_length < 1 || entry.bit_length > 64) return false;
  // At most 254 entries, so sub-indexes 1 to 254 and the final count all fit in a byte.
  if (entries.size() > 0xFE) return false;

  const uint16_t object = (receive_pdo ? kRpdoMapping : kTpdoMapping) + (pdo - 1);
  // Count 0 first, then the entries, then the real count; when a later write fails or a stop
  // arrives, the count stays 0 and the PDO maps nothing.
  if (!WriteU8(object, 0, 0, timeout_ms)) return false;
  Pause();
  uint8_t sub = 1;
  for (const auto& entry : entries) {
    if (IsStopRequested()) return false;
    // Index in bits 16 to 31, sub-index in bits 8 to 15, bit length in bits 0 to 7: 0x6064 sub 0
    // at 32 bits gives 0x60640020.
    const uint32_t value = (static_cast<uint32_t>(entry.index) << 16) |
                           (static_cast<uint32_t>(entry.sub_index) << 8) | entry.bit_length;
    if (!WriteU32(object, sub++, value, timeout_ms)) return false;
    Pause();
  }
  return WriteU8(object, 0, static_cast<uint8_t>(entries.size()), timeout_ms);
}

bool CanopenProtocol::SendDebugParam(const DebugParam& param, int timeout_ms) {
  // Sub-index 2 takes sub2 as two bytes, low byte first; subs 3 to 7 then take the five words in
  // order, and the first failed write ends the sequence.
  const std::array<uint8_t, 2> sub2{static_cast<uint8_t>(param.sub2), static_cast<uint8_t>(param.sub2 >> 8)};
  if (!SdoWrite(kDebugObject, 2, sub2.data(), 2, timeout_ms)) return false;
  Pause();
  const std::array<uint32_t, 5> words{param.sub3, param.sub4, param.sub5, param.sub6, param.sub7};
  uint8_t sub = 3;
  for (uint32_t word : words) {
    if (!WriteU32(kDebugObject, sub++, word, timeout_ms)) return false;
    Pause();
  }
  return true;
}

bool CanopenProtocol::SendMotorCommand(MotorCmd cmd, int timeout_ms) {
  // The command's value goes to sub-index 1 as a 4-byte write whose upper three bytes are zero.
  return WriteU32(kDebugObject, 1, static_cast<uint8_t>(cmd), timeout_ms);
}

}  // namespace jz::core
