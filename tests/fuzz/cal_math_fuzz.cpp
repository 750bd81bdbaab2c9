// Fuzz target of the calibration mathematics: any samples (NaN, infinities, huge values), any
// pole-pair count and gear ratio, short or mismatched vectors; nothing may read past its input or
// convert a value it cannot hold.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tasks/cal_math.h"
#include "tests/fuzz/support/fuzz_check.h"

namespace {

// Values taken round and round from the input, so that a short input still fills long vectors.
class Cycle {
 public:
  // Reads wrap around the input; with an empty input every byte is 0, so every value is zero.
  Cycle(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Word() {
    uint32_t w = 0;
    // Four bytes are joined low byte first.
    for (int b = 0; b < 4; ++b) w |= static_cast<uint32_t>(Byte()) << (8 * b);
    return w;
  }
  float Float() {
    const uint32_t bits = Word();
    float f = 0;
    // The bits are copied unchanged, so NaN, infinities and denormals all come up.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double Double() {
    const uint64_t bits = Word() | (static_cast<uint64_t>(Word()) << 32);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  uint8_t Byte() { return size_ == 0 ? 0 : data_[pos_++ % size_]; }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// One byte sets the case: bit 7 replaces the 0 to 4 pole-pair count with any 32-bit value, bit 0
// gives raw float errors instead of small ones, and bit 1 cuts the raw vector to a third.
void Motor(jz::fuzz::ByteReader& in, Cycle& values) {
  const uint8_t shape = in.Byte();
  uint32_t npp = in.Byte() % 5;
  if (shape & 0x80) npp = values.Word();  // any count the drive could announce
  // A byte of 200 gives 3200 % 2700 = 500 frames; counts are multiples of 16 below 2700, wrapped
  // past it.
  const size_t frames_wanted = (static_cast<size_t>(in.Byte()) << 4) % 2700;
  std::vector<jz::core::CalFrame> frames(frames_wanted);
  for (auto& f : frames) {
    f.refer = values.Float();
    f.real = values.Float();
    // An int8 times 0.05 keeps the error between -6.4 and 6.35 when bit 0 is clear.
    f.err = (shape & 0x01) ? values.Float() : static_cast<float>(static_cast<int8_t>(values.Word())) * 0.05f;
    f.raw = static_cast<uint16_t>(values.Word());
  }
  std::vector<uint16_t> raw;
  const size_t raw_count = (shape & 0x02) ? frames.size() / 3 : frames.size();
  for (size_t i = 0; i < raw_count; ++i) raw.push_back(frames[i].raw);
  const jz::core::MotorCalResult r = jz::core::ComputeMotorCalibration(frames, raw, npp);
  if (r.ok) {
    // npp is widened before the multiply, so a huge announced count does not wrap in 32 bits.
    const size_t d = static_cast<size_t>(npp) * 256;
    JZ_FUZZ_CHECK(r.refer.size() == 2 * d && r.err.size() == 2 * d && r.ripple.size() == d);
    JZ_FUZZ_CHECK(r.compensated.size() == d && r.compensation.size() == 256);
  } else {
    // A failed result must come back empty, with an all-zero table.
    JZ_FUZZ_CHECK(r.refer.empty() && r.lut == (std::array<float, 256>{}));
  }
}

void Output(jz::fuzz::ByteReader& in, Cycle& values) {
  const uint8_t shape = in.Byte();
  uint32_t gear = in.Byte() % 3;
  if (shape & 0x80) gear = values.Word();
  // Two bytes make a count from 0 to 65535, brought below 9000.
  const size_t count = ((static_cast<size_t>(in.Byte()) << 8) | in.Byte()) % 9000;
  std::vector<float> err(count), real(count);
  for (size_t i = 0; i < count; ++i) {
    err[i] =
        (shape & 0x01) ? values.Float() : static_cast<float>(static_cast<int8_t>(values.Word())) * 0.001f;
    real[i] = values.Float();
  }
  // Bit 1 halves the real samples, so the two vectors differ in length.
  if (shape & 0x02) real.resize(count / 2);
  const jz::core::OutCalResult r = jz::core::ComputeOutCalibration(err, real, {}, values.Word(), gear);
  if (r.ok) {
    JZ_FUZZ_CHECK(r.values.size() == 4096 && r.mapped.size() <= 4096);
    // Every table entry must index into the 4096 values.
    for (uint16_t entry : r.table) JZ_FUZZ_CHECK(entry < 4096);
  }
}

void Spline(jz::fuzz::ByteReader& in, Cycle& values) {
  const size_t n = in.Byte() % 40;
  // y has either the length of x or half of it, which tests mismatched vectors.
  const size_t m = (in.Byte() & 1) ? n : n / 2;
  std::vector<double> x(n), y(m);
  for (double& v : x) v = values.Double();
  for (double& v : y) v = values.Double();
  const jz::core::SplineCoeffs natural = jz::core::InterpolateNatural(x, y);
  (void)jz::core::detail::EvaluateSpline(natural, values.Double());
  using Condition = jz::core::detail::SplineBoundaryCondition;
  std::sort(x.begin(), x.end(),
            [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  // The boundary conditions are drawn from 0 to 3 and cast to the enum.
  const auto left = static_cast<Condition>(in.Byte() % 4);
  const auto right = static_cast<Condition>(in.Byte() % 4);
  const jz::core::SplineCoeffs s =
      jz::core::detail::InterpolateBoundariesSorted(x, y, left, values.Double(), right, values.Double());
  // A spline has one knot per usable pair, so its length is the shorter of the two inputs.
  JZ_FUZZ_CHECK(s.x.size() == std::min(n, m));
  (void)jz::core::detail::EvaluateSpline(s, values.Double());
  std::array<double, 256> theta{};
  for (double& t : theta) t = values.Double();
  jz::core::detail::UnwrapAndCentre(&theta);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader in(data, size);
  const uint8_t which = in.Byte();
  // The values read the same remaining bytes that `in` reads its shape bytes from, so each byte
  // can drive both a choice and a sample.
  Cycle values(in.rest(), in.rest_size());
  // The first byte chooses the target.
  switch (which % 3) {
    case 0:
      Motor(in, values);
      break;
    case 1:
      Output(in, values);
      break;
    default:
      Spline(in, values);
      break;
  }
  return 0;
}
