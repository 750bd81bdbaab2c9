// What the two UART encoder calibrations share: the drive's finished table frame, the live sample
// buffer the plot polls, the console text around the stream, the table write-back packets and their
// acknowledged transfer, and the task base that holds them. The live buffer may be touched from any
// thread; the rest belongs to the task's worker thread (results are read after the finish).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/frame_extractor.h"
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

// Sends the packets in order; after each the drive must acknowledge it with `ack_code` and the
// packet's index within `ack_timeout_ms`. False at the first missing or wrong acknowledgement. A stop
// request is looked at once, before the first packet: a table the drive has half taken mixes two
// calibrations, so once begun the transfer runs to its end. Console bytes around the
// acknowledgements are appended to *tail.
bool WriteTable(TaskBase& task, const std::vector<Packet>& packets, uint8_t ack_code, int ack_timeout_ms,
                std::vector<uint8_t>* tail);

}  // namespace cal

// Base of the two UART encoder calibration tasks: the samples of the run, the live copy the plot
// polls, the console text and the drive's own finished table.
class UartCalibrationTask : public TaskBase {
 public:
  using TaskBase::TaskBase;

  void ResetLiveFrames() { live.Reset(); }
  void PullNewFrames(uint64_t cursor, std::vector<CalFrame>* out) const { live.PullNew(cursor, out); }
  void AppendCalTail(const std::vector<uint8_t>& bytes) {
    cal_tail.insert(cal_tail.end(), bytes.begin(), bytes.end());
  }
  // Reports cal_tail as "cal_tail:" and its bytes unchanged (one character a byte), then empties it.
  void FlushCalTail();
  // Cancelled with `message` when a stop was requested, else failed with it.
  void FailOrCancel(const std::string& message);

  CalLiveFrames live;
  std::vector<uint8_t> cal_tail;  // console bytes outside frames, not yet reported
  std::vector<CalFrame> frames;   // every stored sample of the run, in arrival order
  CalCompTable comp_table;        // the drive's finished table (new streams)

 protected:
  // Empties what the members above hold from an earlier run.
  void ResetSamples();
  // A sample for the run and for the live plot.
  void Keep(const CalFrame& sample);
  // The receive store's stream pull with the task's extractor. No stop flag: a stop is honoured
  // where a wait times out, so that a drive still streaming is never cut off.
  bool Pull(FrameExtractor* extractor, std::vector<uint8_t>* out, int timeout_ms);
  // The end of every successful run: console bytes still pending reach the terminal, then `done_text`.
  void Succeed(const std::string& done_text);
  // Waits for the drive's finished table (a 1026-byte frame of `kind`) and keeps it; the bytes after
  // it go to cal_tail. False with the task ended by `timeout_message` or `wrong_frame_message`.
  bool TakeDriveTable(FrameExtractor* extractor, uint8_t kind, int timeout_ms,
                      const std::string& timeout_message, const std::string& wrong_frame_message);
};

}  // namespace jz::core
