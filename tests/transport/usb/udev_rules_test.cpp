// The udev rules that let the logged-in user open the adapters, and the script that installs them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>
#include <utility>

#include "transport/fdcan_protocol_format.h"

namespace usb_test {
namespace {

const QString kRoot = QStringLiteral(JZ_SOURCE_ROOT);
const QString kRules = kRoot + "/resources/linux/70-kestrane.rules";

TEST(UdevRules, EveryAdapterOfTheDiscoveryTableHasARuleAndNothingElseDoes) {
  QFile file(kRules);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kRules.toStdString();
  const QRegularExpression vendor(R"re(ATTRS?\{idVendor\}=="([0-9a-f]{4})")re");
  const QRegularExpression product(R"re(ATTRS?\{idProduct\}=="([0-9a-f]{4})")re");
  std::multiset<fdcan_protocol::UsbIdPair> ruled;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
    const QString rule = line.trimmed();
    if (rule.isEmpty() || rule.startsWith('#')) continue;
    const auto v = vendor.match(rule);
    const auto p = product.match(rule);
    ASSERT_TRUE(v.hasMatch() && p.hasMatch()) << "a rule for no particular adapter: " << rule.toStdString();
    EXPECT_TRUE(rule.contains(R"(TAG+="uaccess")")) << rule.toStdString();
    EXPECT_TRUE(rule.contains(R"(SUBSYSTEM=="usb")")) << rule.toStdString();
    ruled.insert({static_cast<uint16_t>(v.captured(1).toUInt(nullptr, 16)),
                  static_cast<uint16_t>(p.captured(1).toUInt(nullptr, 16))});
  }
  const std::multiset<fdcan_protocol::UsbIdPair> table(fdcan_protocol::FDCAN_DEVICE_ID.begin(),
                                                       fdcan_protocol::FDCAN_DEVICE_ID.end());
  EXPECT_EQ(ruled, table);
}

TEST(UdevRules, TheInstallScriptInstallsOnceAndSaysWhatItDid) {
  QTemporaryDir staging;
  ASSERT_TRUE(staging.isValid());
  auto run = [&] {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UDEV_RULES_DIR", staging.path() + "/rules.d");
    script.setProcessEnvironment(env);
    script.start(kRoot + "/scripts/install-udev-rules", {});
    EXPECT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    return QString::fromUtf8(script.readAllStandardOutput());
  };
  const QString target = staging.path() + "/rules.d/70-kestrane.rules";
  const QString first = run();
  EXPECT_TRUE(first.contains("installed udev rules: " + target)) << first.toStdString();
  EXPECT_TRUE(first.contains("udev not reloaded")) << first.toStdString();
  QFile installed(target);
  QFile original(kRules);
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), original.readAll());
  EXPECT_EQ(QFile(target).permissions() & QFileDevice::WriteOther, 0);

  const QString second = run();
  EXPECT_TRUE(second.contains("udev rules already installed: " + target)) << second.toStdString();
  EXPECT_EQ(QDir(staging.path() + "/rules.d").entryList(QDir::Files), QStringList{"70-kestrane.rules"});
}

}  // namespace
}  // namespace usb_test
