// The channel parser with channels interleaved: the input is split into up to four channels' streams,
// fed in alternating chunks. Each channel keeps its own partial frames: every byte of a channel is in
// one of that channel's frames or in its scrap, and no frame carries another channel's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/proto_mailbox.h"
#include "engine/proto_parser.h"
#include "tests/fuzz/support/fuzz_check.h"

using namespace jz::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  const uint8_t channels = reader.Byte() % 4 + 1;
  ProtoMailbox mailbox(1u << 20);  // large enough that nothing is dropped
  mailbox.RegisterRoute("all", v0::ProtoFilter{});
  ProtoParser parser;
  parser.mailbox = &mailbox;

  // Each chunk: one control byte (channel, length) and up to 16 bytes for that channel.
  std::array<size_t, 4> fed{};
  while (reader.rest_size() > 0) {
    const uint8_t control = reader.Byte();
    const uint8_t channel = static_cast<uint8_t>(control % channels);
    const size_t n = std::min<size_t>(control / 16 + 1, reader.rest_size());
    parser.Feed(reader.rest(), n, channel);
    fed[channel] += n;
    for (size_t i = 0; i < n; ++i) reader.Byte();
  }

  std::array<size_t, 4> framed{};
  for (uint8_t ch = 0; ch < channels; ++ch) {
    parser.Channel(ch).last_activity -= ProtoParser::kIdleFlush;
    parser.Tick(ch);  // gives up whatever is unfinished
  }
  while (auto frame = mailbox.Pull("all", std::nullopt, 0, nullptr)) {
    JZ_FUZZ_CHECK(frame->channel < channels);
    framed[frame->channel] += frame->total_length;
  }
  for (uint8_t ch = 0; ch < channels; ++ch) {
    JZ_FUZZ_CHECK(framed[ch] + parser.TakeScrap(ch).size() == fed[ch]);
  }
  return 0;
}
