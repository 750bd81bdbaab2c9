// The periodic motor debug sender: pacing on the high-resolution counter (sleep while more than
// 2.5 ms remain, spin for the rest), one-off requests between debug frames, timing statistics.
#include "tasks/motor_debug_task.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/motor_command.h"
#include "platform/thread_services.h"
#include "services/log.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace jz::core {

namespace {

// The production timing: the platform's counter, frequency and thread priority, sleeps through
// std::this_thread, and warnings to the program log under the "MotorDebugTask" source.
class SystemTiming : public SenderTiming {
 public:
  // emplace constructs the resolution scope, which lasts until EndTimerResolution resets the
  // optional and destroys it; a second Begin replaces the scope instead of adding another.
  void BeginTimerResolution() override { resolution_.emplace(); }
  void EndTimerResolution() override { resolution_.reset(); }
  bool RaiseToTimeCritical() override {
    return platform::SetCurrentThreadPriority(platform::ThreadPriority::kTimeCritical);
  }
  int64_t Counter() override { return platform::PerformanceCounter(); }
  int64_t Frequency() override { return platform::PerformanceFrequency(); }
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Called in the spin phase of the pacing loop: a pause instruction on x86 keeps the spin cheap,
  // and other targets give up the time slice instead.
  void PauseHint() override {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
  }
  void Log(const std::string& line) override {
    Logger::warning(QString::fromStdString(line), "MotorDebugTask");
  }

 private:
  std::optional<platform::TimerResolutionScope> resolution_;
};

}  // namespace

std::shared_ptr<SenderTiming> SystemSenderTiming() { return std::make_shared<SystemTiming>(); }

// The statistics of one report window.
struct MotorDebugTask::Stats {
  uint32_t n = 0;
  int64_t io_sum = 0, io_max = 0;
  int64_t period_sum = 0, period_count = 0, period_max = 0;
  int64_t request_count = 0, request_sum = 0, request_max = 0;

  // Example: n = 500 over a window_us of 5000000 gives rate=100Hz; averages use integer division,
  // and a zero window or a zero count prints 0 instead of dividing.
  std::string Line(int64_t window_us) const {
    const int64_t rate = window_us > 0 ? static_cast<int64_t>(n) * 1000000 / window_us : 0;
    std::string line = "dbg tx stat: n=" + std::to_string(n) + " rate=" + std::to_string(rate) + "Hz";
    if (period_count > 0) {
      line += " periodAvg=" + std::to_string(period_sum / period_count) +
              "us periodMax=" + std::to_string(period_max) + "us";
    }
    line += " ioAvg=" + std::to_string(n > 0 ? io_sum / n : 0) + "us ioMax=" + std::to_string(io_max) + "us";
    if (request_count > 0) {
      line += " reqN=" + std::to_string(request_count) +
              " reqIoAvg=" + std::to_string(request_sum / request_count) +
              "us reqIoMax=" + std::to_string(request_max) + "us";
    }
    return line;
  }
};

MotorDebugTask::MotorDebugTask(const TaskConfig& config) : TaskBase(config) {}

void MotorDebugTask::SetCanParams(uint32_t can_id, uint32_t master_id, uint32_t control_mode) {
  can_id_ = can_id;
  master_id_ = master_id;
  control_mode_ = control_mode;
}

// A null pointer or a zero length empties the frame: Run then refuses to start, and a running Loop
// skips the send but keeps its schedule.
void MotorDebugTask::SetDebugFrame(const uint8_t* bytes, size_t len) {
  std::lock_guard lock(frame_mutex_);
  if (bytes == nullptr || len == 0)
    frame_.clear();
  else
    frame_.assign(bytes, bytes + len);
}

// Clamped to at least 1 ms, so 0 or a negative value gives a 1 ms period; Loop reads it each time
// a frame falls due, so a change applies from the next period.
void MotorDebugTask::SetInterval(int ms) { interval_ms_.store(std::max(ms, 1)); }

// The data is copied before the lock is taken; tickets come from a counter that starts at 1 and is
// advanced under queue_mutex_, so they are unique and rise in queue order.
uint64_t MotorDebugTask::EnqueueRequest(uint32_t id, const uint8_t* bytes, size_t len) {
  TxRequest request;
  request.id = id;
  if (bytes != nullptr && len > 0) request.data.assign(bytes, bytes + len);
  std::lock_guard lock(queue_mutex_);
  request.ticket = next_ticket_++;
  const uint64_t ticket = request.ticket;
  queue_.push_back(std::move(request));
  return ticket;
}

