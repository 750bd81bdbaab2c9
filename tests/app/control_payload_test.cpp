// The data bytes of the control-mode command frames, value by value.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/control_payload.h"

namespace {

using control_mode::Encode;
using control_mode::Ranges;
using control_mode::Values;

TEST(ControlPayloadTest, EachModeEncodesItsFields) {
  struct Case {
    const char* why;
    int mode;
    Values values;
    const char* bytes;
  };
  const Ranges ranges;
  // Read off the first case, MIT packs a 16-bit position, then four 12-bit fields, most
  // significant first: 7FFF, 7FF, 000, 000, 7FF give 7F FF 7F F0 00 00 07 FF, so 12-bit fields
  // share nibbles across bytes. The float modes write little-endian IEEE 754, so 1.0 is 00 00 80
  // 3F and -2.0 is 00 00 00 C0. After a 4-byte position, PVT writes two little-endian 16-bit
  // codes: 1 rad/s gives 0x0064 (100) and 0.5 A gives 0x1388 (5000). So 700 rad/s or 7 A would
  // reach 70000 and saturate at FFFF.
  const std::vector<Case> cases = {
      {"MIT at rest: mid codes, zero gains", 0, {}, "7F FF 7F F0 00 00 07 FF"},
      {"MIT clamps above the ranges", 0, {100.0f, 100.0f, 1000.0f, 10.0f, 100.0f, 0.0f}, "FF FF FF FF FF FF FF FF"},
      {"MIT clamps below the ranges", 0, {-100.0f, -100.0f, -1.0f, -1.0f, -100.0f, 0.0f}, "00 00 00 00 00 00 00 00"},
      {"MIT mixed codes, nibbles shared", 0, {0.0f, 30.0f, 500.0f, 0.0f, -10.0f, 0.0f}, "7F FF FF FF FF 00 00 00"},
      {"position-velocity as two floats", 1, {{1.0f}, {-2.0f}}, "00 00 80 3F 00 00 00 C0"},
      {"velocity: 4 bytes", 2, {0.0f, 10.471975f}, "36 8D 27 41"},
      {"periodic velocity: 4 bytes", 5, {0.0f, 1.0f}, "00 00 80 3F"},
      {"periodic torque: 4 bytes", 6, {0.0f, 0.0f, 0.0f, 0.0f, 2.0f}, "00 00 00 40"},
      {"periodic position as mode 1", 4, {{-1.0f}, {0.5f}}, "00 00 80 BF 00 00 00 3F"},
      {"PVT 0.5 A gives code 5000", 3, {0.0f, 1.0f, 0, 0, 0, 0.5f}, "00 00 00 00 64 00 88 13"},
      {"PVT 700 rad/s saturates high", 3, {0.0f, 700.0f, 0, 0, 0, 0.0f}, "00 00 00 00 FF FF 00 00"},
      {"PVT -1 rad/s saturates at 0", 3, {0.0f, -1.0f, 0, 0, 0, 0.0f}, "00 00 00 00 00 00 00 00"},
      {"PVT -700 rad/s saturates at 0", 3, {0.0f, -700.0f, 0, 0, 0, 0.0f}, "00 00 00 00 00 00 00 00"},
      {"PVT 7 A saturates high", 3, {0.0f, 0.0f, 0, 0, 0, 7.0f}, "00 00 00 00 00 00 FF FF"},
      {"PVT negative current at 0", 3, {0.0f, 0.0f, 0, 0, 0, -0.5f}, "00 00 00 00 00 00 00 00"},
      {"unknown mode: 8 zero bytes", -1, {{1.0f}}, "00 00 00 00 00 00 00 00"},
      {"unknown mode 7: 8 zero bytes", 7, {{1.0f}}, "00 00 00 00 00 00 00 00"},
  };
  // Each case compares one spaced, uppercase hex string and names its reason when it fails.
  for (const Case& c : cases) {
    EXPECT_EQ(control_mode::HexText(Encode(c.mode, c.values, ranges)), QString::fromLatin1(c.bytes)) << c.why;
  }
}

TEST(ControlPayloadTest, MitUsesTheRangesGiven) {
  Ranges narrow;
  narrow.posMin = 0.0f;
  narrow.posMax = 1.0f;
  Values values;
  // 0.5 in [0, 1] maps to 0.5 × 65535 = 32767.5, which truncates to 32767, written 7F FF.
  values.position = 0.5f;  // half of 65535, truncated
  EXPECT_EQ(control_mode::HexText(Encode(0, values, narrow)).left(5), QStringLiteral("7F FF"));
}

TEST(ControlPayloadTest, RpmConversionUsesTheProgramsPi) {
  // 100 rpm × 2π / 60 ≈ 10.471975 rad/s, the same value the velocity case above encodes as 36 8D
  // 27 41.
  EXPECT_FLOAT_EQ(control_mode::RpmToRadPerSecond(100.0f), 10.471975f);
  EXPECT_FLOAT_EQ(control_mode::RpmToRadPerSecond(-30.0f), -3.1415926f);
}

TEST(ControlPayloadTest, OnlyFiniteNumbersAreValues) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Surrounding spaces are accepted and a comma decimal is not; 1e40 fails because it lies beyond
  // float's largest finite value, just as nan and inf fail.
  for (const Case& c : std::vector<Case>{{"0", true},
                                         {" 1.5 ", true},
                                         {"-3e2", true},
                                         {"", false},
                                         {"abc", false},
                                         {"1,5", false},
                                         {"nan", false},
                                         {"inf", false},
                                         {"1e40", false}}) {
    EXPECT_EQ(control_mode::ParseValue(QString::fromLatin1(c.text)).has_value(), c.valid) << c.text;
  }
}

TEST(ControlPayloadTest, SaturatedCodeTruncatesTowardsZero) {
  // Codes truncate toward zero and clamp to 0..0xFFFF, so 65535.9 and 65536 both give 0xFFFF, 1.9
  // gives 1, and negatives and NaN give 0.
  EXPECT_EQ(control_mode::SaturatedCode(65535.9f), 0xFFFF);
  EXPECT_EQ(control_mode::SaturatedCode(65536.0f), 0xFFFF);
  EXPECT_EQ(control_mode::SaturatedCode(1.9f), 1);
  EXPECT_EQ(control_mode::SaturatedCode(-0.5f), 0);
  EXPECT_EQ(control_mode::SaturatedCode(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(ControlPayloadTest, EveryModeNamesItsEdits) {
  // MIT has five edits and PVT three; mode 7, which encodes as eight zero bytes above, has none.
  EXPECT_EQ(control_mode::FieldsOf(0).size(), 5u);
  EXPECT_EQ(control_mode::FieldsOf(3).size(), 3u);
  EXPECT_STREQ(control_mode::FieldsOf(6).front().edit, "TOREdit_PERI");
  EXPECT_TRUE(control_mode::FieldsOf(7).empty());
}

}  // namespace
