// The per-channel v0 parser.
#include "engine/proto_parser.h"

#include "engine/proto_mailbox.h"
#include "engine/v0_proto.h"

namespace jz::core {

ProtoParser::ChannelState::ChannelState()
    : extractor(proto::MakeV0FrameSpec()), last_activity(std::chrono::steady_clock::now()) {}

ProtoParser::ChannelState& ProtoParser::Channel(uint8_t ch) { return channels_[ch]; }

// Empty input returns before touching last_activity, so it cannot postpone Tick's idle flush.
void ProtoParser::Feed(const uint8_t* data, size_t len, uint8_t ch) {
  if (data == nullptr || len == 0) return;
  ChannelState& state = Channel(ch);
  state.last_activity = std::chrono::steady_clock::now();
  state.extractor.Append(data, len);

  std::vector<uint8_t> bytes;
  while (state.extractor.TryNextFrame(&bytes)) {
    v0::ProtoFrame frame;
    // Frames that fail to decode are dropped and do not become scrap. Decoding still runs while
    // the mailbox is null.
    if (v0::Decode(bytes.data(), bytes.size(), ch, &frame) && mailbox != nullptr) mailbox->Route(frame);
  }
  std::vector<uint8_t> scrap = state.extractor.TakeScrap();
  state.channel_scrap.insert(state.channel_scrap.end(), scrap.begin(), scrap.end());
}

void ProtoParser::Tick(uint8_t ch) {
  ChannelState& state = Channel(ch);
  const auto now = std::chrono::steady_clock::now();
  // A first Tick on an unseen channel creates it with last_activity set to now, so nothing is
  // flushed. After a flush the clock restarts, so the next flush needs another 100 ms of silence.
  if (now - state.last_activity < kIdleFlush) return;
  std::vector<uint8_t> residual = state.extractor.TakeResidual();
  state.channel_scrap.insert(state.channel_scrap.end(), residual.begin(), residual.end());
  state.last_activity = now;
}

std::vector<uint8_t> ProtoParser::TakeScrap(uint8_t ch) {
  std::vector<uint8_t> scrap;
  scrap.swap(Channel(ch).channel_scrap);
  return scrap;
}

// Discards every channel's partial frame and any scrap not yet taken.
void ProtoParser::Reset() { channels_.clear(); }

}  // namespace jz::core
