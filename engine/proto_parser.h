// The per-channel v0 parser: cuts v0 frames out of each channel's byte stream, decodes them and
// hands them to the engine's mailbox; bytes that belong to no frame come back as scrap.
// Single-threaded: the main window feeds it on the GUI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/frame_extractor.h"

namespace jz::core {

class ProtoMailbox;

class ProtoParser {
 public:
  // A partial frame that stays incomplete this long is given up and shown as raw bytes.
  static constexpr std::chrono::nanoseconds kIdleFlush{100'000'000};

  struct ChannelState {
    ChannelState();
    FrameExtractor extractor;
    std::vector<uint8_t> channel_scrap;
    std::chrono::steady_clock::time_point last_activity;
  };

  ProtoParser() = default;

  ChannelState& Channel(uint8_t ch);
  void Feed(const uint8_t* data, size_t len, uint8_t ch);
  // Called for a channel when a display timer found no new bytes for it.
  void Tick(uint8_t ch);
  std::vector<uint8_t> TakeScrap(uint8_t ch);
  void Reset();

  // Not owned; while null, decoded frames are dropped.
  ProtoMailbox* mailbox = nullptr;

 private:
  std::map<uint8_t, ChannelState> channels_;
};

}  // namespace jz::core
