// The udev rules that let the logged-in user open the adapters, and the script that installs them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include "transport/fdcan_protocol_format.h"

namespace usb_test {
namespace {

const QString kRoot = QStringLiteral(JZ_SOURCE_ROOT);
const QString kRules = kRoot + "/resources/linux/70-kestrane.rules";

// Runs `command` through the shell, its output and errors together in `output`; its wait status (-1: not
// started). Started with posix_spawn, not QProcess: ThreadSanitizer cannot follow QProcess's vfork-style
// start (the child runs the sanitizer on this thread's state) and afterwards misjudges all this thread does.
// The pipe is made here, where the sanitizer sees it, not inside the C library as popen makes it.
int RunShell(const std::string& command, std::string& output) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char chunk[256];
  for (ssize_t count; (count = read(fds[0], chunk, sizeof(chunk))) > 0;) output.append(chunk, count);
  close(fds[0]);
  int status = -1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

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
    std::string output;
    const int status = RunShell("UDEV_RULES_DIR='" + (staging.path() + "/rules.d").toStdString() +
                                    "' timeout 30 '" + (kRoot + "/scripts/install-udev-rules").toStdString() + "'",
                                output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << output;
    return QString::fromStdString(output);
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
