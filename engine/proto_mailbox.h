// Named bounded boxes through which decoded v0 frames reach the v0 tasks. The GUI thread routes
// (through the channel parser); task threads register, pull, clear and unregister.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/v0_frame.h"

namespace jz::core {

class ProtoMailbox {
 public:
  explicit ProtoMailbox(size_t capacity);

  void RegisterRoute(const std::string& name, const v0::ProtoFilter& filter);
  void UnregisterRoute(const std::string& name);
  // Copies the frame into the box of every matching route (oldest dropped at capacity).
  void Route(const v0::ProtoFrame& frame);
  void Put(const std::string& name, v0::ProtoFrame frame);
  // Oldest frame of the box (matching the filter, when one is given); waits until the deadline or
  // the stop flag. A timeout of 0 or less looks once.
  std::optional<v0::ProtoFrame> Pull(const std::string& name, std::optional<v0::ProtoFilter> filter,
                                     int timeout_ms, const std::atomic<bool>* stop);
  size_t PendingCount(const std::string& name);
  void Clear(const std::string& name);

  size_t capacity() const { return capacity_; }

 private:
  void DeliverLocked(const std::string& name, const v0::ProtoFrame& frame);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::deque<v0::ProtoFrame>> boxes_;
  std::map<std::string, v0::ProtoFilter> routes_;
  const size_t capacity_;
};

}  // namespace jz::core
