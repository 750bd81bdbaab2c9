// Tests of the worker thread wrappers: schedule, overruns, exceptions, pause, stop and join.
#include "transport/raii_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace fdcan_protocol {
namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits on a condition with a bounded deadline; returns whether it became true.
template <typename Pred>
bool WaitFor(Pred pred, milliseconds timeout = milliseconds(3000)) {
  const auto deadline = clock_type::now() + timeout;
  while (!pred()) {
    if (clock_type::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// Records the moment of every call.
struct CallLog {
  std::mutex mutex;
  std::vector<clock_type::time_point> times;
  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(clock_type::now());
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return times.size();
  }
  std::vector<clock_type::time_point> Copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return times;
  }
};

TEST(RaiiThread, FirstCallAtOnceSecondOnePeriodAfterStart) {
  CallLog log;
  const auto created = clock_type::now();
  // A long period and a long call, so that the margins below hold on a loaded machine too.
  auto worker = std::make_unique<raii_thread>(
      [&] {
        log.Add();
        std::this_thread::sleep_for(milliseconds(400));  // long call: the next deadline must not move
      },
      1000);
  ASSERT_TRUE(WaitFor([&] { return log.Count() >= 2; }, milliseconds(10000)));
  worker.reset();
  const auto times = log.Copy();
  EXPECT_LT(times[0] - created, milliseconds(500));  // at once, not after a period
  // Second call one period after the first started (1000 ms), not one period after it ended (1400 ms).
  // The schedule starts when the worker does (no sooner than `created`); a first call the machine
  // delayed does not move the second one.
  EXPECT_GE(times[1] - created, milliseconds(999));
  EXPECT_LT(times[1] - times[0], milliseconds(1350));
}

TEST(RaiiThread, OverrunningCallsRunBackToBackUntilCaughtUp) {
  // Periods long enough for the margins below to hold on a loaded machine.
  CallLog log;
  std::atomic<int> calls{0};
  auto worker = std::make_unique<raii_thread>(
      [&] {
        log.Add();
        // The first call overruns three periods; the following ones are quick.
        if (calls.fetch_add(1) == 0) std::this_thread::sleep_for(milliseconds(1000));
      },
      300);
  ASSERT_TRUE(WaitFor([&] { return log.Count() >= 6; }, milliseconds(10000)));
  worker.reset();
  const auto times = log.Copy();
  // Call k belongs to deadline k x 300 ms: never a period early (no schedule reset, no extra call). The
  // slack allows for a first call that started late against the schedule's start.
  for (size_t k = 1; k < times.size(); ++k)
    EXPECT_GE(times[k] - times[0], milliseconds(300 * k - 100)) << k;
  // Deadlines 300, 600 and 900 ms passed during the first call: those calls follow at once, instead of
  // one period apart as they would if the schedule restarted after the overrun.
  EXPECT_LT(times[3] - times[1], milliseconds(300));
}

TEST(RaiiThread, ThrowingOrEmptyCallableKeepsItsSchedule) {
  std::atomic<int> calls{0};
  {
    raii_thread worker(
        [&] {
          calls.fetch_add(1);
          throw std::runtime_error("device gone");
        },
        5);
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 3; }));
  }
  raii_thread empty(std::function<void()>{}, 5);  // must neither crash nor hang on destruction
}

TEST(RaiiThread, PeriodZeroCallsBackToBack) {
  std::atomic<int> calls{0};
  const auto start = clock_type::now();
  {
    raii_thread worker([&] { calls.fetch_add(1); }, 0);
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 1000; }));
  }
  EXPECT_LT(clock_type::now() - start, milliseconds(1000));
}

TEST(RaiiThread, DestructionReturnsWithinOnePeriodPlusTheCall) {
  std::atomic<int> calls{0};
  auto worker = std::make_unique<raii_thread>([&] { calls.fetch_add(1); }, 200);
  ASSERT_TRUE(WaitFor([&] { return calls.load() >= 2; }));
  const auto start = clock_type::now();
  worker.reset();
  EXPECT_LT(clock_type::now() - start, milliseconds(200 + 300));  // margin for a loaded machine
}

