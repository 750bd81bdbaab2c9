// The two drive values the encoder test samples (RIDs 80 and 81), as a protocol handler of SimulatedCanDrive:
// each parameter read of one of them is answered from a script on the drive's master id, or not at all.
// Add it first (AddHandlerFirst): the parameter protocol would take the reads and stay silent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/support/can_drive_simulator.h"

namespace jz::sim {

class EncoderTestValuesHandler : public CanProtocolHandler {
 public:
  static constexpr uint8_t kFirstRid = 80;
  static constexpr uint8_t kSecondRid = 81;
  // The value of the n-th read (from 0) of `rid`; no value: the drive does not answer that read.
  using Script = std::function<std::optional<float>(uint8_t rid, int n)>;

  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;
  // The script from now on; read numbers start again from 0.
  void SetScript(Script script);
  int reads(uint8_t rid) const;
  int answers(uint8_t rid) const;

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::map<uint8_t, int> reads_;
  std::map<uint8_t, int> answers_;
};

}  // namespace jz::sim
