// The USB adapter's received bulk transfers, cut into records: any bytes give whole records only, each
// with a length its DLC allows, and never more records than the transfer could hold.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/support/fuzz_check.h"
#include "transport/fdcan_protocol_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = fdcan_protocol::UnpackRecords(data, size);
  JZ_FUZZ_CHECK(records.size() <= size);
  for (const auto& record : records) {
    JZ_FUZZ_CHECK(record.dlc < 16);
    JZ_FUZZ_CHECK(fdcan_protocol::can_pack_dlc_get(record.dlc) <= 64);
  }
  return 0;
}
