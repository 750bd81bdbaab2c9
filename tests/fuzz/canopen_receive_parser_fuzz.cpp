// The CANopen receive classifier on arbitrary packets, including length fields past the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/canopen_receive_parser.h"
#include "tests/fuzz/support/fuzz_check.h"

using namespace jz::core;
using namespace jz::core::canopen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  const uint32_t node = reader.Byte() & 0x7F;
  const uint32_t function = reader.Byte() & 0x0F;  // the 4-bit function code of an 11-bit identifier
  CanPacket packet;
  packet.id = function * 0x80u + (reader.Byte() & 0x7F);
  packet.length = reader.Byte();  // may claim more than the 64 data bytes
  const size_t n = std::min(reader.rest_size(), packet.data.size());
  std::copy(reader.rest(), reader.rest() + n, packet.data.begin());

  const CanopenRxMessage msg = CanopenReceiveParser::Parse(packet, node);
  JZ_FUZZ_CHECK(msg.can_id == packet.id);
  JZ_FUZZ_CHECK(msg.data_len >= 0 && msg.data_len <= 4);
  if (msg.kind == RxKind::kSdoReadData) JZ_FUZZ_CHECK(msg.data_len >= 1);
  if (msg.kind != RxKind::kNone) JZ_FUZZ_CHECK(packet.length > 0);
  if (msg.kind == RxKind::kSdoAbort) {
    const auto& codes = canopen_abort_codes();
    (void)codes.count(msg.abort_code);
  }
  return 0;
}
