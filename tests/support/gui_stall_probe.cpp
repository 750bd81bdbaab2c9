// GuiStallProbe: the gaps between 1 ms timer ticks on the GUI thread.
#include "tests/support/gui_stall_probe.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace jz::test {
namespace {

// CPU time this thread has used, in microseconds; the tick handler subtracts successive values to
// get the GUI thread's own work within each gap.
int64_t ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

double LongestMs(const std::vector<int64_t>& us) {
  if (us.empty()) return 0.0;
  return static_cast<double>(*std::max_element(us.begin(), us.end())) / 1000.0;
}

// Nearest-rank percentile: rank is ceil(fraction × size) − 1, clamped to the last index; with 200
// gaps and 0.99, ceil(198) − 1 = 197, the 198th smallest. The vector is taken by value because
// nth_element reorders it.
double PercentileMs(std::vector<int64_t> us, double fraction) {
  if (us.empty()) return 0.0;
  const size_t rank =
      std::min(us.size() - 1, static_cast<size_t>(std::ceil(fraction * static_cast<double>(us.size()))) - 1);
  std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(rank), us.end());
  return static_cast<double>(us[rank]) / 1000.0;
}

// The steady-clock nanoseconds shared by ticks, host pauses, stack samples and traced events, so
// their times can be compared directly.
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One stack taken by the signal handler on the GUI thread, handed to the watcher.
constexpr int kMaxFrames = 48;
// The watcher sets g_sampleState to 1 and signals; the handler writes g_frames and g_depth, then
// stores 2 with release, so the watcher's acquire load of 2 sees the finished frames.
std::array<void*, kMaxFrames> g_frames;
std::atomic<int> g_depth{0};
std::atomic<int> g_sampleState{0};  // 0 idle, 1 asked, 2 taken

// Runs as the SIGUSR2 handler on the GUI thread, so the recorded stack is that thread's at the
// moment the signal arrived.
void TakeStack(int) {
  g_depth.store(backtrace(g_frames.data(), kMaxFrames), std::memory_order_relaxed);
  g_sampleState.store(2, std::memory_order_release);
}

// "lib.so(_ZN...+0x10) [0x...]" becomes the demangled name; the program's own frames ("exe(+0x...)") go
// through addr2line, since the program exports no symbols.
std::string FrameName(void* address, const char* symbol) {
  std::string text = symbol;
  const size_t open = text.find('(');
  // The '+' is searched for only after '(' so a '+' earlier in the path is not taken.
  const size_t plus = text.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos) return text;
  // Nothing between '(' and '+' means no exported symbol: "exe(+0x1a2b) [...]" runs addr2line -f
  // -C -e exe 0x1a2b.
  if (plus == open + 1) {
    const std::string offset = text.substr(plus + 1, text.find(')', plus) - plus - 1);
    const std::string command = "addr2line -f -C -e " + text.substr(0, open) + " " + offset + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[1024] = {};
      // Only the first output line is kept, the function name that -f prints, already demangled by
      // -C.
      std::string name = fgets(line, sizeof line, pipe) ? line : "";
      pclose(pipe);
      while (!name.empty() && name.back() == '\n') name.pop_back();
      if (!name.empty() && name != "??") return name;
    }
    return text;
  }
  // The mangled name lies between '(' and '+'; if demangling fails, status is nonzero and the
  // mangled text is shown instead.
  const std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : mangled;
  std::free(plain);
  (void)address;
  return name + "  [" + text.substr(0, open) + "]";
}

struct TracedEvent {
  int64_t startNs;
  int64_t endNs;
  std::string what;
};
std::deque<TracedEvent> g_events;  // grows without moving what it holds: no pause while recording
// A tick gap longer than TracedGapUs(), recorded by the tick handler while tracing is on; tick
// indexes gapsUs_ and ownUs_ for the host-pause lookup.
struct LongGap {
  int64_t endNs;
  int64_t lengthNs;
  size_t tick;  // the probe's tick that ended it
};
std::vector<LongGap> g_longGaps;