bool MotorDebugTask::WithdrawRequest(uint64_t ticket) {
  std::lock_guard lock(queue_mutex_);
  const auto it =
      std::find_if(queue_.begin(), queue_.end(), [ticket](const TxRequest& r) { return r.ticket == ticket; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

bool MotorDebugTask::WasDiscarded(uint64_t ticket) const {
  std::lock_guard lock(queue_mutex_);
  return discarded_.count(ticket) != 0;
}

// Polls every 2 ms, with one last check after the deadline. Empty means taken by the sender, not
// sent: DrainRequests empties the queue before the frames go out.
bool MotorDebugTask::WaitQueueEmpty(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard lock(queue_mutex_);
  return queue_.empty();
}

std::vector<uint8_t> MotorDebugTask::SnapshotFrame() const {
  std::lock_guard lock(frame_mutex_);
  return frame_;
}

// Swapping under the lock hands over the whole batch at once, so Loop sends it without holding
// queue_mutex_ and enqueuers never wait on bus I/O.
std::deque<MotorDebugTask::TxRequest> MotorDebugTask::DrainRequests() {
  std::deque<TxRequest> taken;
  std::lock_guard lock(queue_mutex_);
  taken.swap(queue_);
  return taken;
}

void MotorDebugTask::SetTiming(std::shared_ptr<SenderTiming> timing) { timing_ = std::move(timing); }

void MotorDebugTask::Run() {
  if (io() == nullptr) {
    SetFailed("io not bound");
    return;
  }
  if (SnapshotFrame().empty()) {
    SetFailed("no debug frame");
    return;
  }
  // A frame on an identifier past 0x7FF would leave as an extended frame that no drive reads.
  const std::optional<uint32_t> identifier = ControlModeIdentifier(can_id_, control_mode_);
  if (!identifier) {
    SetFailed("can id out of range");
    return;
  }
  {
    // Requests left from an earlier run were reported failed to their senders: they must not leave now.
    std::lock_guard lock(queue_mutex_);
    // Recording the tickets lets WasDiscarded tell a waiting command that its request will never
    // leave.
    for (const TxRequest& stale : queue_) discarded_.insert(stale.ticket);
    queue_.clear();
  }
  const std::shared_ptr<SenderTiming> timing = timing_ ? timing_ : SystemSenderTiming();
  timing->BeginTimerResolution();
  if (!timing->RaiseToTimeCritical())
    timing->Log(
        "motor debug sender: time-critical thread priority refused by the system, sending at normal "
        "priority");
  // Loop releases the timer resolution itself on a stop; this handler releases it when Loop leaves
  // by an exception, then rethrows.
  try {
    Loop(*timing, *identifier);
  } catch (...) {
    timing->EndTimerResolution();
    throw;
  }
}

void MotorDebugTask::Loop(SenderTiming& timing, uint32_t identifier) {
  IoInterface* const out = io();
  const int64_t frequency = std::max<int64_t>(timing.Frequency(), 1);
  const auto to_us = [frequency](int64_t ticks) { return ticks * 1000000 / frequency; };
  const auto interval_ticks = [&] {
    // Milliseconds to counter ticks: 10 ms on a 10 MHz counter gives 10 * 10000000 * 1000 /
    // 1000000 = 100000 ticks.
    return static_cast<int64_t>(interval_ms_.load()) * frequency * 1000 / 1000000;
  };
  const int64_t slice = frequency * kSliceUs / 1000000;

  int64_t next_due = timing.Counter();
  Stats stats;
  std::optional<int64_t> previous_end;
  std::optional<int64_t> window_start;

  for (;;) {
    if (IsStopRequested()) {
      idle_.store(true);
      SetCancelled("debug send stopped");
      timing.EndTimerResolution();
      return;
    }
    // While suspended nothing is sent, queued requests stay queued and IsPaused reports true;
    // next_due is kept, so the first pass after a resume finds it overdue and starts a new grid.
    if (IsPauseRequested()) {
      idle_.store(true);
      timing.SleepMs(kSuspendedPollMs);
      continue;
    }
    idle_.store(false);

    // Queued requests go out first in every pass, before any due debug frame, and are timed into
    // the request statistics only.
    for (const TxRequest& request : DrainRequests()) {
      const int64_t begin = timing.Counter();
      out->SendCan(request.id, request.data.data(), request.data.size());
      const int64_t duration = to_us(timing.Counter() - begin);
      ++stats.request_count;
      stats.request_sum += duration;
      stats.request_max = std::max(stats.request_max, duration);
    }

    const int64_t now = timing.Counter();
    if (next_due <= now) {
      const std::vector<uint8_t> frame = SnapshotFrame();
      if (!frame.empty()) {
        const int64_t begin = timing.Counter();
        out->SendCan(identifier, frame.data(), frame.size());
        const int64_t end = timing.Counter();
        const int64_t io_us = to_us(end - begin);
        ++stats.n;
        stats.io_sum += io_us;
        stats.io_max = std::max(stats.io_max, io_us);
        if (previous_end) {
          const int64_t period = to_us(end - *previous_end);
          // Periods of zero, or of one second or more, are left out, such as the gap across a
          // suspension, because previous_end outlives it.
          if (period >= 1 && period <= 999999) {
            ++stats.period_count;
            stats.period_sum += period;
            stats.period_max = std::max(stats.period_max, period);
          }
        }
        previous_end = end;
        if (!window_start) window_start = end;
        if (stats.n >= kFramesPerReport) {
          NotifyProgress(stats.Line(to_us(end - *window_start)));
          stats = Stats{};
          window_start = end;
        }
      }
      // Missed periods are not made up: a pass later than one period starts a new grid.
      next_due += interval_ticks();
      // Example: interval 100000 ticks, next_due 1000000, now 1350000: 1100000 is still behind, so
      // the next frame is due at 1450000.
      if (next_due < now) next_due = now + interval_ticks();
    }

    // The deadline is never more than one slice away, so queued requests wait at most one slice.
    const int64_t deadline = std::min(now + slice, next_due);
    for (;;) {
      if (IsStopRequested() || IsPauseRequested()) break;
      const int64_t remaining = to_us(deadline - timing.Counter());
      if (remaining <= 0) break;
      // With more than 2.5 ms left, sleep all but about 0.5 ms, rounded down to whole ms: 4800 us
      // gives a 4 ms sleep, and the last few hundred us are spun with PauseHint.
      if (remaining > kSleepThresholdUs) {
        timing.SleepMs(static_cast<int>((remaining - kEarlyWakeUs) / 1000));
        continue;
      }
      timing.PauseHint();
    }
  }
}

}  // namespace jz::core
