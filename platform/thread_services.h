// Thread services of the operating system: thread ids, the emergency stack, priorities, the high-resolution
// counter and the timer resolution. Callable from any thread; each call concerns the calling thread.
#pragma once

#include <cstdint>

namespace jz::platform {

// The stack kept for crash handling after a stack overflow (64 KB).
inline constexpr unsigned long kEmergencyStackBytes = 64 * 1024;
// The thread that installs the crash handlers (the GUI thread) keeps more: its handler also uploads the
// report and may show a message box, all on that stack.
inline constexpr unsigned long kCrashHandlerStackBytes = 256 * 1024;

// The operating-system id of the calling thread (what a debugger and the system tools show).
std::uintptr_t CurrentThreadId();

// Reserves `bytes` of stack that stays usable for crash handling after the thread's own stack is exhausted.
// Windows: SetThreadStackGuarantee. Elsewhere: an alternate signal stack for the calling thread, kept until
// the thread ends. False when refused; LastErrorCode() then tells why.
bool GuaranteeThreadStack(unsigned long bytes);

// The platform's error code of the last failed call on this thread (GetLastError / errno).
unsigned long LastErrorCode();

enum class ThreadPriority { kNormal, kAboveNormal, kHighest, kTimeCritical };
// Raises or restores the calling thread's scheduling priority. Without the right to raise it (an
// unprivileged process on Linux) the call fails and returns false; the thread keeps running as before.
bool SetCurrentThreadPriority(ThreadPriority priority);

// A monotonic high-resolution counter and its ticks per second (QueryPerformanceCounter/-Frequency).
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Asks for a 1 ms system timer resolution for as long as the object lives (timeBeginPeriod/timeEndPeriod).
// Linux timers already have sub-millisecond resolution, so there it only records that it was asked.
class TimerResolutionScope {
 public:
  TimerResolutionScope();
  ~TimerResolutionScope();
  TimerResolutionScope(const TimerResolutionScope&) = delete;
  TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

}  // namespace jz::platform