TEST(RaiiThread, PausedWorkerMakesNoCallsAndResumesOnAFreshSchedule) {
  // Each call notes the phase the test was in; only order and counts are asserted, never how soon a
  // loaded machine got round to a call.
  enum Phase { kRunning, kPaused, kResumed };
  std::atomic<int> phase{kRunning};
  std::mutex mutex;
  std::vector<std::pair<int, clock_type::time_point>> calls;
  auto count = [&](int wanted) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.first == wanted; });
  };
  raii_thread worker(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(phase.load(), clock_type::now());
      },
      10);
  ASSERT_TRUE(WaitFor([&] { return count(kRunning) >= 2; }));
  worker.pause();
  phase = kPaused;
  std::this_thread::sleep_for(milliseconds(60));  // six periods
  // A call the worker had already begun when pause() came may still land; no further one.
  EXPECT_LE(count(kPaused), 1);
  const auto resumed = clock_type::now();
  phase = kResumed;
  worker.resume();
  ASSERT_TRUE(WaitFor([&] { return count(kResumed) >= 2; }));
  std::lock_guard<std::mutex> lock(mutex);
  const auto first =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == kResumed; });
  ASSERT_NE(first, calls.end());
  ASSERT_NE(first + 1, calls.end());
  // No burst of the calls missed while paused: the second call after resuming waits a whole period.
  EXPECT_GE((first + 1)->second - resumed, milliseconds(9));
}

TEST(RaiiThread, DestroyingAPausedWorkerWakesAndJoinsIt) {
  std::atomic<int> calls{0};
  auto worker = std::make_unique<raii_thread>([&] { calls.fetch_add(1); }, 5);
  ASSERT_TRUE(WaitFor([&] { return calls.load() >= 1; }));
  worker->pause();
  const auto start = clock_type::now();
  worker.reset();
  EXPECT_LT(clock_type::now() - start, milliseconds(100));
}

TEST(IoThread, DestructionSetsTheStopFlagAndJoins) {
  std::atomic<bool> running{false};
  std::atomic<bool> returned{false};
  auto worker = std::make_unique<io_thread>([&](std::atomic<bool>& stop) {
    running = true;
    while (!stop.load()) std::this_thread::sleep_for(milliseconds(1));
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return running.load(); }));
  worker.reset();
  EXPECT_TRUE(returned.load());
}

TEST(IoThread, WorkIgnoringTheStopFlagBlocksTheDestroyerUntilItReturns) {
  std::atomic<bool> started{false};
  auto worker = std::make_unique<io_thread>([&](std::atomic<bool>&) {
    started = true;
    std::this_thread::sleep_for(milliseconds(80));
  });
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  const auto start = clock_type::now();
  worker.reset();
  EXPECT_GE(clock_type::now() - start, milliseconds(50));
}

TEST(IoThread, OnStopHookRunsAfterTheFlagAndBeforeTheJoin) {
  std::atomic<bool> work_returned{false};
  bool flag_seen_by_hook = false;
  bool work_done_before_hook = true;
  std::atomic<bool> release{false};
  {
    io_thread worker([&](std::atomic<bool>&) {
      // Stands for a blocking call that only the hook can cut short.
      while (!release.load()) std::this_thread::sleep_for(milliseconds(1));
      work_returned = true;
    });
    worker.set_on_stop([&] {
      flag_seen_by_hook = worker.stop_requested();
      work_done_before_hook = work_returned.load();
      release = true;
    });
  }
  EXPECT_TRUE(flag_seen_by_hook);
  EXPECT_FALSE(work_done_before_hook);
  EXPECT_TRUE(work_returned.load());
}

TEST(IoThread, EmptyOrThrowingWorkEndsQuietly) {
  // Each destruction returns (the join does not wait for a stop the work never looks at), and nothing
  // escapes the thread; no wall-clock bound, which a loaded machine would break.
  { io_thread empty(std::function<void(std::atomic<bool>&)>{}); }
  std::atomic<bool> ran{false};
  {
    io_thread throwing([&](std::atomic<bool>&) {
      ran = true;
      throw std::runtime_error("transfer failed");
    });
  }
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace fdcan_protocol
