// Cubic splines: the natural spline against exact values from the second-derivative form
// (tests/plot/spline_reference.py), end conditions that must reproduce a cubic or a parabola exactly,
// the three-point example, the solver against a hand-solved system, and every input without a spline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot/cubic_spline.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CubicSpline, ThreePointExample) {
  const CubicSpline s = interpolateNatural({0, 1, 2}, {0, 1, 0});
  ASSERT_EQ(s.x, QList<double>({0, 1, 2}));
  ASSERT_EQ(s.b.size(), 2);
  EXPECT_DOUBLE_EQ(s.b[0], 1.5);
  EXPECT_DOUBLE_EQ(s.b[1], 0.0);
  EXPECT_DOUBLE_EQ(s.a[0], 0.0);
  EXPECT_DOUBLE_EQ(s.c[0], 0.0);
  EXPECT_DOUBLE_EQ(s.d[0], -0.5);
  EXPECT_DOUBLE_EQ(s.interpolate(0.5), 0.6875);
  EXPECT_DOUBLE_EQ(s.interpolate(1.0), 1.0);  // an inner knot starts its own segment
  // The end slope: the last segment's derivative at its end.
  EXPECT_DOUBLE_EQ(s.b[1] + 2 * s.c[1] + 3 * s.d[1], -1.5);
  const QList<double> integral = s.computeIndefiniteIntegral();
  ASSERT_EQ(integral.size(), 3);
  EXPECT_DOUBLE_EQ(integral[0], 0.0);
  EXPECT_DOUBLE_EQ(integral[2], 1.25);
}

TEST(CubicSpline, NaturalSplineMatchesTheSecondDerivativeForm) {
  // Printed by spline_reference.py (exact fractions, rounded once to double).
  const struct {
    double x, y;
  } expected[] = {
      {-1.0, 1},  // held at the first value
      {0.0, 1},
      {0.25, 0.22600243289665004},
      {0.7, -0.29999999999999999},
      {1.0, 0.41697720726895282},
      {2.0, 1.8945419088971795},
      {3.1, 0.63767351599853306},
      {4.0, 0.87253669427541136},
      {5.0, -1},
      {6.0, -1},  // held at the last value
  };
  // Given out of order: the builder sorts.
  const CubicSpline s = interpolateNatural({3, 0, 5, 0.7, 3.2, 1.5}, {0.5, 1, -1, -0.3, 0.8, 2});
  const CubicSpline sorted = interpolateNatural({0, 0.7, 1.5, 3, 3.2, 5}, {1, -0.3, 2, 0.5, 0.8, -1});
  for (const auto& e : expected) {
    EXPECT_NEAR(s.interpolate(e.x), e.y, 1e-12) << e.x;
    EXPECT_EQ(s.interpolate(e.x), sorted.interpolate(e.x)) << e.x;
  }
  EXPECT_NEAR(s.computeIndefiniteIntegral().last(), 3.6960602629050006, 1e-12);
  EXPECT_EQ(s.interpolate(kNaN), 0.0);
}

TEST(CubicSpline, EndConditionsReproducePolynomialsExactly) {
  const QList<double> x = {-1, 0.5, 1, 2.5, 3};
  QList<double> cube, square;
  for (double v : x) cube.append(v * v * v), square.append(v * v);
  struct Case {
    const char* what;
    const QList<double>& y;
    int start;
    double startValue;
    int end;
    double endValue;
    double (*f)(double);
  };
  const Case cases[] = {
      {"second derivatives 6x", cube, Natural, -6.0, Natural, 18.0, [](double v) { return v * v * v; }},
      {"same as Natural", cube, SecondDerivative, -6.0, SecondDerivative, 18.0, [](double v) { return v * v * v; }},
      {"slopes 3x^2", cube, FirstDerivative, 3.0, FirstDerivative, 27.0, [](double v) { return v * v * v; }},
      {"parabolic ends", square, ParabolicRunout, 123.0, ParabolicRunout, -5.0, [](double v) { return v * v; }},
  };
  for (const Case& c : cases) {
    const CubicSpline s = interpolateBoundariesSorted(x, c.y, c.start, c.startValue, c.end, c.endValue);
    for (double at = -1.0; at < 3.0; at += 0.125) EXPECT_NEAR(s.interpolate(at), c.f(at), 1e-12) << c.what << " " << at;
    // Beyond the last knot the curve is held at the last segment's end.
    EXPECT_NEAR(s.interpolate(10.0), c.f(3.0), 1e-12) << c.what;
  }
}

TEST(CubicSpline, InputsWithoutASplineGiveTheEmptySpline) {
  struct Case {
    const char* what;
    CubicSpline s;
  };
  const Case cases[] = {
      {"no points", interpolateNatural({}, {})},
      {"one point", interpolateNatural({1}, {2})},
      {"equal x", interpolateNatural({0, 1, 1, 2}, {0, 1, 2, 0})},
      {"lengths differ", interpolateNatural({0, 1, 2}, {0, 1})},
      {"NaN x", interpolateNatural({0, kNaN, 2}, {0, 1, 0})},
      {"unknown start", interpolateBoundariesSorted({0, 1, 2}, {0, 1, 0}, 4, 0, Natural, 0)},
      {"unknown end", interpolateBoundariesSorted({0, 1, 2}, {0, 1, 0}, Natural, 0, -1, 0)},
      {"singular", interpolateBoundariesSorted({0, 1}, {0, 1}, ParabolicRunout, 0, ParabolicRunout, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.s.x.isEmpty()) << c.what;
    EXPECT_TRUE(c.s.b.isEmpty()) << c.what;
    for (double at : {-1.0, 0.0, 0.5, 1.0, 3.0}) EXPECT_EQ(c.s.interpolate(at), 0.0) << c.what;
    EXPECT_EQ(c.s.computeIndefiniteIntegral(), QList<double>({0.0})) << c.what;
  }
  // Two points with natural ends: the straight line.
  const CubicSpline line = interpolateNatural({0, 2}, {1, 5});
  EXPECT_DOUBLE_EQ(line.interpolate(0.5), 2.0);
}

TEST(CubicSpline, HermiteFromOnePointIsZeroEverywhere) {
  const CubicSpline s = interpolateHermiteSorted({1}, {4}, {2});
  EXPECT_EQ(s.x, QList<double>({1}));
  EXPECT_TRUE(s.a.isEmpty());
  EXPECT_EQ(s.interpolate(1.0), 0.0);
  EXPECT_EQ(s.computeIndefiniteIntegral(), QList<double>({0.0}));
}

TEST(SolveTridiagonal, MatchesAHandSolvedSystem) {
  // [4 1 0 0; 1 4 1 0; 0 1 4 1; 0 0 1 4] s = r, built from s = (1, -2, 3, 0.5).
  const QList<double> s = solveTridiagonal({99, 1, 1, 1}, {4, 4, 4, 4}, {1, 1, 1, 99}, {2, -4, 10.5, 5});
  const QList<double> expected = {1, -2, 3, 0.5};
  ASSERT_EQ(s.size(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i], expected[i], 1e-14) << i;
  EXPECT_EQ(solveTridiagonal({0}, {2}, {0}, {3}), QList<double>({1.5}));
  EXPECT_TRUE(solveTridiagonal({}, {}, {}, {}).isEmpty());
}

}  // namespace
