// The simulated drive's v0 side.
#include "tests/support/v0_device_simulator.h"

#include <algorithm>

#include "engine/v0_proto.h"

namespace jz::sim {

namespace {

constexpr uint8_t kDeviceGroup = 0;
constexpr uint8_t kGetDevInfo = 1;
constexpr uint8_t kCalGroup = 1;
constexpr uint8_t kEncoderCal = 0;
constexpr uint8_t kEncoderLut = 2;
constexpr uint8_t kEncoderCalData = 3;
constexpr uint8_t kMotorIdent = 4;
constexpr uint8_t kMotorIdentData = 5;
constexpr uint32_t kRequestBase = 0x700;
// Requests arrive on 0x700 plus the low byte of the drive's CAN id (can_id 0x05 gives 0x705), and
// replies are cut into pieces of this many bytes, one per CAN frame.
constexpr size_t kPieceSize = 8;

void PutU16(Bytes* out, size_t at, uint16_t value) {
  (*out)[at] = static_cast<uint8_t>(value);
  (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(Bytes* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes V0ReplyFrame(uint8_t group, uint8_t code, const Bytes& payload) {
  // The drive answers with the request's header nibbles swapped.
  return core::v0::Encode(group, code, 0, 3, payload.data(), payload.size(), true, 1, 0);
}

Bytes DeviceInfoPayload(uint32_t hw, uint32_t bl, uint32_t fw, const std::string& hw_info,
                        const std::string& dev_info, size_t size) {
  // Built at least 44 bytes long so every write below fits, then resized to `size`: with size 20
  // the payload keeps the three versions and only the first 8 bytes of hw_info.
  Bytes payload(std::max<size_t>(size, 44), 0);
  PutU32(&payload, 0, hw);
  PutU32(&payload, 4, bl);
  PutU32(&payload, 8, fw);
  // Each text is cut to 16 bytes and zero-padded (hw_info at 12..27, dev_info at 28..43); a
  // 16-character text ends with no zero byte.
  std::copy_n(hw_info.begin(), std::min<size_t>(hw_info.size(), 16), payload.begin() + 12);
  std::copy_n(dev_info.begin(), std::min<size_t>(dev_info.size(), 16), payload.begin() + 28);
  payload.resize(size);
  return payload;
}

Bytes CalDataPayload(uint8_t status, uint16_t ref, uint16_t fb, int16_t err, uint16_t raw0, uint16_t raw1,
                     uint16_t raw2, uint8_t flags) {
  Bytes payload(14, 0);
  payload[0] = status;
  PutU16(&payload, 1, ref);
  PutU16(&payload, 3, fb);
  // The signed error goes out as its two's-complement bits, so -1 is written as FF FF.
  PutU16(&payload, 5, static_cast<uint16_t>(err));
  PutU16(&payload, 7, raw0);
  PutU16(&payload, 9, raw1);
  PutU16(&payload, 11, raw2);
  payload[13] = flags;
  return payload;
}

// Bytes stay in buffer_ between calls, so a frame split over several writes or CAN pieces is
// decoded once its last byte arrives.
std::vector<core::v0::ProtoFrame> V0StreamCutter::Feed(const uint8_t* data, size_t len, uint8_t channel) {
  buffer_.insert(buffer_.end(), data, data + len);
  std::vector<core::v0::ProtoFrame> frames;
  for (;;) {
    const auto start = std::find(buffer_.begin(), buffer_.end(), core::v0::kStartByte);
    buffer_.erase(buffer_.begin(), start);
    // At least three bytes are needed before the length field is read.
    if (buffer_.size() < 3) break;
    const size_t length = core::v0::LengthField(buffer_.data());
    // A length shorter than any frame cannot be real: only this start byte is dropped, and the
    // search restarts at the next one.
    if (length < core::v0::kFrameOverhead) {
      buffer_.erase(buffer_.begin());
      continue;
    }
    // An incomplete frame waits for the next Feed.
    if (buffer_.size() < length) break;
    core::v0::ProtoFrame frame;
    if (core::v0::Decode(buffer_.data(), length, channel, &frame)) {
      frames.push_back(std::move(frame));
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(length));
    } else {
      // On a failed decode only the start byte goes, so a start byte inside the bad frame can
      // still begin the next good one.
      buffer_.erase(buffer_.begin());
    }
  }
  return frames;
}

V0Device::V0Device()
    : device_info_(DeviceInfoPayload(0x0102, 0x0203, 0x0304, "hw-sim", "dev-sim")),
      cal_last_(CalDataPayload(3, 0, 0, 0, 0, 0, 0, 0)),
      lut_(256, 0),
      ident_data_(36, 0) {
  // The default table descends: lut_[0] is 255 and lut_[255] is 0.
  for (size_t i = 0; i < lut_.size(); ++i) lut_[i] = static_cast<uint8_t>(255 - i);
}

// The caller holds mutex_. An unknown group or code gives no payload, and so no reply unless a
// behaviour supplies one.
std::optional<Bytes> V0Device::PayloadLocked(uint8_t group, uint8_t code) {
  if (group == kDeviceGroup && code == kGetDevInfo) return device_info_;
  if (group != kCalGroup) return std::nullopt;
  switch (code) {
    case kEncoderCal:
      return Bytes{cal_result_};
    case kEncoderCalData:
      // Each poll consumes one scripted payload; once the script is empty cal_last_ keeps being
      // returned, so the last one repeats.
      if (!cal_script_.empty()) {
        cal_last_ = cal_script_.front();
        cal_script_.pop_front();
      }
      return cal_last_;
    case kEncoderLut:
      return lut_;
    case kMotorIdent:
      return Bytes{ident_result_};
    case kMotorIdentData:
      return ident_data_;
    default:
      return std::nullopt;
  }
}

std::vector<V0Reply> V0Device::Answer(const core::v0::ProtoFrame& request) {
  std::lock_guard lock(mutex_);
  // Every request is recorded before its behaviour is applied, so silent requests still count in
  // request_count.
  requests_.push_back(request);
  V0Behaviour behaviour;
  if (const auto it = behaviours_.find({request.cmd_set, request.cmd_id}); it != behaviours_.end())
    behaviour = it->second;
  std::vector<V0Reply> replies;
  if (behaviour.other_first) {
    const auto [group, code] = *behaviour.other_first;
    // The other command's reply carries a 44-byte filler payload and the same delay as the real
    // reply.
    replies.push_back({V0ReplyFrame(group, code, Bytes(44, 0xEE)), behaviour.delay});
  }
  // PayloadLocked runs even when a behaviour payload replaces its result, so an ENCODER_CAL_DATA
  // poll still advances the script.
  std::optional<Bytes> payload = PayloadLocked(request.cmd_set, request.cmd_id);
  if (behaviour.payload) payload = behaviour.payload;
  // Silence suppresses only the request's own reply; an other_first reply already queued still
  // goes out.
  if (behaviour.silent || !payload) return replies;
  replies.push_back({V0ReplyFrame(request.cmd_set, request.cmd_id, *payload), behaviour.delay});
  return replies;
}

void V0Device::SetDeviceInfo(Bytes payload) {
  std::lock_guard lock(mutex_);
  device_info_ = std::move(payload);
}

void V0Device::SetCalResult(uint8_t result) {
  std::lock_guard lock(mutex_);
  cal_result_ = result;
}

void V0Device::SetCalDataScript(std::vector<Bytes> payloads) {
  std::lock_guard lock(mutex_);
  // Replaces the whole script; cal_last_ stays as it was until the next poll takes a scripted
  // payload.
  cal_script_.assign(payloads.begin(), payloads.end());
}

void V0Device::SetLut(Bytes table) {
  std::lock_guard lock(mutex_);
  lut_ = std::move(table);
}

void V0Device::SetIdentResult(uint8_t result) {
  std::lock_guard lock(mutex_);
  ident_result_ = result;
}

void V0Device::SetIdentData(Bytes payload) {
  std::lock_guard lock(mutex_);
  ident_data_ = std::move(payload);
}

void V0Device::SetBehaviour(uint8_t group, uint8_t code, V0Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviours_[{group, code}] = std::move(behaviour);
}

std::vector<core::v0::ProtoFrame> V0Device::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int V0Device::request_count(uint8_t group, uint8_t code) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const core::v0::ProtoFrame& f) { return f.cmd_set == group && f.cmd_id == code; }));
}

