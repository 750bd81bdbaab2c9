// Test entry point for every test executable that touches Qt: one QApplication for the process.
#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/qt_test_environment.h"

int main(int argc, char** argv) {
  QTemporaryDir runtime_dir;
  PrepareQtTestEnvironment(runtime_dir);
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
