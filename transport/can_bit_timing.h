// CAN bit-timing arithmetic: bit rate, sample point, the prescaler/segment search and the CAN rules a
// timing must meet before it goes to an adapter. Integers only (no floating-point decision), no Qt,
// no device: the bit-timing dialog, the adapter panel and the main window all call this.
//
// A bit lasts 1 + Seg1 + Seg2 time quanta of `prescaler` clock periods:
//   bit rate = clock / (prescaler × (1 + Seg1 + Seg2)),  sample point = (1 + Seg1) / (1 + Seg1 + Seg2).
#pragma once

#include <cstdint>

namespace can_timing {

inline constexpr uint32_t kAdapterClockHz = 80'000'000;    // the CAN clock of the maker's adapters
inline constexpr uint64_t kMaxNominalBitRate = 1'000'000;  // classic CAN / arbitration phase limit
inline constexpr uint32_t kFieldMax = 255;                 // prescaler, Seg1, Seg2, SJW travel in one byte
inline constexpr uint32_t kMinSamplePointPerMille = 500;   // a sample point before mid-bit is refused
inline constexpr uint32_t kRateTolerancePerMille = 5;      // automatic mode: 0.5 % of the typed rate

// Limits of the automatic search (the adapter's preferred ranges, not the byte limits).
inline constexpr uint32_t kSearchMaxPrescaler = 64;
inline constexpr uint32_t kSearchMaxSeg1 = 32;
inline constexpr uint32_t kSearchMaxSeg2 = 16;

enum class Phase { kNominal, kData };

// Sample-point window of the search, both ends included.
struct Window {
  uint32_t low_per_mille;
  uint32_t high_per_mille;
};
inline constexpr Window kNominalWindow{750, 875};  // 75 % to 87.5 %
inline constexpr Window kDataWindow{650, 750};     // 65 % to 75 %
constexpr Window WindowOf(Phase phase) { return phase == Phase::kNominal ? kNominalWindow : kDataWindow; }

struct Timing {
  uint32_t prescaler = 0;
  uint32_t seg1 = 0;
  uint32_t seg2 = 0;
  uint32_t sjw = 0;
};

constexpr uint64_t QuantaPerBit(uint32_t seg1, uint32_t seg2) { return 1ull + seg1 + seg2; }

// The exact bit rate clock / divisor, kept as a fraction so that nothing is decided on a rounded value.
struct BitRate {
  uint64_t clock_hz = 0;
  uint64_t divisor = 0;  // prescaler × quanta; 0 when the timing has no prescaler

  bool IsWhole() const { return divisor != 0 && clock_hz % divisor == 0; }
  uint64_t FloorBps() const { return divisor == 0 ? 0 : clock_hz / divisor; }
  // Rounded to 1/10 or 1/1000 bit/s, for display.
  uint64_t RoundedDeciBps() const { return divisor == 0 ? 0 : (clock_hz * 10 + divisor / 2) / divisor; }
  uint64_t RoundedMilliBps() const { return divisor == 0 ? 0 : (clock_hz * 1000 + divisor / 2) / divisor; }
  // rate > bps, exactly.
  bool Above(uint64_t bps) const { return divisor != 0 && clock_hz > bps * divisor; }
};
BitRate RateOf(uint32_t clock_hz, uint32_t prescaler, uint32_t seg1, uint32_t seg2);

// Sample point as a percentage, for display only (65.3846...); 0 for an empty split.
double SamplePointPercent(uint32_t seg1, uint32_t seg2);
// (1 + seg1) / quanta >= per_mille / 1000, exactly.
bool SamplePointAtLeast(uint32_t seg1, uint32_t seg2, uint32_t per_mille);
bool SamplePointAtMost(uint32_t seg1, uint32_t seg2, uint32_t per_mille);

// Result of the search, in the order the dialog shows it.
struct BaudParams {
  bool found = false;
  uint16_t dbrp = 0;
  uint16_t seg1 = 0;
  uint16_t seg2 = 0;
  uint32_t baud = 0;         // the rate the split gives, bit/s, rounded down
  double samplePoint = 0.0;  // percent
};

// The split for `target_bps` whose sample point lies in the phase's window: the smallest prescaler
// (1 to 64) that divides ⌊clock / target⌋ and admits a split, with the smallest Seg1 (1 to 32; Seg2 1
// to 16). Every candidate then has the same quanta count, so this is also the nearest rate the search
// can reach; when target does not divide the clock that rate lies above the target. Nothing found (or
// target 0): all fields 0.
BaudParams SearchSplit(uint32_t clock_hz, uint64_t target_bps, Phase phase);

// Which rule a timing breaks; the first one in this order.
enum class Fault {
  kNone,
  kPrescalerRange,       // prescaler not in 1..255
  kSeg1Range,            // Seg1 not in 1..255
  kSeg2Range,            // Seg2 not in 1..255
  kRateAboveNominalMax,  // nominal phase above 1 Mbit/s
  kRateNotWhole,         // not a whole number of bit/s (manual timings)
  kNoSplit,              // automatic: nothing in the window for this rate (or rate 0)
  kRateOff,              // automatic: the only reachable rate is more than 0.5 % off the typed one
  kSamplePointLow,       // sample point below 50 %
  kSjwRange,             // SJW not in 1..min(Seg1, Seg2): the jump may not exceed a phase segment
};

// The rules every timing meets before it leaves for an adapter: prescaler, Seg1 and Seg2 fit their byte,
// a nominal rate of at most 1 Mbit/s, a sample point of at least 50 %, SJW from 1 to min(Seg1, Seg2).
// With `whole_rate` (a split typed by hand) the rate must also be a whole number of bit/s; a searched
// split is held to the typed rate by the tolerance instead.
Fault CheckTiming(uint32_t clock_hz, const Timing& timing, Phase phase, bool whole_rate = true);
// The resynchronisation jump width against its segments.
Fault CheckSjw(uint32_t sjw, uint32_t seg1, uint32_t seg2);
// |rate − target| ≤ 0.5 % of target, exactly.
bool WithinTolerance(const BitRate& rate, uint64_t target_bps);

// A typed rate in automatic mode: the search, then the rate tolerance and SJW rules. `params` holds the
// split whenever the search found one (also when a later rule refuses it), so a caller can show it.
struct AutomaticTiming {
  BaudParams params;
  Fault fault = Fault::kNone;
};
AutomaticTiming ResolveAutomatic(uint32_t clock_hz, uint64_t target_bps, Phase phase, uint32_t sjw);

}  // namespace can_timing
