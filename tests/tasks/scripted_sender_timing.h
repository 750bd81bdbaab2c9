// A scripted clock for the periodic motor debug sender: virtual microseconds that advance only when
// the sender sleeps, spins or sends, with actions (stop, suspend, enqueue, a stalled pass) fired on
// the sender's thread when the clock passes their time. Used by one sender run at a time; the test
// thread reads it after the run has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tasks/motor_debug_task.h"

namespace jz::core::task_test {

class ScriptedSenderTiming : public SenderTiming {
 public:
  static constexpr int64_t kTicksPerUs = 10;  // a 10 MHz counter
  static constexpr int64_t kPauseUs = 10;     // one pause hint

  // Runs `action` on the sender's thread once the clock reaches `at_us`.
  void At(int64_t at_us, std::function<void()> action) { actions_.emplace(at_us, std::move(action)); }
  // Once the clock reaches `at_us`, it jumps `extra_us` further (the thread was not scheduled).
  void StallAt(int64_t at_us, int64_t extra_us) {
    At(at_us, [this, extra_us] { now_us_ += extra_us; });
  }
  // Each send takes this long (call from the transmit interface's peer).
  void Spend(int64_t us) { Advance(us); }

  void BeginTimerResolution() override { resolution_begun_at_ = now_us_; }
  void EndTimerResolution() override { resolution_ended_at_ = now_us_; }
  bool RaiseToTimeCritical() override { return priority_granted; }
  int64_t Counter() override { return now_us_ * kTicksPerUs; }
  int64_t Frequency() override { return 1000000 * kTicksPerUs; }
  void SleepMs(int ms) override {
    sleeps.push_back(ms);
    Advance(static_cast<int64_t>(ms) * 1000);
  }
  void PauseHint() override { Advance(kPauseUs); }
  void Log(const std::string& line) override { logs.push_back(line); }

  int64_t now_us() const { return now_us_; }
  int64_t resolution_begun_at() const { return resolution_begun_at_; }
  int64_t resolution_ended_at() const { return resolution_ended_at_; }

  bool priority_granted = true;
  std::vector<int> sleeps;
  std::vector<std::string> logs;

 private:
  void Advance(int64_t us) {
    now_us_ += us;
    while (!actions_.empty() && actions_.begin()->first <= now_us_) {
      auto action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
    }
  }

  int64_t now_us_ = 0;
  int64_t resolution_begun_at_ = -1;
  int64_t resolution_ended_at_ = -1;
  std::multimap<int64_t, std::function<void()>> actions_;
};

}  // namespace jz::core::task_test