// hostPausedMs: how long the host held the GUI thread's processor within the gap that a tick ended.
void PrintTracedGaps(const std::function<double(size_t)>& hostPausedMs) {
  // For each long gap, prints the traced events overlapping its window [end − length, end), each
  // offset from the gap's start.
  for (const auto& [end, length, tick] : g_longGaps) {
    std::fprintf(stderr, "GAP %.1f ms (host paused the processor %.1f ms of it)\n", static_cast<double>(length) / 1e6,
                 hostPausedMs(tick));
    // Runs of the same event in a row are summed: "n x".
    const TracedEvent* first = nullptr;
    int64_t busyNs = 0;
    int count = 0;
    // Prints the current run: its first event's offset from the gap's start, the summed busy time
    // and the count.
    const auto flush = [&] {
      if (first == nullptr) return;
      std::fprintf(stderr, "   +%5.1f %5.1f ms %dx %s\n", static_cast<double>(first->startNs - (end - length)) / 1e6,
                   static_cast<double>(busyNs) / 1e6, count, first->what.c_str());
      first = nullptr;
    };
    for (const TracedEvent& e : g_events) {
      if (e.endNs <= end - length || e.startNs >= end) continue;
      // A new run starts whenever the event name changes; g_events is in recording order, so A, A,
      // B, A prints 2x A, 1x B, 1x A.
      if (first == nullptr || first->what != e.what) {
        flush();
        first = &e;
        busyNs = 0;
        count = 0;
      }
      busyNs += e.endNs - e.startNs;
      ++count;
    }
    flush();
  }
  // Emptied so the next stop() prints only what was recorded after this one.
  g_longGaps.clear();
  g_events.clear();
}

// JZ_EVENT_TRACE=<ms> above 1 traces the gaps longer than that; otherwise those longer than a frame.
int64_t TracedGapUs() {
  // Read once and cached: JZ_EVENT_TRACE=30 gives 30000 µs; a non-numeric value or one of 1 or
  // below falls back to kFrameMs, 16000 µs.
  static const int64_t us = [] {
    const char* value = std::getenv("JZ_EVENT_TRACE");
    const double ms = value ? std::atof(value) : 0.0;
    return static_cast<int64_t>((ms > 1.0 ? ms : GuiStallProbe::kFrameMs) * 1000);
  }();
  return us;
}

}  // namespace

bool EventTraceOn() {
  // Only whether the variable is set matters, not its value; read once.
  static const bool on = std::getenv("JZ_EVENT_TRACE") != nullptr;
  return on;
}

void RecordEvent(int64_t startNs, int64_t endNs, const char* what) {
  // Past four million events later ones are dropped, so a long run's memory stays bounded.
  if (g_events.size() > 4000000) return;
  g_events.push_back({startNs, endNs, what});
}

// Stack sampling for JZ_STALL_STACKS: a watcher polls every 0.5 ms and, once the last tick is
// thresholdNs old, signals the GUI thread for a stack; Stop() groups the samples by tick.
struct GuiStallProbe::Sampler {
  struct Sample {
    int64_t tickNs;
    int64_t atNs;
    std::vector<void*> frames;
  };
  int64_t thresholdNs;
  // Taken on the thread that builds the probe, the same thread that runs the timer and receives
  // SIGUSR2.
  pthread_t gui = pthread_self();
  std::atomic<int64_t> lastTickNs{0};
  std::atomic<bool> running{false};
  std::thread watcher;
  std::vector<Sample> samples;

  explicit Sampler(double thresholdMs) : thresholdNs(static_cast<int64_t>(thresholdMs * 1e6)) {
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder before the first signal
    struct sigaction action {};
    action.sa_handler = TakeStack;
    // SA_RESTART lets system calls the GUI thread was blocked in resume after the handler instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
  }

