// The periodic motor debug sender on the system's clock: how far each period strays from the set
// one (p50, p99, max as a fraction of the period), and how long a queued request waits for its send
// against the 5 ms slice. One benchmark iteration is one debug frame (or one request); the figures
// come from a run of 10,000 iterations: --benchmark_min_time=10000x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/task_manager.h"
#include "platform/thread_services.h"
#include "tasks/motor_debug_task.h"
#include "tasks/task_registry.h"

namespace {

using jz::core::MotorDebugTask;

// Notes the counter at each CAN send; nothing else.
class TimingIo : public jz::core::IoInterface {
 public:
  void SendUart(const uint8_t*, size_t) override {}
  void SendUartFrame(const uint8_t*, size_t) override {}
  void SendCan(jz::core::CanTxPacket) override {}
  void SendCan(uint32_t id, const uint8_t*, size_t) override {
    const int64_t now = jz::platform::PerformanceCounter();
    std::lock_guard lock(mutex_);
    (id == kRequestId ? requests_ : frames_).push_back(now);
    changed_.notify_all();
  }
  void SendCanTimes(jz::core::CanTxPacket, int, uint32_t) override {}
  void SendCanTimes(uint32_t, const uint8_t*, size_t, int, uint32_t) override {}
  void StopCanPeriodic() override {}
  void DisableCanSend() override {}

  // Waits until more than `count` sends of the kind were seen; the time of send number `count`.
  int64_t WaitFor(bool request, size_t count) {
    std::unique_lock lock(mutex_);
    auto& times = request ? requests_ : frames_;
    changed_.wait(lock, [&] { return times.size() > count; });
    return times[count];
  }
  std::vector<int64_t> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  static constexpr uint32_t kRequestId = 0x600;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int64_t> frames_;
  std::vector<int64_t> requests_;
};

struct SenderRun {
  explicit SenderRun(int period_ms) {
    jz::core::RegisterAllTasks(engine, &io);
    sender = std::dynamic_pointer_cast<MotorDebugTask>(engine.GetTask("motor_debug_send"));
    const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sender->SetDebugFrame(frame, sizeof frame);
    sender->SetCanParams(0x01, 0, 0);
    sender->SetInterval(period_ms);
    engine.Start("motor_debug_send", {});
  }
  ~SenderRun() {
    engine.Stop("motor_debug_send");
    while (engine.active_threads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  TimingIo io;
  jz::core::TaskManager engine;
  std::shared_ptr<MotorDebugTask> sender;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

void Report(benchmark::State& state, const std::vector<double>& values, const char* unit) {
  state.counters[std::string("p50_") + unit] = Percentile(values, 0.50);
  state.counters[std::string("p99_") + unit] = Percentile(values, 0.99);
  state.counters[std::string("max_") + unit] =
      values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Argument: the period in milliseconds. Counters: period error as a fraction of the period.
void BM_DebugSenderPeriodError(benchmark::State& state) {
  const int period_ms = static_cast<int>(state.range(0));
  SenderRun run(period_ms);
  size_t seen = 0;
  for (auto _ : state) run.io.WaitFor(false, seen++);
  const std::vector<int64_t> times = run.io.frames();
  const double frequency = static_cast<double>(jz::platform::PerformanceFrequency());
  std::vector<double> errors;
  for (size_t i = 1; i < std::min(times.size(), seen); ++i) {
    const double period_s = static_cast<double>(times[i] - times[i - 1]) / frequency;
    errors.push_back(std::abs(period_s - period_ms / 1000.0) / (period_ms / 1000.0));
  }
  Report(state, errors, "of_period");
}

// Delay from EnqueueRequest to the request's send at a 10 ms period, as a fraction of the 5 ms slice.
void BM_DebugSenderRequestDelay(benchmark::State& state) {
  SenderRun run(10);
  run.io.WaitFor(false, 0);
  const double frequency = static_cast<double>(jz::platform::PerformanceFrequency());
  const uint8_t request[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC};
  std::vector<double> delays;
  size_t seen = 0;
  for (auto _ : state) {
    const int64_t queued = jz::platform::PerformanceCounter();
    run.sender->EnqueueRequest(TimingIo::kRequestId, request, sizeof request);
    const int64_t sent = run.io.WaitFor(true, seen++);
    delays.push_back(static_cast<double>(sent - queued) / frequency / (MotorDebugTask::kSliceUs / 1e6));
    // Requests arrive at every phase of the slice.
    std::this_thread::sleep_for(std::chrono::microseconds(100 + (seen * 337) % 4000));
  }
  Report(state, delays, "of_slice");
}
// JZ_SENDER_BENCH_FRAMES=10000 fixes the number of frames (and requests) per run; without it the
// library decides, as in the smoke run.
const bool kRegistered = [] {
  const char* frames = std::getenv("JZ_SENDER_BENCH_FRAMES");
  auto* period = benchmark::RegisterBenchmark("BM_DebugSenderPeriodError", BM_DebugSenderPeriodError);
  auto* delay = benchmark::RegisterBenchmark("BM_DebugSenderRequestDelay", BM_DebugSenderRequestDelay);
  period->ArgName("period_ms")->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
  delay->UseRealTime()->Unit(benchmark::kMillisecond);
  if (frames != nullptr && std::atoi(frames) > 0) {
    period->Iterations(std::atoi(frames));
    delay->Iterations(std::atoi(frames));
  }
  return true;
}();

}  // namespace
