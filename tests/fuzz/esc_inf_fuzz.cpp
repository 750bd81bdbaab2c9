// The parameter record: payload parse with any announced version, and the read-parameter reply
// cutting and decoding. A record parsed as a known version serialises back to its payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/esc_inf.h"
#include "engine/task_protocols.h"
#include "tests/fuzz/support/fuzz_check.h"

using namespace jz::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  // The first byte is taken as the version whatever its value, so unknown versions are tried too.
  const auto version = static_cast<ParamVersion>(reader.Byte());
  EscInf record;
  if (record.ParsePayload(reader.rest(), reader.rest_size(), version)) {
    JZ_FUZZ_CHECK(record.version == version);
    JZ_FUZZ_CHECK(record.words[37] == 0 && record.words[38] == 0);
    const auto out = record.SerializePayload();
    // A version with payload size 0 serialises to nothing; any other must give back the exact
    // bytes parsed.
    if (ParamPayloadSize(version) != 0)
      JZ_FUZZ_CHECK(out == std::vector<uint8_t>(reader.rest(), reader.rest() + reader.rest_size()));
    else
      JZ_FUZZ_CHECK(out.empty());
  }

  EscInf reply_record;
  // An accepted reply must be 130, 150 or 158 bytes long.
  if (proto::ParseReadParamReply(data, size, &reply_record))
    JZ_FUZZ_CHECK(size == 130 || size == 150 || size == 158);

  // For a reply starting with 'g', a non-zero announced length must fit in the data, and that
  // prefix alone must parse.
  if (size > 0 && data[0] == 'g') {
    const auto length = proto::ReadParamReplyLength(data, size);
    if (length && *length != 0) {
      JZ_FUZZ_CHECK(*length <= size);
      JZ_FUZZ_CHECK(proto::ParseReadParamReply(data, *length, &reply_record));
    }
  }
  std::vector<uint8_t> reply;
  // A reply cut from the end of the stream must parse as well.
  if (proto::CutReadParamReplyAtEnd(std::vector<uint8_t>(data, data + size), &reply))
    JZ_FUZZ_CHECK(proto::ParseReadParamReply(reply.data(), reply.size(), &reply_record));
  return 0;
}
