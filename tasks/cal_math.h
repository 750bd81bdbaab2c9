// Calibration mathematics of the encoder calibrations: the motor-side compensation table from the
// old stream's samples, the natural cubic spline it inverts the measured angle with, and the
// output-shaft position table. Pure functions over vectors: no state, threads or I/O.
// Every step computes in the precision the drive's own firmware expects (single or double, as
// noted), and this file is built with -ffp-contract=off, so a fused multiply-add never changes a bit
// of the table written back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/cal_frame.h"

namespace jz::core {

// A cubic spline: on segment j (x[j] <= t < x[j+1]) a[j] + b[j](t-x[j]) + c[j](t-x[j])^2 + d[j](t-x[j])^3.
struct SplineCoeffs {
  std::vector<double> x;  // the knots, ascending
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> c;
  std::vector<double> d;
};

namespace detail {

// Selects the first and last row of the spline's slope system; the value passed with it is v.
enum class SplineBoundaryCondition : int {
  Parabolic = 0,            // no cubic term on the end segment; v is ignored
  FirstDerivative = 1,      // slope v at the end
  SecondDerivative = 2,     // second derivative v at the end
  SecondDerivativeAlt = 3,  // the same row as SecondDerivative
};

// The spline through sorted knots (x ascending, as many values as knots, at least two). Fewer than
// two knots give the knots back with no segment; equal knots give non-finite coefficients but never
// a crash.
SplineCoeffs InterpolateBoundariesSorted(std::vector<double> x, std::vector<double> y,
                                         SplineBoundaryCondition left, double left_value,
                                         SplineBoundaryCondition right, double right_value);

// Motor-side table: unwraps the measured angle of the 256 table positions
// (degrees) into one monotonic turn, turning a backwards curve around, then centres it on the
// nearest turn (ties to the even turn).
void UnwrapAndCentre(std::array<double, 256>* theta);

// The spline's value at q, evaluated as the compensation table needs it: the first value left of
// the first knot, the last segment's end value right of the last knot, 0 where no segment holds q.
double EvaluateSpline(const SplineCoeffs& spline, double q);

}  // namespace detail

// The natural spline (second derivative 0 at both ends) through (x[i], y[i]) in any order; pairs are
// sorted by x, equal x by y. Only as many points as both vectors hold are used.
SplineCoeffs InterpolateNatural(const std::vector<double>& x, const std::vector<double>& y);

// The motor-side calibration of one old-stream run (npp x 512 samples, two opposite sweeps).
struct MotorCalResult {
  std::vector<float> refer;            // 2D entries: refer x 57.3 (degrees)
  std::vector<float> real;             // 2D: real x 57.3
  std::vector<float> err;              // 2D: err after the wrap repair, x 57.3
  std::vector<float> compensation;     // 256: a copy of lut
  std::vector<float> ripple;           // D: forward/backward mean error per position, degrees
  std::vector<float> ripple_smoothed;  // D: its 256-point moving average
  std::vector<float> compensated;      // D: raw count after compensation plus offset, 0..360 degrees
  std::vector<float> real_offset;      // D: real plus the mechanical offset, 0..360 degrees
  std::vector<float> refer_first;      // D: refer of the first sweep x 57.3
  std::array<float, 256> lut{};        // compensation in encoder counts (16384 a turn), -8192..8192
  float eoffset = 0.0f;                // electrical offset, radians, -pi..pi
  float moffset = 0.0f;                // mechanical offset, radians
  bool ok = false;                     // the computation ran
};

// D = npp x 256. Needs npp > 0, at least 2D frames and D raw counts; otherwise (npp 0, a pole-pair
// count whose 2D no frame vector could hold, too few frames or counts) a default result, ok false.
// Frames past 2D are ignored; nothing is read past either vector.
MotorCalResult ComputeMotorCalibration(const std::vector<CalFrame>& frames, const std::vector<uint16_t>& raw,
                                       uint32_t npp);

// The output-shaft table of one old-stream run.
struct OutCalResult {
  std::array<uint16_t, 4096> table{};  // per 12-bit measured position: the index of the sample there
  std::vector<float> mapped;           // per sample with a valid position: table at that position
  std::vector<float> values;           // table as singles, 4096 entries
  uint32_t npp = 0;
  uint32_t gear_ratio = 0;
  bool ok = false;  // the computation ran
};

// Needs a gear ratio above 0, at least 4095 x gear_ratio + 1 angle errors and as many measured
// angles as errors; otherwise a default result, ok false. `refer` is not used.
OutCalResult ComputeOutCalibration(const std::vector<float>& err_values,
                                   const std::vector<float>& real_values,
                                   const std::vector<float>& refer_values, uint32_t npp, uint32_t gear_ratio);

}  // namespace jz::core