  void Start() {
    samples.clear();
    lastTickNs = SteadyNs();
    running = true;
    watcher = std::thread([this] {
      while (running.load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const int64_t tick = lastTickNs.load();
        // No sample while the last tick is fresher than the threshold, or once more than 100000
        // samples are kept.
        if (SteadyNs() - tick < thresholdNs || samples.size() > 100000) continue;
        g_sampleState.store(1);
        pthread_kill(gui, SIGUSR2);
        const int64_t asked = SteadyNs();
        // Waits up to 50 ms for the handler to store 2; otherwise the sample is skipped and the
        // loop polls again.
        while (g_sampleState.load(std::memory_order_acquire) != 2 && SteadyNs() - asked < 50000000)
          std::this_thread::yield();
        if (g_sampleState.load() != 2) continue;
        const int depth = g_depth.load(std::memory_order_relaxed);
        // The frames are copied out of the shared buffer before the state returns to 0 and a later
        // signal can overwrite them.
        samples.push_back({tick, SteadyNs(), std::vector<void*>(g_frames.begin(), g_frames.begin() + depth)});
        g_sampleState.store(0);
      }
    });
  }

  void Stop() {
    // The watcher is joined before samples is read, since it appends to that vector without a
    // lock.
    running = false;
    if (watcher.joinable()) watcher.join();
    std::map<int64_t, std::vector<const Sample*>> stalls;
    // Samples with the same tick time belong to one stall; the map orders the stalls by time.
    for (const Sample& sample : samples) stalls[sample.tickNs].push_back(&sample);
    for (const auto& [tick, list] : stalls) {
      // Measured to the last sample, so the length is a lower bound: the thread may have stayed
      // stuck after it.
      const double ms = static_cast<double>(list.back()->atNs - tick) / 1e6;
      if (ms < kFrameMs) continue;
      std::fprintf(stderr, "STALL at least %.1f ms, %zu samples\n", ms, list.size());
      const size_t shown = std::min<size_t>(list.size(), 4);
      for (size_t k = 0; k < shown; ++k) {
        // Up to four samples spread evenly: with 10 samples, indices 0, 2, 5 and 7.
        const Sample& sample = *list[k * list.size() / shown];
        std::fprintf(stderr, "  sample at +%.1f ms\n", static_cast<double>(sample.atNs - tick) / 1e6);
        char** symbols = backtrace_symbols(sample.frames.data(), static_cast<int>(sample.frames.size()));
        // Starts at frame 2, past the frames of the signal handler's own call.
        for (size_t f = 2; f < sample.frames.size() && f < 40; ++f)
          std::fprintf(stderr, "    %s\n", FrameName(sample.frames[f], symbols[f]).c_str());
        std::free(symbols);
      }
    }
  }
};

// A thread per processor, pinned to it, sleeping 1 ms at a time: a wake-up later than kPauseNs past its
// due time is a pause of that processor, which no work of the program's caused (the thread does nothing).
struct GuiStallProbe::HostWatch {
  // A 1 ms sleep that wakes more than this past its due time is recorded as a pause.
  static constexpr int64_t kPauseNs = 2000000;
  static constexpr size_t kMaxPauses = 4096;  // per processor; a run of ten seconds sees a few dozen
  struct Pause {
    int64_t fromNs;
    int64_t toNs;
  };
  std::atomic<bool> running{true};
  std::vector<std::thread> threads;
  std::map<int, std::vector<Pause>> pauses;  // by processor; each thread writes only its own list
  // Filled by Stop() after the threads are joined; zero until then.
  int64_t longestNs = 0;

