// Thread services of the operating system: thread ids, the emergency stack, priorities, the high-resolution
// counter and the timer resolution.
#include "platform/thread_services.h"

#ifdef _WIN32
#include <timeapi.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace jz::platform {

#ifdef _WIN32

std::uintptr_t CurrentThreadId() { return GetCurrentThreadId(); }

bool GuaranteeThreadStack(unsigned long bytes) {
  ULONG size = bytes;
  // SetThreadStackGuarantee takes the size in and writes the previous guarantee back into `size`.
  // That previous value is not used.
  return SetThreadStackGuarantee(&size) != 0;
}

unsigned long LastErrorCode() { return GetLastError(); }

bool SetCurrentThreadPriority(ThreadPriority priority) {
  int value = THREAD_PRIORITY_NORMAL;
  switch (priority) {
    case ThreadPriority::kNormal:
      value = THREAD_PRIORITY_NORMAL;
      break;
    case ThreadPriority::kAboveNormal:
      value = THREAD_PRIORITY_ABOVE_NORMAL;
      break;
    case ThreadPriority::kHighest:
      value = THREAD_PRIORITY_HIGHEST;
      break;
    case ThreadPriority::kTimeCritical:
      value = THREAD_PRIORITY_TIME_CRITICAL;
      break;
  }
  // Each enum value maps to one Win32 priority constant. The initial THREAD_PRIORITY_NORMAL only
  // covers a value outside the switch.
  return SetThreadPriority(GetCurrentThread(), value) != 0;
}

std::int64_t PerformanceCounter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

std::int64_t PerformanceFrequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}

TimerResolutionScope::TimerResolutionScope() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
TimerResolutionScope::~TimerResolutionScope() {
  // timeEndPeriod is called only when timeBeginPeriod succeeded, so begin and end calls stay
  // paired.
  if (granted_) timeEndPeriod(1);
}

#else

namespace {
// The code is thread_local, so LastErrorCode reports the failure of the calling thread only.
thread_local unsigned long t_last_error = 0;

// The alternate signal stack of one thread. It is switched off before its memory goes, at thread exit.
struct AlternateStack {
  void* memory = nullptr;
  std::size_t size = 0;
  ~AlternateStack() {
    if (memory == nullptr) return;
    // Switching the alternate stack off before munmap means a signal can never be delivered onto
    // freed memory.
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};
// Each thread has its own instance, and it is destroyed when that thread exits.
thread_local AlternateStack t_alternate_stack;
}  // namespace

// This is the kernel's thread id from gettid, which is not the same value as pthread_self().
std::uintptr_t CurrentThreadId() { return static_cast<std::uintptr_t>(syscall(SYS_gettid)); }

bool GuaranteeThreadStack(unsigned long bytes) {
  // An existing stack that is large enough is kept. Example: after 64 KB, a request for
  // kCrashHandlerStackBytes maps 256 KB, installs it, and only then unmaps the 64 KB stack, so the
  // thread always has an alternate stack installed.
  if (t_alternate_stack.memory != nullptr && t_alternate_stack.size >= bytes) return true;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    t_last_error = static_cast<unsigned long>(errno);
    return false;
  }
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = bytes;
  if (sigaltstack(&stack, nullptr) != 0) {  // ENOMEM below MINSIGSTKSZ
    t_last_error = static_cast<unsigned long>(errno);
    munmap(memory, bytes);
    return false;
  }
  if (t_alternate_stack.memory != nullptr) munmap(t_alternate_stack.memory, t_alternate_stack.size);
  t_alternate_stack.memory = memory;
  t_alternate_stack.size = bytes;
  return true;
}

unsigned long LastErrorCode() { return t_last_error; }

bool SetCurrentThreadPriority(ThreadPriority priority) {
  int policy = SCHED_OTHER;
  sched_param param = {};
  // kNormal restores SCHED_OTHER with priority 0. The other values use SCHED_FIFO: on Linux the
  // range is 1 to 99, giving kAboveNormal 1, kHighest (1+99)/2 = 50, and kTimeCritical, through
  // the default branch, 99.
  if (priority != ThreadPriority::kNormal) {
    policy = SCHED_FIFO;
    const int low = sched_get_priority_min(SCHED_FIFO);
    const int high = sched_get_priority_max(SCHED_FIFO);
    switch (priority) {
      case ThreadPriority::kAboveNormal:
        param.sched_priority = low;
        break;
      case ThreadPriority::kHighest:
        param.sched_priority = (low + high) / 2;
        break;
      default:
        param.sched_priority = high;
        break;
    }
  }
  // pthread_setschedparam returns its error number instead of setting errno, so the return value
  // itself is stored.
  const int result = pthread_setschedparam(pthread_self(), policy, &param);
  if (result != 0) {
    t_last_error = static_cast<unsigned long>(result);
    return false;
  }
  return true;
}

std::int64_t PerformanceCounter() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The counter is in nanoseconds, which matches the fixed PerformanceFrequency of 1e9.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t PerformanceFrequency() { return 1000000000; }

// Linux needs no request, so the scope always reports that it was granted.
TimerResolutionScope::TimerResolutionScope() : granted_(true) {}
TimerResolutionScope::~TimerResolutionScope() = default;

#endif

}  // namespace jz::platform
