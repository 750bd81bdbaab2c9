/*
 * Builds a simulated drive's motor feedback: FeedbackCode scales each value to an unsigned code
 * and FeedbackFrameData packs the codes into the 8-byte CAN frame. FeedbackHandler answers control
 * frames with the next scripted sample, and FeedbackPusher pulls samples from the same handler on
 * its own thread, so both share one sample counter and script under the handler's mutex.
 * QualityAnalysisResponder sees the console's raw bytes through the simulator's byte tap and, on
 * each "sUT", queues a block of float samples with a CRC, spoiled as its mode says.
 */
#include "tests/support/drive_feedback_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace jz::sim {
namespace {

constexpr uint32_t kParamId = 0x7FF;
constexpr int kControlModes = 7;
constexpr size_t kSampleCount = 1024;

// Most significant bit first, starting at 0xFFFFFFFF, with no final inversion; Block runs it over
// the sample bytes only, not the leading 'T'.
uint32_t Mpeg2Crc(const uint8_t* data, size_t len) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The reflected form: least significant bit first and inverted at the end, so the same bytes give
// a different word than Mpeg2Crc.
uint32_t IsoHdlcCrc(const uint8_t* data, size_t len) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void AppendLittleEndian(Bytes& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

}  // namespace

// Maps [min, max] linearly onto 0..2^bits-1, rounding half away from zero: 0 over [-12.5, 12.5] in
// 16 bits gives round(32767.5) = 32768; values outside clamp to 0 or the top code.
uint32_t FeedbackCode(float value, float min, float max, int bits) {
  const double top = static_cast<double>((1u << bits) - 1u);
  const double code = std::round((static_cast<double>(value) - min) * top / (static_cast<double>(max) - min));
  return static_cast<uint32_t>(std::clamp(code, 0.0, top));
}

Bytes FeedbackFrameData(uint32_t can_id, const MotorFeedback& f, const FeedbackRanges& r) {
  const uint32_t pos = FeedbackCode(f.position, r.pos_min, r.pos_max, 16);
  const uint32_t vel = FeedbackCode(f.velocity, r.vel_min, r.vel_max, 12);
  const uint32_t tor = FeedbackCode(f.torque, r.tor_min, r.tor_max, 12);
  // Velocity's 12 bits fill byte 3 and the high nibble of byte 4, torque's the low nibble of byte
  // 4 and byte 5: velocity 2048 with torque 2048 gives 0x80, 0x08, 0x00.
  return {static_cast<uint8_t>((f.state & 0x0F) << 4 | (can_id & 0x0F)),
          static_cast<uint8_t>(pos >> 8),
          static_cast<uint8_t>(pos),
          static_cast<uint8_t>(vel >> 4),
          static_cast<uint8_t>((vel & 0x0F) << 4 | (tor >> 8)),
          static_cast<uint8_t>(tor),
          static_cast<uint8_t>(f.driver_temp),
          static_cast<uint8_t>(f.motor_temp)};
}

// ---- FeedbackHandler ----

FeedbackHandler::FeedbackHandler()
    : script_([](uint64_t n) {
        // Sample n is taken at n ms: position 3 sin(πt), velocity its derivative 3π cos(πt),
        // torque 1.5 sin at 2 Hz; state and temperatures keep their defaults.
        MotorFeedback f;
        const double t = static_cast<double>(n) / 1000.0;
        f.position = static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * 0.5 * t));
        f.velocity = static_cast<float>(3.0 * std::numbers::pi * std::cos(2.0 * std::numbers::pi * 0.5 * t));
        f.torque = static_cast<float>(1.5 * std::sin(2.0 * std::numbers::pi * 2.0 * t));
        return f;
      }) {}

bool FeedbackHandler::Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) {
  if (frame.extended || frame.id == kParamId) return false;
  const uint32_t base = drive.can_id & 0x7FF;
  // Accepts only base + k*0x100 for k 0..6: with CAN id 0x01, 0x301 is mode 3, while 0x701 and
  // 0x381 are refused.
  if (frame.id < base || (frame.id - base) % 0x100 != 0 || (frame.id - base) / 0x100 >= kControlModes) return false;
  {
    std::lock_guard lock(mutex_);
    // The lock is released before Next, which takes the same mutex again.
    if (!answering_) return false;
  }
  replies->push_back({Next(drive), std::chrono::milliseconds(0)});
  return false;  // the control handler after this one still records the frame
}

