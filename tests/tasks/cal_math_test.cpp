// The calibration mathematics against golden vectors computed independently (numpy float32 step by
// step, scipy for the spline; tests/tasks/cal_golden/generate_cal_golden.py), bit for bit.
#include "tasks/cal_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/tasks/cal_golden_loader.h"

namespace jz::core {
namespace {

using cal_golden::ExpectSameBits;
using cal_golden::GoldenCase;
using cal_golden::LoadGolden;

TEST(CalMathGolden, MotorSideTableMatchesBitForBit) {
  const auto cases = LoadGolden("motor_cal.golden");
  // A lower bound on the case count catches an empty or truncated golden file, which would
  // otherwise pass with no iterations.
  ASSERT_GE(cases.size(), 18u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refer = c.floats("refer");
    const auto real = c.floats("real");
    const auto err = c.floats("err");
    // The frame count is taken from "err"; "refer" and "real" are indexed with the same bound, so
    // the file must give all three the same length.
    std::vector<CalFrame> frames(err.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      frames[i].refer = refer[i];
      frames[i].real = real[i];
      frames[i].err = err[i];
    }
    std::vector<uint16_t> raw;
    for (uint64_t r : c.at("raw")) raw.push_back(static_cast<uint16_t>(r));
    // Raw counts are copied into the frames only as far as both lists reach, and the full raw list
    // is also passed separately as the second argument.
    for (size_t i = 0; i < frames.size() && i < raw.size(); ++i) frames[i].raw = raw[i];

    const MotorCalResult result = ComputeMotorCalibration(frames, raw, static_cast<uint32_t>(c.one("npp")));

    EXPECT_EQ(result.ok, c.one("expect.ok") == 1);
    ExpectSameBits("lut", result.lut, c.floats("expect.lut"));
    // Scalars are wrapped in one-element vectors so the same bitwise comparison and size check
    // apply to them.
    ExpectSameBits("eoffset", std::vector<float>{result.eoffset}, c.floats("expect.eoffset"));
    ExpectSameBits("moffset", std::vector<float>{result.moffset}, c.floats("expect.moffset"));
    ExpectSameBits("refer", result.refer, c.floats("expect.refer"));
    ExpectSameBits("real", result.real, c.floats("expect.real"));
    ExpectSameBits("err", result.err, c.floats("expect.err"));
    ExpectSameBits("compensation", result.compensation, c.floats("expect.compensation"));
    ExpectSameBits("ripple", result.ripple, c.floats("expect.ripple"));
    ExpectSameBits("ripple_smoothed", result.ripple_smoothed, c.floats("expect.ripple_smoothed"));
    ExpectSameBits("compensated", result.compensated, c.floats("expect.compensated"));
    ExpectSameBits("real_offset", result.real_offset, c.floats("expect.real_offset"));
    ExpectSameBits("refer_first", result.refer_first, c.floats("expect.refer_first"));
  }
}

TEST(CalMathGolden, UnwrapAndCentreMatchesBitForBit) {
  const auto cases = LoadGolden("unwrap.golden");
  ASSERT_GE(cases.size(), 9u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = c.doubles("theta");
    // UnwrapAndCentre works in place on exactly 256 values, so a case of any other length is a
    // broken golden file.
    ASSERT_EQ(input.size(), 256u);
    std::array<double, 256> theta{};
    std::copy(input.begin(), input.end(), theta.begin());
    detail::UnwrapAndCentre(&theta);
    ExpectSameBits("theta", theta, c.doubles("expect.theta"));
  }
}

TEST(CalMathGolden, SplinesMatchBitForBit) {
  const auto cases = LoadGolden("spline.golden");
  ASSERT_GE(cases.size(), 9u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = c.doubles("x");
    const auto y = c.doubles("y");
    using Condition = detail::SplineBoundaryCondition;
    // "natural" = 1 selects the natural spline. Otherwise the integer codes in "left" and "right"
    // are cast to boundary conditions, and the first value of each matching "_value" line is used;
    // that line must be present.
    const SplineCoeffs spline =
        c.one("natural") == 1 ? InterpolateNatural(x, y)
                              : detail::InterpolateBoundariesSorted(
                                    x, y, static_cast<Condition>(c.one("left")), c.doubles("left_value")[0],
                                    static_cast<Condition>(c.one("right")), c.doubles("right_value")[0]);
    ExpectSameBits("x", spline.x, c.doubles("expect.x"));
    ExpectSameBits("a", spline.a, c.doubles("expect.a"));
    ExpectSameBits("b", spline.b, c.doubles("expect.b"));
    ExpectSameBits("c", spline.c, c.doubles("expect.c"));
    ExpectSameBits("d", spline.d, c.doubles("expect.d"));
    std::vector<double> values;
    // Each query point is evaluated one by one, so the golden file also pins EvaluateSpline and
    // not only the coefficients.
    for (double q : c.doubles("q")) values.push_back(detail::EvaluateSpline(spline, q));
    ExpectSameBits("value", values, c.doubles("expect.value"));
  }
}

TEST(CalMathGolden, OutputShaftTableMatchesBitForBit) {
  const auto cases = LoadGolden("out_cal.golden");
  ASSERT_GE(cases.size(), 10u);
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OutCalResult result =
        ComputeOutCalibration(c.floats("err"), c.floats("real"), {}, static_cast<uint32_t>(c.one("npp")),
                              static_cast<uint32_t>(c.one("gear_ratio")));
    EXPECT_EQ(result.ok, c.one("expect.ok") == 1);
    EXPECT_EQ(result.npp, c.one("expect.npp"));
    EXPECT_EQ(result.gear_ratio, c.one("expect.gear_ratio"));
    std::vector<uint16_t> table;
    for (uint64_t v : c.at("expect.table")) table.push_back(static_cast<uint16_t>(v));
    // The four-iterator std::equal also fails when the two lengths differ.
    EXPECT_TRUE(std::equal(table.begin(), table.end(), result.table.begin(), result.table.end()));
    ExpectSameBits("mapped", result.mapped, c.floats("expect.mapped"));
    ExpectSameBits("values", result.values, c.floats("expect.values"));
  }
}

// Inputs that a corrupt stream or a wrong pole-pair count can produce: never a read past the vectors.
TEST(CalMath, MotorSideRefusesWhatItCannotCompute) {
  // The default-constructed frames hold no meaningful data; only the pole count and the number of
  // raw counts vary between cases.
  std::vector<CalFrame> frames(512);
  const std::vector<uint16_t> raw(512, 0);
  struct Case {
    const char* why;
    uint32_t npp;
    size_t raw_count;
  };
  // In 32 bits, (2^23 + 1) × 512 = 2^32 + 512 wraps to 512 and 2^23 × 512 = 2^32 wraps to 0, so a
  // target computed that way would look satisfied by these 512 frames.
  const Case cases[] = {
      {"npp x 512 wraps to 512 in 32 bits", (1u << 23) + 1, 512},
      {"npp x 512 wraps to 0 in 32 bits", 1u << 23, 512},
      {"largest npp", 0xFFFFFFFFu, 512},
      {"fewer raw counts than positions", 1, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const MotorCalResult result =
        ComputeMotorCalibration(frames, std::vector<uint16_t>(raw.begin(), raw.begin() + c.raw_count), c.npp);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.refer.empty());
    // A refusal must leave the table all zeros, not partly written.
    EXPECT_EQ(result.lut, (std::array<float, 256>{}));
  }
  // The same frames with npp 1 and 512 raw counts succeed, so the refusals above come only from
  // the pole count or the short raw list.
  EXPECT_TRUE(ComputeMotorCalibration(frames, raw, 1).ok);
}

TEST(CalMath, OutputShaftGivesNoEntryForPositionsThatAreNotNumbers) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> err(4096, 0.0f), real(4096, 0.0f);
  err[10] = kNan;
  err[20] = kInf;
  err[30] = 1e30f;  // far beyond 32 bits of position
  const OutCalResult result = ComputeOutCalibration(err, real, {}, 21, 1);
  ASSERT_TRUE(result.ok);
  // Each of the three unusable positions (NaN, infinity and 1e30) is left out of "mapped".
  EXPECT_EQ(result.mapped.size(), 4096u - 3u);
  // Position 10's entry is filled from its left neighbour, which holds 9; an unaffected neighbour
  // such as 11 keeps its own index under zero error and gear ratio 1.
  EXPECT_EQ(result.table[10], 9);  // filled from its left neighbour
  EXPECT_EQ(result.table[11], 11);
}

