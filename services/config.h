// Compiled-in constants: version, server addresses, crash-report path and the words sent with a crash report.
#pragma once

#include <QString>

struct Config {
  static const QString APP_VERSION;
  static const QString CRASH_REPORT_API;
  // Base URLs carry no trailing "/": an address is the base followed by a path that begins with "/".
  static const QString URL;
  static const QString FB_URL;
  static const QString LIB_NAME;
  static const QString BINARY_NAME;
  static const QString ARCH;
  static const QString PLATFORM;
  static const QString LIB_SUFFIX;
  static const QString BINARY_SUFFIX;
};

// The version text without Qt, for the command line before any Qt object exists.
inline constexpr char kAppVersionText[] = "v2.1.9.4";
