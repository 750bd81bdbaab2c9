// The test feeder of the v0 parser.
#include "tests/support/v0_feeder.h"

namespace jz::test {

namespace {
constexpr uint32_t kLowestV0Id = 0x73F;       // v0 pieces come on identifiers above this one ...
constexpr uint32_t kParamProtocolId = 0x7FF;  // ... except the parameter protocol's
}  // namespace

// Keeps only packets on identifiers above 0x73F, other than 0x7FF, with a non-zero length, and
// appends their bytes in packet order. It copies at most data.size() bytes, so a length larger
// than the buffer is clamped; for example, a packet on 0x740 with length 3 gives its first three
// bytes, and one on 0x73F gives nothing.
std::vector<uint8_t> V0BytesOfCanPackets(const std::vector<core::CanPacket>& packets) {
  std::vector<uint8_t> bytes;
  for (const core::CanPacket& packet : packets) {
    if (packet.id <= kLowestV0Id || packet.id == kParamProtocolId || packet.length == 0) continue;
    const size_t length = std::min<size_t>(packet.length, packet.data.size());
    bytes.insert(bytes.end(), packet.data.begin(), packet.data.begin() + static_cast<long>(length));
  }
  return bytes;
}

V0Feeder::V0Feeder(core::DataCenter* uart_store, core::DataCenter* can_store, core::ProtoMailbox* mailbox)
    : uart_store_(uart_store), can_store_(can_store) {
  // The mailbox is set before the thread starts, so the first PullOnce already routes frames into
  // it.
  parser_.mailbox = mailbox;
  thread_ = std::thread([this] { Loop(); });
}

V0Feeder::~V0Feeder() {
  // The loop notices the flag only between pulls, so join can wait for one more PullOnce and up to
  // one kPullPeriod of sleep.
  stop_ = true;
  thread_.join();
}

std::vector<uint8_t> V0Feeder::scrap(uint8_t channel) const {
  std::lock_guard lock(scrap_mutex_);
  // channel & 1 folds any channel onto the two buffers, so channel 3 reads channel 1's scrap. A
  // copy is returned under the lock because the feeder thread keeps appending.
  return scrap_[channel & 1];
}

void V0Feeder::Loop() {
  while (!stop_) {
    PullOnce();
    std::this_thread::sleep_for(kPullPeriod);
  }
}

void V0Feeder::PullOnce() {
  // An empty pull becomes a Tick rather than a Feed of nothing, which lets the parser see time
  // passing on an idle channel. The scrap is drained after either call and appended under the
  // mutex that scrap() also takes.
  const auto feed = [&](const std::vector<uint8_t>& bytes, uint8_t channel) {
    if (bytes.empty())
      parser_.Tick(channel);
    else
      parser_.Feed(bytes.data(), bytes.size(), channel);
    const std::vector<uint8_t> scrap = parser_.TakeScrap(channel);
    std::lock_guard lock(scrap_mutex_);
    scrap_[channel].insert(scrap_[channel].end(), scrap.begin(), scrap.end());
  };
  // Either store may be null; that channel is then neither fed nor ticked.
  if (uart_store_ != nullptr) feed(uart_store_->PullAllUart(), 0);
  if (can_store_ != nullptr) feed(V0BytesOfCanPackets(can_store_->PullAllDisplayCan()), 1);
}

}  // namespace jz::test
