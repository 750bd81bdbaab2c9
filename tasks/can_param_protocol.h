// The classic-CAN parameter protocol on identifier 0x7FF, as the CAN parameter tasks speak it:
// request frames, what an answer must carry to belong to a request, and the clearing of stale
// answers. Pure helpers over frames and the CAN receive store; task threads only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/data_center.h"
#include "engine/io_interface.h"
#include "engine/task_base.h"

namespace jz::core::can_param {

// Every request goes to this identifier and names the target drive in bytes 0-1; the drive answers
// on its master id with the same layout.
inline constexpr uint32_t kRequestId = 0x7FF;
inline constexpr size_t kFrameLength = 8;

inline constexpr uint8_t kRead = 0x33;
inline constexpr uint8_t kWrite = 0x55;
inline constexpr uint8_t kSave = 0xAA;

// RIDs 0..40 are in use; 37 (boot-loader version) and 38 are not part of the parameter record.
inline constexpr int kLastRid = 40;
inline constexpr bool InRecord(int rid) { return rid >= 0 && rid <= kLastRid && rid != 37 && rid != 38; }

using Frame = std::array<uint8_t, kFrameLength>;

// [can id low, can id high, command, rid, value little-endian].
Frame Request(uint32_t can_id, uint8_t command, uint8_t rid, uint32_t value = 0);
void SendRequest(IoInterface& io, const Frame& frame);

// Bytes 0-1 (little-endian) name `can_id`: the answer comes from the drive that was asked, not from
// another drive that shares its master id.
bool NamesDrive(const CanPacket& packet, uint32_t can_id);
// Bytes 4-7, little-endian (the packet must hold 8 bytes).
uint32_t Value(const CanPacket& packet);

// Drops every packet waiting on `id` in the task queue: answers of an earlier run, which would
// otherwise be taken for answers to this one. Packets of other identifiers stay queued.
void DropQueued(DataCenter& store, uint32_t id);

// How a collection of answers ended.
enum class Collected {
  kDone,     // `done` held
  kEnded,    // the deadline passed, or `quiet` went by without a useful answer
  kStopped,  // the task's stop flag was seen
};

struct CollectLimits {
  std::chrono::steady_clock::time_point deadline;
  std::optional<std::chrono::milliseconds> quiet{};               // silence that ends the wait
  std::chrono::milliseconds poll = std::chrono::milliseconds(1);  // sleep while nothing waits
};

// Takes the answers on `id` one by one, oldest first, and hands each to `take`, which says whether it
// was of use (the quiet time counts from the last useful one). Ends as soon as `done` holds.
Collected CollectAnswers(const TaskBase& task, DataCenter& store, uint32_t id, const CollectLimits& limits,
                         const std::function<bool(const CanPacket&)>& take,
                         const std::function<bool()>& done);

}  // namespace jz::core::can_param
