// The adapter's bit-timing read-back: reply decoding, preset matching, rates, pace and sample point.
#include "transport/adapter_bit_timing.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "transport/fdcan_protocol_format.h"

namespace {

using adapter_timing::DecodeReply;

// Reply bytes: channel, flag, nominal Seg1, Seg2, SJW, prescaler, data Seg1, Seg2, SJW, prescaler.
std::vector<uint8_t> Reply(uint8_t flag, uint8_t p, uint8_t s1, uint8_t s2, uint8_t dp = 2, uint8_t ds1 = 5,
                           uint8_t ds2 = 2) {
  // Ten bytes with channel 0 and both jump widths 2; the arguments put the prescaler first, while
  // in the bytes each prescaler follows its SJW.
  return {0, flag, s1, s2, 2, p, ds1, ds2, 2, dp};
}

// One decoded reply and what it should map to: indices into the nominal and data preset lists,
// where the entry after the last row is the custom one.
struct MatchCase {
  std::string_view why;
  std::vector<uint8_t> reply;
  int nominal_index;
  int data_index;
  uint32_t nominal_bps;
  uint32_t data_bps;
  std::optional<int> pace;  // of the nominal row; nothing for the custom entry
};

// Rows from the driver's preset tables at 80 MHz (prescaler, Seg1, Seg2).
const MatchCase kMatchCases[] = {
    {"1M nominal (2, 29, 10), classic", Reply(0, 2, 29, 10), 0, 0, 1'000'000, 5'000'000, 0},
    {"500k nominal (2, 69, 10)", Reply(0, 2, 69, 10), 1, 0, 500'000, 5'000'000, 0},
    {"200k nominal (8, 43, 6): last row of the middle pace", Reply(0, 8, 43, 6), 3, 0, 200'000, 5'000'000, 0},
    {"125k nominal (8, 69, 10): slow pace", Reply(0, 8, 69, 10), 4, 0, 125'000, 5'000'000, 2},
    {"100k nominal (8, 87, 12): slow pace", Reply(0, 8, 87, 12), 5, 0, 100'000, 5'000'000, 2},
    {"custom nominal (10, 13, 2): 500k, no row", Reply(0, 10, 13, 2), 6, 0, 500'000, 5'000'000, std::nullopt},
    {"data 4M (2, 6, 3)", Reply(1, 2, 29, 10, 2, 6, 3), 0, 1, 1'000'000, 4'000'000, 0},
    {"data 3.2M (1, 16, 8)", Reply(1, 2, 29, 10, 1, 16, 8), 0, 2, 1'000'000, 3'200'000, 0},
    {"data 1M (2, 29, 10) equals the nominal 1M row", Reply(1, 2, 29, 10, 2, 29, 10), 0, 5, 1'000'000,
     1'000'000, 0},
    {"data 100k (25, 27, 4): the eleventh data row matches too", Reply(1, 2, 29, 10, 25, 27, 4), 0, 10,
     1'000'000, 100'000, 0},
    {"data 125k (20, 27, 4)", Reply(1, 2, 29, 10, 20, 27, 4), 0, 9, 1'000'000, 125'000, 0},
    {"custom data timing (4, 13, 2): the custom entry, not 100k", Reply(1, 2, 29, 10, 4, 13, 2), 0, 11,
     1'000'000, 1'250'000, 0},
    {"prescaler 0: rate 0 and no row", Reply(0, 0, 29, 10, 0, 5, 2), 6, 11, 0, 0, std::nullopt},
};

// Rates follow 80 MHz / (prescaler × (1 + Seg1 + Seg2)): (2, 29, 10) gives 80,000,000 / 80 =
// 1,000,000, and the custom (10, 13, 2) gives 80,000,000 / 160 = 500,000, the 500k rate in a split
// that no row has.
TEST(AdapterBitTiming, MatchesEveryPresetRowAndFallsBackToTheCustomEntry) {
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(c.why);
    const auto reply = DecodeReply(c.reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(adapter_timing::NominalIndex(reply->nominal), c.nominal_index);
    EXPECT_EQ(adapter_timing::DataIndex(reply->data), c.data_index);
    EXPECT_EQ(adapter_timing::BitRate(reply->nominal), c.nominal_bps);
    EXPECT_EQ(adapter_timing::BitRate(reply->data), c.data_bps);
    // The pace is looked up by the expected index, so the custom index 6 must give nothing.
    EXPECT_EQ(adapter_timing::NominalPace(c.nominal_index), c.pace);
  }
}

TEST(AdapterBitTiming, EveryTableRowFindsItself) {
  // Six nominal rows and eleven data rows, with the custom entries following at 6 and 11.
  for (int row = 0; row < 6; ++row) {
    const auto& r = fdcan_protocol::can_seg_table[row];
    // Table rows are (prescaler, Seg1, Seg2), while Phase takes Seg1, Seg2, SJW, prescaler; SJW 2
    // is what the replies above carry.
    adapter_timing::Phase phase{static_cast<uint8_t>(r[1]), static_cast<uint8_t>(r[2]), 2,
                                static_cast<uint8_t>(r[0])};
    EXPECT_EQ(adapter_timing::NominalIndex(phase), row);
  }
  for (int row = 0; row < 11; ++row) {
    const auto& r = fdcan_protocol::can_fd_seg_table[row];
    adapter_timing::Phase phase{static_cast<uint8_t>(r[1]), static_cast<uint8_t>(r[2]), 2,
                                static_cast<uint8_t>(r[0])};
    EXPECT_EQ(adapter_timing::DataIndex(phase), row);
  }
}

TEST(AdapterBitTiming, DecodesFieldsAndTheCustomRecord) {
  // Channel 1, flag 3, nominal (Seg1 13, Seg2 2, SJW 1, prescaler 10), data (6, 3, 2, 4).
  const std::vector<uint8_t> bytes = {1, 3, 13, 2, 1, 10, 6, 3, 2, 4};
  const auto reply = DecodeReply(bytes);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->channel, 1);
  EXPECT_TRUE(reply->fd);
  EXPECT_EQ(reply->fdFlag, 3);
  EXPECT_EQ(reply->nominal.seg1, 13);
  EXPECT_EQ(reply->nominal.seg2, 2);
  EXPECT_EQ(reply->nominal.sjw, 1);
  EXPECT_EQ(reply->nominal.prescaler, 10);
  EXPECT_EQ(reply->data.seg1, 6);
  EXPECT_EQ(reply->data.seg2, 3);
  EXPECT_EQ(reply->data.sjw, 2);
  EXPECT_EQ(reply->data.prescaler, 4);
  // The custom record is the nine bytes after the channel, unchanged.
  const std::array<uint8_t, 9> record = {3, 13, 2, 1, 10, 6, 3, 2, 4};
  EXPECT_EQ(reply->customRecord, record);
  // (1 + 13) / (1 + 13 + 2) = 14 / 16 = 87.5 %.
  EXPECT_DOUBLE_EQ(adapter_timing::SamplePointPercent(reply->nominal), 87.5);
}

TEST(AdapterBitTiming, ShortRepliesAreNoReply) {
  for (size_t size = 0; size < adapter_timing::kReplySize; ++size) {
    SCOPED_TRACE(size);
    // Filled with 2 so that only the length can make the decode fail.
    const std::vector<uint8_t> bytes(size, 2);
    EXPECT_FALSE(DecodeReply(bytes));
  }
  const std::vector<uint8_t> longer = {0, 0, 29, 10, 2, 2, 5, 2, 2, 2, 0xEE};
  EXPECT_TRUE(DecodeReply(longer));  // a longer reply is read at its first ten bytes
}

}  // namespace
