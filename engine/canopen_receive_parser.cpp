// Classifier of a CANopen node's received CAN packets, and the drive's SDO abort texts.
#include "engine/canopen_receive_parser.h"

#include <algorithm>

namespace jz::core::canopen {

namespace {

constexpr uint32_t kTpdoBase = 0x180;
constexpr uint32_t kRpdoBase = 0x200;
constexpr uint32_t kPdoStep = 0x100;

constexpr uint8_t kSdoAbortCommand = 0x80;
constexpr uint8_t kSdoWriteAckCommand = 0x60;

// Data bytes of an expedited upload answer by its command byte; 0 for other commands.
int UploadDataLength(uint8_t command) {
  switch (command) {
    case 0x42:  // size not indicated: the drive sends four bytes
    case 0x43:
      return 4;
    case 0x47:
      return 3;
    case 0x4B:
      return 2;
    case 0x4F:
      return 1;
    default:
      return 0;
  }
}

// Takes msg with only can_id set and kind kNone. An answer of four bytes or fewer comes back
// unclassified. Index and sub-index are read before the command is known.
CanopenRxMessage ParseSdoAnswer(CanopenRxMessage msg, const uint8_t* d, size_t length) {
  if (length <= 4) return msg;
  msg.command = d[0];
  msg.index = static_cast<uint16_t>(d[1] | (d[2] << 8));
  msg.sub_index = d[3];
  // An abort needs only five bytes, since its code ends at byte 4. Its index and sub_index fields
  // then hold the code's upper bytes.
  if (d[0] == kSdoAbortCommand) {
    // The drive's own layout: bytes 1 to 4, most significant first.
    msg.kind = RxKind::kSdoAbort;
    msg.abort_code = (static_cast<uint32_t>(d[1]) << 24) | (static_cast<uint32_t>(d[2]) << 16) |
                     (static_cast<uint32_t>(d[3]) << 8) | d[4];
    return msg;
  }
  // Every other answer needs a full eight-byte frame. A shorter one returns with only can_id,
  // dropping the command, index and sub-index read above.
  if (length < 8) return CanopenRxMessage{.can_id = msg.can_id};
  if (d[0] == kSdoWriteAckCommand) {
    msg.kind = RxKind::kSdoWriteAck;
    return msg;
  }
  // For example, command 0x4B gives count 2: bytes 4 and 5 go to data[0..1] and data_len is 2. An
  // unlisted command comes back as kNone with only can_id.
  const int count = UploadDataLength(d[0]);
  if (count == 0) return CanopenRxMessage{.can_id = msg.can_id};
  msg.kind = RxKind::kSdoReadData;
  msg.data_len = count;
  std::copy(d + 4, d + 4 + count, msg.data.begin());
  return msg;
}

}  // namespace

// Example: PDO 2, transmit, node 5 gives 0x180 + 0x100 + 5 = 0x285. A PDO number of 0 or above 4
// gives nullopt.
std::optional<uint32_t> PdoCobId(uint8_t pdo, PdoDirection direction, uint32_t node) {
  if (pdo < 1 || pdo > kPredefinedPdoCount) return std::nullopt;
  const uint32_t base = direction == PdoDirection::kReceive ? kRpdoBase : kTpdoBase;
  return base + kPdoStep * (pdo - 1u) + node;
}

bool CanopenReceiveParser::IsTpdo(uint32_t id, uint32_t node, uint8_t n) {
  const auto cob_id = PdoCobId(n, PdoDirection::kTransmit, node);
  return cob_id && id == *cob_id;
}

CanopenRxMessage CanopenReceiveParser::Parse(const CanPacket& packet, uint32_t node) {
  CanopenRxMessage msg;
  msg.can_id = packet.id;
  // Clamping to the buffer keeps a larger length field from reading past data.
  const size_t length = std::min<size_t>(packet.length, packet.data.size());
  if (length == 0) return msg;
  const uint8_t* d = packet.data.data();

  // Each kind has its own identifier per node, so at most one test matches. A heartbeat needs only
  // byte 0, which the empty check guarantees.
  if (IsSdoResponse(packet.id, node)) return ParseSdoAnswer(msg, d, length);
  if (IsHeartbeat(packet.id, node)) {
    msg.kind = RxKind::kHeartbeat;
    msg.nmt_state = d[0];
    return msg;
  }
  // Only transmit PDOs 1 and 2 with eight bytes are classified. A shorter PDO or any other
  // identifier stays kNone.
  const bool tpdo1 = IsTpdo(packet.id, node, 1);
  if ((tpdo1 || IsTpdo(packet.id, node, 2)) && length >= 8) {
    msg.kind = tpdo1 ? RxKind::kTpdo1 : RxKind::kTpdo2;
    std::copy(d, d + 8, msg.pdo_data.begin());
  }
  return msg;
}

// The map is built on the first call; the language initialises a function-local static exactly
// once, even when first calls race.
const std::map<uint32_t, std::string>& canopen_abort_codes() {
  static const std::map<uint32_t, std::string> codes = {
      {0x05040000, "成功（无错误）"},
      {0x05040001, "未知的对象字典索引"},
      {0x05040002, "未知的子索引"},
      {0x05040003, "对象不支持读取"},
      {0x05040004, "对象不支持写入"},
      {0x05040005, "访问失败（权限不足）"},
      {0x05040006, "数据长度不匹配"},
      {0x05040007, "数据范围无效"},
      {0x05040008, "数据无效（格式错误）"},
      {0x05040009, "访问被对象字典禁止"},
      {0x0504000A, "映射不存在"},
      {0x0504000B, "映射数量超出限制"},
      {0x0504000C, "参数不可映射"},
      {0x0504000D, "SDO协议超时"},
      {0x0504000E, "客户端未准备好"},
      {0x0504000F, "SDO中止（客户端请求）"},
      {0x05040010, "数据传输被中断"},
      {0x05040011, "未知的SDO命令"},
      {0x05040012, "无效的块大小（块传输）"},
      {0x05040013, "无效的序列编号（块传输）"},
      {0x05040014, "CRC错误（块传输）"},
      {0x05040015, "内存不足"},
      {0x05040023, "COB-ID已被使用"},
      {0x05040024, "无效的COB-ID"},
      {0x05040025, "参数存储失败"},
      {0x05040026, "参数加载失败"},
      {0x05040027, "服务不支持"},
  };
  return codes;
}

}  // namespace jz::core::canopen
