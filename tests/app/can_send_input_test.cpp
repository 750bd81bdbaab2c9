// What the CAN page and the raw frame panel make of typed identifiers, lengths, repeat settings, increment
// settings and hex data.
#include "app/can_send_input.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using can_input::IdIncrement;

// Each case pairs the typed text and the identifier type (extended or not) with the text the field
// keeps, or nullopt when the input is refused. Standard identifiers are cut to 11 bits ("fff"
// gives "7FF") and extended ones to 29 bits ("FFFFFFFF" gives "1FFFFFFF"). Leading zeros go and
// letters turn upper case ("00a" gives "A"). Empty text, non-hex text and the nine-digit
// "1FFFFFFFF" are refused.
TEST(CanSendInput, IdentifierIsMaskedAndNormalised) {
  struct Case {
    const char* text;
    bool extended;
    std::optional<QString> shown;
  };
  const Case cases[] = {
      {"fff", false, QStringLiteral("7FF")},      {"g", false, std::nullopt},
      {"FFFFFFFF", true, QStringLiteral("1FFFFFFF")}, {"", false, std::nullopt},
      {"00a", false, QStringLiteral("A")},        {"1FFFFFFFF", true, std::nullopt},
      {"123", true, QStringLiteral("123")},
  };
  for (const Case& c : cases) EXPECT_EQ(can_input::NormaliseCanId(c.text, c.extended), c.shown) << c.text;
  // FrameId reads the text as hex and gives 0 when it can't be parsed, so a refused identifier
  // still yields a number.
  EXPECT_EQ(can_input::FrameId("7FF"), 0x7FFu);
  EXPECT_EQ(can_input::FrameId("zz"), 0u);
}

// Classic lengths run 0 to 8. FD lengths are only those a frame can carry: 9, 13 and 40 fall
// between them and are cleared. Negative, empty and non-numeric text is cleared too.
TEST(CanSendInput, LengthsKeepOnlyFrameLengths) {
  for (const char* stays : {"0", "8"}) EXPECT_TRUE(can_input::ClassicLengthAccepted(stays)) << stays;
  for (const char* cleared : {"9", "-1", "", "x"}) EXPECT_FALSE(can_input::ClassicLengthAccepted(cleared)) << cleared;
  for (const char* stays : {"0", "8", "12", "16", "20", "24", "32", "48", "64"})
    EXPECT_TRUE(can_input::FdLengthAccepted(stays)) << stays;
  for (const char* cleared : {"9", "13", "40", "-4", "65", "", "abc"})
    EXPECT_FALSE(can_input::FdLengthAccepted(cleared)) << cleared;
}

// A count of zero or unparsable text becomes 1. Any negative count becomes -1, which the transmit
// tests use to send until stopped. The interval never goes below 1. CounterBytes gives 0 for empty
// text.
TEST(CanSendInput, CountAndIntervalFallBackToOne) {
  struct Case {
    const char* text;
    int count;
    int interval;
  };
  const Case cases[] = {{"0", 1, 1}, {"-5", -1, 1}, {"abc", 1, 1}, {"3", 3, 3}, {"10", 10, 10}, {"", 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(can_input::SendCount(c.text), c.count) << c.text;
    EXPECT_EQ(can_input::SendIntervalMs(c.text), c.interval) << c.text;
  }
  EXPECT_EQ(can_input::CounterBytes("2"), 2);
  EXPECT_EQ(can_input::CounterBytes(""), 0);
}

// The step must fit 16 bits: 65536 and 70000 are refused as a whole. An unparsable step is kept as
// 0. The stop identifier is read as hex, with or without "0x", and an empty stop gives 0.
TEST(CanSendInput, IdIncrementStepMustFitSixteenBits) {
  struct Case {
    const char* step;
    const char* stop;
    std::optional<IdIncrement> stored;
  };
  const Case cases[] = {
      {"1", "F", IdIncrement{1, 0xF}},       {"65535", "", IdIncrement{65535, 0}},
      {"65536", "F", std::nullopt},          {"70000", "F", std::nullopt},
      {"x", "F", IdIncrement{0, 0xF}},       {"2", "0x1F", IdIncrement{2, 0x1F}},
  };
  for (const Case& c : cases) {
    const std::optional<IdIncrement> got = can_input::ParseIdIncrement(c.step, c.stop);
    ASSERT_EQ(got.has_value(), c.stored.has_value()) << c.step;
    if (got) {
      EXPECT_EQ(got->step, c.stored->step) << c.step;
      EXPECT_EQ(got->stopId, c.stored->stopId) << c.stop;
    }
  }
}

// Zero, negative or unparsable periods become "1", and leading zeros are dropped from a valid one.
TEST(CanSendInput, DebugPeriodStaysPositive) {
  EXPECT_EQ(can_input::NormalisedPeriod("0"), "1");
  EXPECT_EQ(can_input::NormalisedPeriod("-3"), "1");
  EXPECT_EQ(can_input::NormalisedPeriod("abc"), "1");
  EXPECT_EQ(can_input::NormalisedPeriod("007"), "7");
}

// The result always holds exactly the requested length. Tokens beyond it are cut off ("11 22 33"
// with length 2 gives 1122), and missing bytes are filled with zeros after the typed ones.
TEST(CanSendInput, HexTokensGiveExactlyTheLength) {
  struct Case {
    const char* text;
    int length;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"12 34 00", 3, QByteArray::fromHex("123400")},
      {"11 22 33", 2, QByteArray::fromHex("1122")},
      {"12", 3, QByteArray::fromHex("120000")},
      {"", 0, QByteArray()},
  };
  for (const Case& c : cases) {
    QString bad;
    const std::optional<QByteArray> got = can_input::HexTokensToBytes(c.text, c.length, &bad);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.bytes) << c.text;
    EXPECT_FALSE(got->isNull()) << "length 0 is a frame without data, not a failure";
  }
  // A bad token makes the whole conversion fail, and the offending token comes back through the
  // out parameter.
  QString bad;
  EXPECT_FALSE(can_input::HexTokensToBytes("12 ZZ", 2, &bad).has_value());
  EXPECT_EQ(bad, "ZZ");
  // DataLength refuses lengths above the given maximum or below zero, and passes the maximum
  // itself.
  EXPECT_EQ(can_input::DataLength("9", 8), std::nullopt);
  EXPECT_EQ(can_input::DataLength("-1", 8), std::nullopt);
  EXPECT_EQ(can_input::DataLength("8", 8), 8);
}

}  // namespace
