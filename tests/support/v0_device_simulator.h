// A simulated drive's v0 side, for tests: decodes v0 requests and answers GET_DEV_INFO, ENCODER_CAL,
// ENCODER_CAL_DATA (a scripted sequence), ENCODER_LUT, MOTOR_IDENT and MOTOR_IDENT_DATA, with
// per-command behaviours (silence, another payload, another command's reply first, a late answer).
// Carried over the console line of a DriveSimulator (V0UartLink) or over CAN (V0CanHandler: requests
// reassembled from the pieces on 0x700 + the drive's CAN id, replies cut into 8-byte frames on a
// reply identifier). Any thread may call the public operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/v0_frame.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"

namespace jz::sim {

struct V0Behaviour {
  bool silent = false;
  std::optional<Bytes> payload{};                            // in place of the drive's own
  std::optional<std::pair<uint8_t, uint8_t>> other_first{};  // (group, code) of a reply sent before
  std::chrono::milliseconds delay{0};
};

struct V0Reply {
  Bytes frame;
  std::chrono::milliseconds delay{0};
};

// A reply frame as the drive builds it.
Bytes V0ReplyFrame(uint8_t group, uint8_t code, const Bytes& payload);
// A device information payload of `size` bytes (at least 44): the three versions, then the texts.
Bytes DeviceInfoPayload(uint32_t hw, uint32_t bl, uint32_t fw, const std::string& hw_info,
                        const std::string& dev_info, size_t size = 44);
// A calibration data payload of 14 bytes: status, ref, fb, err, raw0..2, flags.
Bytes CalDataPayload(uint8_t status, uint16_t ref, uint16_t fb, int16_t err, uint16_t raw0, uint16_t raw1,
                     uint16_t raw2, uint8_t flags);

// Cuts v0 frames out of a byte stream (bytes before a start byte, and frames that fail to decode,
// are dropped).
class V0StreamCutter {
 public:
  std::vector<core::v0::ProtoFrame> Feed(const uint8_t* data, size_t len, uint8_t channel);

 private:
  Bytes buffer_;
};

class V0Device {
 public:
  V0Device();

  std::vector<V0Reply> Answer(const core::v0::ProtoFrame& request);

  void SetDeviceInfo(Bytes payload);
  void SetCalResult(uint8_t result);
  // Each ENCODER_CAL_DATA poll takes the next payload; once they are used up the last one repeats.
  void SetCalDataScript(std::vector<Bytes> payloads);
  void SetLut(Bytes table);
  void SetIdentResult(uint8_t result);
  void SetIdentData(Bytes payload);
  void SetBehaviour(uint8_t group, uint8_t code, V0Behaviour behaviour);

  std::vector<core::v0::ProtoFrame> requests() const;
  int request_count(uint8_t group, uint8_t code) const;

 private:
  std::optional<Bytes> PayloadLocked(uint8_t group, uint8_t code);

  mutable std::mutex mutex_;
  std::map<std::pair<uint8_t, uint8_t>, V0Behaviour> behaviours_;
  std::vector<core::v0::ProtoFrame> requests_;
  Bytes device_info_;
  uint8_t cal_result_ = 0;
  std::deque<Bytes> cal_script_;
  Bytes cal_last_;
  Bytes lut_;
  uint8_t ident_result_ = 0;
  Bytes ident_data_;
};

// The device on a console line: requests are read from the line beside the console commands, replies
// go out on it.
class V0UartLink {
 public:
  V0UartLink(DriveSimulator* drive, std::shared_ptr<V0Device> device);

 private:
  std::shared_ptr<V0Device> device_;
  std::shared_ptr<V0StreamCutter> cutter_;
};

class V0CanHandler : public CanProtocolHandler {
 public:
  static constexpr uint32_t kDefaultReplyId = 0x741;

  explicit V0CanHandler(std::shared_ptr<V0Device> device, uint32_t reply_id = kDefaultReplyId);
  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;

 private:
  std::shared_ptr<V0Device> device_;
  const uint32_t reply_id_;
  std::mutex mutex_;
  V0StreamCutter cutter_;
};

}  // namespace jz::sim
