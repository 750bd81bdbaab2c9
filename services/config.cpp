// Compiled-in constants: version, server addresses, crash-report path and the words sent with a crash report.
#include "services/config.h"

const QString Config::APP_VERSION = QString::fromLatin1(kAppVersionText);
const QString Config::CRASH_REPORT_API = QStringLiteral("/api/JZTool/CrashReport/upload");
// The servers are named when the build is configured (KESTRANE_UPDATE_URL and KESTRANE_FALLBACK_URL, see
// services/extra.cmake); by default both are placeholders that never resolve.
#if !defined(KESTRANE_UPDATE_URL) || !defined(KESTRANE_FALLBACK_URL)
#error "KESTRANE_UPDATE_URL and KESTRANE_FALLBACK_URL come from the build configuration"
#endif
const QString Config::URL = QString::fromUtf8(KESTRANE_UPDATE_URL);
const QString Config::FB_URL = QString::fromUtf8(KESTRANE_FALLBACK_URL);
const QString Config::LIB_NAME = QStringLiteral("boot_core");
const QString Config::BINARY_NAME = QStringLiteral("kestrane");
const QString Config::ARCH = QStringLiteral("x86_64");
#ifdef _WIN32
const QString Config::PLATFORM = QStringLiteral("Windows");
#else
const QString Config::PLATFORM = QStringLiteral("Linux");
#endif
const QString Config::LIB_SUFFIX = QStringLiteral(".dll");
const QString Config::BINARY_SUFFIX = QStringLiteral(".exe");
