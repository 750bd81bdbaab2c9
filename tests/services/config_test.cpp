// The compiled-in constants and the version option of the program.
#include "services/config.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

// The fixed constants, each against its value as written down for the crash report's fields and the
// program's files; the platform word is the build's own ("Linux" here, "Windows" on Windows).
TEST(Config, FixedConstantsHaveTheirValues) {
  struct Row {
    const char* name;
    const QString& value;
    const char* expected;
  };
  const Row rows[] = {
      {"APP_VERSION", Config::APP_VERSION, "v2.1.9.4"},
      {"CRASH_REPORT_API", Config::CRASH_REPORT_API, "/api/JZTool/CrashReport/upload"},
      {"LIB_NAME", Config::LIB_NAME, "boot_core"},
      {"BINARY_NAME", Config::BINARY_NAME, "kestrane"},
      {"ARCH", Config::ARCH, "x86_64"},
#ifdef _WIN32
      {"PLATFORM", Config::PLATFORM, "Windows"},
#else
      {"PLATFORM", Config::PLATFORM, "Linux"},
#endif
      {"LIB_SUFFIX", Config::LIB_SUFFIX, ".dll"},
      {"BINARY_SUFFIX", Config::BINARY_SUFFIX, ".exe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value, QString::fromUtf8(row.expected));
  }
  EXPECT_STREQ(kAppVersionText, "v2.1.9.4");
}

TEST(Config, BaseUrlsHaveTheFixedForm) {
  for (const QString& base : {Config::URL, Config::FB_URL}) {
    SCOPED_TRACE(base.toStdString());
    const QUrl url(base);
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_EQ(url.port(), 80);
    EXPECT_FALSE(base.endsWith('/'));
  }
  // The fallback is an IPv4 address.
  EXPECT_TRUE(QUrl(Config::FB_URL).host().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$")));
  const QString crash = Config::URL + Config::CRASH_REPORT_API;
  EXPECT_EQ(QUrl(crash).path(), "/api/JZTool/CrashReport/upload");
  EXPECT_FALSE(crash.contains("//api"));
}

// The addresses given when the build was configured (KESTRANE_UPDATE_URL, KESTRANE_FALLBACK_URL) are the ones
// the program uses, as given.
TEST(Config, ServersAreTheConfiguredOnes) {
  EXPECT_EQ(Config::URL, QString::fromUtf8(CONFIGURED_UPDATE_URL));
  EXPECT_EQ(Config::FB_URL, QString::fromUtf8(CONFIGURED_FALLBACK_URL));
}

// Runs the program itself, which a build of the lower layers alone (JZ_TOP_LAYER) does not make.
#ifdef JZ_PROGRAM_BUILT
TEST(Config, VersionOptionPrintsTheVersionAlone) {
  QProcess program;
  // A platform plugin that does not exist: any Qt GUI object would abort the program.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "no-such-platform");
  program.setProcessEnvironment(env);
  program.start(QCoreApplication::applicationDirPath() + "/kestrane", {"--version"});
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.readAllStandardOutput(), QByteArray("v2.1.9.4"));
  EXPECT_EQ(Config::APP_VERSION, "v2.1.9.4");
}
#endif
