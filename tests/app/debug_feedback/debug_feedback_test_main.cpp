// Entry point of the debug feedback tests: umockdev's preload library from the process start (the USB tests
// create their testbed before the window initialises libusb; the others create none), one QApplication.
#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/qt_test_environment.h"
#include "tests/transport/usb/usb_preload.h"

int main(int argc, char** argv) {
  if (!usb_test::EnsureUmockdevPreload(argv)) return 1;
  QTemporaryDir runtime_dir;
  PrepareQtTestEnvironment(runtime_dir);
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