TEST(CalMath, SplinesOfTooFewOrEqualKnotsDoNotCrash) {
  // With fewer than two knots there are no pieces, and evaluating such an empty spline gives 0.0
  // instead of reading past a vector.
  EXPECT_TRUE(InterpolateNatural({}, {}).a.empty());
  EXPECT_TRUE(InterpolateNatural({1.0}, {2.0}).a.empty());
  EXPECT_EQ(detail::EvaluateSpline(InterpolateNatural({1.0}, {2.0}), 1.0), 0.0);
  const SplineCoeffs equal = InterpolateNatural({1.0, 1.0, 2.0}, {0.0, 1.0, 2.0});
  // Three knots with a duplicate still give two pieces; the evaluation after this only has to
  // finish.
  EXPECT_EQ(equal.a.size(), 2u);
  (void)detail::EvaluateSpline(equal, 1.5);
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const SplineCoeffs with_nan = InterpolateNatural({kNan, 0.0, kNan, 1.0, 2.0}, {1.0, 2.0, 3.0, kNan, 0.0});
  // NaN knots are sorted after all numbers, so the finite knots 0, 1 and 2 come first and a NaN
  // ends the list.
  EXPECT_EQ(with_nan.x[0], 0.0);  // numbers first, NaN knots last
  EXPECT_TRUE(std::isnan(with_nan.x[4]));
  // With three x values and two y values, only two pairs are formed.
  EXPECT_TRUE(InterpolateNatural({0.0, 1.0, 2.0}, {0.0, 1.0}).x.size() == 2u);  // pairs only
}

}  // namespace
}  // namespace jz::core