CanFrame FeedbackHandler::Next(const DriveIdentity& drive) {
  std::lock_guard lock(mutex_);
  const MotorFeedback feedback = script_(next_++);
  answered_.fetch_add(1);
  return {drive.master_id, FeedbackFrameData(drive.can_id, feedback, ranges_), false};
}

void FeedbackHandler::SetScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void FeedbackHandler::SetRanges(const FeedbackRanges& ranges) {
  std::lock_guard lock(mutex_);
  ranges_ = ranges;
}

void FeedbackHandler::SetAnswering(bool answering) {
  std::lock_guard lock(mutex_);
  answering_ = answering;
}

// ---- FeedbackPusher ----

FeedbackPusher::FeedbackPusher(SimulatedCanBus& bus, FeedbackHandler& handler, DriveIdentity drive)
    : bus_(bus), handler_(handler), drive_(drive) {}

FeedbackPusher::~FeedbackPusher() { Stop(); }

// A running thread is joined first. Each 1 ms wakeup sends as many frames as elapsed time calls
// for: at 5000 per second about five go out per wakeup, and a late wakeup catches up in one burst.
void FeedbackPusher::Start(int frames_per_second) {
  Stop();
  running_ = true;
  thread_ = std::thread([this, frames_per_second] {
    const auto start = Clock::now();
    uint64_t sent = 0;
    while (running_.load()) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = static_cast<uint64_t>(elapsed * frames_per_second);
      for (; sent < due && running_.load(); ++sent) {
        bus_.SendFromDrive(handler_.Next(drive_));
        pushed_.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void FeedbackPusher::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

// ---- QualityAnalysisResponder ----

QualityAnalysisResponder::QualityAnalysisResponder(DriveSimulator& drive)
    : drive_(drive), samples_(Torque(0.5f, 0.01f, 0.02f)) {
  drive_.SetByteTap([this](const Bytes& bytes) { OnBytes(bytes); });
}

QualityAnalysisResponder::~QualityAnalysisResponder() { drive_.SetByteTap({}); }

void QualityAnalysisResponder::SetSamples(std::vector<float> samples) {
  std::lock_guard lock(mutex_);
  samples_ = std::move(samples);
}

void QualityAnalysisResponder::SetMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

void QualityAnalysisResponder::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

// 'T', four little-endian bytes per sample, then the CRC of the sample bytes: 1024 samples give 1
// + 4096 + 4 = 4101 bytes.
Bytes QualityAnalysisResponder::Block(const std::vector<float>& samples) {
  Bytes out{'T'};
  for (float value : samples) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    AppendLittleEndian(out, word);
  }
  AppendLittleEndian(out, Mpeg2Crc(out.data() + 1, out.size() - 1));
  return out;
}

std::vector<float> QualityAnalysisResponder::Torque(float dc, float a24, float a28) {
  std::vector<float> samples(kSampleCount);
  for (size_t i = 0; i < kSampleCount; ++i) {
    const double t = static_cast<double>(i) / 1000.0;
    samples[i] = static_cast<float>(dc + a24 * std::sin(2.0 * std::numbers::pi * 24.0 * t) + a28 * std::sin(2.0 * std::numbers::pi * 28.0 * t));
  }
  return samples;
}

// The three-byte window persists across chunks, so a request split over two chunks is still seen;
// clearing it on a match stops those bytes from starting a second one. The reply is sent only
// after the loop, outside the lock.
void QualityAnalysisResponder::OnBytes(const Bytes& bytes) {
  Bytes reply;
  std::chrono::milliseconds delay{0};
  for (uint8_t byte : bytes) {
    std::lock_guard lock(mutex_);
    recent_.push_back(byte);
    if (recent_.size() > 3) recent_.erase(recent_.begin());
    if (recent_ != Bytes{'s', 'U', 'T'}) continue;
    recent_.clear();
    requests_.fetch_add(1);
    delay = delay_;
    reply = Block(samples_);
    switch (mode_) {
      case Mode::kGood:
        break;
      case Mode::kIsoHdlcCrc: {
        reply.resize(reply.size() - 4);
        const uint32_t crc = IsoHdlcCrc(reply.data() + 1, reply.size() - 1);
        AppendLittleEndian(reply, crc);
        break;
      }
      case Mode::kShort:
        // 1 + 4000 bytes cuts off the last samples and the whole CRC.
        reply.resize(1 + 4000);
        break;
      case Mode::kWrongStart:
        reply[0] = 'X';
        break;
      case Mode::kSilent:
        reply.clear();
        break;
    }
  }
  if (!reply.empty()) drive_.SendRaw(std::move(reply), delay);
}

}  // namespace jz::sim
