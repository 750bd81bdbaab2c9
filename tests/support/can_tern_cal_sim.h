// The Tern motor's calibration on the simulated CAN drive, a protocol handler of SimulatedCanDrive: the
// start frame on 0x7FF naming the drive's CAN id ([id low, id high, 0x55, type, 0x01, 0, 0, 0], type
// 0x5A motor side or 0x5C output side) is answered on 0x7FE with the information frame (kind 1), samples
// (kind 2) and the table entries (kind 3), each frame starting with the type. Told to, the drive drops
// entries, stops after an entry, pauses, and mixes in frames of the other type, short frames and frames on
// another identifier. Add it first (AddHandlerFirst): the start frame reads as a write to the parameter
// protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/can_drive_simulator.h"

namespace jz::sim {

struct TernCalBehaviour {
  bool answer = true;  // false: the drive stays silent
  uint16_t npp = 7;    // motor side's information
  uint8_t dir = 1;     // output side's information
  int samples = 20;
  int last_entry = 255;            // the drive sends no entry after this one (63: the short table)
  std::vector<int> drop_entries{}; // entries that never go out
  std::map<int, uint16_t> values{};  // entries with a value of their own; the others TernEntryValue
  std::chrono::milliseconds gap{0};  // between two frames
  int pause_after_entry = -1;        // an extra pause after this entry ...
  std::chrono::milliseconds pause{0};
  // Before every table frame, copies with a wrong value: under the other calibration type, with 7 data
  // bytes, and on identifier 0x7FD.
  bool other_types = false;
  bool short_frames = false;
  bool other_ids = false;
};

// The drive's own table value of entry i (65536 = one turn).
uint16_t TernEntryValue(int i);
// Sample k as the drive sends it: A, B, C.
struct TernSample {
  uint16_t a, b, c;
};
TernSample TernSampleOf(int k);

class TernCalibrationHandler : public CanProtocolHandler {
 public:
  static constexpr uint32_t kStartId = 0x7FF;
  static constexpr uint32_t kAnswerId = 0x7FE;

  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;

  void SetBehaviour(TernCalBehaviour behaviour);
  // The frames a run of the given type sends, in order, each with its delay after the start frame.
  std::vector<DriveReply> Answer(uint8_t type) const;
  int starts() const;

 private:
  mutable std::mutex mutex_;
  TernCalBehaviour behaviour_;
  int starts_ = 0;
};

}  // namespace jz::sim
