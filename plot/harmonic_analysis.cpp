// The motor quality probe and its general routines.
#include "plot/harmonic_analysis.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "services/log.h"

namespace {

// Hann-windowed Goertzel amplitude at f over N points (N >= 2), zero-padded past the list's end.
float WindowedGoertzel(const QList<float>& samples, int rate, int N, float f) {
  // kf is the bin index and may be fractional. Example: N 1024, rate 1000 and f 24 give kf 24.576.
  // omega then equals 2π·f/rate, so the filter is tuned to f itself rather than the nearest bin.
  const float kf = static_cast<float>(N) * f / static_cast<float>(rate);
  const float omega = static_cast<float>(2.0 * std::numbers::pi * kf / N);
  const float coeff = static_cast<float>(2.0 * std::cos(omega));
  double s1 = 0, s2 = 0;
  for (int i = 0; i < N; ++i) {
    const float x = i < samples.size() ? samples[i] : 0.0f;
    // The Hann weight is 0 at i = 0 and i = N−1 and 1 in the middle. The N−1 divisor is why N must
    // be at least 2.
    const float w = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (N - 1))));
    // Goertzel recurrence s = w·x + 2cos(ω)·s1 − s2; the states are kept in double.
    const double s = static_cast<double>(w * x) + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // The squared magnitude comes from the last two states. Dividing its root by N/2 scales it
  // toward a sine's amplitude before the window's gain.
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return static_cast<float>(std::sqrt(power) / (N / 2.0));
}

}  // namespace

float computeDC(const QList<float>& samples) {
  if (samples.isEmpty()) return 0.0f;
  double sum = 0;
  for (float v : samples) sum += v;
  return static_cast<float>(sum / static_cast<double>(samples.size()));
}

QList<float> GoertzelFFT(const QList<float>& samples, int rate, int length) {
  int N = 1;
  while (N < length) N *= 2;
  // The DC level uses every sample, not only the first N.
  const float dc = computeDC(samples);
  // A window over fewer than two points divides 0 by 0: no amplitude is measured then.
  const bool measurable = !samples.isEmpty() && rate > 0 && N >= 2;
  const float a24 = measurable ? WindowedGoertzel(samples, rate, N, 24.0f) : 0.0f;
  const float a28 = measurable ? WindowedGoertzel(samples, rate, N, 28.0f) : 0.0f;
  Logger::debug(QStringLiteral("0Hz: %1").arg(dc, 0, 'f', 6), "GoertzelFFT");
  Logger::debug(QStringLiteral("24Hz: %1").arg(a24, 0, 'f', 6), "GoertzelFFT");
  Logger::debug(QStringLiteral("28Hz: %1").arg(a28, 0, 'f', 6), "GoertzelFFT");
  return {dc, a24, a28};
}

float goertzelDetect(const QList<float>& samples, int rate, int N, float frequency) {
  // !(frequency > 0) also rejects NaN.
  if (samples.isEmpty() || rate < 1 || N < 1 || !(frequency > 0.0f)) return 0.0f;
  // Only positive frequencies below 1e-6 get here. The sum covers at most N samples but divides by
  // N, so missing samples count as 0: three samples of 2 with N 4 give 1.5.
  if (frequency < 0.000001f) {
    double sum = 0;
    for (int i = 0; i < N && i < samples.size(); ++i) sum += samples[i];
    return static_cast<float>(sum / N);
  }
  if (N < 2) return 0.0f;
  return WindowedGoertzel(samples, rate, N, frequency);
}

void cooleyTukeyFFT(QList<std::complex<float>>& data, bool inverse) {
  const qsizetype n = data.size();
  // j holds the bit-reversed i, advanced by adding one from the top bit with the carry moving
  // down. Each pair swaps once because of i < j. For n 8: 1↔4 and 3↔6.
  for (qsizetype i = 1, j = 0; i < n; ++i) {
    qsizetype bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Butterflies merge blocks of length 2, 4 and so on up to n. w starts at 1 in each block and
  // turns by step for each j.
  for (qsizetype len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? -2.0 : 2.0) * std::numbers::pi / static_cast<double>(len);
    const std::complex<float> step(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    for (qsizetype k = 0; k < n; k += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (qsizetype j = 0; j < len / 2; ++j) {
        const std::complex<float> u = data[k + j];
        const std::complex<float> v = data[k + j + len / 2] * w;
        data[k + j] = u + v;
        data[k + j + len / 2] = u - v;
        w *= step;
      }
    }
  }
  // Scaling the inverse by 1/n makes a forward pass followed by an inverse pass return the input.
  if (inverse)
    for (auto& v : data) v /= static_cast<float>(n);
}
