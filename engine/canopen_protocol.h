// The CANopen client of one task run: expedited SDO read and write, NMT, PDO switch and mapping,
// and the drive's debug and command object 0x2002. Sends through the engine's I/O interface and
// takes the node's answers out of the CAN receive store. One instance per task run, used on that
// task's thread only; every SDO transfer blocks it for at most its timeout.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/canopen_receive_parser.h"

namespace jz::core {

class DataCenter;
class IoInterface;

struct CanopenPdoMappingEntry {
  uint16_t index = 0;
  uint8_t sub_index = 0;
  uint32_t bit_length = 0;  // 1..64; anything else is refused
};

// Bit length of a CiA 301 basic data type when mapped into a PDO; nullopt for types without one
// (strings, domains, unknown codes), which cannot be mapped.
std::optional<uint8_t> CanopenPdoBitLength(uint16_t data_type);

class CanopenProtocol {
 public:
  static constexpr uint16_t kDebugObject = 0x2002;

  struct DebugParam {
    uint16_t sub2 = 0;
    uint32_t sub3 = 0;
    uint32_t sub4 = 0;
    uint32_t sub5 = 0;
    uint32_t sub6 = 0;
    uint32_t sub7 = 0;
  };

  // Written to 0x2002 sub-index 1.
  enum class MotorCmd : uint8_t {
    kEnable = 1,
    kDisable = 2,
    kSaveZero = 3,
    kClearError = 4,
  };

  CanopenProtocol(IoInterface* io, DataCenter* can_store, uint32_t node);

  // The running task's stop flag (may be null); the waits end early when it is set.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  bool IsStopRequested() const;
  uint32_t node() const { return node_; }
  // Abort code of the last aborted transfer; 0 until one happens, unchanged by successes.
  uint32_t last_abort() const { return last_abort_; }

  // One request frame (at most 4 data bytes), no wait.
  void SendSdoFrame(uint8_t command, uint16_t index, uint8_t sub, const uint8_t* data, int len);
  // The next answer of the node, whatever transfer it belongs to; kind kNone on timeout or stop.
  canopen::CanopenRxMessage WaitSdoResponse(int timeout_ms);

  bool SdoWrite(uint16_t index, uint8_t sub, const uint8_t* data, int len, int timeout_ms);
  bool SdoWrite(uint16_t index, uint8_t sub, const std::vector<uint8_t>& data, int timeout_ms);
  bool SdoRead(uint16_t index, uint8_t sub, uint8_t* out, int* out_len, int timeout_ms);
  bool NmtState(uint8_t command, bool all_nodes);
  bool PdoSwitch(uint8_t pdo, bool receive_pdo, bool enable, int timeout_ms);
  bool PdoMapping(uint8_t pdo, bool receive_pdo, const std::vector<CanopenPdoMappingEntry>& entries,
                  int timeout_ms);
  bool SendDebugParam(const DebugParam& param, int timeout_ms);
  bool SendMotorCommand(MotorCmd cmd, int timeout_ms);

 private:
  // Drops answers of this node still queued from earlier transfers.
  void DrainStaleAnswers();
  // Waits for the answer of `expected` kind to (index, sub), or an abort; answers that belong to
  // another transfer are skipped.
  std::optional<canopen::CanopenRxMessage> AwaitAnswer(canopen::RxKind expected, uint16_t index, uint8_t sub,
                                                       int timeout_ms);
  bool WriteU32(uint16_t index, uint8_t sub, uint32_t value, int timeout_ms);
  bool WriteU8(uint16_t index, uint8_t sub, uint8_t value, int timeout_ms);

  IoInterface* io_;
  DataCenter* can_store_;
  uint32_t node_;
  uint32_t last_abort_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace jz::core
