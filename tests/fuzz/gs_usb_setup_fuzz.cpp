// A gs_usb adapter's set-up answers: any BT_CONST limits and clock with any bit-rate preset give a timing
// inside the limits (or none, for limits that describe no timing), in bounded time; and any received
// gs_host_frame decodes to a record with a valid DLC or to nothing.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/support/fuzz_check.h"
#include "transport/fdcan_gsusb.h"

namespace {
uint32_t Le32(jz::fuzz::ByteReader& reader) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(reader.Byte()) << (8 * i);
  return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fdcan_protocol::gs_usb;
  jz::fuzz::ByteReader reader(data, size);
  const uint32_t clock = Le32(reader);
  TimingLimits limits{};
  limits.tseg1_min = Le32(reader);
  limits.tseg1_max = Le32(reader);
  limits.tseg2_min = Le32(reader);
  limits.tseg2_max = Le32(reader);
  limits.sjw_max = Le32(reader);
  limits.brp_min = Le32(reader);
  limits.brp_max = Le32(reader);
  limits.brp_inc = Le32(reader);
  const uint32_t prescaler = reader.Byte();
  const uint32_t seg1 = reader.Byte();
  const uint32_t seg2 = reader.Byte();
  const uint32_t sjw = reader.Byte();

  const auto timing = FitBitTiming(prescaler, seg1, seg2, sjw, clock, limits);
  if (!LimitsAreConsistent(limits)) JZ_FUZZ_CHECK(!timing);
  if (timing) {
    const uint64_t tseg1 = uint64_t{timing->prop_seg} + timing->phase_seg1;
    JZ_FUZZ_CHECK(tseg1 >= limits.tseg1_min && tseg1 <= limits.tseg1_max);
    JZ_FUZZ_CHECK(timing->phase_seg2 >= 1 && timing->phase_seg2 <= limits.tseg2_max);
    JZ_FUZZ_CHECK(timing->brp >= 1 && timing->brp <= limits.brp_max);
    JZ_FUZZ_CHECK(timing->sjw >= 1);
  }

  const auto record = DecodeHostFrame(reader.rest(), reader.rest_size());
  if (record) JZ_FUZZ_CHECK(record->dlc < 16);
  return 0;
}
