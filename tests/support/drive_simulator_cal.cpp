// The simulated drive's encoder calibrations: the stream frames, the commands that start the two
// streams and the acknowledged table write-back.
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/crc.h"
#include "tests/support/drive_simulator.h"

namespace jz::sim {

namespace {

// A table packet is 64 bytes counted from its leading 'U'; its last byte, at offset 63, carries
// the index that the acknowledgement sends back.
constexpr size_t kPacketLength = 64;
constexpr size_t kPacketIndexOffset = 63;
// Old output-shaft frames are cut or zero-padded to 17 bytes before their CRC-32. A sample
// ('kind', three floats, two readings) fills exactly 17 bytes.
constexpr size_t kOldOutCrcCovered = 17;

// Low byte first: 0x1234 goes out as 0x34, 0x12.
void PutLe16(Bytes* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(Bytes* out, uint32_t value) {
  for (int b = 0; b < 4; ++b) out->push_back(static_cast<uint8_t>(value >> (8 * b)));
}

// memcpy copies the float's bit pattern into an integer without breaking aliasing rules, and that
// pattern is then written low byte first.
void PutFloat(Bytes* out, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  PutLe32(out, bits);
}

// Pads an old output-shaft frame to its 17 covered bytes and appends the CRC-32 over them.
Bytes WithCrc(Bytes frame) {
  // resize pads short frames with zeros and would also cut a longer one. The 'Z' end frame becomes
  // 'Z' plus 16 zeros, then 4 CRC bytes, 21 bytes in all.
  frame.resize(kOldOutCrcCovered, 0);
  PutLe32(&frame, core::Crc32(frame.data(), frame.size()));
  return frame;
}

}  // namespace

// Six bytes: npp 7 goes out as 'c', 07 00 00 00, 'U'.
Bytes MotorNppFrame(uint32_t npp) {
  Bytes frame{'c'};
  PutLe32(&frame, npp);
  frame.push_back('U');
  return frame;
}

// 1 + three floats (12) + raw (2) + index (2) + filler (4) = 21 bytes.
Bytes MotorOldSample(const core::CalFrame& sample, uint16_t index) {
  Bytes frame{0x89};
  PutFloat(&frame, sample.refer);
  PutFloat(&frame, sample.real);
  PutFloat(&frame, sample.err);
  PutLe16(&frame, sample.raw);
  PutLe16(&frame, index);
  PutLe32(&frame, 0xA5A5A5A5u);  // not read by the host
  return frame;
}

Bytes MotorNewJudge() {
  Bytes frame{'e'};
  // Twenty filler bytes 0x31..0x44 follow 'e', making 21 bytes.
  for (uint8_t b = 1; b < 21; ++b) frame.push_back(static_cast<uint8_t>(0x30 + b));
  return frame;
}

Bytes MotorNewSample(float refer, float real) {
  Bytes frame{'d'};
  PutFloat(&frame, refer);
  PutFloat(&frame, real);
  return frame;
}

// 'F' plus eight zeros, the same 9-byte length as a 'd' sample.
Bytes MotorNewEnd() { return Bytes{'F', 0, 0, 0, 0, 0, 0, 0, 0}; }

Bytes CompTableFrame(uint8_t kind, uint32_t seed) {
  Bytes frame{kind};
  // i runs 1..1025, so 1025 bytes follow the kind. For seed 0, the byte at i = 256 is (1792 + 1) &
  // 0xFF = 1.
  for (uint32_t i = 1; i < 1026; ++i) frame.push_back(static_cast<uint8_t>(seed * 31u + i * 7u + (i >> 8)));
  return frame;
}

std::vector<core::CalFrame> MotorSweep(uint32_t npp, const std::function<double(double)>& error_of) {
  // d positions make one pass, and two passes give npp x 512 samples. With npp 2, d is 512 and
  // sample 600 sits at position 1023 - 600 = 423.
  const size_t d = static_cast<size_t>(npp) * 256;
  std::vector<core::CalFrame> samples(2 * d);
  for (size_t j = 0; j < 2 * d; ++j) {
    // The second half walks back: j = d gives position d - 1, and the last j gives position 0.
    const size_t position = j < d ? j : 2 * d - 1 - j;
    const double fraction = static_cast<double>(position) / static_cast<double>(d);
    const double error = error_of(fraction);
    core::CalFrame& s = samples[j];
    s.refer = static_cast<float>(2 * std::numbers::pi * fraction);
    s.err = static_cast<float>(error);
    s.real = s.refer + s.err;
    // raw is the 14-bit reading of the real position. The rounded count is masked into 0..16383,
    // so a small negative error at position 0 wraps to 16383.
    s.raw = static_cast<uint16_t>(
        static_cast<long>(std::lround((fraction + error / (2 * std::numbers::pi)) * 16384)) & 0x3FFF);
  }
  return samples;
}

Bytes MotorOldStream(const std::vector<core::CalFrame>& samples, int skip_at) {
  Bytes stream;
  stream.reserve(samples.size() * 21);
  for (size_t j = 0; j < samples.size(); ++j) {
    // With skip_at 3 the indexes run 0, 1, 2, 4, 5, … so index 3 never appears. Indexes are cut to
    // 16 bits.
    const bool skipped = skip_at >= 0 && j >= static_cast<size_t>(skip_at);
    const Bytes frame = MotorOldSample(samples[j], static_cast<uint16_t>(j + (skipped ? 1 : 0)));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

Bytes OutOldSample(uint8_t kind, float refer, float real, float err, uint16_t reading1, uint16_t reading2) {
  Bytes frame{kind};
  PutFloat(&frame, refer);
  PutFloat(&frame, real);
  PutFloat(&frame, err);
  PutLe16(&frame, reading1);
  PutLe16(&frame, reading2);
  return WithCrc(std::move(frame));
}

Bytes OutOldInfo(uint16_t npp, uint16_t gear_ratio) {
  // After 'J' come 12 zero bytes, so npp lands at bytes 13-14 and the gear ratio at 15-16, filling
  // the 17 covered bytes.
  Bytes frame(13, 0);
  frame[0] = 'J';
  PutLe16(&frame, npp);
  PutLe16(&frame, gear_ratio);
  return WithCrc(std::move(frame));
}

Bytes OutOldEnd() {
  Bytes frame(1, 'Z');
  return WithCrc(std::move(frame));
}

Bytes OutNewSample(float refer, float real, uint16_t reading1, uint16_t reading2) {
  Bytes frame{'h'};
  PutFloat(&frame, refer);
  PutFloat(&frame, real);
  PutLe16(&frame, reading1);
  PutLe16(&frame, reading2);
  return frame;
}

Bytes OutNewEnd() {
  Bytes frame(13, 0);
  frame[0] = 'v';
  return frame;
}

void DriveSimulator::InstallCalibrationCommands() {
  // Group "Ul" takes no payload. Answering it arms the output script's table transfer under mutex_
  // before the stream is returned, so the table is expected after the stream. The motor stream has
  // no entry here; OnCalibrationByte opens it.
  AddCommand({kCalibrationOutput, {0x55, 0x6C}, nullptr, [this](const Bytes&) {
                std::lock_guard lock(mutex_);
                ArmWriteBackLocked(output_calibration_);
                return output_calibration_.stream;
              }});
}

void DriveSimulator::SetMotorCalibration(CalibrationScript script) {
  SetCalibration(&motor_calibration_, std::move(script));
}

void DriveSimulator::SetOutputCalibration(CalibrationScript script) {
  SetCalibration(&output_calibration_, std::move(script));
}

// Clearing write_back_ sets its code to 0, which ends any transfer under way. The partial packet
// and the packets already taken are dropped too.
void DriveSimulator::SetCalibration(CalibrationScript* slot, CalibrationScript script) {
  std::lock_guard lock(mutex_);
  *slot = std::move(script);
  write_back_ = {};
  write_back_packet_.clear();
  written_packets_.clear();
}

std::vector<Bytes> DriveSimulator::written_packets() const {
  std::lock_guard lock(mutex_);
  return written_packets_;
}

// Only the write-back fields are copied, not the stream. The packet count and the partial packet
// restart at zero, so each new calibration command starts the table from packet 0. A script with
// code 0 leaves no transfer armed.
void DriveSimulator::ArmWriteBackLocked(const CalibrationScript& script) {
  write_back_ = CalibrationScript{};
  write_back_.write_back_code = script.write_back_code;
  write_back_.write_back_packets = script.write_back_packets;
  write_back_.wrong_ack_at = script.wrong_ack_at;
  write_back_.silent_ack_at = script.silent_ack_at;
  write_back_.after_write_back = script.after_write_back;
  write_back_received_ = 0;
  write_back_packet_.clear();
}

// The call is counted and logged with an empty payload, and waiters are woken, even when the
// behaviour is silent. A silent reply arms no table transfer.
void DriveSimulator::StartMotorCalibration() {
  ReplyBehaviour behaviour;
  Bytes stream;
  {
    std::lock_guard lock(mutex_);
    ++counts_[kCalibrationMotor];
    payloads_[kCalibrationMotor] = {};
    auto it = behaviours_.find(kCalibrationMotor);
    if (it != behaviours_.end()) behaviour = it->second;
    if (behaviour.kind == ReplyKind::kSilent) {
      counted_.notify_all();
      return;
    }
    ArmWriteBackLocked(motor_calibration_);
    stream = motor_calibration_.stream;
  }
  counted_.notify_all();
  Schedule(std::move(stream), behaviour);
}

bool DriveSimulator::OnCalibrationByte(uint8_t byte) {
  // Record bytes being written are data, whatever they spell.
  const bool opens_motor_stream =
      state_ != ConsoleState::kPayload && recent_[0] == 's' && recent_[1] == 'U' && byte == 'c';
  // recent_ shifts on every byte, including bytes a table transfer takes.
  recent_ = {recent_[1], byte};
  bool taken = false;
  bool replay_u = false;
  Bytes reply;
  {
    std::lock_guard lock(mutex_);
    const uint8_t code = write_back_.write_back_code;
    if (code != 0) {
      // A transfer stays armed while unrelated console bytes pass through. Only a 'U' starts a
      // packet.
      if (write_back_packet_.empty()) {
        // Between packets the drive waits for the next 'U'; ESC and 's' before the first are no table.
        if (byte == 'U') {
          write_back_packet_.push_back(byte);
          taken = true;
        }
      } else if (write_back_packet_.size() == 1 && byte != code) {
        // Not a table packet but a new command: the transfer is over.
        write_back_ = {};
        write_back_packet_.clear();
        replay_u = true;
      } else {
        write_back_packet_.push_back(byte);
        taken = true;
        if (write_back_packet_.size() == kPacketLength) {
          // k numbers packets from 0. The index echoed back comes from the packet's byte 63; at
          // wrong_ack_at it is one more, with 255 wrapping to 0.
          const int k = write_back_received_++;
          written_packets_.push_back(write_back_packet_);
          const uint8_t index = write_back_packet_[kPacketIndexOffset];
          write_back_packet_.clear();
          // From this packet on nothing is acknowledged, and later bytes go to the console.
          if (k == write_back_.silent_ack_at) {
            write_back_ = {};  // the drive goes quiet: nothing further is a table packet
          } else {
            reply = {code, static_cast<uint8_t>(k == write_back_.wrong_ack_at ? index + 1 : index)};
            // The last expected packet gets its acknowledgement, then after_write_back, and the
            // transfer ends.
            if (write_back_received_ >= write_back_.write_back_packets) {
              reply.insert(reply.end(), write_back_.after_write_back.begin(),
                           write_back_.after_write_back.end());
              write_back_ = {};
            }
          }
        }
      }
    }
  }
  if (!reply.empty()) Schedule(std::move(reply), ReplyBehaviour{});
  // The held-back 'U' reaches the console ahead of the current byte, which this call returns as
  // not taken.
  if (replay_u) OnByte('U');
  // 's' 'U' 'c' opens the motor stream only when its 'c' was not taken by a table transfer.
  if (!taken && opens_motor_stream) StartMotorCalibration();
  return taken;
}

}  // namespace jz::sim
