// The CAN-FD adapter's bit-timing read-back (command 0x0D): the ten-byte reply, its match against the
// driver's preset tables, and the rates, pacing and sample point the window shows for it. No Qt, no device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace adapter_timing {

// Reply layout: channel, data-phase flag, then nominal Seg1, Seg2, SJW, prescaler and data-phase Seg1,
// Seg2, SJW, prescaler. Bytes 1 to 9 are also the adapter's custom-timing record.
inline constexpr size_t kReplySize = 10;

struct Phase {
  uint8_t seg1 = 0;
  uint8_t seg2 = 0;
  uint8_t sjw = 0;
  uint8_t prescaler = 0;
};

struct Reply {
  uint8_t channel = 0;
  bool fd = false;  // the data phase is on (CAN-FD)
  uint8_t fdFlag = 0;
  Phase nominal;
  Phase data;
  std::array<uint8_t, 9> customRecord{};  // reply bytes 1 to 9, as the adapter's custom timing keeps them
};

// A reply shorter than ten bytes is no reply: its fields would be read past what the adapter sent.
std::optional<Reply> DecodeReply(std::span<const uint8_t> bytes);

// Index of the nominal-table row (prescaler, Seg1, Seg2) the phase equals, or kNominalCustomIndex.
inline constexpr int kNominalCustomIndex = 6;
int NominalIndex(const Phase& phase);
// Index of the data-phase-table row the phase equals (all eleven rows, 5M to 100k), or kDataCustomIndex.
inline constexpr int kDataCustomIndex = 11;
int DataIndex(const Phase& phase);

// 80 MHz / prescaler / (1 + Seg1 + Seg2), rounded down; 0 without a prescaler.
uint32_t BitRate(const Phase& phase);
// (Seg1 + 1) / (Seg1 + 1 + Seg2) in percent.
double SamplePointPercent(const Phase& phase);

// Pacing class of CAN frames during a firmware upgrade over the adapter: 1 with a data phase (shortest
// wait), 2 at the slow nominal rates 125k and 100k (longest), 0 at the other presets.
inline constexpr int kPaceMiddle = 0;
inline constexpr int kPaceFast = 1;
inline constexpr int kPaceSlow = 2;
// The pace for a nominal table row; nothing for the custom entry (the pace then stays as it was).
std::optional<int> NominalPace(int nominal_index);

}  // namespace adapter_timing
