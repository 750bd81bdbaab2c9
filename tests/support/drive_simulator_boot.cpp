// The simulated drive's UART boot loader: 'X' in the console's idle state hands the line to it; it
// greets, takes '#' packets (checking header, count, length and CRC-8), answers each "OK" or
// "Upgrade failed", and reports completion after the last one. It keeps what it flashed.
#include <algorithm>
#include <string>

#include "tasks/boot_loader_packet.h"
#include "tests/support/drive_simulator.h"

namespace jz::sim {

namespace {

constexpr uint8_t kEnterBootLoader = 'X';
constexpr size_t kBootHeaderLength = 5;  // '#', count, '#', length (2)

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

struct DriveSimulator::BootLoader {
  mutable std::mutex mutex;
  BootLoaderBehaviour behaviour;
  Bytes flash;
  std::vector<Bytes> packets;
  int entries = 0;
  int completions = 0;

  // Simulator thread only.
  bool active = false;
  bool dead = false;        // the line was cut: nothing more is heard
  int packet_index = 0;     // packets taken in since the last 'X'
  int expected_count = -1;  // count byte the next packet must carry; -1: any (first packet)
  Bytes current;            // the packet being received
};

DriveSimulator::BootLoader& DriveSimulator::boot() {
  std::lock_guard lock(mutex_);
  if (!boot_) boot_ = std::make_shared<BootLoader>();
  return *boot_;
}

void DriveSimulator::SetBootLoaderBehaviour(BootLoaderBehaviour behaviour) {
  BootLoader& loader = boot();
  std::lock_guard lock(loader.mutex);
  loader.behaviour = std::move(behaviour);
}

Bytes DriveSimulator::flash() const {
  BootLoader& loader = const_cast<DriveSimulator*>(this)->boot();
  std::lock_guard lock(loader.mutex);
  return loader.flash;
}

std::vector<Bytes> DriveSimulator::boot_packets() const {
  BootLoader& loader = const_cast<DriveSimulator*>(this)->boot();
  std::lock_guard lock(loader.mutex);
  return loader.packets;
}

int DriveSimulator::boot_entries() const {
  BootLoader& loader = const_cast<DriveSimulator*>(this)->boot();
  std::lock_guard lock(loader.mutex);
  return loader.entries;
}

int DriveSimulator::boot_completions() const {
  BootLoader& loader = const_cast<DriveSimulator*>(this)->boot();
  std::lock_guard lock(loader.mutex);
  return loader.completions;
}

bool DriveSimulator::BootOnByte(uint8_t byte) {
  BootLoader& loader = boot();
  const bool enters =
      byte == kEnterBootLoader && loader.current.empty() && (loader.active || state_ == ConsoleState::kIdle);
  if (loader.dead) return true;
  if (!loader.active && !enters) return false;

  BootLoaderBehaviour behaviour;
  {
    std::lock_guard lock(loader.mutex);
    behaviour = loader.behaviour;
    if (enters) {
      ++loader.entries;
      loader.flash.clear();
    }
  }
  if (enters) {
    loader.active = !behaviour.restart_only;
    loader.dead = false;
    loader.packet_index = 0;
    loader.expected_count = -1;
    if (behaviour.greet) {
      Bytes greeting = behaviour.greeting_prefix;
      const Bytes text = Text("Enter Bootloader!\r\n");
      greeting.insert(greeting.end(), text.begin(), text.end());
      Schedule(std::move(greeting), ReplyBehaviour{.delay = behaviour.greeting_delay});
    }
    return true;
  }

  // Between packets the boot loader waits for '#'; anything else is line noise.
  if (loader.current.empty() && byte != core::kBootPacketMark) return true;
  loader.current.push_back(byte);
  const int index = loader.packet_index;
  if (loader.current.size() == kBootHeaderLength && loader.current[2] != core::kBootPacketMark) {
    // Not a packet header: start looking for one again.
    loader.current.clear();
    Schedule(Text("Upgrade failed\r\n"), ReplyBehaviour{});
    return true;
  }
  if (loader.current.size() < kBootHeaderLength) return true;
  const size_t length = loader.current[3] | (static_cast<size_t>(loader.current[4]) << 8);
  if (index == behaviour.cut_at_packet && loader.current.size() >= kBootHeaderLength + length / 2) {
    loader.dead = true;
    loader.current.clear();
    return true;
  }
  if (loader.current.size() < kBootHeaderLength + length + 1) return true;

  Bytes packet;
  packet.swap(loader.current);
  ++loader.packet_index;
  const uint8_t count = packet[1];
  const bool crc_ok = core::BootPacketCrc(packet.data() + kBootHeaderLength, length) == packet.back();
  const bool count_ok = loader.expected_count < 0 || count == loader.expected_count;
  loader.expected_count = count - 1;
  const bool accepted = crc_ok && count_ok && length > 0 && index != behaviour.fail_at_packet;
  {
    std::lock_guard lock(loader.mutex);
    loader.packets.push_back(packet);
    if (accepted) loader.flash.insert(loader.flash.end(), packet.begin() + kBootHeaderLength, packet.end() - 1);
  }
  if (index == behaviour.silent_at_packet) return true;
  if (!accepted) {
    Schedule(Text("Upgrade failed\r\n"), ReplyBehaviour{.delay = behaviour.ack_delay});
    loader.expected_count = -1;  // what follows is a new attempt, from 'X' or its first packet
    return true;
  }
  Bytes answer = Text("OK\r\n");
  if (index == behaviour.completion_with_packet) {
    const Bytes done = Text("Update firmware completed\r\n");
    answer.insert(answer.end(), done.begin(), done.end());
  }
  Schedule(std::move(answer), ReplyBehaviour{.delay = behaviour.ack_delay});
  if (count != 0) return true;

  // The last packet: the image is checked and the application started.
  if (behaviour.fail_after_last) {
    Schedule(Text("Upgrade failed\r\n"),
             ReplyBehaviour{.delay = behaviour.ack_delay + behaviour.complete_delay});
  } else if (behaviour.complete) {
    Schedule(Text("Update firmware completed\r\n"),
             ReplyBehaviour{.delay = behaviour.ack_delay + behaviour.complete_delay});
    std::lock_guard lock(loader.mutex);
    ++loader.completions;
  }
  loader.active = false;
  loader.dead = false;
  return true;
}

}  // namespace jz::sim
