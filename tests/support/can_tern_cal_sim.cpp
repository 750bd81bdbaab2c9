// The Tern motor's calibration on the simulated CAN drive.
#include "tests/support/can_tern_cal_sim.h"

#include <algorithm>

namespace jz::sim {

namespace {

// The two calibration types. A start frame must name one of them, and the decoy frames use the
// other one.
constexpr uint8_t kMotorSide = 0x5A;
constexpr uint8_t kOutputSide = 0x5C;
constexpr uint32_t kOtherId = 0x7FD;

// Appends the value least significant byte first.
void Put16(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

// Entry 0 is 0x1234 and entry 1 is 0x1234 + 509 = 0x1431. Larger sums wrap modulo 65536 in the
// cast.
uint16_t TernEntryValue(int i) { return static_cast<uint16_t>(0x1234 + i * 509); }

// Sample 3 gives a = 300, b = 350, and c = (3 − 10)·7 = −49, which becomes 65487 through the int16
// cast.
TernSample TernSampleOf(int k) {
  return {static_cast<uint16_t>(k * 100), static_cast<uint16_t>(k * 100 + 50),
          static_cast<uint16_t>(static_cast<int16_t>((k - 10) * 7))};
}

// Builds the whole run with growing delays: each frame gets the current offset, and `gap` is added
// after it. The information frame is padded to 8 bytes. Sample frames are 8 bytes without padding:
// type, kind and three 16-bit values.
std::vector<DriveReply> TernCalibrationHandler::Answer(uint8_t type) const {
  std::lock_guard lock(mutex_);
  const TernCalBehaviour& b = behaviour_;
  std::vector<DriveReply> out;
  std::chrono::milliseconds at{0};
  auto send = [&](uint32_t id, Bytes data) {
    out.push_back({{id, std::move(data), false}, at});
    at += b.gap;
  };
  Bytes info = {type, 1};
  if (type == kMotorSide) {
    Put16(&info, b.npp);
  } else {
    info.push_back(b.dir);
    info.push_back(0);
  }
  info.resize(8, 0);
  send(kAnswerId, info);
  for (int k = 0; k < b.samples; ++k) {
    const TernSample s = TernSampleOf(k);
    Bytes sample = {type, 2};
    Put16(&sample, s.a);
    Put16(&sample, s.b);
    Put16(&sample, s.c);
    send(kAnswerId, sample);
  }
  const uint8_t other = type == kMotorSide ? kOutputSide : kMotorSide;
  // A negative `last_entry` sends no entries. Values above 255 stop at 255, because the entry
  // index must fit in one byte.
  for (int i = 0; i <= std::min(b.last_entry, 255); ++i) {
    if (std::find(b.drop_entries.begin(), b.drop_entries.end(), i) != b.drop_entries.end()) continue;
    const auto own = b.values.find(i);
    const uint16_t value = own != b.values.end() ? own->second : TernEntryValue(i);
    auto entry = [&](uint8_t t, uint16_t v) {
      Bytes e = {t, 3, static_cast<uint8_t>(i)};
      Put16(&e, v);
      e.resize(8, 0);
      return e;
    };
    // The decoy frames carry value ^ 0x5555 and always go out before the real entry.
    const uint16_t wrong = static_cast<uint16_t>(value ^ 0x5555);
    if (b.other_types) send(kAnswerId, entry(other, wrong));
    if (b.short_frames) {
      Bytes e = entry(type, wrong);
      e.resize(7);
      send(kAnswerId, e);
    }
    if (b.other_ids) send(kOtherId, entry(type, wrong));
    send(kAnswerId, entry(type, value));
    // The pause is added after the entry is sent, so it delays every frame that follows.
    if (i == b.pause_after_entry) at += b.pause;
  }
  return out;
}

bool TernCalibrationHandler::Handle(const DriveIdentity& drive, const CanFrame& frame,
                                    std::vector<DriveReply>* replies) {
  const auto& d = frame.data;
  const uint16_t own = static_cast<uint16_t>(drive.can_id & 0xFFFFu);
  // Any mismatch in the eight bytes returns false, so the frame goes on to later handlers such as
  // the parameter protocol.
  if (frame.id != kStartId || d.size() != 8 || d[0] != (own & 0xFF) || d[1] != (own >> 8) || d[2] != 0x55 ||
      (d[3] != kMotorSide && d[3] != kOutputSide) || d[4] != 0x01 || d[5] != 0 || d[6] != 0 || d[7] != 0)
    return false;
  // The lock is released before `Answer` is called, because `Answer` takes the same non-recursive
  // mutex itself.
  bool answer = false;
  {
    std::lock_guard lock(mutex_);
    // Counted even when the drive stays silent.
    ++starts_;
    answer = behaviour_.answer;
  }
  if (answer) {
    std::vector<DriveReply> frames = Answer(d[3]);
    replies->insert(replies->end(), frames.begin(), frames.end());
  }
  return true;
}

void TernCalibrationHandler::SetBehaviour(TernCalBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = std::move(behaviour);
}

int TernCalibrationHandler::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

}  // namespace jz::sim
