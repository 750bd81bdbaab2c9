// What the two UART encoder calibrations share.
#include "tasks/cal_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/data_center.h"
#include "engine/task_protocols.h"

namespace jz::core {

// Frames and count are cleared together under one lock. A plot whose cursor is past the new count
// gets nothing from PullNew until the new run's frames pass that cursor.
void CalLiveFrames::Reset() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  count_ = 0;
}

// count_ is set from the deque's size under the same lock as the push, so count() never reports a
// frame that PullNew could not return.
void CalLiveFrames::Append(const CalFrame& frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(frame);
  count_ = frames_.size();
}

void CalLiveFrames::PullNew(uint64_t cursor, std::vector<CalFrame>* out) const {
  if (out == nullptr) return;
  std::lock_guard lock(mutex_);
  // A cursor at or past the count returns before assign, so *out keeps its old contents. For
  // example, cursor 3 with 5 frames assigns frames 3 and 4.
  if (cursor >= count_) return;
  out->assign(frames_.begin() + static_cast<std::ptrdiff_t>(cursor), frames_.end());
}

uint64_t CalLiveFrames::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

namespace cal {

namespace {
// The drive needs this long to store a packet before it acknowledges it.
constexpr int kPacketGapMs = 10;
constexpr size_t kPayloadOffset = 2;
constexpr size_t kCountOffset = 62;  // entries in the packet, as the drive counts them
constexpr size_t kIndexOffset = 63;

// The float's bit pattern is written least significant byte first into bytes offset to offset+3.
// Callers keep offset+3 below 64.
void PutFloat(Packet* packet, size_t offset, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (size_t b = 0; b < 4; ++b) (*packet)[offset + b] = static_cast<uint8_t>(bits >> (8 * b));
}
}  // namespace

float FloatAt(const std::vector<uint8_t>& frame, size_t offset) {
  const uint32_t bits = U32At(frame, offset);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint16_t U16At(const std::vector<uint8_t>& frame, size_t offset) {
  // Both bytes are promoted to int before the shift, and the cast keeps the low 16 bits, so byte
  // offset is the low byte.
  return static_cast<uint16_t>(frame[offset] | (frame[offset + 1] << 8));
}

uint32_t U32At(const std::vector<uint8_t>& frame, size_t offset) {
  // Each byte is widened to 32 bits before its shift. A top byte of 0x80 or more shifted 24 places
  // as an int would overflow.
  return static_cast<uint32_t>(frame[offset]) | (static_cast<uint32_t>(frame[offset + 1]) << 8) |
         (static_cast<uint32_t>(frame[offset + 2]) << 16) | (static_cast<uint32_t>(frame[offset + 3]) << 24);
}

// Packet i carries entries 15i to 15i+14 in bytes 2 to 61, so packet 16 holds entries 240 to 254.
// Packet 17 carries lut[255] in bytes 2-5 and eoffset in bytes 6-9. Byte 62 is the count and byte
// 63 the index.
std::vector<Packet> MotorTablePackets(const std::array<float, 256>& lut, float eoffset) {
  constexpr size_t kEntriesPerPacket = 15;
  constexpr size_t kFullPackets = 17;  // 17 x 15 = 255 entries; the last one rides with the offset
  // Every packet starts zero-filled, so bytes past its entries go out as 0.
  std::vector<Packet> packets(kFullPackets + 1, Packet{});
  for (size_t i = 0; i < packets.size(); ++i) {
    Packet& p = packets[i];
    p[0] = 'U';
    p[1] = 'd';
    if (i < kFullPackets) {
      for (size_t e = 0; e < kEntriesPerPacket; ++e)
        PutFloat(&p, kPayloadOffset + 4 * e, lut[kEntriesPerPacket * i + e]);
      p[kCountOffset] = 0x10;  // the drive's own count for a full packet: 16, not 15
    } else {
      PutFloat(&p, kPayloadOffset, lut[255]);
      PutFloat(&p, kPayloadOffset + 4, eoffset);
      p[kCountOffset] = 0x02;
    }
    // The drive's acknowledgement repeats this index, and WriteTable compares it.
    p[kIndexOffset] = static_cast<uint8_t>(i);
  }
  return packets;
}

// Entries go two bytes each, low byte first. Packet 136 starts at entry 4080 and takes min(30, 16)
// = 16 entries, so its bytes 34 to 61 stay 0.
std::vector<Packet> OutputTablePackets(const std::array<uint16_t, 4096>& table) {
  constexpr size_t kEntriesPerPacket = 30;
  constexpr size_t kFullPackets = 136;  // 136 x 30 = 4080; the last packet carries 16
  std::vector<Packet> packets(kFullPackets + 1, Packet{});
  for (size_t i = 0; i < packets.size(); ++i) {
    Packet& p = packets[i];
    p[0] = 'U';
    p[1] = 'M';
    const size_t first = kEntriesPerPacket * i;
    const size_t count = std::min(kEntriesPerPacket, table.size() - first);
    for (size_t e = 0; e < count; ++e) {
      p[kPayloadOffset + 2 * e] = static_cast<uint8_t>(table[first + e]);
      p[kPayloadOffset + 2 * e + 1] = static_cast<uint8_t>(table[first + e] >> 8);
    }
    p[kCountOffset] = static_cast<uint8_t>(count);
    p[kIndexOffset] = static_cast<uint8_t>(i);
  }
  return packets;
}

void TakePendingUart(DataCenter& store, std::vector<uint8_t>* tail) {
  const std::vector<uint8_t> pending = store.PullAllUart();
  tail->insert(tail->end(), pending.begin(), pending.end());
}

bool WriteTable(TaskBase& task, const std::vector<Packet>& packets, uint8_t ack_code, int ack_timeout_ms,
                std::vector<uint8_t>* tail) {
  IoInterface* io = task.io();
  DataCenter* store = task.uart_store();
  if (io == nullptr || store == nullptr) return false;
  if (task.IsStopRequested()) return false;
  // The extractor is local, so no half acknowledgement from an earlier write can complete a match
  // here.
  FrameExtractor acks(proto::MakeCalAckSpec(ack_code));
  // Bytes the extractor discarded and bytes still unframed go to *tail on both the failure return
  // and the success return.
  const auto keep_console_text = [&] {
    for (const std::vector<uint8_t>& bytes : {acks.TakeScrap(), acks.TakeResidual()})
      tail->insert(tail->end(), bytes.begin(), bytes.end());
  };
  std::vector<uint8_t> ack;
  for (const Packet& packet : packets) {
    io->SendUart(packet.data(), packet.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(kPacketGapMs));
    // A missing acknowledgement, one shorter than two bytes, or one naming another index ends the
    // transfer at once. Later packets are never sent.
    if (!store->PullStreamFrame(&acks, &ack, ack_timeout_ms, nullptr) || ack.size() < 2 ||
        ack[1] != packet[kIndexOffset]) {
      keep_console_text();
      return false;
    }
  }
  keep_console_text();
  return true;
}

}  // namespace cal

void UartCalibrationTask::FlushCalTail() {
  if (cal_tail.empty()) return;
  // Each byte becomes one char unchanged, so non-text console bytes reach the progress text as
  // they are.
  NotifyProgress("cal_tail:" + std::string(cal_tail.begin(), cal_tail.end()));
  cal_tail.clear();
}

void UartCalibrationTask::FailOrCancel(const std::string& message) {
  if (IsStopRequested()) {
    SetCancelled(message);
  } else {
    SetFailed(message);
  }
}

void UartCalibrationTask::ResetSamples() {
  cal_tail.clear();
  frames = {};
  comp_table = {};
  ResetLiveFrames();
}

void UartCalibrationTask::Keep(const CalFrame& sample) {
  live.Append(sample);
  frames.push_back(sample);
}

// Order matters: pending console bytes, then the tail, then done_text, and only then success, so
// the terminal sees everything before the finish.
void UartCalibrationTask::Succeed(const std::string& done_text) {
  if (uart_store() != nullptr) cal::TakePendingUart(*uart_store(), &cal_tail);
  FlushCalTail();
  NotifyProgress(done_text);
  SetSucceeded();
}

bool UartCalibrationTask::Pull(FrameExtractor* extractor, std::vector<uint8_t>* out, int timeout_ms) {
  return uart_store() != nullptr && uart_store()->PullStreamFrame(extractor, out, timeout_ms, nullptr);
}

bool UartCalibrationTask::TakeDriveTable(FrameExtractor* extractor, uint8_t kind, int timeout_ms,
                                         const std::string& timeout_message,
                                         const std::string& wrong_frame_message) {
  std::vector<uint8_t> frame;
  if (!Pull(extractor, &frame, timeout_ms)) {
    FailOrCancel(timeout_message);
    return false;
  }
  // A timeout may be a cancel, but a short frame or wrong kind is always a failure. Bytes past
  // 1026 are ignored.
  if (frame.size() < CalCompTable::kSize || frame[0] != kind) {
    SetFailed(wrong_frame_message);
    return false;
  }
  std::copy_n(frame.begin(), CalCompTable::kSize, comp_table.bytes.begin());
  // Bytes already received after the table frame are kept as console text.
  AppendCalTail(extractor->TakeResidual());
  return true;
}

}  // namespace jz::core
