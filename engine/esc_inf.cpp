// The drive's parameter record and its payload converter.
#include "engine/esc_inf.h"

#include <algorithm>

namespace jz::core {

namespace {

size_t SerialisedWordCount(ParamVersion v) {
  // Only the three named versions are serialised; any other value, though ParsePayload may have
  // stored it, gives 0 words.
  switch (v) {
    case ParamVersion::kV32:
    case ParamVersion::kV37:
    case ParamVersion::kV39:
      // The enumerator value is the word count: kV37 gives 37 words, 148 bytes.
      return static_cast<size_t>(v);
  }
  return 0;
}

}  // namespace

size_t ParamPayloadSize(ParamVersion v) { return 4 * SerialisedWordCount(v); }

bool EscInf::ParsePayload(const uint8_t* data, size_t len, ParamVersion v) {
  // Any version value is accepted as the word count; words beyond the 39 positions of
  // kParamRidOrder are length-checked but not stored.
  const size_t word_count = static_cast<size_t>(v);
  if (data == nullptr || len != 4 * word_count) return false;
  words.fill(0);
  for (size_t j = 0; j < word_count && j < kParamRidOrder.size(); ++j) {
    const uint8_t* p = data + 4 * j;
    // Little-endian: bytes 01 02 03 04 give 0x04030201, stored at the RID named by the position,
    // so payload word 37 lands in RID 39.
    words[kParamRidOrder[j]] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  version = v;
  return true;
}

std::vector<uint8_t> EscInf::SerializePayload() const {
  // The min caps kV39 at the 39 positions the order lists; kV32 writes only RIDs 0 to 31.
  const size_t word_count = std::min(SerialisedWordCount(version), kParamRidOrder.size());
  std::vector<uint8_t> payload(4 * word_count, 0);
  for (size_t j = 0; j < word_count; ++j) {
    const uint32_t word = words[kParamRidOrder[j]];
    for (size_t b = 0; b < 4; ++b) payload[4 * j + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return payload;
}

}  // namespace jz::core
