// What the two UART encoder calibrations share: the drive's finished table frame, the live sample
// buffer the plot polls, the console text around the stream, the table write-back packets and their
// acknowledged transfer. The live buffer may be touched from any thread; the rest belongs to the
// task's worker thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/task_base.h"

namespace jz::core {

class DataCenter;

// A drive's finished compensation table frame as received: byte 0 the kind ('I' motor side, 'H'
// output shaft), bytes 1-1025 the drive's table. A default value is all zero.
struct CalCompTable {
  static constexpr size_t kSize = 1026;
  std::array<uint8_t, kSize> bytes{};

  uint8_t kind() const { return bytes[0]; }
  bool operator==(const CalCompTable&) const = default;
};

// Every sample of the current run, for the live plot: the task appends, the GUI thread pulls what
// is new since its cursor.
class CalLiveFrames {
 public:
  void Reset();
  void Append(const CalFrame& frame);
  // Replaces *out with the frames from `cursor` to the newest, in order; leaves *out unchanged when
  // nothing is new. The caller's next cursor is cursor + out->size().
  void PullNew(uint64_t cursor, std::vector<CalFrame>* out) const;
  uint64_t count() const;

 private:
  mutable std::mutex mutex_;
  std::deque<CalFrame> frames_;
  uint64_t count_ = 0;
};

namespace cal {

using Packet = std::array<uint8_t, 64>;

// Little-endian fields of the drive's frames; the caller has checked the frame's length.
float FloatAt(const std::vector<uint8_t>& frame, size_t offset);
uint16_t U16At(const std::vector<uint8_t>& frame, size_t offset);
uint32_t U32At(const std::vector<uint8_t>& frame, size_t offset);

// The motor-side table and electrical offset as the drive takes them: 18 "Ud" packets.
std::vector<Packet> MotorTablePackets(const std::array<float, 256>& lut, float eoffset);
// The output-shaft table as the drive takes it: 137 "UM" packets.
std::vector<Packet> OutputTablePackets(const std::array<uint16_t, 4096>& table);

// Appends every byte pending in the UART store to *tail.
void TakePendingUart(DataCenter& store, std::vector<uint8_t>* tail);
// Reports *tail as "cal_tail:" and the bytes unchanged (one character a byte), then empties it.
void FlushTail(TaskBase& task, std::vector<uint8_t>* tail);
// Cancelled with `message` when a stop was requested, else failed with it.
void FailOrCancel(TaskBase& task, const std::string& message);

// Sends the packets in order; after each the drive must acknowledge it with `ack_code` and the
// packet's index within `ack_timeout_ms`. False at the first missing or wrong acknowledgement. A stop
// request is looked at once, before the first packet: a table the drive has half taken mixes two
// calibrations, so once begun the transfer runs to its end. Console bytes around the
// acknowledgements are appended to *tail.
bool WriteTable(TaskBase& task, const std::vector<Packet>& packets, uint8_t ack_code, int ack_timeout_ms,
                std::vector<uint8_t>* tail);

}  // namespace cal
}  // namespace jz::core
