// GuiStallProbe: the gaps between 1 ms timer ticks on the GUI thread.
#include "tests/support/gui_stall_probe.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace jz::test {
namespace {

int64_t ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

double LongestMs(const std::vector<int64_t>& us) {
  if (us.empty()) return 0.0;
  return static_cast<double>(*std::max_element(us.begin(), us.end())) / 1000.0;
}

double PercentileMs(std::vector<int64_t> us, double fraction) {
  if (us.empty()) return 0.0;
  const size_t rank =
      std::min(us.size() - 1, static_cast<size_t>(std::ceil(fraction * static_cast<double>(us.size()))) - 1);
  std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(rank), us.end());
  return static_cast<double>(us[rank]) / 1000.0;
}

}  // namespace

GuiStallProbe::GuiStallProbe() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    const int64_t now = clock_.nsecsElapsed() / 1000;
    gapsUs_.push_back(now - lastUs_);
    lastUs_ = now;
    const int64_t cpu = ThreadCpuUs();
    cpuUs_.push_back(cpu - lastCpuUs_);
    lastCpuUs_ = cpu;
  });
}

void GuiStallProbe::start() {
  gapsUs_.clear();
  gapsUs_.reserve(1 << 16);
  cpuUs_.clear();
  cpuUs_.reserve(1 << 16);
  clock_.start();
  lastUs_ = 0;
  lastCpuUs_ = ThreadCpuUs();
  timer_.start();
}

void GuiStallProbe::stop() { timer_.stop(); }

double GuiStallProbe::longestMs() const { return LongestMs(gapsUs_); }

double GuiStallProbe::percentileMs(double fraction) const { return PercentileMs(gapsUs_, fraction); }

double GuiStallProbe::longestCpuMs() const { return LongestMs(cpuUs_); }

double GuiStallProbe::cpuPercentileMs(double fraction) const { return PercentileMs(cpuUs_, fraction); }

}  // namespace jz::test
