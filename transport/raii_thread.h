// raii_thread / io_thread: owning wrappers for the program's long-lived worker threads.
// Construction starts the worker; destruction stops and joins it. Destroy a wrapper from any thread
// but its own worker (the join would wait for itself).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace fdcan_protocol {

// Calls one function over and over on a fixed-rate schedule of the steady clock. With period 0 the
// calls follow each other at once and the callable does its own waiting.
class raii_thread {
 public:
  raii_thread(std::function<void()> func, uint32_t period_ms);
  ~raii_thread();

  raii_thread(const raii_thread&) = delete;
  raii_thread& operator=(const raii_thread&) = delete;
  raii_thread(raii_thread&&) = delete;
  raii_thread& operator=(raii_thread&&) = delete;

  // Paused workers wait until resumed; the schedule restarts at the moment of resuming.
  void pause();
  void resume();

 private:
  static constexpr uint8_t kRun = 0;
  static constexpr uint8_t kPaused = 1;
  static constexpr uint8_t kStop = 2;

  void threadLoop();
  void setState(uint8_t state);

  std::thread thread_;
  std::function<void()> func_;
  uint32_t period_ms_;
  std::atomic<uint8_t> state_;
  std::condition_variable cv_;
  std::mutex mutex_;
};

// Runs one long function once, handing it a stop flag that destruction sets. The function must
// return soon after the flag becomes true; destruction waits for it.
class io_thread {
 public:
  explicit io_thread(std::function<void(std::atomic<bool>&)> work);
  ~io_thread();

  io_thread(const io_thread&) = delete;
  io_thread& operator=(const io_thread&) = delete;
  io_thread(io_thread&&) = delete;
  io_thread& operator=(io_thread&&) = delete;

  // Optional hook called on destruction after the stop flag is set and before the join, e.g. to
  // cancel a blocking call. Set it before the wrapper can be destroyed.
  void set_on_stop(std::function<void()> on_stop) { on_stop_ = std::move(on_stop); }
  bool stop_requested() const { return stop_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_;
  std::function<void(std::atomic<bool>&)> work_;
  std::function<void()> on_stop_;
};

}  // namespace fdcan_protocol
