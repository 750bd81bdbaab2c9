// The platform layer on this system: thread ids, the emergency stack, priorities, the counter, stack capture.
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include "platform/crash_capture.h"
#include "platform/thread_services.h"

TEST(ThreadServices, ThreadIdsDifferBetweenThreads) {
  const std::uintptr_t here = jz::platform::CurrentThreadId();
  std::uintptr_t there = 0;
  std::thread([&] { there = jz::platform::CurrentThreadId(); }).join();
  EXPECT_NE(here, 0u);
  EXPECT_NE(there, 0u);
  EXPECT_NE(here, there);
  EXPECT_EQ(here, jz::platform::CurrentThreadId());
}

TEST(ThreadServices, EmergencyStackIsGrantedOrRefusedWithAReason) {
  bool granted = false;
  bool smaller_kept = false;
  unsigned long error = 0;
  std::thread([&] {
    granted = jz::platform::GuaranteeThreadStack(jz::platform::kEmergencyStackBytes);
    smaller_kept = jz::platform::GuaranteeThreadStack(16);
    error = jz::platform::LastErrorCode();
  }).join();
  EXPECT_TRUE(granted);
  // Asking for less than already held keeps the larger stack.
  EXPECT_TRUE(smaller_kept);
  bool tiny = true;  // a fresh thread asking for far less than any usable signal stack
  std::thread([&] {
    tiny = jz::platform::GuaranteeThreadStack(16);
    error = jz::platform::LastErrorCode();
  }).join();
  EXPECT_FALSE(tiny);
  EXPECT_NE(error, 0u);
}

TEST(ThreadServices, CounterIsMonotonicAtItsFrequency) {
  const std::int64_t frequency = jz::platform::PerformanceFrequency();
  ASSERT_GT(frequency, 0);
  const std::int64_t before = jz::platform::PerformanceCounter();
  QThread::msleep(20);
  const std::int64_t after = jz::platform::PerformanceCounter();
  const double elapsed_ms = static_cast<double>(after - before) * 1000.0 / static_cast<double>(frequency);
  EXPECT_GE(elapsed_ms, 19.0);
  EXPECT_LT(elapsed_ms, 2000.0);
}

TEST(ThreadServices, PriorityNormalIsAlwaysAllowed) {
  EXPECT_TRUE(jz::platform::SetCurrentThreadPriority(jz::platform::ThreadPriority::kNormal));
  // Raising may be refused to an unprivileged process; the thread must go on either way.
  jz::platform::SetCurrentThreadPriority(jz::platform::ThreadPriority::kTimeCritical);
  EXPECT_TRUE(jz::platform::SetCurrentThreadPriority(jz::platform::ThreadPriority::kNormal));
  jz::platform::TimerResolutionScope resolution;
  EXPECT_TRUE(resolution.granted());
}

TEST(CrashCapture, StackCaptureSeesTheCallers) {
  void* frames[8] = {};
  const int count = jz::platform::CaptureStackTrace(frames, 8);
  EXPECT_GE(count, 2);
  EXPECT_LE(count, 8);
  for (int i = 0; i < count; ++i) EXPECT_NE(frames[i], nullptr);
  EXPECT_EQ(jz::platform::CaptureStackTrace(frames, 0), 0);
  EXPECT_EQ(jz::platform::CaptureStackTrace(frames, 1), 1);
}
