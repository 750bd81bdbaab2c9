// Cubic splines over Qt lists: slopes from end conditions, Hermite segments, a tridiagonal solver, and
// evaluation and integration of the result.
#pragma once

#include <QList>

// The end condition of one end of the curve; the number given with it is described per value.
enum SplineBoundaryCondition {
  ParabolicRunout = 0,   // the end segment is a parabola; the given number is not used
  FirstDerivative = 1,   // the slope at that end is the given number
  Natural = 2,           // the second derivative at that end is the given number (0: natural)
  SecondDerivative = 3,  // the same as Natural
};

// Segment i (x[i] <= x < x[i+1]) is a[i] + b[i]·t + c[i]·t² + d[i]·t³ with t = x − x[i].
// An empty spline (no knots) evaluates to 0 everywhere.
class CubicSpline {
 public:
  CubicSpline() = default;
  CubicSpline(QList<double> x, QList<double> a, QList<double> b, QList<double> c, QList<double> d);

  // Held at the first value below the first knot and at the last segment's end beyond the last knot;
  // 0 for fewer than two knots and for NaN.
  double interpolate(double x) const;
  // The integral from x[0] to each knot: one entry more than there are segments.
  QList<double> computeIndefiniteIntegral() const;

  QList<double> x, a, b, c, d;
};

// Sorts the points by x (then y) and fits the natural spline (second derivative 0 at both ends).
CubicSpline interpolateNatural(const QList<double>& xs, const QList<double>& ys);

// x sorted and distinct. Conditions are SplineBoundaryCondition values. Fewer than two points, equal or
// unsorted x, lengths that differ, an unknown condition or a singular system give the empty spline:
// never coefficients that are not finite.
CubicSpline interpolateBoundariesSorted(QList<double> x, QList<double> y, int startCondition, double startValue,
                                        int endCondition, double endValue);

// Per-segment cubics from values and slopes at the knots; one point gives no segments.
CubicSpline interpolateHermiteSorted(const QList<double>& x, const QList<double>& y, const QList<double>& m);

// Thomas algorithm without pivoting: row i is a[i]·s[i−1] + b[i]·s[i] + c[i]·s[i+1] = r[i].
QList<double> solveTridiagonal(const QList<double>& a, const QList<double>& b, const QList<double>& c,
                               const QList<double>& r);
