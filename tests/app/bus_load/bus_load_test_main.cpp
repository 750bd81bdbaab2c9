// Entry point of the bus-load and CSV tests: umockdev's preload library from the process start (the USB tests
// create their testbed before the window initialises libusb; the others create none), one QApplication.
// With JZ_FILE_SIZE_LIMIT set (bytes) the process may write no larger file: a write beyond it fails with
// EFBIG instead of ending the process, as on a full disk. The export test runs itself so as a child.
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/qt_test_environment.h"
#include "tests/transport/usb/usb_preload.h"

int main(int argc, char** argv) {
  if (!usb_test::EnsureUmockdevPreload(argv)) return 1;
  if (const QByteArray limit = qgetenv("JZ_FILE_SIZE_LIMIT"); !limit.isEmpty()) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bytes = limit.toULongLong();
    const rlimit size{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 3;
  }
  QTemporaryDir runtime_dir;
  PrepareQtTestEnvironment(runtime_dir);
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
