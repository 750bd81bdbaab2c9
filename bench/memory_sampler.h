// MemorySampler: the process's resident set and the heap's bytes in use, sampled every few milliseconds on a
// thread of its own from construction to stop(): the first sample and the largest, in MiB. A benchmark that
// must show memory staying bounded under load reports them (growth = peak - start).
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace jz::bench {

class MemorySampler {
 public:
  static constexpr std::chrono::milliseconds kPeriod{5};

  MemorySampler()
      : startRss_(ResidentMib()), startHeap_(HeapMib()), peakRss_(startRss_), peakHeap_(startHeap_),
        thread_([this] { Run(); }) {}
  ~MemorySampler() { stop(); }
  MemorySampler(const MemorySampler&) = delete;
  MemorySampler& operator=(const MemorySampler&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  double startRssMib() const { return startRss_; }
  double peakRssMib() const { return peakRss_.load(); }
  double startHeapMib() const { return startHeap_; }
  double peakHeapMib() const { return peakHeap_.load(); }

  // Resident set size now (/proc/self/statm, second field, in pages).
  static double ResidentMib() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0.0;
    long size = 0, resident = 0;
    const int read = std::fscanf(file, "%ld %ld", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0.0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  }
  // Bytes the heap has handed out and not taken back (glibc's arenas and mapped blocks).
  static double HeapMib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
  }

 private:
  void Run() {
    // The heap's figure takes every arena's lock: it is asked less often than the resident set.
    constexpr int kHeapEvery = 4;
    for (int tick = 0; !stop_; ++tick) {
      Raise(&peakRss_, ResidentMib());
      if (tick % kHeapEvery == 0) Raise(&peakHeap_, HeapMib());
      std::this_thread::sleep_for(kPeriod);
    }
    Raise(&peakRss_, ResidentMib());
    Raise(&peakHeap_, HeapMib());
  }
  static void Raise(std::atomic<double>* peak, double value) {
    double seen = peak->load();
    while (value > seen && !peak->compare_exchange_weak(seen, value)) {
    }
  }

  const double startRss_;
  const double startHeap_;
  std::atomic<double> peakRss_;
  std::atomic<double> peakHeap_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: started once the figures above exist
};

}  // namespace jz::bench
