// The periodic motor debug sender ("motor_debug_send"): streams the debug page's control frame on
// the CAN bus at a fixed period from a time-critical thread, and carries a queue of one-off requests
// (the motor commands) that leave from the same thread between two debug frames. Every 500 debug
// frames it reports its timing as one progress text.
// The GUI thread sets the frame and the period at any time; other task threads enqueue requests and
// wait for the queue; Run executes on the engine's worker thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/task_base.h"

namespace jz::core {

// The operating-system services that pace the sender. The system's own is the default; tests
// script a clock of their own. Called on the sender's thread only.
class SenderTiming {
 public:
  virtual ~SenderTiming() = default;
  // A 1 ms system timer resolution for the run, and its release.
  virtual void BeginTimerResolution() = 0;
  virtual void EndTimerResolution() = 0;
  // Raises the calling thread to time-critical priority; false when the system refuses.
  virtual bool RaiseToTimeCritical() = 0;
  virtual int64_t Counter() = 0;
  virtual int64_t Frequency() = 0;
  virtual void SleepMs(int ms) = 0;
  virtual void PauseHint() = 0;
  // One line for the program's log.
  virtual void Log(const std::string& line) = 0;
};

// The system's counter, sleep, priority and timer resolution (platform/thread_services.h).
std::shared_ptr<SenderTiming> SystemSenderTiming();

class MotorDebugTask : public TaskBase {
 public:
  struct TxRequest {
    uint32_t id = 0;  // sent as given
    std::vector<uint8_t> data;
    uint64_t ticket = 0;
  };

  static constexpr int kDefaultIntervalMs = 10;
  static constexpr int64_t kSliceUs = 5000;
  static constexpr int64_t kSleepThresholdUs = 2500;
  static constexpr int64_t kEarlyWakeUs = 500;
  static constexpr int kSuspendedPollMs = 1;
  static constexpr uint32_t kFramesPerReport = 500;

  explicit MotorDebugTask(const TaskConfig& config);

  void Run() override;
  void SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) override;
  bool IsPaused() const override { return idle_.load(); }
  bool IsCanPeriodicSender() const override { return true; }

  void SetDebugFrame(const uint8_t* bytes, size_t len);
  void SetInterval(int ms);
  int interval() const { return interval_ms_.load(); }
  // Appends a request; the returned ticket names it for WithdrawRequest.
  uint64_t EnqueueRequest(uint32_t id, const uint8_t* bytes, size_t len);
  // Removes the request if the sender has not taken it yet. False when it was already taken (it is
  // then sent in the pass that took it) or never queued.
  bool WithdrawRequest(uint64_t ticket);
  // True when the request was dropped unsent because a new run began while it waited.
  bool WasDiscarded(uint64_t ticket) const;
  // True as soon as the queue is found empty; false when it is still not empty after timeout_ms.
  bool WaitQueueEmpty(int timeout_ms);
  std::vector<uint8_t> SnapshotFrame() const;
  std::deque<TxRequest> DrainRequests();

  // Before a start only.
  void SetTiming(std::shared_ptr<SenderTiming> timing);
  uint32_t can_id() const { return can_id_; }
  uint32_t master_id() const { return master_id_; }
  uint32_t control_mode() const { return control_mode_; }

 private:
  struct Stats;
  void Loop(SenderTiming& timing, uint32_t identifier);

  uint32_t can_id_ = 0x7FF;
  uint32_t master_id_ = 0;
  uint32_t control_mode_ = 0;
  mutable std::mutex frame_mutex_;
  std::vector<uint8_t> frame_;
  std::atomic<int32_t> interval_ms_{kDefaultIntervalMs};
  mutable std::mutex queue_mutex_;
  std::deque<TxRequest> queue_;
  uint64_t next_ticket_ = 1;
  std::set<uint64_t> discarded_;
  std::atomic<bool> idle_{false};
  std::shared_ptr<SenderTiming> timing_;
};

}  // namespace jz::core
