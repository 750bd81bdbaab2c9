// Entry point of the USB adapter tests: makes sure umockdev's preload library is in place from the
// process start (re-executing itself when it is not), then creates the one testbed before libusb runs.
#include <gtest/gtest.h>

#include "tests/transport/usb/usb_adapter_emulator.h"
#include "tests/transport/usb/usb_preload.h"

int main(int argc, char** argv) {
  if (!usb_test::EnsureUmockdevPreload(argv)) return 1;
  usb_test::UsbTestbed::Instance();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
