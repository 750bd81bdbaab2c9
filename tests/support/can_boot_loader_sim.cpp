// The simulated CAN boot loader.
#include "tests/support/can_boot_loader_sim.h"

#include <string>

#include "tasks/boot_loader_packet.h"

namespace jz::sim {

namespace {

// Each packet starts with a mark, a count, a mark and a little-endian length of two bytes, then
// the payload, then one CRC byte.
constexpr size_t kHeaderLength = 5;

CanFrame TextFrame(uint32_t id, const std::string& text) {
  // The text's characters become the frame's data on a standard identifier.
  return {id, Bytes(text.begin(), text.end()), false};
}

}  // namespace

bool CanBootLoaderHandler::Handle(const DriveIdentity& drive, const CanFrame& frame,
                                  std::vector<DriveReply>* replies) {
  std::lock_guard lock(mutex_);
  // The enter frame names the low 16 bits of the drive's CAN id in little-endian order between
  // fixed bytes, so only the named drive enters.
  const uint16_t own = static_cast<uint16_t>(drive.can_id & 0xFFFFu);
  const Bytes enter{0x55, 0x01, 0x02, 0xAA, static_cast<uint8_t>(own & 0xFF), static_cast<uint8_t>(own >> 8),
                    0xAA, 0xAA};
  if (frame.id == kEnterId && frame.data == enter) {
    ++entries_;
    active_ = true;
    packet_index_ = 0;
    expected_count_ = -1;
    // Entering again drops any half-built packet and the previous image, so flash() holds only
    // what the last entry wrote.
    current_.clear();
    flash_.clear();
    if (behaviour_.greet) replies->push_back({TextFrame(kAnswerId, "Aupgrade"), behaviour_.greeting_delay});
    return true;
  }
  // Outside the boot loader, or on other ids, the frame is left to the later handlers.
  if (!active_ || frame.id != drive.can_id) return false;

  // Frames accumulate until a whole packet is in: a length of 8 needs 5 + 8 + 1 = 14 bytes.
  current_.insert(current_.end(), frame.data.begin(), frame.data.end());
  if (current_.size() < kHeaderLength) return true;
  // A wrong mark drops the buffer, so the next frame starts a fresh header.
  if (current_[0] != core::kBootPacketMark || current_[2] != core::kBootPacketMark) {
    current_.clear();
    replies->push_back({TextFrame(kAnswerId, "ERR"), behaviour_.ack_delay});
    return true;
  }
  const size_t length = current_[3] | (static_cast<size_t>(current_[4]) << 8);
  if (current_.size() < kHeaderLength + length + 1) return true;

  Bytes packet(current_.begin(), current_.begin() + static_cast<long>(kHeaderLength + length + 1));
  current_.clear();
  const int index = packet_index_++;
  const uint8_t count = packet[1];
  const bool crc_ok = core::BootPacketCrc(packet.data() + kHeaderLength, length) == packet.back();
  // The count must fall by one from packet to packet, the first count being taken as given; the
  // last packet carries 0.
  const bool count_ok = expected_count_ < 0 || count == expected_count_;
  expected_count_ = count - 1;
  // Packets with no payload are refused as well.
  const bool accepted = crc_ok && count_ok && length > 0 && index != behaviour_.fail_at_packet;
  packets_.push_back(packet);
  if (accepted) flash_.insert(flash_.end(), packet.begin() + kHeaderLength, packet.end() - 1);
  // A silent packet is still recorded, and it is flashed if it was accepted.
  if (index == behaviour_.silent_at_packet) return true;
  if (!accepted) {
    replies->push_back({TextFrame(kAnswerId, "ERR"), behaviour_.ack_delay});
    return true;
  }
  replies->push_back({TextFrame(kAnswerId, "OK"), behaviour_.ack_delay});
  if (index == behaviour_.completion_with_packet)
    replies->push_back({TextFrame(behaviour_.completion_id, "complete"), behaviour_.ack_delay});
  // Only the packet with count 0 ends the session; its completion is delayed by the
  // acknowledgement delay plus the completion delay.
  if (count != 0) return true;

  active_ = false;
  const auto late = behaviour_.ack_delay + behaviour_.complete_delay;
  if (behaviour_.fail_after_last) {
    replies->push_back({TextFrame(behaviour_.completion_id, "ERR"), late});
  } else if (behaviour_.complete) {
    replies->push_back({TextFrame(behaviour_.completion_id, "complete"), late});
    ++completions_;
  }
  return true;
}

void CanBootLoaderHandler::SetBehaviour(CanBootBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

Bytes CanBootLoaderHandler::flash() const {
  std::lock_guard lock(mutex_);
  return flash_;
}

std::vector<Bytes> CanBootLoaderHandler::packets() const {
  std::lock_guard lock(mutex_);
  return packets_;
}

int CanBootLoaderHandler::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

int CanBootLoaderHandler::completions() const {
  std::lock_guard lock(mutex_);
  return completions_;
}

}  // namespace jz::sim
