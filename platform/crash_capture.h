// Crash capture of the operating system: fatal-signal handlers, the unhandled-exception filter and stack
// capture. Called from the logger's start-up (GUI thread) and from crash handlers on whatever thread crashed.
#pragma once

#include <cstddef>

namespace jz::platform {

// Installs `handler` for SIGSEGV and then SIGABRT. The handler runs on an alternate signal stack when the
// crashing thread has one (see GuaranteeThreadStack), so a stack overflow can still be reported. The calling
// thread gets an alternate stack here. Returns false when the platform refused a handler.
bool InstallCrashSignalHandlers(void (*handler)(int signal_number));

// Windows: installs `filter` as the unhandled structured-exception filter; it is given the exception code.
// Elsewhere there are no structured exceptions and this does nothing (returns false).
bool InstallUnhandledExceptionFilter(void (*filter)(unsigned long exception_code));

// Captures up to `max_frames` return addresses of the calling thread, starting at the current frame.
// Returns the number captured. Safe to call from a crash handler (the unwinder is loaded at install time).
int CaptureStackTrace(void** addresses, int max_frames);

}  // namespace jz::platform
