// The simulated drive's SDO server and NMT receiver.
#include "tests/support/canopen_sdo_server.h"

#include <algorithm>
#include <cstring>

namespace jz::sim {

namespace {

constexpr uint32_t kSdoRequestBase = 0x600;
constexpr uint32_t kSdoAnswerBase = 0x580;
constexpr uint32_t kNmtId = 0;
constexpr uint32_t kHeartbeatBase = 0x700;
constexpr uint32_t kTpdoBase = 0x180;
constexpr uint8_t kUploadRequest = 0x40;
constexpr uint8_t kDownloadAck = 0x60;
// Sub-indices 1 to 37 of the parameter object map to record words 0 to 36.
constexpr uint8_t kParamSubCount = 37;

// Download command of n data bytes (1..4): 0x23 | (4 - n) << 2; 0 for any other command.
int DownloadLength(uint8_t command) {
  // 0x2F gives 0x2F & 0xF3 = 0x23, and (0x2F >> 2) & 3 = 3, so the length is 1 byte. 0x23 gives 4
  // bytes. 0x22 fails the mask and gives 0.
  if ((command & 0xF3) != 0x23) return 0;
  return 4 - ((command >> 2) & 0x3);
}

// A length of 2 gives 0x43 | (2 << 2) = 0x4B.
uint8_t UploadCommand(size_t length) { return static_cast<uint8_t>(0x43 | ((4 - length) << 2)); }

// Always 8 bytes: the index low byte first, then up to four data bytes, with the rest zero.
Bytes Answer(uint8_t command, uint16_t index, uint8_t sub, const Bytes& data) {
  Bytes frame{command, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub, 0, 0, 0, 0};
  std::copy_n(data.begin(), std::min<size_t>(data.size(), 4), frame.begin() + 4);
  return frame;
}

// PDO communication and mapping ranges: any sub-index there can be written and is kept as sent.
bool IsPdoObject(uint16_t index) {
  return (index >= 0x1400 && index <= 0x17FF) || (index >= 0x1800 && index <= 0x1BFF);
}

}  // namespace

// Bytes 1 to 4 carry the code with its most significant byte first; the remaining bytes are zero.
Bytes SdoAbortFrame(uint32_t code) {
  return {0x80,
          static_cast<uint8_t>(code >> 24),
          static_cast<uint8_t>(code >> 16),
          static_cast<uint8_t>(code >> 8),
          static_cast<uint8_t>(code),
          0,
          0,
          0};
}

// Debug sub-indices 1 to 7 start as zeros, 2 bytes long for sub 2 and 4 bytes for the others, so
// reads of them succeed before any write.
CanopenSdoServer::CanopenSdoServer(uint8_t node, ParamProtocolHandler* params)
    : node_(node), params_(params) {
  for (uint8_t sub = 1; sub <= 7; ++sub) objects_[{kDebugObject, sub}] = Bytes(sub == 2 ? 2 : 4, 0);
}

// A parameter sub-index is writable only if it is in 1 to 37 and not read-only. Debug sub-indices
// 1 to 7 are writable, and so is any sub-index of a PDO object.
bool CanopenSdoServer::Writable(uint16_t index, uint8_t sub) const {
  if (index == kParamObject) return sub >= 1 && sub <= kParamSubCount && !ParamReadOnly(sub);
  if (index == kDebugObject) return sub >= 1 && sub <= 7;
  return IsPdoObject(index);
}

// The caller holds `mutex_`. Parameter values come fresh from the handler's current record on each
// call, as 4 bytes with the least significant first. Any other object comes from `objects_`, and a
// missing one gives nullopt.
std::optional<Bytes> CanopenSdoServer::ValueLocked(uint16_t index, uint8_t sub) const {
  if (index == kParamObject) {
    if (sub < 1 || sub > kParamSubCount) return std::nullopt;
    const uint32_t word = params_->record().words[sub - 1];
    return Bytes{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                 static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  }
  const auto it = objects_.find({index, sub});
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

std::optional<Bytes> CanopenSdoServer::Value(uint16_t index, uint8_t sub) const {
  std::lock_guard lock(mutex_);
  return ValueLocked(index, sub);
}

bool CanopenSdoServer::Handle(const DriveIdentity&, const CanFrame& frame, std::vector<DriveReply>* replies) {
  // Every frame on id 0 is claimed, even one addressed to another node. Node 0 in byte 1 addresses
  // every node.
  if (frame.id == kNmtId) {
    if (frame.data.size() >= 2 && (frame.data[1] == 0 || frame.data[1] == node_)) {
      std::lock_guard lock(mutex_);
      nmt_.push_back(frame.data);
      switch (frame.data[0]) {
        case 0x01:
          state_ = kStateOperational;
          break;
        case 0x02:
          state_ = kStateStopped;
          break;
        case 0x80:
        case 0x81:  // a reset ends in pre-operational after the boot-up
        case 0x82:
          state_ = kStatePreOperational;
          break;
        // Other NMT commands are logged but leave the state unchanged and send no heartbeat.
        default:
          return true;
      }
      // The heartbeat carries the new state at once.
      replies->push_back({{kHeartbeatBase + node_, {state_}}, std::chrono::milliseconds(0)});
    }
    return true;
  }
  // SDO requests come on 0x600 plus the node; other frames, or requests shorter than 4 bytes, go
  // on to later handlers.
  if (frame.id != kSdoRequestBase + node_ || frame.data.size() < 4) return false;
  const uint8_t command = frame.data[0];
  const auto index = static_cast<uint16_t>(frame.data[1] | (frame.data[2] << 8));
  const uint8_t sub = frame.data[3];
  const uint32_t answer_id = kSdoAnswerBase + node_;

  std::lock_guard lock(mutex_);
  SdoBehaviour behaviour;
  if (const auto it = behaviours_.find({index, sub}); it != behaviours_.end()) behaviour = it->second;
  // The behaviour's delay applies to every reply for this object, aborts included.
  const auto reply = [&](Bytes data) { replies->push_back({{answer_id, std::move(data)}, behaviour.delay}); };

  if (command == kUploadRequest) {
    // Recorded even when the answer is silent or an abort.
    reads_.emplace_back(index, sub);
    if (behaviour.silent) return true;
    if (behaviour.abort) return reply(SdoAbortFrame(*behaviour.abort)), true;
    const auto value = ValueLocked(index, sub);
    if (!value) return reply(SdoAbortFrame(kObjectMissing)), true;
    reply(Answer(UploadCommand(value->size()), index, sub, *value));
    return true;
  }
  const int length = DownloadLength(command);
  // Any command that is neither an upload nor a sized expedited download is aborted (unless
  // silent) and is not recorded as a write.
  if (length == 0) {
    if (!behaviour.silent) reply(SdoAbortFrame(kBadCommand));
    return true;
  }
  // Keeps only the bytes actually present: a 6-byte frame with a 4-byte command keeps 2.
  Bytes data(frame.data.begin() + 4, frame.data.begin() + 4 + std::min<long>(length, frame.data.size() - 4));
  // Recorded before the silent, abort and writable checks, so refused writes appear too.
  writes_.push_back({Clock::now(), index, sub, data});
  if (behaviour.silent) return true;
  if (behaviour.abort) return reply(SdoAbortFrame(*behaviour.abort)), true;
  if (!Writable(index, sub))
    return reply(SdoAbortFrame(index == kParamObject ? kReadOnly : kObjectMissing)), true;
  if (index == kParamObject) {
    // Changed through `SetRecord`, which also resets the parameter handler's saved record.
    core::EscInf record = params_->record();
    uint32_t word = 0;
    // Fewer than four bytes leave the high bytes zero: 0x34 0x12 gives 0x1234.
    for (int i = static_cast<int>(data.size()) - 1; i >= 0; --i) word = (word << 8) | data[i];
    record.words[sub - 1] = word;
    params_->SetRecord(record);
  } else {
    objects_[{index, sub}] = data;
    // Writes to debug sub-index 1 are also kept, as words, in the motor command list.
    if (index == kDebugObject && sub == 1) {
      uint32_t word = 0;
      for (int i = static_cast<int>(data.size()) - 1; i >= 0; --i) word = (word << 8) | data[i];
      commands_.push_back(word);
    }
  }
  reply(Answer(kDownloadAck, index, sub, {}));
  return true;
}

void CanopenSdoServer::SetBehaviour(uint16_t index, uint8_t sub, SdoBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[{index, sub}] = behaviour;
}

void CanopenSdoServer::SetValue(uint16_t index, uint8_t sub, Bytes value) {
  std::lock_guard lock(mutex_);
  objects_[{index, sub}] = std::move(value);
}

std::vector<SdoWriteRecord> CanopenSdoServer::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<std::pair<uint16_t, uint8_t>> CanopenSdoServer::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

uint8_t CanopenSdoServer::nmt_state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Reports the current NMT state as a single byte on 0x700 plus the node.
CanFrame CanopenSdoServer::Heartbeat() const { return {kHeartbeatBase + node_, {nmt_state()}}; }

// `n` counts from 1: n = 1 uses 0x180 plus the node, and n = 2 uses 0x280 plus the node. The two
// floats fill bytes 0-3 and 4-7.
CanFrame CanopenSdoServer::Tpdo(uint8_t n, float low, float high) const {
  Bytes data(8, 0);
  std::memcpy(data.data(), &low, 4);  // the bus is little-endian like the hosts the tests run on
  std::memcpy(data.data() + 4, &high, 4);
  return {kTpdoBase + 0x100u * (n - 1u) + node_, data};
}

std::vector<uint32_t> CanopenSdoServer::motor_commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<Bytes> CanopenSdoServer::nmt() const {
  std::lock_guard lock(mutex_);
  return nmt_;
}

}  // namespace jz::sim
