// GuiStallProbe: the gaps between 1 ms timer ticks on the GUI thread.
#include "tests/support/gui_stall_probe.h"

#include <algorithm>
#include <cmath>

namespace jz::test {

GuiStallProbe::GuiStallProbe() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    const int64_t now = clock_.nsecsElapsed() / 1000;
    gapsUs_.push_back(now - lastUs_);
    lastUs_ = now;
  });
}

void GuiStallProbe::start() {
  gapsUs_.clear();
  gapsUs_.reserve(1 << 16);
  clock_.start();
  lastUs_ = 0;
  timer_.start();
}

void GuiStallProbe::stop() { timer_.stop(); }

double GuiStallProbe::longestMs() const {
  if (gapsUs_.empty()) return 0.0;
  return static_cast<double>(*std::max_element(gapsUs_.begin(), gapsUs_.end())) / 1000.0;
}

double GuiStallProbe::percentileMs(double fraction) const {
  if (gapsUs_.empty()) return 0.0;
  std::vector<int64_t> sorted = gapsUs_;
  const size_t rank = std::min(
      sorted.size() - 1, static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size()))) - 1);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
  return static_cast<double>(sorted[rank]) / 1000.0;
}

}  // namespace jz::test
