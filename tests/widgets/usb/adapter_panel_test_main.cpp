// Entry point of the adapter panel tests: umockdev's preload library from the process start, the one
// testbed before libusb runs, and an offscreen QApplication for the panel's widgets and queued signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "tests/support/qt_test_environment.h"
#include "tests/transport/usb/usb_adapter_emulator.h"
#include "tests/transport/usb/usb_preload.h"

int main(int argc, char** argv) {
  if (!usb_test::EnsureUmockdevPreload(argv)) return 1;
  QTemporaryDir runtime_dir;
  PrepareQtTestEnvironment(runtime_dir);
  usb_test::UsbTestbed::Instance();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
