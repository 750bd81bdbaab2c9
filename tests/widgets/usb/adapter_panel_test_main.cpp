// Entry point of the adapter panel tests: umockdev's preload library from the process start, the one
// testbed before libusb runs, and an offscreen QApplication for the panel's widgets and queued signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "tests/transport/usb/usb_adapter_emulator.h"
#include "tests/transport/usb/usb_preload.h"

int main(int argc, char** argv) {
  if (!usb_test::EnsureUmockdevPreload(argv)) return 1;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A private runtime folder silences Qt's warning about a missing one.
  QTemporaryDir runtime_dir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.isValid()) {
    QFile::setPermissions(runtime_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit());
  }
  usb_test::UsbTestbed::Instance();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
