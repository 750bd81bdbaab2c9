// The adapter's bit-timing read-back: decoding and matching against the preset tables.
#include "transport/adapter_bit_timing.h"

#include <iterator>

#include "transport/can_bit_timing.h"
#include "transport/fdcan_protocol_format.h"

namespace adapter_timing {

namespace {

// Reads the four bytes from `first` on in the reply's order Seg1, Seg2, SJW, prescaler. The caller
// keeps first + 3 inside the span: DecodeReply checks for ten bytes before it reads bytes 2 to 5
// and 6 to 9.
Phase PhaseAt(std::span<const uint8_t> bytes, size_t first) {
  return Phase{bytes[first], bytes[first + 1], bytes[first + 2], bytes[first + 3]};
}

// The first table row whose (prescaler, Seg1, Seg2) equals the phase; `rows` when none does.
template <size_t Rows>
int RowOf(const uint16_t (&table)[Rows][3], const Phase& phase) {
  for (size_t row = 0; row < Rows; ++row) {
    if (table[row][0] == phase.prescaler && table[row][1] == phase.seg1 && table[row][2] == phase.seg2) {
      return static_cast<int>(row);
    }
  }
  // Returning Rows as the no-match value makes it equal to the custom index, which the
  // static_asserts below tie to each table's row count.
  return static_cast<int>(Rows);
}

}  // namespace

std::optional<Reply> DecodeReply(std::span<const uint8_t> bytes) {
  if (bytes.size() < kReplySize) return std::nullopt;
  Reply reply;
  reply.channel = bytes[0];
  reply.fdFlag = bytes[1];
  reply.fd = bytes[1] != 0;
  reply.nominal = PhaseAt(bytes, 2);
  reply.data = PhaseAt(bytes, 6);
  // The record is nine bytes long, so i runs from 0 to 8 and reads reply bytes 1 to 9, the flag
  // byte included.
  for (size_t i = 0; i < reply.customRecord.size(); ++i) reply.customRecord[i] = bytes[1 + i];
  return reply;
}

int NominalIndex(const Phase& phase) {
  // If the table grew or shrank, "no row matched" would stop meaning the custom entry, so the
  // build fails instead.
  static_assert(std::size(fdcan_protocol::can_seg_table) == kNominalCustomIndex);
  return RowOf(fdcan_protocol::can_seg_table, phase);
}

int DataIndex(const Phase& phase) {
  static_assert(std::size(fdcan_protocol::can_fd_seg_table) == kDataCustomIndex);
  return RowOf(fdcan_protocol::can_fd_seg_table, phase);
}

uint32_t BitRate(const Phase& phase) {
  // Prescaler 1, Seg1 63, Seg2 16 gives 80,000,000 / 80 = 1,000,000; prescaler 0 gives a zero
  // divisor and so 0.
  return static_cast<uint32_t>(
      can_timing::RateOf(can_timing::kAdapterClockHz, phase.prescaler, phase.seg1, phase.seg2).FloorBps());
}

double SamplePointPercent(const Phase& phase) {
  return can_timing::SamplePointPercent(phase.seg1, phase.seg2);
}

std::optional<int> NominalPace(int nominal_index) {
  // The custom index 6, and any negative index, give no pace; kPaceFast is never returned here.
  if (nominal_index < 0 || nominal_index >= kNominalCustomIndex) return std::nullopt;
  return nominal_index >= 4 ? kPaceSlow : kPaceMiddle;  // rows 4 and 5: 125k and 100k
}

}  // namespace adapter_timing