V0UartLink::V0UartLink(DriveSimulator* drive, std::shared_ptr<V0Device> device)
    : device_(std::move(device)), cutter_(std::make_shared<V0StreamCutter>()) {
  // The tap runs on the drive's thread only, so the cutter needs no lock.
  drive->SetByteTap([drive, device = device_, cutter = cutter_](const Bytes& bytes) {
    // A reply's delay is handed to SendRaw with its frame, so late answers are timed by the drive.
    for (const auto& request : cutter->Feed(bytes.data(), bytes.size(), 0))
      for (V0Reply& reply : device->Answer(request)) drive->SendRaw(std::move(reply.frame), reply.delay);
  });
}

V0CanHandler::V0CanHandler(std::shared_ptr<V0Device> device, uint32_t reply_id)
    : device_(std::move(device)), reply_id_(reply_id) {}

bool V0CanHandler::Handle(const DriveIdentity& drive, const CanFrame& frame,
                          std::vector<DriveReply>* replies) {
  // Returning false tells the caller the frame is not a v0 request for this drive.
  if (frame.id != kRequestBase + (drive.can_id & 0xFF)) return false;
  std::vector<core::v0::ProtoFrame> requests;
  {
    // The cutter keeps partial frames across CAN frames and may be fed from more than one thread;
    // Answer runs outside this lock, as it takes the device's own mutex.
    std::lock_guard lock(mutex_);
    requests = cutter_.Feed(frame.data.data(), frame.data.size(), 1);
  }
  for (const auto& request : requests) {
    for (const V0Reply& reply : device_->Answer(request)) {
      // Each reply becomes ceil(size/8) pieces: a 20-byte frame gives 8, 8 and 4 bytes, all on
      // reply_id_ and all with the reply's delay.
      for (size_t at = 0; at < reply.frame.size(); at += kPieceSize) {
        const auto end =
            reply.frame.begin() + static_cast<long>(std::min(at + kPieceSize, reply.frame.size()));
        replies->push_back(
            {{reply_id_, Bytes(reply.frame.begin() + static_cast<long>(at), end)}, reply.delay});
      }
    }
  }
  return true;
}

}  // namespace jz::sim
