// The simulated drive's encoder: its serial-number frames, raw on the console line.
#include "tests/support/drive_simulator.h"

namespace jz::sim {

namespace {

// A read request is 0x72 0x00 0xF8 plus a check byte; a write request adds the 4 code bytes,
// making 8.
constexpr size_t kReadRequestSize = 4;
constexpr size_t kWriteRequestSize = 8;

// XOR of the first count bytes: 0x72, 0x00, 0xF8 gives 0x8A.
uint8_t XorOf(const Bytes& bytes, size_t count) {
  uint8_t check = 0;
  for (size_t i = 0; i < count; ++i) check ^= bytes[i];
  return check;
}

}  // namespace

void DriveSimulator::EnableEncoder(uint32_t code) {
  std::lock_guard lock(mutex_);
  encoder_enabled_ = true;
  encoder_code_ = code;
}

void DriveSimulator::SetEncoderBehaviour(uint8_t frame, EncoderBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  encoder_behaviours_[frame] = behaviour;
}

uint32_t DriveSimulator::encoder_code() const {
  std::lock_guard lock(mutex_);
  return encoder_code_;
}

std::vector<Bytes> DriveSimulator::encoder_requests() const {
  std::lock_guard lock(mutex_);
  return encoder_requests_;
}

void DriveSimulator::SetEncoderRequestTap(std::function<void(const Bytes&)> tap) {
  std::lock_guard lock(mutex_);
  encoder_tap_ = std::move(tap);
}

// A frame opens only in the console's idle state, on 0x72 or 0x77, with the encoder enabled. Once
// open, the first byte fixes the frame length and every byte goes to the frame until it is full.
bool DriveSimulator::OnEncoderByte(uint8_t byte) {
  if (encoder_frame_.empty()) {
    if (state_ != ConsoleState::kIdle || (byte != kEncoderSnRead && byte != kEncoderSnWrite)) return false;
    std::lock_guard lock(mutex_);
    if (!encoder_enabled_) return false;
  }
  encoder_frame_.push_back(byte);
  const size_t size = encoder_frame_.front() == kEncoderSnRead ? kReadRequestSize : kWriteRequestSize;
  if (encoder_frame_.size() < size) return true;
  Bytes request;
  request.swap(encoder_frame_);
  AnswerEncoder(request);
  return true;
}

void DriveSimulator::AnswerEncoder(const Bytes& request) {
  const uint8_t kind = request.front();
  EncoderBehaviour behaviour;
  std::function<void(const Bytes&)> tap;
  uint32_t code = 0;
  // A request with a wrong fixed byte or check byte is still logged and tapped but gets no reply.
  const bool intact = request[1] == 0x00 && request[2] == 0xF8 && request.back() == XorOf(request, request.size() - 1);
  {
    std::lock_guard lock(mutex_);
    encoder_requests_.push_back(request);
    tap = encoder_tap_;
    if (auto it = encoder_behaviours_.find(kind); it != encoder_behaviours_.end()) behaviour = it->second;
    // A write replaces the code, bytes 3-6 low byte first, only when the request is intact and the
    // behaviour is not silent.
    if (intact && kind == kEncoderSnWrite && behaviour.kind != EncoderReplyKind::kSilent) {
      encoder_code_ = static_cast<uint32_t>(request[3]) | static_cast<uint32_t>(request[4]) << 8 |
                      static_cast<uint32_t>(request[5]) << 16 | static_cast<uint32_t>(request[6]) << 24;
    }
    code = encoder_code_;
  }
  // Wakes threads waiting on counted_.
  counted_.notify_all();
  if (tap) tap(request);
  if (!intact || behaviour.kind == EncoderReplyKind::kSilent) return;
  Bytes reply;
  if (kind == kEncoderSnRead) {
    reply = {kEncoderSnRead, 0x00, 0x00, 0xF8};
    for (int b = 0; b < 4; ++b) reply.push_back(static_cast<uint8_t>(code >> (8 * b)));
  } else {
    reply = {kEncoderSnWrite, 0x00};
  }
  // A read reply is 9 bytes and a write reply 3. kBadCheck flips bits of the check byte so it no
  // longer matches.
  reply.push_back(XorOf(reply, reply.size()));
  if (behaviour.kind == EncoderReplyKind::kBadCheck) reply.back() ^= 0x5A;
  ReplyBehaviour timing;
  timing.delay = behaviour.delay;
  Schedule(std::move(reply), timing);
}

}  // namespace jz::sim
