// Home, settings and application data of a test program's windows in a temporary folder of their own, so
// that building the window (settings, the object dictionary database) touches nothing of the user's.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

class WindowHome {
 public:
  WindowHome() {
    const QString root = dir_.path();
    for (const char* sub : {"config", "data", "cache"}) QDir(root).mkpath(sub);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + "/config");
  }

 private:
  QTemporaryDir dir_;
};

// The base of the tests that build the window: one private home per test suite.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = new WindowHome; }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

 private:
  static inline WindowHome* home_ = nullptr;
};
