// CAN bit-timing arithmetic: rate, sample point, split search and the checks, in integers.
#include "transport/can_bit_timing.h"

#include <algorithm>

namespace can_timing {

BitRate RateOf(uint32_t clock_hz, uint32_t prescaler, uint32_t seg1, uint32_t seg2) {
  // The divisor is computed in 64 bits, so even 255 × 511 cannot overflow. For example, prescaler
  // 2, Seg1 29 and Seg2 10 give 2 × 40 = 80, and 80 MHz / 80 is exactly 1 Mbit/s.
  return BitRate{clock_hz, static_cast<uint64_t>(prescaler) * QuantaPerBit(seg1, seg2)};
}

double SamplePointPercent(uint32_t seg1, uint32_t seg2) {
  // QuantaPerBit is at least 1, so no division by zero can occur; this branch only makes an empty
  // split read as 0 % rather than 100 %.
  if (seg1 == 0 && seg2 == 0) return 0.0;
  return (static_cast<double>(seg1) + 1.0) / static_cast<double>(QuantaPerBit(seg1, seg2)) * 100.0;
}

bool SamplePointAtLeast(uint32_t seg1, uint32_t seg2, uint32_t per_mille) {
  // This cross-multiplies to stay in integers, and per_mille × quanta is done in 64 bits. With
  // Seg1 29 and Seg2 10: 30 × 1000 = 30000 ≥ 750 × 40 = 30000, so exactly 75 % passes.
  return (1ull + seg1) * 1000 >= per_mille * QuantaPerBit(seg1, seg2);
}

bool SamplePointAtMost(uint32_t seg1, uint32_t seg2, uint32_t per_mille) {
  return (1ull + seg1) * 1000 <= per_mille * QuantaPerBit(seg1, seg2);
}

BaudParams SearchSplit(uint32_t clock_hz, uint64_t target_bps, Phase phase) {
  BaudParams result;
  if (target_bps == 0 || clock_hz == 0) return result;
  const Window window = WindowOf(phase);
  // Integer division rounds down. A 3 Mbit/s target gives 26 rather than 26.67, so any split found
  // runs at 80 M / 26 ≈ 3.077 Mbit/s.
  const uint64_t quanta_total = clock_hz / target_bps;  // prescaler × quanta per bit of every candidate
  for (uint32_t prescaler = 1; prescaler <= kSearchMaxPrescaler; ++prescaler) {
    // Only an exact divisor keeps prescaler × quanta equal to quanta_total, and with it every
    // candidate's rate.
    if (quanta_total % prescaler != 0) continue;
    const uint64_t quanta = quanta_total / prescaler;
    // Seg1 and Seg2 need at least one quantum each besides the sync quantum, so a bit needs at
    // least 3 quanta.
    if (quanta <= 2) continue;
    // The cap of quanta − 2 leaves Seg2 at least 1.
    const uint64_t last_seg1 = std::min<uint64_t>(quanta - 2, kSearchMaxSeg1);
    // Seg1 rises from 1, so the earliest sample point inside the window is taken. At 1 Mbit/s
    // nominal, prescaler 1 (80 quanta) would need Seg1 ≥ 63 and fails. Prescaler 2 (40 quanta)
    // first passes the 75 % check at Seg1 29, giving Seg2 10.
    for (uint32_t seg1 = 1; seg1 <= last_seg1; ++seg1) {
      const uint64_t seg2 = quanta - 1 - seg1;
      if (seg2 > kSearchMaxSeg2) continue;
      const auto seg2_32 = static_cast<uint32_t>(seg2);
      if (!SamplePointAtLeast(seg1, seg2_32, window.low_per_mille) ||
          !SamplePointAtMost(seg1, seg2_32, window.high_per_mille)) {
        continue;
      }
      // All candidates share prescaler × quanta, hence their rate: the first one met is kept.
      result.found = true;
      result.dbrp = static_cast<uint16_t>(prescaler);
      result.seg1 = static_cast<uint16_t>(seg1);
      result.seg2 = static_cast<uint16_t>(seg2);
      result.baud = static_cast<uint32_t>(RateOf(clock_hz, prescaler, seg1, seg2_32).FloorBps());
      result.samplePoint = SamplePointPercent(seg1, seg2_32);
      return result;
    }
  }
  return result;
}

Fault CheckSjw(uint32_t sjw, uint32_t seg1, uint32_t seg2) {
  // SJW 0 fails, and so does any SJW larger than the smaller of the two segments.
  if (sjw < 1 || sjw > std::min(seg1, seg2)) return Fault::kSjwRange;
  return Fault::kNone;
}

Fault CheckTiming(uint32_t clock_hz, const Timing& timing, Phase phase, bool whole_rate) {
  auto in_byte = [](uint32_t value) { return value >= 1 && value <= kFieldMax; };
  // The checks run in the Fault enum's order, and the first one broken is returned.
  if (!in_byte(timing.prescaler)) return Fault::kPrescalerRange;
  if (!in_byte(timing.seg1)) return Fault::kSeg1Range;
  if (!in_byte(timing.seg2)) return Fault::kSeg2Range;
  const BitRate rate = RateOf(clock_hz, timing.prescaler, timing.seg1, timing.seg2);
  // Only the nominal phase is capped; a data-phase rate of any size passes this check.
  if (phase == Phase::kNominal && rate.Above(kMaxNominalBitRate)) return Fault::kRateAboveNominalMax;
  if (whole_rate && !rate.IsWhole()) return Fault::kRateNotWhole;
  if (!SamplePointAtLeast(timing.seg1, timing.seg2, kMinSamplePointPerMille)) return Fault::kSamplePointLow;
  return CheckSjw(timing.sjw, timing.seg1, timing.seg2);
}

bool WithinTolerance(const BitRate& rate, uint64_t target_bps) {
  if (rate.divisor == 0 || target_bps == 0) return false;
  // |clock / divisor − target| × 1000 ≤ tolerance × target, multiplied through by divisor.
  const uint64_t scaled_target = target_bps * rate.divisor;
  const uint64_t difference =
      rate.clock_hz > scaled_target ? rate.clock_hz - scaled_target : scaled_target - rate.clock_hz;
  return difference * 1000 <= kRateTolerancePerMille * scaled_target;
}

AutomaticTiming ResolveAutomatic(uint32_t clock_hz, uint64_t target_bps, Phase phase, uint32_t sjw) {
  AutomaticTiming result;
  // A nominal target above 1 Mbit/s is refused before any search is made, so `params` stays empty.
  if (phase == Phase::kNominal && target_bps > kMaxNominalBitRate) {
    result.fault = Fault::kRateAboveNominalMax;
    return result;
  }
  result.params = SearchSplit(clock_hz, target_bps, phase);
  if (!result.params.found) {
    result.fault = Fault::kNoSplit;
    return result;
  }
  const BaudParams& p = result.params;
  // The search can only land at or above the target, never below it, so this bounds how far above
  // it went.
  if (!WithinTolerance(RateOf(clock_hz, p.dbrp, p.seg1, p.seg2), target_bps)) {
    result.fault = Fault::kRateOff;
    return result;
  }
  // A searched rate may be fractional (80 M / 26), and the tolerance has already bounded it. Only
  // range, sample point and SJW still apply here.
  result.fault = CheckTiming(clock_hz, {p.dbrp, p.seg1, p.seg2, sjw}, phase, /*whole_rate=*/false);
  return result;
}

}  // namespace can_timing
