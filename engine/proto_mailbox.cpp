// The v0 mailbox: route filters, bounded boxes and the blocking pull.
#include "engine/proto_mailbox.h"

#include <algorithm>
#include <chrono>

namespace jz::core {

namespace v0 {
// A negative field is a wildcard, and a frame matches only when every non-negative field equals
// the frame's. For example, channel -1 with cmd_set 2 matches cmd_set 2 frames from any channel.
bool ProtoFilter::Matches(const ProtoFrame& frame) const {
  return (channel < 0 || channel == frame.channel) && (b4_high < 0 || b4_high == frame.b4_high) &&
         (cmd_set < 0 || cmd_set == frame.cmd_set) && (cmd_id < 0 || cmd_id == frame.cmd_id);
}
}  // namespace v0

namespace {
// A stop request does not notify the condition variable, so a puller re-checks its stop flag at
// least this often instead of only at the next delivery or its deadline.
constexpr auto kStopPollSlice = std::chrono::milliseconds(10);
}  // namespace

ProtoMailbox::ProtoMailbox(size_t capacity) : capacity_(capacity) {}

void ProtoMailbox::RegisterRoute(const std::string& name, const v0::ProtoFilter& filter) {
  std::lock_guard lock(mutex_);
  routes_[name] = filter;
}

void ProtoMailbox::UnregisterRoute(const std::string& name) {
  std::lock_guard lock(mutex_);
  routes_.erase(name);
}

// operator[] creates the box on its first delivery, so Put to a name that has no route still keeps
// frames. The non-empty test means a capacity of 0 still holds one frame: that frame is replaced
// on each delivery.
void ProtoMailbox::DeliverLocked(const std::string& name, const v0::ProtoFrame& frame) {
  auto& box = boxes_[name];
  if (!box.empty() && box.size() >= capacity_) box.pop_front();
  box.push_back(frame);
}

void ProtoMailbox::Route(const v0::ProtoFrame& frame) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, filter] : routes_) {
      if (filter.Matches(frame)) DeliverLocked(name, frame);
    }
  }
  // The notify comes after the lock is released, so woken pullers do not block at once on the
  // mutex. It fires even when no route matched.
  wake_.notify_all();
}

void ProtoMailbox::Put(const std::string& name, v0::ProtoFrame frame) {
  {
    std::lock_guard lock(mutex_);
    DeliverLocked(name, frame);
  }
  wake_.notify_all();
}

std::optional<v0::ProtoFrame> ProtoMailbox::Pull(const std::string& name,
                                                 std::optional<v0::ProtoFilter> filter, int timeout_ms,
                                                 const std::atomic<bool>* stop) {
  // The deadline is taken before locking. A timeout of 0 or less makes it already past, so the
  // loop scans once and returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const bool any = !filter || filter->MatchesAll();
  std::unique_lock lock(mutex_);
  for (;;) {
    auto box = boxes_.find(name);
    if (box != boxes_.end() && !box->second.empty()) {
      auto& frames = box->second;
      // Without a filter the head of the box is taken. With one, the oldest matching frame is
      // taken and older frames that do not match stay queued.
      auto it = any ? frames.begin()
                    : std::find_if(frames.begin(), frames.end(),
                                   [&](const v0::ProtoFrame& f) { return filter->Matches(f); });
      if (it != frames.end()) {
        v0::ProtoFrame taken = std::move(*it);
        frames.erase(it);
        return taken;
      }
    }
    // Frames already waiting are still handed out after a stop request; the stop flag is checked
    // only when nothing fits.
    if (stop && stop->load()) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    wake_.wait_until(lock, std::min(deadline, now + kStopPollSlice));
  }
}

// Counts every frame in the box, whatever filter a later Pull may use.
size_t ProtoMailbox::PendingCount(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto box = boxes_.find(name);
  return box == boxes_.end() ? 0 : box->second.size();
}

void ProtoMailbox::Clear(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto box = boxes_.find(name);
  if (box != boxes_.end()) box->second.clear();
}

}  // namespace jz::core