  HostWatch() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the allowed processors can't be read, no thread starts and every query reports no pauses.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
      if (!CPU_ISSET(processor, &allowed)) continue;
      // The list is created and reserved before its thread starts, so push_back never reallocates
      // under the cap, and std::map keeps the reference valid as more processors are inserted.
      std::vector<Pause>& list = pauses[processor];
      list.reserve(kMaxPauses);
      threads.emplace_back([this, processor, &list] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        const timespec period{0, 1000000};
        int64_t last = SteadyNs();
        while (running.load(std::memory_order_relaxed)) {
          clock_nanosleep(CLOCK_MONOTONIC, 0, &period, nullptr);
          const int64_t now = SteadyNs();
          // With last at 0 and a wake-up at 9 ms, the due time is 1 ms and 8 ms is over kPauseNs,
          // so [1 ms, 9 ms] is recorded.
          if (now - last - period.tv_nsec > kPauseNs && list.size() < kMaxPauses)
            list.push_back({last + period.tv_nsec, now});
          last = now;
        }
      });
    }
  }

  ~HostWatch() { Stop(); }

  void Stop() {
    // Joining first makes every list safe to read here and in PausedNs.
    running = false;
    for (std::thread& thread : threads)
      if (thread.joinable()) thread.join();
    for (const auto& [processor, list] : pauses)
      for (const Pause& pause : list) longestNs = std::max(longestNs, pause.toNs - pause.fromNs);
  }

  // How much of [fromNs, toNs] the given processors spent paused (overlapping pauses counted once).
  int64_t PausedNs(int64_t fromNs, int64_t toNs, const std::vector<int>& processors) const {
    // Clips each pause to the window, sorts by start, then counts only past what is already
    // covered: pauses [0, 5] and [3, 8] ms give 8 ms, not 10.
    std::vector<Pause> within;
    for (int processor : processors) {
      const auto found = pauses.find(processor);
      if (found == pauses.end()) continue;
      for (const Pause& pause : found->second)
        if (pause.toNs > fromNs && pause.fromNs < toNs)
          within.push_back({std::max(pause.fromNs, fromNs), std::min(pause.toNs, toNs)});
    }
    std::sort(within.begin(), within.end(), [](const Pause& a, const Pause& b) { return a.fromNs < b.fromNs; });
    int64_t paused = 0;
    int64_t reached = fromNs;
    for (const Pause& pause : within) {
      const int64_t from = std::max(pause.fromNs, reached);
      if (pause.toNs > from) paused += pause.toNs - from;
      reached = std::max(reached, pause.toNs);
    }
    return paused;
  }
};

GuiStallProbe::~GuiStallProbe() {
  // Stops and joins the watcher before sampler_ is destroyed, since destroying a joinable
  // std::thread terminates the program; host_'s own destructor joins its threads.
  if (sampler_) sampler_->running = false;
  if (sampler_ && sampler_->watcher.joinable()) sampler_->watcher.join();
}

GuiStallProbe::GuiStallProbe() {
  if (const char* threshold = std::getenv("JZ_STALL_STACKS"))
    sampler_ = std::make_unique<Sampler>(std::atof(threshold) > 0 ? std::atof(threshold) : 10.0);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Microseconds since start(); the first gap is measured from lastUs_ = 0, the moment clock_
    // started.
    const int64_t now = clock_.nsecsElapsed() / 1000;
    gapsUs_.push_back(now - lastUs_);
    if (EventTraceOn() && now - lastUs_ > TracedGapUs())
      g_longGaps.push_back({SteadyNs(), (now - lastUs_) * 1000, gapsUs_.size() - 1});
    lastUs_ = now;
    const int64_t cpu = ThreadCpuUs();
    cpuUs_.push_back(cpu - lastCpuUs_);
    lastCpuUs_ = cpu;
    // When and on which processor each tick ran; stop() uses consecutive entries to pick the
    // processors whose pauses a gap may include.
    tickTimes_.push_back({SteadyNs(), sched_getcpu()});
    // Only ticks reset the watcher's stall clock.
    if (sampler_) sampler_->lastTickNs.store(SteadyNs());
  });
}

