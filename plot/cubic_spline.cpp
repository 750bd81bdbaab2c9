// Cubic splines over Qt lists.
#include "plot/cubic_spline.h"

#include <algorithm>
#include <cmath>
#include <utility>

CubicSpline::CubicSpline(QList<double> x_, QList<double> a_, QList<double> b_, QList<double> c_, QList<double> d_)
    : x(std::move(x_)), a(std::move(a_)), b(std::move(b_)), c(std::move(c_)), d(std::move(d_)) {}

// Segment i evaluates a + b·t + c·t² + d·t³ with t measured from x[i]. Fewer than two knots, or
// fewer than n-1 coefficients in any list, gives 0. Values left of the first knot return a[0];
// values at or beyond the last knot return the last segment's end value.
double CubicSpline::interpolate(double at) const {
  const qsizetype n = x.size();
  if (n <= 1 || a.size() < n - 1 || b.size() < n - 1 || c.size() < n - 1 || d.size() < n - 1) return 0.0;
  const auto segment = [&](qsizetype i, double t) { return a[i] + b[i] * t + c[i] * t * t + d[i] * t * t * t; };
  if (at <= x[0]) return a[0];
  if (at >= x[n - 1]) return segment(n - 2, x[n - 1] - x[n - 2]);
  // The search runs over segments 0..n-2 for x[mid] ≤ at < x[mid+1]. Example: knots 0,1,2,3 with
  // at = 1.5 checks mid = 1 first and evaluates segment 1 at t = 0.5.
  qsizetype lo = 0, hi = n - 2;
  while (lo <= hi) {
    const qsizetype mid = (lo + hi) / 2;
    if (x[mid] <= at && at < x[mid + 1]) return segment(mid, at - x[mid]);
    if (at < x[mid])
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0.0;  // NaN or unsorted knots
}

QList<double> CubicSpline::computeIndefiniteIntegral() const {
  // The integral is taken from x[0] up to each knot; each segment adds a·h + b·h²/2 + c·h³/3 +
  // d·h⁴/4. With no segments the result is the single value [0].
  const qsizetype m = std::min({a.size(), b.size(), c.size(), d.size(), std::max<qsizetype>(x.size() - 1, 0)});
  QList<double> result(m + 1, 0.0);
  for (qsizetype i = 0; i < m; ++i) {
    const double h = x[i + 1] - x[i];
    result[i + 1] = result[i] + a[i] * h + b[i] * h * h / 2 + c[i] * h * h * h / 3 + d[i] * h * h * h * h / 4;
  }
  return result;
}

CubicSpline interpolateNatural(const QList<double>& xs, const QList<double>& ys) {
  // Lists of different lengths give an empty spline. The pairs are sorted by x, and by y where x
  // ties; duplicate x are then rejected by the boundary builder.
  if (xs.size() != ys.size()) return CubicSpline();
  QList<std::pair<double, double>> points;
  points.reserve(xs.size());
  for (qsizetype i = 0; i < xs.size(); ++i) points.append({xs[i], ys[i]});
  std::sort(points.begin(), points.end());
  QList<double> x, y;
  for (const auto& [px, py] : points) {
    x.append(px);
    y.append(py);
  }
  return interpolateBoundariesSorted(x, y, Natural, 0.0, Natural, 0.0);
}

CubicSpline interpolateBoundariesSorted(QList<double> x, QList<double> y, int startCondition, double startValue,
                                        int endCondition, double endValue) {
  // Solves a tridiagonal system for the slope at each knot, then builds Hermite segments from
  // those slopes. Start and end conditions outside the ParabolicRunout..SecondDerivative range
  // give an empty spline.
  const qsizetype n = x.size();
  const auto known = [](int condition) { return condition >= ParabolicRunout && condition <= SecondDerivative; };
  if (n < 2 || y.size() != n || !known(startCondition) || !known(endCondition)) return CubicSpline();
  // Every segment needs a positive length: equal (or unsorted, or NaN) x would divide by zero.
  for (qsizetype i = 0; i + 1 < n; ++i)
    if (!(x[i + 1] - x[i] > 0.0)) return CubicSpline();

  QList<double> sub(n, 0.0), diag(n, 0.0), super(n, 0.0), rhs(n, 0.0);
  const auto h = [&](qsizetype i) { return x[i + 1] - x[i]; };
  const auto delta = [&](qsizetype i) { return (y[i + 1] - y[i]) / h(i); };

  switch (startCondition) {
    // Parabolic runout sets m0 + m1 = 2δ0. The default branch sets 2m0 + m1 = 3δ0 − s·h0/2, which
    // fixes the second derivative to startValue (0 for the natural spline).
    case ParabolicRunout: diag[0] = 1, super[0] = 1, rhs[0] = 2 * delta(0); break;
    case FirstDerivative: diag[0] = 1, super[0] = 0, rhs[0] = startValue; break;
    default: diag[0] = 2, super[0] = 1, rhs[0] = 3 * delta(0) - startValue * 0.5 * h(0); break;
  }
  for (qsizetype i = 1; i + 1 < n; ++i) {
    // Each interior row is h_i·m_{i−1} + 2(h_{i−1}+h_i)·m_i + h_{i−1}·m_{i+1} = 3(δ_{i−1}h_i + δ_i
    // h_{i−1}), which makes the second derivative continuous at knot i. Note that x[i+1]−x[i−1] =
    // h_{i−1}+h_i.
    sub[i] = h(i);
    diag[i] = 2 * (x[i + 1] - x[i - 1]);
    super[i] = h(i - 1);
    rhs[i] = 3 * delta(i - 1) * h(i) + 3 * delta(i) * h(i - 1);
  }
  const qsizetype e = n - 1;
  switch (endCondition) {
    case ParabolicRunout: sub[e] = 1, diag[e] = 1, super[e] = 0, rhs[e] = 2 * delta(e - 1); break;
    case FirstDerivative: sub[e] = 0, diag[e] = 1, super[e] = 0, rhs[e] = endValue; break;
    default: sub[e] = 1, diag[e] = 2, super[e] = 0, rhs[e] = 3 * delta(e - 1) + endValue * 0.5 * h(e - 1); break;
  }
  const QList<double> slopes = solveTridiagonal(sub, diag, super, rhs);
  // A singular system (two parabolic ends on two points) has no slopes.
  for (double m : slopes)
    if (!std::isfinite(m)) return CubicSpline();
  return interpolateHermiteSorted(x, y, slopes);
}

CubicSpline interpolateHermiteSorted(const QList<double>& x, const QList<double>& y, const QList<double>& m) {
  // Example: y from 0 to 1 over h = 1 with slopes 0 and 0 gives c = 3 and d = −2, that is 3t² −
  // 2t³.
  const qsizetype segments = std::max<qsizetype>(std::min({x.size(), y.size(), m.size()}) - 1, 0);
  QList<double> a, b, c, d;
  for (qsizetype i = 0; i < segments; ++i) {
    const double h = x[i + 1] - x[i];
    a.append(y[i]);
    b.append(m[i]);
    c.append((3 * (y[i + 1] - y[i]) / h - 2 * m[i] - m[i + 1]) / h);
    d.append((m[i] + 2 * (y[i] - y[i + 1]) / h + m[i + 1]) / (h * h));
  }
  return CubicSpline(x, a, b, c, d);
}

QList<double> solveTridiagonal(const QList<double>& a, const QList<double>& b, const QList<double>& c,
                               const QList<double>& r) {
  // Thomas algorithm: a forward sweep removes the sub-diagonal, then back substitution recovers
  // the solution. a[0] and c[n−1] are never read. There is no pivoting, so a zero pivot q yields
  // inf or NaN for the caller to check.
  const qsizetype n = b.size();
  if (n == 0 || a.size() < n || c.size() < n || r.size() < n) return QList<double>();
  QList<double> cp(n, 0.0), rp(n, 0.0), s(n, 0.0);
  cp[0] = c[0] / b[0];
  rp[0] = r[0] / b[0];
  for (qsizetype i = 1; i < n; ++i) {
    const double q = b[i] - cp[i - 1] * a[i];
    cp[i] = i < n - 1 ? c[i] / q : 0.0;
    rp[i] = (r[i] - rp[i - 1] * a[i]) / q;
  }
  s[n - 1] = rp[n - 1];
  for (qsizetype i = n - 2; i >= 0; --i) s[i] = rp[i] - cp[i] * s[i + 1];
  return s;
}
