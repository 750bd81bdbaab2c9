// GuiStallProbe: measures how long the GUI thread goes without running its event loop. A 1 ms timer on the
// thread that creates the probe records the gap between its ticks; a gap far above 1 ms is a stall, time
// in which the window could neither paint nor take input. Beside each gap it records the CPU time the thread
// itself used in it: on a loaded machine a gap can be long while the thread only waited for a processor.
// With JZ_STALL_STACKS=<ms> in the environment, a watcher thread samples the GUI thread's stack every
// millisecond once it has gone that long without a tick, and stop() prints the samples of each gap longer
// than one frame to standard error, with function names (addr2line for the program's own frames).
// With JZ_EVENT_TRACE in the environment, the benchmark programs' application records each event that the
// GUI thread's loop hands out (RecordEvent; those under 20 µs as "short"), and stop() prints, for each gap
// longer than one frame (or than JZ_EVENT_TRACE's value in milliseconds, when above 1), the events that ran in it.
// The machine itself can hold a thread: a virtual machine's host pauses its processors now and then (on the
// machine these figures come from, an idle thread that sleeps 1 ms at a time sees pauses of 6 to 40 ms,
// often on every processor at once). So that such pauses are told apart from the program's own, a thread
// pinned to each processor sleeps 1 ms at a time and records the pauses it sees; a gap's own part is the gap
// less the pauses of the processors the GUI thread was on at its two ends.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace jz::test {

// Called by the application for each event the GUI thread's loop dispatched (not for nested ones).
void RecordEvent(int64_t startNs, int64_t endNs, const char* what);
bool EventTraceOn();

class GuiStallProbe {
 public:
  static constexpr double kFrameMs = 16.0;  // one frame at 60 Hz

  GuiStallProbe();
  ~GuiStallProbe();
  void start();
  void stop();

  // Over the ticks since start(): the longest gap and the 99th percentile, in milliseconds.
  double longestMs() const;
  double percentileMs(double fraction) const;
  // The same over the thread's own CPU time within each gap (the work done without returning to the loop).
  double longestCpuMs() const;
  double cpuPercentileMs(double fraction) const;
  size_t ticks() const { return gapsUs_.size(); }
  // The longest gap less the host's pauses of the GUI thread's processor within it, and the longest pause
  // that any processor's watcher saw, in milliseconds.
  double longestOwnMs() const;
  double longestHostPauseMs() const;
  // After stop(): how long within [fromNs, toNs] (std::chrono::steady_clock, in nanoseconds) the host held the
  // processors that the GUI thread was seen on in that time.
  double hostPausedMs(int64_t fromNs, int64_t toNs) const;

 private:
  struct Sampler;
  struct HostWatch;
  QTimer timer_;
  std::unique_ptr<Sampler> sampler_;
  std::unique_ptr<HostWatch> host_;
  QElapsedTimer clock_;
  int64_t lastUs_ = 0;
  int64_t lastCpuUs_ = 0;
  std::vector<int64_t> gapsUs_;
  std::vector<int64_t> cpuUs_;
  struct Tick {
    int64_t steadyNs;
    int processor;
  };
  std::vector<Tick> tickTimes_;
  std::vector<int64_t> ownUs_;
};

}  // namespace jz::test