void GuiStallProbe::start() {
  g_events.clear();
  g_longGaps.clear();
  gapsUs_.clear();
  // 65536 entries is about a minute of 1 ms ticks, so most runs never reallocate inside the tick
  // handler.
  gapsUs_.reserve(1 << 16);
  cpuUs_.clear();
  cpuUs_.reserve(1 << 16);
  clock_.start();
  lastUs_ = 0;
  lastCpuUs_ = ThreadCpuUs();
  ownUs_.clear();
  tickTimes_.clear();
  tickTimes_.reserve(1 << 16);
  // A new HostWatch per run starts fresh threads, so pauses from an earlier run are dropped.
  host_ = std::make_unique<HostWatch>();
  // The extra first tick gives tickTimes_ one more entry than gapsUs_: gap i lies between
  // tickTimes_[i] and tickTimes_[i + 1].
  tickTimes_.push_back({SteadyNs(), sched_getcpu()});
  timer_.start();
  if (sampler_) sampler_->Start();
}

void GuiStallProbe::stop() {
  timer_.stop();
  if (host_) {
    host_->Stop();
    ownUs_.reserve(gapsUs_.size());
    for (size_t i = 0; i < gapsUs_.size() && i + 1 < tickTimes_.size(); ++i) {
      const Tick& from = tickTimes_[i];
      const Tick& to = tickTimes_[i + 1];
      // Gaps no longer than kPauseNs are kept whole; longer ones lose the pauses of the processors
      // at both ends, so a 30 ms gap with 20 ms paused leaves 10 ms of its own.
      const int64_t paused =
          gapsUs_[i] * 1000 > HostWatch::kPauseNs
              ? host_->PausedNs(from.steadyNs, to.steadyNs, {from.processor, to.processor})
              : 0;
      // Clamped at zero because the pause is measured on the steady clock between timestamps taken
      // at slightly different moments from the gap's.
      ownUs_.push_back(std::max<int64_t>(0, gapsUs_[i] - paused / 1000));
    }
  }
  if (sampler_) sampler_->Stop();
  if (EventTraceOn())
    PrintTracedGaps([this](size_t gap) {
      // The host's share of a gap is the gap less its own part; without an own entry it reports 0.
      return gap < ownUs_.size() ? static_cast<double>(gapsUs_[gap] - ownUs_[gap]) / 1000.0 : 0.0;
    });
}

double GuiStallProbe::longestMs() const { return LongestMs(gapsUs_); }

double GuiStallProbe::percentileMs(double fraction) const { return PercentileMs(gapsUs_, fraction); }

double GuiStallProbe::longestOwnMs() const { return LongestMs(ownUs_); }

double GuiStallProbe::hostPausedMs(int64_t fromNs, int64_t toNs) const {
  if (!host_ || tickTimes_.empty()) return 0.0;
  // The tick before the window and those within it.
  auto tick = std::upper_bound(tickTimes_.begin(), tickTimes_.end(), fromNs,
                               [](int64_t at, const Tick& t) { return at < t.steadyNs; });
  // Steps back one tick so the processor the GUI thread was on as the window opens is included.
  if (tick != tickTimes_.begin()) --tick;
  std::vector<int> processors;
  for (; tick != tickTimes_.end() && tick->steadyNs <= toNs; ++tick)
    if (std::find(processors.begin(), processors.end(), tick->processor) == processors.end())
      processors.push_back(tick->processor);
  return static_cast<double>(host_->PausedNs(fromNs, toNs, processors)) / 1e6;
}

// Zero until stop() has run, since longestNs is only filled by HostWatch::Stop.
double GuiStallProbe::longestHostPauseMs() const { return host_ ? static_cast<double>(host_->longestNs) / 1e6 : 0.0; }

double GuiStallProbe::longestCpuMs() const { return LongestMs(cpuUs_); }

double GuiStallProbe::cpuPercentileMs(double fraction) const { return PercentileMs(cpuUs_, fraction); }

}  // namespace jz::test
