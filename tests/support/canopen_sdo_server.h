// A simulated drive's CANopen side, for tests: an expedited SDO server on 0x600/0x580 + node and the
// NMT receiver on identifier 0. Object 0x2000 sub-index s is the drive's parameter of RID s - 1
// (its record, shared with the parameter protocol); 0x2002 sub-index 1 takes motor commands (kept in
// order) and 2 to 7 the debug values; PDO communication (0x1400+, 0x1800+) and mapping objects
// (0x1600+, 0x1A00+) take what is written. Each NMT command sets the node's state, which it reports at
// once in a heartbeat (0x700 + node); the tests send further heartbeats and transmit PDOs through the
// bus with the frames below. Any thread may call the public operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/can_drive_simulator.h"

namespace jz::sim {

// An abort frame as the drive sends it: command 0x80, then the code, most significant byte first.
Bytes SdoAbortFrame(uint32_t code);

struct SdoBehaviour {
  bool silent = false;
  std::optional<uint32_t> abort{};  // refuse with this code
  std::chrono::milliseconds delay{0};
};

struct SdoWriteRecord {
  Clock::time_point at;
  uint16_t index = 0;
  uint8_t sub = 0;
  Bytes data;
};

class CanopenSdoServer : public CanProtocolHandler {
 public:
  static constexpr uint32_t kObjectMissing = 0x06020000;
  static constexpr uint32_t kReadOnly = 0x06010002;
  static constexpr uint32_t kBadCommand = 0x05040001;
  static constexpr uint16_t kParamObject = 0x2000;
  static constexpr uint16_t kDebugObject = 0x2002;

  // `params` holds the record the parameter object reads and writes; it must outlive the server.
  CanopenSdoServer(uint8_t node, ParamProtocolHandler* params);

  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;

  void SetBehaviour(uint16_t index, uint8_t sub, SdoBehaviour behaviour);
  // Gives an object entry (outside the parameter object) a value of 1 to 4 bytes.
  void SetValue(uint16_t index, uint8_t sub, Bytes value);
  // Sub-indexes of 0x2000 the drive refuses to write (the drive's identity and model words).
  static bool ParamReadOnly(uint8_t sub) { return sub == 9 || (sub >= 12 && sub <= 21); }

  std::vector<SdoWriteRecord> writes() const;
  std::vector<std::pair<uint16_t, uint8_t>> reads() const;
  std::vector<uint32_t> motor_commands() const;
  // NMT frames addressed to this node or to all, as [command, node].
  std::vector<Bytes> nmt() const;
  // The stored bytes of an object entry (the parameter object's as four bytes).
  std::optional<Bytes> Value(uint16_t index, uint8_t sub) const;

  // NMT states as the heartbeat reports them.
  static constexpr uint8_t kStateStopped = 4;
  static constexpr uint8_t kStateOperational = 5;
  static constexpr uint8_t kStatePreOperational = 127;
  uint8_t nmt_state() const;
  // The node's heartbeat with its current state.
  CanFrame Heartbeat() const;
  // Transmit PDO n (1..4): `low` in bytes 0..3 and `high` in bytes 4..7, little-endian floats.
  CanFrame Tpdo(uint8_t n, float low, float high) const;

 private:
  bool Writable(uint16_t index, uint8_t sub) const;
  std::optional<Bytes> ValueLocked(uint16_t index, uint8_t sub) const;

  const uint8_t node_;
  ParamProtocolHandler* params_;
  mutable std::mutex mutex_;
  std::map<std::pair<uint16_t, uint8_t>, Bytes> objects_;
  std::map<std::pair<uint16_t, uint8_t>, SdoBehaviour> behaviours_;
  std::vector<SdoWriteRecord> writes_;
  std::vector<std::pair<uint16_t, uint8_t>> reads_;
  std::vector<uint32_t> commands_;
  std::vector<Bytes> nmt_;
  uint8_t state_ = kStatePreOperational;
};

}  // namespace jz::sim
