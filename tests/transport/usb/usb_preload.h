// Makes sure umockdev's preload library is in place from the process start: a test main calls this
// first and, when the library is missing, the process re-executes itself with it (also when it is only
// listing its tests for discovery).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace usb_test {

// Returns only when the preload library is loaded; otherwise replaces the process or fails (false).
inline bool EnsureUmockdevPreload(char** argv) {
  constexpr const char* kPreload = "libumockdev-preload.so.0";
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) return true;
  std::string value = kPreload;
  if (preload != nullptr && *preload != '\0') value += std::string(":") + preload;
  setenv("LD_PRELOAD", value.c_str(), 1);
  // AddressSanitizer would object to a library loaded before its runtime; options given by the caller stay.
  std::string asan = "verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0') {
    asan = std::string(given) + ":" + asan;
  }
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::perror("re-executing with the umockdev preload library failed");
  return false;
}

}  // namespace usb_test
