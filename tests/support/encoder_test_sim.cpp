/*
 * Answers parameter reads of RIDs 80 and 81 addressed to this drive's CAN id with values from the
 * test's script, counting reads and answers per RID under one mutex. A read the script gives no
 * value still makes Handle return true, but no reply is pushed.
 */
#include "tests/support/encoder_test_sim.h"

#include <cstring>

namespace jz::sim {

bool EncoderTestValuesHandler::Handle(const DriveIdentity& drive, const CanFrame& frame,
                                      std::vector<DriveReply>* replies) {
  if (frame.id != ParamProtocolHandler::kRequestId || frame.data.size() < 4) return false;
  if (frame.data[2] != ParamProtocolHandler::kRead) return false;
  const uint8_t rid = frame.data[3];
  if (rid != kFirstRid && rid != kSecondRid) return false;
  // The target CAN id is little-endian in bytes 0 and 1: bytes 0x05, 0x01 give 0x0105.
  const uint16_t named = static_cast<uint16_t>(frame.data[0] | (frame.data[1] << 8));
  if (named != drive.can_id) return false;
  std::optional<float> value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every matching read is counted, answered or not, so n is the read's index since the last
    // SetScript; with no script the read is counted but never answered.
    const int n = reads_[rid]++;
    if (script_) value = script_(rid, n);
    if (value) ++answers_[rid];
  }
  if (!value) return true;
  uint32_t bits = 0;
  // Copies the float's raw IEEE bits, keeping the exact bit pattern rather than converting the
  // value.
  std::memcpy(&bits, &*value, sizeof bits);
  replies->push_back({CanFrame{drive.master_id, ParamAnswer(named, ParamProtocolHandler::kRead, rid, bits)}, {}});
  return true;
}

void EncoderTestValuesHandler::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
  reads_.clear();
  answers_.clear();
}

int EncoderTestValuesHandler::reads(uint8_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = reads_.find(rid);
  return it == reads_.end() ? 0 : it->second;
}

int EncoderTestValuesHandler::answers(uint8_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = answers_.find(rid);
  return it == answers_.end() ? 0 : it->second;
}

}  // namespace jz::sim
