// The tasks that speak the v0 frame protocol to drives with the newer firmware, over the UART
// console (engine channel V0Uart) or over CAN (V0Can, the frame cut into 8-byte pieces on
// 0x700 + the low byte of the CAN id). Replies reach them through the engine's v0 parser and the
// task's mailbox box. Run on the engine's worker thread; results are read after the finish callback.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/task_base.h"
#include "engine/v0_frame.h"

namespace jz::core {

namespace v0cmd {
// Command groups and codes.
inline constexpr uint8_t kDeviceGroup = 0;
inline constexpr uint8_t kGetDevInfo = 1;
inline constexpr uint8_t kCalibrationGroup = 1;
inline constexpr uint8_t kEncoderCal = 0;
inline constexpr uint8_t kEncoderLut = 2;
inline constexpr uint8_t kEncoderCalData = 3;
inline constexpr uint8_t kMotorIdent = 4;
inline constexpr uint8_t kMotorIdentData = 5;
// Request header: byte 3 and byte 4 as nibble pairs, and flag bit 12 of the length word.
inline constexpr uint8_t kByte3High = 3;
inline constexpr uint8_t kByte3Low = 0;
inline constexpr uint8_t kByte4High = 1;
inline constexpr uint8_t kByte4Low = 0;
inline constexpr uint32_t kCanPieceBase = 0x700;
inline constexpr size_t kCanPieceSize = 8;

// The request frame, empty when the codec refuses it.
std::vector<uint8_t> EncodeRequest(uint8_t group, uint8_t code, const uint8_t* payload, size_t len);
// The CAN identifier the pieces of a request go out on.
inline constexpr uint32_t RequestCanId(uint32_t can_id) { return kCanPieceBase + (can_id & 0xFF); }
}  // namespace v0cmd

// What the v0 tasks share: the drive's CAN id, the carriage of a request and the reply filter.
class V0TaskBase : public TaskBase {
 public:
  using TaskBase::TaskBase;
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;

  uint32_t can_id = 1;

 protected:
  bool OverCan() const { return config().channel == Channel::V0Can; }
  // Filter on the task's stream channel; negative fields match anything.
  v0::ProtoFilter Filter(int32_t group, int32_t code) const;
  // Hands the frame to the UART, or cuts it into CAN frames; false without an I/O interface.
  bool Carry(const std::vector<uint8_t>& frame);
};

// Device information record of the GET_DEV_INFO reply (first 44 payload bytes).
struct V0DeviceInfo {
  static constexpr size_t kSize = 44;
  uint32_t hw_ver = 0;
  uint32_t bl_ver = 0;
  uint32_t fw_ver = 0;
  std::array<char, 16> hw_info{};   // NUL-terminated unless all 16 are used
  std::array<char, 16> dev_info{};  // same rule

  // At most 16 characters, up to the first NUL.
  static std::string Text(const std::array<char, 16>& field);
};

class ReadDeviceInfoV0Task : public V0TaskBase {
 public:
  explicit ReadDeviceInfoV0Task(const TaskConfig& config);
  void Run() override;

  V0DeviceInfo info;
  int reply_timeout_ms = 1000;
};

class EncoderCalibrationV0Task : public V0TaskBase {
 public:
  struct CalSample {
    uint16_t ref = 0;
    uint16_t fb = 0;
    int16_t err = 0;
    uint16_t raw0 = 0;
    uint16_t raw1 = 0;
    uint16_t raw2 = 0;
    uint8_t flags = 0;
  };

  explicit EncoderCalibrationV0Task(const TaskConfig& config);
  void Run() override;
  // A group-1 request with command code `cmd`, carried to the drive; false without an I/O interface
  // or when the codec refused it.
  bool SendV0Frame(uint8_t cmd, const void* data, size_t len);

  uint8_t parameter = 0;
  bool accepted = false;
  bool finished = false;
  std::vector<CalSample> samples;
  std::array<uint8_t, 256> lut{};
  bool lut_received = false;
  bool lut_valid = false;

  // Waits; the drive's calibration ends well within the polling limit.
  int request_timeout_ms = 3000;
  int reply_timeout_ms = 5000;
  std::chrono::milliseconds polling_limit{60000};
  std::chrono::milliseconds poll_pause{200};
};

class EncoderCalibrationTestV0Task : public V0TaskBase {
 public:
  struct CmdReply {
    uint8_t cmd = 0;
    bool ok = false;
    std::string error;
    std::vector<uint8_t> payload;
  };
  struct ProbeItem {
    uint8_t cmd;
    std::array<uint8_t, 7> payload;
    size_t len;
  };
  static constexpr std::array<ProbeItem, 5> kProbeItems{{
      {v0cmd::kEncoderCal, {0x00}, 1},
      {v0cmd::kEncoderCalData, {0x00}, 1},
      {v0cmd::kEncoderLut, {}, 0},
      {v0cmd::kMotorIdent, {}, 0},
      {v0cmd::kMotorIdentData, {}, 0},
  }};

  explicit EncoderCalibrationTestV0Task(const TaskConfig& config);
  void Run() override;
  bool ProbeCmd(uint8_t cmd, const void* data, size_t len, int timeout_ms, CmdReply* reply);

  std::vector<CmdReply> replies;
  bool finished = false;
  int probe_timeout_ms = 1000;
};

}  // namespace jz::core
