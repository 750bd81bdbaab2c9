// A simulated drive's CAN boot loader, a protocol handler of SimulatedCanDrive: the enter frame on
// 0x7FF naming the drive's CAN id -> "Aupgrade" on 0x7FE; boot-loader packets rebuilt from the
// frames on the drive's CAN id, each checked (header, count, length, CRC-8) and answered "OK" on
// 0x7FE; "complete" after the last one. It keeps what it flashed. Add it first (AddHandlerFirst):
// its frames share 0x7FF with the parameter protocol, and in the boot loader the drive's own id
// carries packet data whatever it holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tests/support/can_drive_simulator.h"

namespace jz::sim {

// Packets are counted from 0 within one entry; -1 names no packet.
struct CanBootBehaviour {
  bool greet = true;  // false: no "Aupgrade"
  std::chrono::milliseconds greeting_delay{0};
  std::chrono::milliseconds ack_delay{0};
  int silent_at_packet = -1;        // no answer to this packet
  int fail_at_packet = -1;          // "ERR" in place of this packet's "OK"
  int completion_with_packet = -1;  // a "complete" frame right after this packet's "OK"
  bool fail_after_last = false;     // "ERR" in place of the completion frame
  bool complete = true;             // false: no completion frame
  std::chrono::milliseconds complete_delay{0};
  uint32_t completion_id = 0x7FE;  // the completion frame's identifier
};

class CanBootLoaderHandler : public CanProtocolHandler {
 public:
  static constexpr uint32_t kEnterId = 0x7FF;
  static constexpr uint32_t kAnswerId = 0x7FE;

  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;

  void SetBehaviour(CanBootBehaviour behaviour);
  // The image written by the last entry, packet by packet as accepted.
  Bytes flash() const;
  // Every packet taken in whole, as rebuilt from its frames.
  std::vector<Bytes> packets() const;
  int entries() const;
  int completions() const;

 private:
  mutable std::mutex mutex_;
  CanBootBehaviour behaviour_;
  Bytes flash_;
  std::vector<Bytes> packets_;
  int entries_ = 0;
  int completions_ = 0;
  bool active_ = false;
  int packet_index_ = 0;
  int expected_count_ = -1;
  Bytes current_;
};

}  // namespace jz::sim
