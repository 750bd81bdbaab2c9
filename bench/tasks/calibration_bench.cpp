// The motor-side calibration against the drive's own pace: the old stream at 4 Mbaud carries about
// 19,000 samples a second, and streaming npp 64 (32,768 samples) takes the drive about 1.7 s.
//  - samples per second through the receive store, the stream extractor and the task, as a ratio
//    to the line's rate (goal: at least 10);
//  - ComputeMotorCalibration at npp 64 against the stream's 1.7 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/data_center.h"
#include "engine/task_manager.h"
#include "tasks/cal_math.h"
#include "tasks/calibration_motor_task.h"
#include "tests/support/drive_simulator.h"

namespace jz::core {
namespace {

constexpr double kLineSamplesPerSecond = 4'000'000.0 / 10.0 / 21.0;  // 10 bits a byte, 21 bytes a sample
constexpr double kStreamSeconds = 32768.0 / kLineSamplesPerSecond;   // npp 64
constexpr size_t kReadChunk = 4096;                                  // bytes of one serial read

std::vector<CalFrame> Sweep64() {
  return sim::MotorSweep(64, [](double f) {
    return 0.03 * std::sin(2 * 3.14159265358979 * 64 * f) + 0.01 * std::sin(2 * 3.14159265358979 * f);
  });
}

// A drive without a line: the whole stream lands in the UART store, in serial-read-sized chunks, the
// moment the calibration is asked for; every table packet is acknowledged at once.
class InstantDrive : public IoInterface {
 public:
  InstantDrive(DataCenter* store, sim::Bytes stream) : store_(store), stream_(std::move(stream)) {}
  void SendUart(const uint8_t* data, size_t len) override {
    if (len == 2 && data[0] == 'U' && data[1] == 'c') {
      for (size_t at = 0; at < stream_.size(); at += kReadChunk)
        store_->PushUart(stream_.data() + at, std::min(kReadChunk, stream_.size() - at));
    } else if (len == 64 && data[0] == 'U' && data[1] == 'd') {
      const uint8_t ack[] = {'d', data[63]};
      store_->PushUart(ack, sizeof ack);
    }
  }
  void SendUartFrame(const uint8_t* data, size_t len) override { SendUart(data, len); }
  void SendCan(CanTxPacket) override {}
  void SendCan(uint32_t, const uint8_t*, size_t) override {}
  void SendCanTimes(CanTxPacket, int, uint32_t) override {}
  void SendCanTimes(uint32_t, const uint8_t*, size_t, int, uint32_t) override {}
  void StopCanPeriodic() override {}
  void DisableCanSend() override {}

 private:
  DataCenter* store_;
  sim::Bytes stream_;
};

void BM_OldStreamThroughStoreAndTask(benchmark::State& state) {
  sim::Bytes stream = sim::MotorNppFrame(64);
  const sim::Bytes samples = sim::MotorOldStream(Sweep64());
  stream.insert(stream.end(), samples.begin(), samples.end());
  TaskManager engine;
  InstantDrive drive(&engine.uart_store, stream);
  engine.io.store(&drive);
  TaskConfig config;
  config.id = "calibration_motor";
  config.name = config.id;
  config.uart_only = true;
  engine.RegisterTask(std::make_shared<CalibrationMotorTask>(config));

  double samples_per_second = 0;
  for (auto _ : state) {
    // From the first sample to the last progress line: only the collection is timed.
    std::mutex mutex;
    std::chrono::steady_clock::time_point first, last;
    size_t last_count = 0;
    TaskCallbacks callbacks;
    callbacks.on_progress = [&](const std::string&, const std::string& text) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(mutex);
      if (text == "old cal detected") first = now;
      if (text.rfind("collect ", 0) == 0) {
        last = now;
        last_count = std::stoul(text.substr(8));
      }
    };
    if (!engine.Start("calibration_motor", callbacks)) {
      state.SkipWithError("start refused");
      return;
    }
    while (engine.IsRunning("calibration_motor") || engine.active_threads() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto task = std::dynamic_pointer_cast<CalibrationMotorTask>(engine.GetTask("calibration_motor"));
    if (!task->outcome().success) {
      state.SkipWithError(task->outcome().message.c_str());
      return;
    }
    std::lock_guard lock(mutex);
    const double seconds = std::chrono::duration<double>(last - first).count();
    samples_per_second = static_cast<double>(last_count - 1) / seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["samples_per_s"] = samples_per_second;
  state.counters["ratio_to_4Mbaud"] = samples_per_second / kLineSamplesPerSecond;
}
BENCHMARK(BM_OldStreamThroughStoreAndTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ComputeMotorCalibrationNpp64(benchmark::State& state) {
  const std::vector<CalFrame> frames = Sweep64();
  std::vector<uint16_t> raw;
  for (const CalFrame& f : frames) raw.push_back(f.raw);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MotorCalResult result = ComputeMotorCalibration(frames, raw, 64);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(result.lut);
  }
  state.counters["stream_s"] = kStreamSeconds;
  state.counters["ratio_stream_to_compute"] = kStreamSeconds / seconds;
}
BENCHMARK(BM_ComputeMotorCalibrationNpp64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace jz::core
