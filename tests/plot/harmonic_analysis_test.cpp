// The quality probe against harmonic_reference.py (direct windowed sums in double precision, outputs in
// harmonic_reference.txt), its size edge cases, and the FFT against a direct transform.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <tuple>

#include "plot/harmonic_analysis.h"

namespace {

// Sine samples dc + amplitude·sin(2π·f·i/1000) and rounds each sample to float. It treats the
// signal as sampled at 1000 Hz, so f = 24 gives 24 cycles per 1000 samples.
QList<float> Sine(int n, double f, double amplitude, double dc = 0.0) {
  QList<float> x;
  for (int i = 0; i < n; ++i) x.append(static_cast<float>(dc + amplitude * std::sin(2 * std::numbers::pi * f * i / 1000)));
  return x;
}

// GoertzelFFT returns three values: the mean, the reading at 24 Hz and the reading at 28 Hz. The
// reference values show the reading is about half the sine's amplitude (amplitude 2 reads 0.999).
// The mean of 1024 samples of a sine is not zero because 1024 samples are not whole cycles.
TEST(GoertzelFFT, MatchesTheDirectWindowedSum) {
  QList<float> mixed = Sine(1024, 24, 1.0);
  mixed.append(QList<float>(1024, 5.0f));  // beyond N: in the mean only
  const struct {
    const char* what;
    QList<float> samples;
    int length;
    double mean, a24, a28;
  } cases[] = {
      {"24 Hz, amplitude 2", Sine(1024, 24, 2.0), 1024, 0.0248577102, 0.999024254, 0.00140565759},
      {"3 + 0.5 sin 28 Hz", Sine(1024, 28, 0.5, 3.0), 1024, 3.00428672, 0.000409744139, 0.249723189},
      {"constant 1", QList<float>(1024, 1.0f), 1024, 1.0, 2.12355857e-05, 1.21845118e-05},
      {"1000 samples", Sine(1000, 24, 2.0), 1000, 0.0, 0.998958098, 0.00146465767},
      {"2048 samples, length 1024", mixed, 1024, 2.50621443, 0.499512127, 0.000702828796},
  };
  for (const auto& c : cases) {
    const QList<float> r = GoertzelFFT(c.samples, 1000, c.length);
    ASSERT_EQ(r.size(), 3);
    EXPECT_NEAR(r[0], c.mean, 2e-6) << c.what;
    // The tolerance is 2e-6 absolute plus 2e-6 relative to the expected reading.
    EXPECT_NEAR(r[1], c.a24, 2e-6 + 2e-6 * c.a24) << c.what;
    EXPECT_NEAR(r[2], c.a28, 2e-6 + 2e-6 * c.a28) << c.what;
  }
}

TEST(GoertzelFFT, SizeEdgeCases) {
  const QList<float> sine = Sine(2048, 24, 2.0);
  // 1025 rounds up to 2048 points: all of this record, a different reading from 1024 points.
  EXPECT_EQ(GoertzelFFT(sine.mid(0, 1000), 1000, 1000), GoertzelFFT(sine.mid(0, 1000), 1000, 1024));
  EXPECT_NE(GoertzelFFT(sine, 1000, 1025)[1], GoertzelFFT(sine, 1000, 1024)[1]);
  EXPECT_EQ(GoertzelFFT(sine, 1000, 1025), GoertzelFFT(sine, 1000, 2048));

  // Empty input gives zeros for the mean and both readings.
  EXPECT_EQ(GoertzelFFT({}, 1000, 1024), QList<float>({0, 0, 0}));
  const QList<float> three = {1, 2, 6};
  // With a sample rate of zero or below, the mean is still computed, (1 + 2 + 6) / 3 = 3, and both
  // readings are 0.
  EXPECT_EQ(GoertzelFFT(three, 0, 1024), QList<float>({3, 0, 0}));
  EXPECT_EQ(GoertzelFFT(three, -5, 1024), QList<float>({3, 0, 0}));
  // One point has no window: 0, never NaN.
  EXPECT_EQ(GoertzelFFT(three, 1000, 1), QList<float>({3, 0, 0}));
  EXPECT_EQ(GoertzelFFT(three, 1000, 0), QList<float>({3, 0, 0}));
}

TEST(GoertzelDetect, ArgumentsMeanAndAmplitude) {
  const QList<float> sine = Sine(1024, 24, 2.0);
  // goertzelDetect at 24 Hz with N = 1024 equals the probe's 24 Hz reading exactly.
  EXPECT_EQ(goertzelDetect(sine, 1000, 1024, 24.0f), GoertzelFFT(sine, 1000, 1024)[1]);
  // N is used as given: 1000 points differ from the 1024 of the probe.
  EXPECT_NE(goertzelDetect(sine, 1000, 1000, 24.0f), goertzelDetect(sine, 1000, 1024, 24.0f));
  const QList<float> three = {1, 2, 6};
  EXPECT_FLOAT_EQ(goertzelDetect(three, 1000, 4, 0.0000005f), 9.0f / 4);  // zero-padded mean over N
  // With N below the sample count, only the first N samples count: (1 + 2) / 2.
  EXPECT_FLOAT_EQ(goertzelDetect(three, 1000, 2, 0.0000005f), 3.0f / 2);
  // A frequency of zero, a negative frequency or a NaN frequency, a zero rate, or an N of 0 or 1
  // all read 0. A frequency of exactly 0 gives 0, while 5e-7 gives the mean.
  for (auto [rate, N, f] : {std::tuple{1000, 4, 0.0f}, {1000, 4, -1.0f}, {0, 4, 24.0f}, {1000, 0, 24.0f},
                            {1000, 1, 24.0f}, {1000, 4, std::numeric_limits<float>::quiet_NaN()}})
    EXPECT_EQ(goertzelDetect(three, rate, N, f), 0.0f) << rate << " " << N << " " << f;
  EXPECT_EQ(goertzelDetect({}, 1000, 4, 24.0f), 0.0f);
  EXPECT_EQ(computeDC({}), 0.0f);
  // computeDC is the plain mean, and 0 for no samples.
  EXPECT_FLOAT_EQ(computeDC(three), 3.0f);
}

// The forward transform of these eight points must match the stored spectrum. The inverse must
// then restore the input within 1e-5, so the inverse includes the 1/N scaling.
TEST(CooleyTukeyFFT, PositiveExponentForwardAndExactInverse) {
  QList<std::complex<float>> data;
  for (int k = 0; k < 8; ++k)
    data.append(std::complex<float>(static_cast<float>(std::cos(0.3 * k) + 0.25 * k), static_cast<float>(std::sin(0.7 * k))));
  // The input is kept so the round trip can be compared against it.
  const QList<std::complex<float>> input = data;
  cooleyTukeyFFT(data, false);
  const std::complex<float> expected[] = {
      {10.1033288f, 0.623053321f},    {-4.39905383f, -0.876141327f}, {-0.648453471f, 0.13042402f},
      {-0.342965675f, 0.221799668f},  {-0.18234628f, 0.274670894f},  {-0.0397126883f, 0.311240446f},
      {0.17690194f, 0.311804365f},    {3.33230117f, -0.996851387f}};
  for (int m = 0; m < 8; ++m) {
    EXPECT_NEAR(data[m].real(), expected[m].real(), 1e-5) << m;
    EXPECT_NEAR(data[m].imag(), expected[m].imag(), 1e-5) << m;
  }
  cooleyTukeyFFT(data, true);
  for (int k = 0; k < 8; ++k) EXPECT_LT(std::abs(data[k] - input[k]), 1e-5) << k;

  // A one-point transform leaves the point unchanged in both directions, and an empty list stays
  // empty.
  QList<std::complex<float>> one = {{2.5f, -1.0f}};
  cooleyTukeyFFT(one, false);
  EXPECT_EQ(one[0], std::complex<float>(2.5f, -1.0f));
  cooleyTukeyFFT(one, true);
  EXPECT_EQ(one[0], std::complex<float>(2.5f, -1.0f));
  QList<std::complex<float>> none;
  cooleyTukeyFFT(none, true);
  EXPECT_TRUE(none.isEmpty());
}

}  // namespace
