// raii_thread / io_thread: fixed-rate and run-once worker threads that stop and join on destruction.
#include "transport/raii_thread.h"

#include <chrono>

namespace fdcan_protocol {

raii_thread::raii_thread(std::function<void()> func, uint32_t period_ms)
    : func_(std::move(func)), period_ms_(period_ms), state_(kRun) {
  // Started last: every member the loop reads is initialised by now.
  thread_ = std::thread([this] { threadLoop(); });
}

raii_thread::~raii_thread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.exchange(kStop) != kStop) cv_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void raii_thread::setState(uint8_t state) {
  // Changed under the mutex so that the wake-up cannot fall between the worker's test and its wait.
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t expected = state_.load();
  while (expected != kStop && !state_.compare_exchange_weak(expected, state)) {
  }
  cv_.notify_one();
}

void raii_thread::pause() { setState(kPaused); }
void raii_thread::resume() { setState(kRun); }

void raii_thread::threadLoop() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(period_ms_);
  auto next = clock::now();
  for (;;) {
    const uint8_t state = state_.load();
    if (state == kStop) return;
    if (state == kPaused) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return state_.load() != kPaused; });
      next = clock::now();
      continue;
    }
    try {
      func_();  // an empty callable throws std::bad_function_call, ignored like any other failure
    } catch (...) {
    }
    // Deadlines advance by one period per call, so overruns are caught up back to back and the
    // rate does not drift with the callable's own duration.
    next += period;
    if (next > clock::now()) {
      std::this_thread::sleep_until(next);  // resumes after a signal until the deadline is reached
      if (state_.load() == kStop) return;
    }
  }
}

io_thread::io_thread(std::function<void(std::atomic<bool>&)> work) : stop_(false), work_(std::move(work)) {
  thread_ = std::thread([this] {
    try {
      work_(stop_);
    } catch (...) {
    }
  });
}

io_thread::~io_thread() {
  stop_.store(true);
  if (on_stop_) on_stop_();
  if (thread_.joinable()) thread_.join();
}

}  // namespace fdcan_protocol
