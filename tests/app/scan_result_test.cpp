// The rules that turn a bus scan into the adopted drive and the warning.
#include "app/scan_result.h"

#include <gtest/gtest.h>

namespace {

// Tests scan::Evaluate. It takes the drives a bus scan found, each an identifier, a second
// identifier and a bit-rate index. It also takes the identifier typed as text and how many
// bit-rate names exist. It returns a Decision on which drive to adopt, whether to warn or clear
// the identifier edits, and which bit-rate index to show. With 10 names, indexes 0 to 9 can be
// shown and 10 is dropped.
constexpr int kBaudNames = 10;

TEST(ScanResult, TypedDriveOnTheBusIsAdoptedSilently) {
  const scan::Decision d = scan::Evaluate({{1, 0x101, 4}, {2, 0x102, 4}}, "1", kBaudNames);
  ASSERT_TRUE(d.adopt.has_value());
  EXPECT_EQ(*d.adopt, std::make_pair(1u, 0x101u));
  EXPECT_FALSE(d.warn);
  EXPECT_FALSE(d.clear_id_edits);
  EXPECT_FALSE(d.baud_index.has_value());
  EXPECT_EQ(d.drives.size(), 2u);
}

TEST(ScanResult, TheOnlyDriveIsAdoptedAndTheTypedIdWarned) {
  const scan::Decision d = scan::Evaluate({{5, 0x105, 3}}, "1", kBaudNames);
  ASSERT_TRUE(d.adopt.has_value());
  EXPECT_EQ(*d.adopt, std::make_pair(5u, 0x105u));
  EXPECT_EQ(d.baud_index, 3u);
  EXPECT_FALSE(d.clear_id_edits);
  EXPECT_TRUE(d.warn);
  // The typed text comes back as two lower-case hex digits: "1" gives "01" and "7F" gives "7f".
  EXPECT_EQ(d.typed_id_hex, "01");
  EXPECT_EQ(d.drive_count, 1);
  EXPECT_EQ(d.found_ids, "0X05");
}

TEST(ScanResult, BitRateIndexPastTheNamesIsNotShown) {
  const scan::Decision d = scan::Evaluate({{5, 0x105, 10}}, "1", kBaudNames);
  EXPECT_TRUE(d.adopt.has_value());
  EXPECT_FALSE(d.baud_index.has_value());
}

TEST(ScanResult, NothingFoundClearsTheIdsAndWarns) {
  const scan::Decision d = scan::Evaluate({}, "7F", kBaudNames);
  EXPECT_FALSE(d.adopt.has_value());
  EXPECT_TRUE(d.clear_id_edits);
  EXPECT_TRUE(d.warn);
  EXPECT_EQ(d.typed_id_hex, "7f");
  EXPECT_EQ(d.drive_count, 0);
  EXPECT_EQ(d.found_ids, "");
}

TEST(ScanResult, SeveralOthersAreListedAscendingAndTheLaterAnswerWins) {
  const scan::Decision d = scan::Evaluate({{0x1F, 0x11F, 4}, {3, 0x103, 4}, {0x1F, 0x21F, 2}}, "2", kBaudNames);
  EXPECT_FALSE(d.adopt.has_value());
  EXPECT_TRUE(d.clear_id_edits);
  // Found identifiers are listed in ascending order, each as "0X" and two upper-case hex digits.
  // The identifier 0x1F answered twice but is listed and counted once.
  EXPECT_EQ(d.found_ids, "0X03, 0X1F");
  EXPECT_EQ(d.drive_count, 2);
  EXPECT_EQ(d.drives.at(0x1F), std::make_pair(0x21Fu, 2u));
}

TEST(ScanResult, TypedIdThatIsNotHexKeepsOnlyTheMap) {
  for (const char* typed : {"", "xyz", "12G"}) {
    SCOPED_TRACE(typed);
    const scan::Decision d = scan::Evaluate({{5, 0x105, 3}}, typed, kBaudNames);
    EXPECT_EQ(d.drives.size(), 1u);
    EXPECT_FALSE(d.adopt.has_value());
    EXPECT_FALSE(d.warn);
    EXPECT_FALSE(d.clear_id_edits);
  }
}

}  // namespace
