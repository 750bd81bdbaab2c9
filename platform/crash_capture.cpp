// Crash capture of the operating system: fatal-signal handlers, the unhandled-exception filter and stack
// capture.
#include "platform/crash_capture.h"

#include <csignal>

#include "platform/thread_services.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <execinfo.h>
#endif

namespace jz::platform {

#ifdef _WIN32

namespace {
void (*g_exception_filter)(unsigned long) = nullptr;

LONG WINAPI ForwardException(EXCEPTION_POINTERS* info) {
  if (g_exception_filter != nullptr) g_exception_filter(info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace

bool InstallCrashSignalHandlers(void (*handler)(int)) {
  const bool segv = std::signal(SIGSEGV, handler) != SIG_ERR;
  const bool abrt = std::signal(SIGABRT, handler) != SIG_ERR;
  return segv && abrt;
}

bool InstallUnhandledExceptionFilter(void (*filter)(unsigned long)) {
  g_exception_filter = filter;
  SetUnhandledExceptionFilter(ForwardException);
  return true;
}

int CaptureStackTrace(void** addresses, int max_frames) {
  if (max_frames <= 0) return 0;
  return RtlCaptureStackBackTrace(0, static_cast<DWORD>(max_frames), addresses, nullptr);
}

#else

bool InstallCrashSignalHandlers(void (*handler)(int)) {
  // backtrace() loads the unwinder (and allocates) on its first call; do that now, not inside a crash.
  void* warm_up[2];
  backtrace(warm_up, 2);
  GuaranteeThreadStack(kCrashHandlerStackBytes);

  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SA_ONSTACK: a stack overflow leaves no stack for the handler but the alternate one.
  // SA_NODEFER: a second fault inside the handler re-enters it (it then ends the process at once)
  // instead of being blocked, which the kernel would turn into a silent kill.
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  const bool segv = sigaction(SIGSEGV, &action, nullptr) == 0;
  const bool abrt = sigaction(SIGABRT, &action, nullptr) == 0;
  return segv && abrt;
}

bool InstallUnhandledExceptionFilter(void (*)(unsigned long)) { return false; }

int CaptureStackTrace(void** addresses, int max_frames) {
  if (max_frames <= 0) return 0;
  return backtrace(addresses, max_frames);
}

#endif

}  // namespace jz::platform
