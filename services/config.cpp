// Compiled-in constants: version, server addresses, crash-report path and the words sent with a crash report.
#include "services/config.h"

const QString Config::APP_VERSION = QString::fromLatin1(kAppVersionText);
const QString Config::CRASH_REPORT_API = QStringLiteral("/api/JZTool/CrashReport/upload");
// The update server's real addresses are not part of this tree; both are placeholders that can
// never resolve to anyone's server (.invalid is reserved, 192.0.2.0/24 is documentation-only).
const QString Config::URL = QStringLiteral("http://update.kestrane.invalid:80");
const QString Config::FB_URL = QStringLiteral("http://192.0.2.10:80");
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
