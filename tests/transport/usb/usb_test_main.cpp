// Entry point of the USB adapter tests: makes sure umockdev's preload library is in place from the
// process start (re-executing itself when it is not), then creates the one testbed before libusb runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/transport/usb/usb_adapter_emulator.h"

int main(int argc, char** argv) {
  constexpr const char* kPreload = "libumockdev-preload.so.0";
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
    std::string value = kPreload;
    if (preload != nullptr && *preload != '\0') value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
    // AddressSanitizer would object to a library loaded before its runtime.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    execv("/proc/self/exe", argv);
    std::perror("re-executing with the umockdev preload library failed");
    return 1;
  }
  usb_test::UsbTestbed::Instance();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
