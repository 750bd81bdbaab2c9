// Tests of the bit-timing arithmetic: the split search and the CAN rules, at the adapter's 80 MHz clock.
#include "transport/can_bit_timing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "transport/fdcan_protocol_format.h"

namespace {

using can_timing::Fault;
using can_timing::Phase;
// The adapter's 80 MHz clock, from which every rate below is computed as clock / (prescaler × (1 +
// Seg1 + Seg2)).
constexpr uint32_t kClock = can_timing::kAdapterClockHz;

struct Split {
  uint16_t prescaler, seg1, seg2;
};

// One automatic search: the requested rate and SJW, the fault expected, and the split, sample
// point and displayed rate it should give.
struct AutomaticCase {
  std::string_view why;
  Phase phase;
  uint64_t kbps;
  uint32_t sjw;
  Fault fault;
  std::optional<Split> split;  // the split the search lands on, also when a later rule refuses it
  double sample_point;         // percent
  uint64_t shown_bps;          // the rate given, rounded to whole bit/s
};

// 1000 kbit/s needs 80 quanta, which prescaler 2 halves to 1 + 29 + 10 with 30 / 40 = 75 %; 5000
// kbit/s is 16 quanta of 1 + 10 + 5, 11 / 16 = 68.75 %; 3000 kbit/s would need 26.7 quanta, and 26
// give 80,000,000 / 26 = 3,076,923.
const AutomaticCase kAutomaticCases[] = {
    {"nominal 1000 kbit/s: prescaler 1 leaves 80 quanta, where Seg1 32 reaches only 41 %", Phase::kNominal,
     1000, 2, Fault::kNone, Split{2, 29, 10}, 75.0, 1'000'000},
    {"nominal 500 kbit/s: 160 quanta; P 1 and 2 give too many quanta for Seg1 <= 32", Phase::kNominal, 500, 2,
     Fault::kNone, Split{4, 29, 10}, 75.0, 500'000},
    {"data 5000 kbit/s: 16 quanta, smallest Seg1 at or above 65 % is 10", Phase::kData, 5000, 2, Fault::kNone,
     Split{1, 10, 5}, 68.75, 5'000'000},
    {"nominal 7 kbit/s: 11428 has no divisor up to 64 that leaves at most 49 quanta", Phase::kNominal, 7, 2,
     Fault::kNoSplit, std::nullopt, 0.0, 0},
    {"data 3000 kbit/s: 26 quanta give 3,076,923 bit/s, 2.6 % off", Phase::kData, 3000, 2, Fault::kRateOff,
     Split{1, 16, 9}, 65.3846, 3'076'923},
    {"nominal 666 kbit/s: 120 quanta give 666,667 bit/s, 0.1 % off, kept", Phase::kNominal, 666, 2,
     Fault::kNone, Split{3, 29, 10}, 75.0, 666'667},
    {"data 20000 kbit/s with SJW 2: only (1, 2, 1) lies in the window, and SJW 2 > Seg2 1", Phase::kData,
     20000, 2, Fault::kSjwRange, Split{1, 2, 1}, 75.0, 20'000'000},
    {"data 20000 kbit/s with SJW 1", Phase::kData, 20000, 1, Fault::kNone, Split{1, 2, 1}, 75.0, 20'000'000},
    {"nominal above 1 Mbit/s is refused before any search", Phase::kNominal, 1001, 2,
     Fault::kRateAboveNominalMax, std::nullopt, 0.0, 0},
    {"rate 0 (an unreadable text) finds nothing", Phase::kData, 0, 2, Fault::kNoSplit, std::nullopt, 0.0, 0},
    {"SJW 0 is refused even where the split is fine", Phase::kNominal, 1000, 0, Fault::kSjwRange,
     Split{2, 29, 10}, 75.0, 1'000'000},
};

TEST(CanBitTiming, AutomaticSearchAndChecks) {
  for (const AutomaticCase& c : kAutomaticCases) {
    SCOPED_TRACE(c.why);
    const can_timing::AutomaticTiming got =
        can_timing::ResolveAutomatic(kClock, c.kbps * 1000, c.phase, c.sjw);
    EXPECT_EQ(got.fault, c.fault);
    // found must be set exactly when a split is expected, also when a later rule refuses it.
    ASSERT_EQ(got.params.found, c.split.has_value());
    if (!c.split) {
      // The four fields are unsigned, so a zero sum means every one of them is zero.
      EXPECT_EQ(got.params.dbrp + got.params.seg1 + got.params.seg2 + got.params.baud, 0u);
      continue;
    }
    EXPECT_EQ(got.params.dbrp, c.split->prescaler);
    EXPECT_EQ(got.params.seg1, c.split->seg1);
    EXPECT_EQ(got.params.seg2, c.split->seg2);
    EXPECT_NEAR(got.params.samplePoint, c.sample_point, 1e-4);
    const can_timing::BitRate rate =
        can_timing::RateOf(kClock, got.params.dbrp, got.params.seg1, got.params.seg2);
    // Adding 500 before dividing rounds the milli-bit/s rate half up to whole bit/s: for 666
    // kbit/s, 666,666,667 becomes 666,667.
    EXPECT_EQ((rate.RoundedMilliBps() + 500) / 1000, c.shown_bps);
    // baud keeps the floor instead: 666,666 for the same case.
    EXPECT_EQ(got.params.baud, rate.FloorBps());
  }
}

// One hand-set timing with its fault and its exact rate in tenths of a bit/s, zero where no rate
// is checked.
struct ManualCase {
  std::string_view why;
  Phase phase;
  can_timing::Timing timing;
  Fault fault;
  uint64_t deci_bps;  // exact rate in 1/10 bit/s, rounded
};

// (4, 15, 4) is 20 quanta × 4 = 80 clocks, 1,000,000 bit/s; (3, 20, 5) is 26 × 3 = 78,
// 1,025,641.03; (1, 6, 2) is 9 clocks, 8,888,888.9, and (3, 1, 1) is 3 × 3, the same.
const ManualCase kManualCases[] = {
    {"(4, 15, 4): 20 quanta of 50 ns, 1 Mbit/s, sample point 0.8",
     Phase::kNominal,
     {4, 15, 4, 2},
     Fault::kNone,
     10'000'000},
    {"(3, 20, 5): 1,025,641 bit/s, above 1 M",
     Phase::kNominal,
     {3, 20, 5, 2},
     Fault::kRateAboveNominalMax,
     10'256'410},
    {"(6, 10, 5): 833,333.3 bit/s is not whole",
     Phase::kNominal,
     {6, 10, 5, 2},
     Fault::kRateNotWhole,
     8'333'333},
    {"data (1, 6, 2): 8,888,888.9 bit/s, which single precision would call whole",
     Phase::kData,
     {1, 6, 2, 2},
     Fault::kRateNotWhole,
     88'888'889},
    {"data (3, 1, 1): prescaler 3 of 3 quanta, the same 8,888,888.9 bit/s",
     Phase::kData,
     {3, 1, 1, 1},
     Fault::kRateNotWhole,
     88'888'889},
    {"(4, 7, 12): 1 Mbit/s but sample point 8 / 20 = 40 %",
     Phase::kNominal,
     {4, 7, 12, 2},
     Fault::kSamplePointLow,
     10'000'000},
    {"(8, 15, 4): data 500 kbit/s at 80 %, no upper rate limit check for data",
     Phase::kData,
     {8, 15, 4, 4},
     Fault::kNone,
     5'000'000},
    {"Seg1 300 does not fit its byte (it is not stored as 44)",
     Phase::kNominal,
     {4, 300, 4, 2},
     Fault::kSeg1Range,
     0},
    {"prescaler 0", Phase::kNominal, {0, 15, 4, 2}, Fault::kPrescalerRange, 0},
    {"prescaler 256", Phase::kData, {256, 15, 4, 2}, Fault::kPrescalerRange, 0},
    {"Seg2 0", Phase::kNominal, {4, 15, 0, 2}, Fault::kSeg2Range, 0},
    {"SJW 0", Phase::kNominal, {4, 15, 4, 0}, Fault::kSjwRange, 10'000'000},
    {"SJW 5 greater than Seg2 4", Phase::kNominal, {4, 15, 4, 5}, Fault::kSjwRange, 10'000'000},
    {"SJW equal to Seg2 is allowed", Phase::kNominal, {4, 15, 4, 4}, Fault::kNone, 10'000'000},
    {"SJW greater than Seg1 (Seg1 3, Seg2 4: sample point 50 %)",
     Phase::kData,
     {10, 3, 4, 4},
     Fault::kSjwRange,
     10'000'000},
};

// Checks each timing's fault and, where a rate is given, that rate rounded to a tenth of a bit/s.
TEST(CanBitTiming, ManualChecks) {
  for (const ManualCase& c : kManualCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(can_timing::CheckTiming(kClock, c.timing, c.phase), c.fault);
    // Range-fault cases carry zero and skip the rate check.
    if (c.deci_bps != 0) {
      const auto rate = can_timing::RateOf(kClock, c.timing.prescaler, c.timing.seg1, c.timing.seg2);
      EXPECT_EQ(rate.RoundedDeciBps(), c.deci_bps);
    }
  }
}

TEST(CanBitTiming, SamplePointWindowEndsBelongToTheWindow) {
  // 5000 kbit/s data: 16 quanta; 65 % is not a whole quantum, 75 % (Seg1 11, Seg2 4) is, and is inside.
  EXPECT_TRUE(can_timing::SamplePointAtMost(11, 4, can_timing::kDataWindow.high_per_mille));
  // Seg1 29, Seg2 10: 30 / 40 = 75 % passes the nominal lower bound.
  EXPECT_TRUE(can_timing::SamplePointAtLeast(29, 10, can_timing::kNominalWindow.low_per_mille));
  // Seg1 28, Seg2 11: 29 / 40 = 72.5 %, below it.
  EXPECT_FALSE(can_timing::SamplePointAtLeast(28, 11, can_timing::kNominalWindow.low_per_mille));
  EXPECT_TRUE(can_timing::SamplePointAtMost(34, 5, can_timing::kNominalWindow.high_per_mille));  // 35/40
  // Seg1 35, Seg2 4: 36 / 40 = 90 %, above the nominal upper bound.
  EXPECT_FALSE(can_timing::SamplePointAtMost(35, 4, can_timing::kNominalWindow.high_per_mille));
}

TEST(CanBitTiming, ToleranceIsHalfAPercentEitherWay) {
  // The clock with 80 quanta is exactly 1,000,000 bit/s, the rate the targets below are compared
  // with.
  const can_timing::BitRate one_mbit{kClock, 80};
  // |1,000,000 − T| ≤ T / 200: T from 995,024.9 to 1,005,025.1.
  EXPECT_TRUE(can_timing::WithinTolerance(one_mbit, 1'005'025));
  EXPECT_FALSE(can_timing::WithinTolerance(one_mbit, 1'005'026));
  EXPECT_TRUE(can_timing::WithinTolerance(one_mbit, 995'025));
  EXPECT_FALSE(can_timing::WithinTolerance(one_mbit, 995'024));
  // With 0 in place of 80, the check fails even for the 1,000,000 target.
  EXPECT_FALSE(can_timing::WithinTolerance(can_timing::BitRate{kClock, 0}, 1'000'000));
}

TEST(CanBitTiming, DriverPresetsPassTheChecksWithJumpWidthTwo) {
  // The panel sends every preset row with SJW 2; each must be a timing the rules accept.
  for (const auto& row : fdcan_protocol::can_seg_table) {
    SCOPED_TRACE(testing::Message() << row[0] << "," << row[1] << "," << row[2]);
    // The table rows are already in Timing's order (prescaler, Seg1, Seg2), with SJW 2 appended.
    EXPECT_EQ(can_timing::CheckTiming(kClock, {row[0], row[1], row[2], 2}, Phase::kNominal), Fault::kNone);
  }
  for (const auto& row : fdcan_protocol::can_fd_seg_table) {
    SCOPED_TRACE(testing::Message() << row[0] << "," << row[1] << "," << row[2]);
    EXPECT_EQ(can_timing::CheckTiming(kClock, {row[0], row[1], row[2], 2}, Phase::kData), Fault::kNone);
  }
}

}  // namespace
