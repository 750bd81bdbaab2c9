// The v0 decoder on raw bytes (a decoded frame re-encodes to the same bytes) and the channel
// parser on the same bytes fed in chunks (every byte is either in a routed frame or in the scrap).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/proto_mailbox.h"
#include "engine/proto_parser.h"
#include "engine/v0_proto.h"
#include "tests/fuzz/support/fuzz_check.h"

using namespace jz::core;

namespace {

void CheckDecode(const uint8_t* data, size_t size) {
  v0::ProtoFrame frame;
  if (!v0::Decode(data, size, 0, &frame)) return;
  JZ_FUZZ_CHECK(frame.total_length >= 8 && frame.total_length <= size);
  JZ_FUZZ_CHECK(frame.payload.size() == frame.total_length - 8u);
  const bool plain_word = frame.word_low_bits == 0 && frame.word_bit13 == 0 && (data[2] & 0xC0) == 0;
  if (!plain_word) return;
  const auto encoded =
      v0::Encode(frame.cmd_set, frame.cmd_id, frame.b4_high, frame.b4_low, frame.payload.data(),
                 frame.payload.size(), frame.word_bit12 != 0, frame.b3_high, frame.b3_low);
  JZ_FUZZ_CHECK(encoded == std::vector<uint8_t>(data, data + frame.total_length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDecode(data, size);
  if (size == 0) return 0;

  ProtoMailbox mailbox(1u << 20);  // large enough that nothing is dropped
  mailbox.RegisterRoute("all", v0::ProtoFilter{});
  ProtoParser parser;
  parser.mailbox = &mailbox;
  const uint8_t channel = data[0] & 1;
  size_t pos = 1;
  size_t chunk = data[0] % 13 + 1;
  while (pos < size) {
    const size_t n = chunk < size - pos ? chunk : size - pos;
    parser.Feed(data + pos, n, channel);
    pos += n;
    chunk = chunk * 5 % 31 + 1;
  }
  parser.Channel(channel).last_activity -= ProtoParser::kIdleFlush;
  parser.Tick(channel);  // gives up whatever is unfinished

  size_t framed = 0;
  while (auto frame = mailbox.Pull("all", std::nullopt, 0, nullptr)) {
    JZ_FUZZ_CHECK(frame->channel == channel);
    framed += frame->total_length;
  }
  JZ_FUZZ_CHECK(framed + parser.TakeScrap(channel).size() == size - 1);
  return 0;
}
