// What the main window's pull timers do with received bytes while the new protocol is on, for tests
// that run without the window: the UART store's bytes go into a v0 parser on channel 0, the data of
// the CAN display queue's packets on identifiers above 0x73F (other than 0x7FF) on channel 1, and an
// idle channel gets a Tick. The parser routes decoded frames into the engine's mailbox. Runs on a
// thread of its own (the parser is used there only), pulling every few milliseconds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/data_center.h"
#include "engine/proto_mailbox.h"
#include "engine/proto_parser.h"

namespace jz::test {

// The data bytes of the packets the CAN page feeds to the v0 parser, in order.
std::vector<uint8_t> V0BytesOfCanPackets(const std::vector<core::CanPacket>& packets);

class V0Feeder {
 public:
  static constexpr std::chrono::milliseconds kPullPeriod{5};

  // Either store may be null (that channel is not fed). All three must outlive the feeder.
  V0Feeder(core::DataCenter* uart_store, core::DataCenter* can_store, core::ProtoMailbox* mailbox);
  ~V0Feeder();
  V0Feeder(const V0Feeder&) = delete;
  V0Feeder& operator=(const V0Feeder&) = delete;

  // Bytes of the channel that belonged to no v0 frame, so far.
  std::vector<uint8_t> scrap(uint8_t channel) const;

 private:
  void Loop();
  void PullOnce();

  core::DataCenter* uart_store_;
  core::DataCenter* can_store_;
  core::ProtoParser parser_;
  mutable std::mutex scrap_mutex_;
  std::vector<uint8_t> scrap_[2];
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: joined before the members it uses go away
};

}  // namespace jz::test
