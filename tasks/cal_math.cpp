// Calibration mathematics: motor-side table, natural spline, output-shaft table.
// Literals carry their precision on purpose: an `f` suffix is a single step, none a double one.
#include "tasks/cal_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace jz::core {

namespace {

constexpr float kPiF = 3.1415927f;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kDegreesPerRadian = 57.3f;  // the drive's factor, not 180/pi
constexpr int kTableSize = 256;
constexpr double kTableStepDegrees = 1.40625;  // 360 / 256
constexpr double kTwoPi = 6.28318530718;       // the output shaft's 2*pi, as the drive rounds it
constexpr int kOutTableSize = 4096;

// A strict weak order on doubles that puts every NaN after every number, so that sorting knots made
// from a corrupt stream stays defined.
bool TotalLess(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// W rounded to the nearest integer, ties to the even one, independent of the rounding mode.
double RoundHalfEven(double w) {
  const double whole = std::trunc(w);
  if (std::fabs(w - whole) == 0.5)
    return std::fmod(whole, 2.0) != 0.0 ? whole + std::copysign(1.0, w) : whole;
  return std::round(w);
}

// Brings j into 0..d-1 by adding or subtracting d once (j lies within one period of the range).
size_t Wrap(std::ptrdiff_t j, std::ptrdiff_t d) {
  if (j < 0) j += d;
  if (j >= d) j -= d;
  return static_cast<size_t>(j);
}

// Wrap repair of a sampled angle error: a jump of more than 6 rad between neighbours, more than
// 3.2 rad away from the first sample, is a 2*pi wrap of the drive's angle and is taken back.
void RepairWrapsSingle(std::vector<float>* c, size_t count) {
  std::vector<float>& v = *c;
  for (size_t j = 1; j < count; ++j) {
    const float delta = v[j] - v[0];
    if (std::fabs(delta) > 3.2f && std::fabs(v[j] - v[j - 1]) > 6.0f)
      v[j] = delta > 0.0f ? v[j] - 6.28f : v[j] + 6.28f;
  }
}

}  // namespace

namespace detail {

SplineCoeffs InterpolateBoundariesSorted(std::vector<double> x, std::vector<double> y,
                                         SplineBoundaryCondition left, double left_value,
                                         SplineBoundaryCondition right, double right_value) {
  SplineCoeffs spline;
  const size_t n = std::min(x.size(), y.size());
  x.resize(n);
  spline.x = x;
  if (n < 2) return spline;

  // Row i: sub[i] * m[i-1] + diag[i] * m[i] + super[i] * m[i+1] = rhs[i], m the slopes at the knots.
  std::vector<double> sub(n, 0.0), diag(n, 0.0), super(n, 0.0), rhs(n, 0.0);
  const double h0 = x[1] - x[0];
  switch (left) {
    case SplineBoundaryCondition::Parabolic:
      diag[0] = 1.0;
      super[0] = 1.0;
      rhs[0] = (y[1] - y[0]) * 2.0 / (x[1] - x[0]);
      break;
    case SplineBoundaryCondition::FirstDerivative:
      diag[0] = 1.0;
      rhs[0] = left_value;
      break;
    case SplineBoundaryCondition::SecondDerivative:
    case SplineBoundaryCondition::SecondDerivativeAlt:
      diag[0] = 2.0;
      super[0] = 1.0;
      rhs[0] = (y[1] - y[0]) * 3.0 / h0 - h0 * (left_value * 0.5);
      break;
  }
  const size_t last = n - 1;
  const double hl = x[last] - x[last - 1];
  switch (right) {
    case SplineBoundaryCondition::Parabolic:
      sub[last] = 1.0;
      diag[last] = 1.0;
      rhs[last] = (y[last] - y[last - 1]) * 2.0 / (x[last] - x[last - 1]);
      break;
    case SplineBoundaryCondition::FirstDerivative:
      diag[last] = 1.0;
      rhs[last] = right_value;
      break;
    case SplineBoundaryCondition::SecondDerivative:
    case SplineBoundaryCondition::SecondDerivativeAlt:
      sub[last] = 1.0;
      diag[last] = 2.0;
      rhs[last] = (y[last] - y[last - 1]) * 3.0 / hl + hl * (right_value * 0.5);
      break;
  }
  for (size_t i = 1; i < last; ++i) {
    const double h_before = x[i] - x[i - 1];
    const double h_after = x[i + 1] - x[i];
    sub[i] = h_after;
    diag[i] = (x[i + 1] - x[i - 1]) * 2.0;
    super[i] = h_before;
    rhs[i] = (y[i] - y[i - 1]) * 3.0 / h_before * h_after + (y[i + 1] - y[i]) * 3.0 / h_after * h_before;
  }

  // Thomas algorithm: forward elimination, back substitution.
  std::vector<double> c_prime(n, 0.0), d_prime(n, 0.0), m(n, 0.0);
  c_prime[0] = super[0] / diag[0];
  d_prime[0] = rhs[0] / diag[0];
  for (size_t i = 1; i < n; ++i) {
    const double den = diag[i] - sub[i] * c_prime[i - 1];
    c_prime[i] = i == last ? 0.0 : super[i] / den;
    d_prime[i] = (rhs[i] - sub[i] * d_prime[i - 1]) / den;
  }
  m[last] = d_prime[last];
  for (size_t i = last; i-- > 0;) m[i] = d_prime[i] - c_prime[i] * m[i + 1];

  spline.a.resize(last);
  spline.b.resize(last);
  spline.c.resize(last);
  spline.d.resize(last);
  for (size_t j = 0; j < last; ++j) {
    const double h = x[j + 1] - x[j];
    spline.a[j] = y[j];
    spline.b[j] = m[j];
    spline.c[j] = ((y[j + 1] - y[j]) * 3.0 / h - 2.0 * m[j] - m[j + 1]) / h;
    spline.d[j] = ((y[j] - y[j + 1]) * 2.0 / h + m[j] + m[j + 1]) / (h * h);
  }
  return spline;
}

void UnwrapAndCentre(std::array<double, 256>* angles) {
  std::array<double, 256>& theta = *angles;
  constexpr int kSteps = 255;
  std::array<double, kSteps> step{};
  int rising = 0;
  int falling = 0;
  for (int j = 0; j < kSteps; ++j) {
    step[j] = theta[j + 1] - theta[j];
    if (step[j] > 0.0001) ++rising;
    if (step[j] < -0.0001) ++falling;
  }
  // Unwrap into one monotonic turn; a curve that runs backwards is turned around.
  if (falling <= 1) {
    int k = 0;
    for (int j = 0; j < kSteps; ++j) {
      if (step[j] < -0.0001) ++k;
      theta[j + 1] += k * 360.0;
    }
    if (k != 1 && rising == 1)
      for (double& t : theta) t = -t;
  } else if (rising <= 1) {
    int k = 0;
    for (int j = 0; j < kSteps; ++j) {
      if (step[j] > 0.0001) ++k;
      theta[j + 1] -= k * 360.0;
    }
    if (k == 1)
      for (double& t : theta) t = -t;
  }
  double mean = 0.0;
  for (double t : theta) mean += t * 0.00390625;
  const double turns = RoundHalfEven((mean - 180.0) / 360.0);
  for (double& t : theta) t -= turns * 360.0;
}

double EvaluateSpline(const SplineCoeffs& s, double q) {
  const size_t n = s.x.size();
  if (n <= 1) return 0.0;
  const size_t segments = n - 1;
  if (s.a.size() < segments || s.b.size() < segments || s.c.size() < segments || s.d.size() < segments)
    return 0.0;
  if (q <= s.x[0]) return s.a[0];
  if (q >= s.x[n - 1]) {
    const size_t j = n - 2;
    const double h = s.x[n - 1] - s.x[n - 2];
    return ((s.b[j] * h + s.a[j]) + (h * h) * s.c[j]) + std::pow(h, 3.0) * s.d[j];
  }
  std::ptrdiff_t lo = 0;
  std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(n) - 2;
  while (lo <= hi) {
    const std::ptrdiff_t mid = (lo + hi) / 2;
    const size_t k = static_cast<size_t>(mid);
    if (s.x[k] <= q && q < s.x[k + 1]) {
      const double t = q - s.x[k];
      return ((s.b[k] * t + s.a[k]) + s.c[k] * t * t) + t * (s.d[k] * t * t);
    }
    if (s.x[k] > q) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return 0.0;
}

}  // namespace detail

SplineCoeffs InterpolateNatural(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  std::vector<std::pair<double, double>> points(n);
  for (size_t i = 0; i < n; ++i) points[i] = {x[i], y[i]};
  std::sort(points.begin(), points.end(), [](const auto& p, const auto& q) {
    if (TotalLess(p.first, q.first)) return true;
    if (TotalLess(q.first, p.first)) return false;
    return TotalLess(p.second, q.second);
  });
  std::vector<double> knots(n), values(n);
  for (size_t i = 0; i < n; ++i) {
    knots[i] = points[i].first;
    values[i] = points[i].second;
  }
  return detail::InterpolateBoundariesSorted(std::move(knots), std::move(values),
                                             detail::SplineBoundaryCondition::SecondDerivative, 0.0,
                                             detail::SplineBoundaryCondition::SecondDerivative, 0.0);
}

MotorCalResult ComputeMotorCalibration(const std::vector<CalFrame>& frames, const std::vector<uint16_t>& raw,
                                       uint32_t npp) {
  MotorCalResult result;
  // In 64 bits: a pole-pair count from the drive may be any 32-bit value, and npp x 512 must not wrap
  // to a small number that the frames seem to satisfy.
  const uint64_t sweep = static_cast<uint64_t>(npp) * 256u;  // D: positions of one sweep
  if (npp == 0 || frames.empty() || frames.size() < 2 * sweep || raw.size() < sweep) return result;
  const size_t d = static_cast<size_t>(sweep);
  const size_t both = 2 * d;
  const std::ptrdiff_t sd = static_cast<std::ptrdiff_t>(d);

  std::vector<float> a(both), b(both), c(both);
  for (size_t j = 0; j < both; ++j) {
    a[j] = frames[j].refer;
    b[j] = frames[j].real;
    c[j] = frames[j].err;
  }
  RepairWrapsSingle(&c, both);
  result.refer.resize(both);
  result.real.resize(both);
  result.err.resize(both);
  for (size_t j = 0; j < both; ++j) {
    result.refer[j] = a[j] * kDegreesPerRadian;
    result.real[j] = b[j] * kDegreesPerRadian;
    result.err[j] = c[j] * kDegreesPerRadian;
  }

  // The second sweep visits the first one's positions backwards: position i of the way out meets
  // sample 2D-1-i of the way back, one sample later than i itself.
  std::vector<float> avg(d);
  float sum = 0.0f;
  const float d_single = static_cast<float>(d);
  for (size_t i = 0; i < d; ++i) {
    avg[i] = (c[Wrap(static_cast<std::ptrdiff_t>(i) - 1, sd)] + c[both - 1 - i]) * 0.5f;
    sum += avg[i] / d_single;
  }

  float eoffset = std::fmod(static_cast<float>(npp) * sum, kTwoPiF);
  if (eoffset < -kPiF) eoffset += kTwoPiF;
  if (eoffset > kPiF) eoffset -= kTwoPiF;
  result.eoffset = eoffset;
  result.moffset = std::fmod(sum, kTwoPiF);

  std::vector<float> ma(d);
  for (size_t k = 0; k < d; ++k) {
    float acc = 0.0f;
    const std::ptrdiff_t sk = static_cast<std::ptrdiff_t>(k);
    for (std::ptrdiff_t j = sk - 128; j <= sk + 127; ++j) acc += avg[Wrap(j, sd)] * 0.00390625f;
    ma[k] = acc;
  }

  const auto [min_it, max_it] = std::minmax_element(avg.begin(), avg.end());
  const float avg_min = *min_it;
  const float avg_max = *max_it;
  const float lift =
      static_cast<float>((static_cast<double>(avg_max) - static_cast<double>(avg_min)) * 0.5) - avg_min;
  result.ripple.resize(d);
  result.ripple_smoothed.resize(d);
  for (size_t k = 0; k < d; ++k) {
    if (avg_min > 0.0f) {
      result.ripple[k] = (avg[k] + lift) * kDegreesPerRadian;
      result.ripple_smoothed[k] = (ma[k] + lift) * kDegreesPerRadian;
    } else {
      result.ripple[k] = avg[k] * kDegreesPerRadian;
      result.ripple_smoothed[k] = ma[k] * kDegreesPerRadian;
    }
  }

  // Measured electrical angle at each table position, degrees.
  std::array<double, kTableSize> theta{};
  for (int i = 0; i < kTableSize; ++i) {
    const float quotient = -ma[static_cast<size_t>(i) * npp] / kPiF;
    theta[i] = static_cast<double>(quotient) * 180.0 + i * kTableStepDegrees;
    if (theta[i] > 360.0) theta[i] -= 360.0;
    if (theta[i] < -0.00001) theta[i] += 360.0;
  }
  detail::UnwrapAndCentre(&theta);

  // Three turns of knots, so that every table position lies well inside the spline.
  std::vector<double> knots(3 * kTableSize), values(3 * kTableSize);
  for (int i = 0; i < kTableSize; ++i) {
    for (int turn = 0; turn < 3; ++turn) {
      knots[turn * kTableSize + i] = turn == 0 ? theta[i] : theta[i] + turn * 360.0;
      values[turn * kTableSize + i] =
          turn == 0 ? i * kTableStepDegrees : i * kTableStepDegrees + turn * 360.0;
    }
  }
  const SplineCoeffs inverse = InterpolateNatural(knots, values);

  const float offset_counts = ((sum * 0.5f) / kPiF) * 16384.0f;
  for (int i = 0; i < kTableSize; ++i) {
    const double q = i * kTableStepDegrees + 360.0;
    const double j = detail::EvaluateSpline(inverse, q);
    float k = static_cast<float>((j - q) / 360.0 * 16384.0) - offset_counts;
    if (k > 8192.0f) k -= 16384.0f;
    result.lut[i] = k;
    if (k < -8192.0f) {
      k += 16384.0f;
      result.lut[i] = k;
    }
  }
  result.compensation.assign(result.lut.begin(), result.lut.end());

  const float offset_degrees = 180.0f * result.moffset / kPiF;
  result.compensated.resize(d);
  result.real_offset.resize(d);
  result.refer_first.resize(d);
  for (size_t k = 0; k < d; ++k) {
    const uint16_t r = raw[k];
    const size_t i0 = (r >> 6) & 0xFF;
    const size_t i1 = ((r >> 6) + 1) & 0xFF;
    const float scaled = static_cast<float>(r) * 0.015625f;
    const float f = scaled - std::trunc(scaled);
    float v = ((f * (result.lut[i1] - result.lut[i0]) + result.lut[i0]) + static_cast<float>(r)) * 360.0f *
                  0.00006103515625f +
              offset_degrees;
    if (v < 0.0f) v += 360.0f;
    if (v > 360.0f) v -= 360.0f;
    result.compensated[k] = v;
    float w = b[k] * kDegreesPerRadian + offset_degrees;
    if (w > 360.0f) w -= 360.0f;
    if (w < 0.0f) w += 360.0f;
    result.real_offset[k] = w;
    result.refer_first[k] = a[k] * kDegreesPerRadian;
  }
  result.ok = true;
  return result;
}

OutCalResult ComputeOutCalibration(const std::vector<float>& err_values,
                                   const std::vector<float>& real_values,
                                   const std::vector<float>& /*refer_values*/, uint32_t npp,
                                   uint32_t gear_ratio) {
  OutCalResult result;
  const size_t n = err_values.size();
  if (gear_ratio == 0 || n == 0 || real_values.empty()) return result;
  // Sample j x gear_ratio is read for every j up to 4095: fewer samples than that cannot fill the
  // table, and reading on would leave the vectors.
  const uint64_t needed = static_cast<uint64_t>(kOutTableSize - 1) * gear_ratio + 1;
  if (n < needed || real_values.size() < n) return result;
  result.npp = npp;
  result.gear_ratio = gear_ratio;

  std::vector<float> u = err_values;
  for (size_t j = 1; j < n; ++j) {
    const float delta = u[j] - u[0];
    if (std::fabs(delta) > 3.2f && std::fabs(u[j] - u[j - 1]) > 6.0f)
      u[j] = static_cast<float>(delta > 0.0f ? static_cast<double>(u[j]) - kTwoPi
                                             : static_cast<double>(u[j]) + kTwoPi);
  }
  // The sweep starts where the measured angle is lowest (when it dips below zero at all).
  size_t start = 0;
  float lowest = 0.0f;
  for (size_t j = 0; j < n; ++j) {
    if (real_values[j] < lowest) {
      lowest = real_values[j];
      start = j;
    }
  }
  std::vector<float> w(n);
  std::rotate_copy(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(start), u.end(), w.begin());
  const float base = w[0];

  constexpr uint32_t kNoEntry = 0x10000;  // above every 16-bit index
  std::vector<uint32_t> index(kOutTableSize, kNoEntry);
  for (int j = 0; j < kOutTableSize; ++j) {
    const float s = w[static_cast<size_t>(j) * gear_ratio];
    double p = static_cast<double>(j) - static_cast<double>((s - base) * 4096.0f) / kTwoPi;
    if (p < 0.0) {
      p += 4095.0;
    } else if (p > 4095.0) {
      p -= 4095.0;
    }
    // The drive truncates to a 16-bit index, so a negative position wraps to a large one. A position
    // that is not a number or lies beyond 32 bits has no index at all.
    if (!(p > -2147483648.0 && p < 2147483648.0)) continue;
    index[j] = static_cast<uint16_t>(static_cast<int32_t>(p));
    if (index[j] < kOutTableSize) result.table[index[j]] = static_cast<uint16_t>(j);
  }
  // Positions no sample landed on take their left neighbour's sample.
  for (int j = 1; j < kOutTableSize; ++j)
    if (result.table[j] == 0 && result.table[j - 1] != 0) result.table[j] = result.table[j - 1];
  result.values.resize(kOutTableSize);
  for (int j = 0; j < kOutTableSize; ++j) {
    if (index[j] < kOutTableSize) result.mapped.push_back(static_cast<float>(result.table[index[j]]));
    result.values[j] = static_cast<float>(result.table[j]);
  }
  result.ok = true;
  return result;
}

}  // namespace jz::core
