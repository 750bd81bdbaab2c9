// A recording transmit interface for task tests.
#include "tests/support/recording_io.h"

namespace jz::test {

namespace {
// A null pointer gives an empty record whatever `len` says.
std::vector<uint8_t> Copy(const uint8_t* data, size_t len) {
  return data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(data, data + len);
}
}  // namespace

void RecordingIo::SetCanPeer(CanPeer peer) {
  std::lock_guard lock(mutex_);
  peer_ = std::move(peer);
}

// The peer is copied under the lock but called after the lock is released and waiters are
// notified, so a peer that sends again re-enters Add without deadlock, and WaitForSends sees the
// frame before any answer.
void RecordingIo::Add(Kind kind, uint32_t id, std::vector<uint8_t> data, int times) {
  CanPeer peer;
  {
    std::lock_guard lock(mutex_);
    sends_.push_back({Clock::now(), kind, id, data, times});
    // Only plain CAN sends reach the peer; repeated sends, stop and disable are recorded but not
    // forwarded.
    if (kind == Kind::kCan || kind == Kind::kCanPacket) peer = peer_;
  }
  changed_.notify_all();
  if (peer) peer(id, data);
}

void RecordingIo::SendUart(const uint8_t* data, size_t len) { Add(Kind::kUart, 0, Copy(data, len)); }
void RecordingIo::SendUartFrame(const uint8_t* data, size_t len) {
  Add(Kind::kUartFrame, 0, Copy(data, len));
}
void RecordingIo::SendCan(core::CanTxPacket packet) {
  Add(Kind::kCanPacket, packet.id, std::move(packet.data));
}
void RecordingIo::SendCan(uint32_t id, const uint8_t* data, size_t len) {
  Add(Kind::kCan, id, Copy(data, len));
}
// The interval is not recorded; only the repeat count is kept.
void RecordingIo::SendCanTimes(core::CanTxPacket packet, int times, uint32_t) {
  Add(Kind::kCanPacketTimes, packet.id, std::move(packet.data), times);
}
void RecordingIo::SendCanTimes(uint32_t id, const uint8_t* data, size_t len, int times, uint32_t) {
  Add(Kind::kCanTimes, id, Copy(data, len), times);
}
void RecordingIo::StopCanPeriodic() { Add(Kind::kStopPeriodic, 0, {}); }
void RecordingIo::DisableCanSend() { Add(Kind::kDisable, 0, {}); }

std::vector<RecordingIo::Send> RecordingIo::sends() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can inspect it while other threads keep sending.
  return sends_;
}

size_t RecordingIo::send_count() const {
  std::lock_guard lock(mutex_);
  return sends_.size();
}

bool RecordingIo::WaitForSends(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a count already reached returns true at once; the
  // count covers sends since the last Clear.
  return changed_.wait_for(lock, limit, [&] { return sends_.size() >= count; });
}

// Waiters are not notified; one waiting for a count simply sees a smaller size at its next
// wake-up.
void RecordingIo::Clear() {
  std::lock_guard lock(mutex_);
  sends_.clear();
}

}  // namespace jz::test
