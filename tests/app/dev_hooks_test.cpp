// The developer hooks an outside test driver calls by name, against the simulated serial CAN adapter on a
// pseudo-terminal, and the crash tests of the hidden test page, each in a child program that really crashes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "services/config.h"
#include "tests/app/connection_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "widgets/canTxModel.h"
#include "widgets/customPlainTextEdit.h"

namespace {

using namespace connection_test;

class DevHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<DeviceConnectionTestAccess>(DeviceConnectionTestAccess{*window});
    access->manager()->setSources(fake.Sources());
  }

  connection_test::WindowHome home;
  ModalWatcher modals;
  FakePorts fake;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<DeviceConnectionTestAccess> access;
};

TEST_F(DevHooksTest, OpenAndCloseThroughTheHooks) {
  EXPECT_EQ(window->qtest_refreshDevices(), 0);
  EXPECT_FALSE(window->qtest_openDevice(0)) << "an empty list opens nothing";
  EXPECT_EQ(access->handler(), nullptr);
  EXPECT_TRUE(window->qtest_closeDevice()) << "nothing open: closed at once";

  jz::test::PtyPair first;
  jz::test::PtyPair second;
  jz::test::SerialCanAdapterSim adapter(first.masterFd());
  fake.ports = {MarletPort(first.slavePath()), ConsolePort(second.slavePath())};
  EXPECT_EQ(window->qtest_refreshDevices(), 2);
  ASSERT_TRUE(window->qtest_openDevice(0));
  EXPECT_TRUE(DeviceOpen());
  EXPECT_EQ(access->handler()->device().port->systemLocation, first.slavePath());
  // Already open: true without choosing the other entry.
  EXPECT_TRUE(window->qtest_openDevice(1));
  EXPECT_EQ(access->ui()->comboCom_Device->currentIndex(), 0);
  EXPECT_TRUE(window->qtest_isDeviceOpen());

  ASSERT_TRUE(window->qtest_closeDevice());
  EXPECT_FALSE(DeviceOpen());
  EXPECT_FALSE(window->qtest_isDeviceOpen());
}

TEST_F(DevHooksTest, SetCanFrameParamsFillsTheSendPanel) {
  access->ensureCanTx();
  window->qtest_setCANFrameParams(0, 0, 3, 1, 10, QStringLiteral("123"));
  Ui_MainWindow* ui = access->ui();
  EXPECT_EQ(ui->canDataEdit->toPlainText(), "00 00 00");
  EXPECT_EQ(ui->canDataLenEdit->text(), "3");
  EXPECT_EQ(ui->sendTimesEdit->text(), "1");
  EXPECT_EQ(ui->sendIntervalEdit->text(), "10");
  EXPECT_EQ(ui->canidEdit->text(), "123");
  EXPECT_EQ(access->ensureCanTx()->sendTimes(), 1u);
  EXPECT_EQ(access->ensureCanTx()->sendInterval(), 10u);

  window->qtest_setCANFrameParams(1, 1, 0, 5, 20, QStringLiteral("7FF"));
  EXPECT_EQ(ui->canDataEdit->toPlainText(), "");
  EXPECT_EQ(ui->canidEdit->text(), "7FF");
}

TEST_F(DevHooksTest, ResetAllCommFlagsLeavesTheCanModeAlone) {
  CustomCDC* hub = access->hub();
  hub->canMode = true;
  hub->motorCalReceiving = true;
  hub->upgradeUartStarted = true;
  hub->canopenMode = true;
  window->qtest_resetAllCommFlags();
  EXPECT_TRUE(hub->canMode.load());
  EXPECT_FALSE(hub->motorCalReceiving.load());
  EXPECT_FALSE(hub->upgradeUartStarted.load());
  EXPECT_FALSE(hub->canopenMode.load());
  hub->canMode = false;
}

// ---- crash tests in a child program ----

struct ChildRun {
  bool finished = false;
  int exitCode = -1;
  QString log;
  QString errors;  // the child's error stream, shown when a check fails
};

ChildRun RunCrashChild(const QString& button) {
  LoopbackHttpServer server;
  EXPECT_TRUE(server.listen());
  server.setReply(Config::CRASH_REPORT_API, LoopbackHttpServer::json(200, "{}"));
  QTemporaryDir folder;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("JZ_CRASH_REPORT_BASE_URL", server.baseUrl());
  env.insert("JZ_CRASH_REPORT_TIMEOUT_MS", "3000");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Under the sanitizers (scripts/asan) the program's own crash handler still takes the fault: the address
  // sanitizer leaves SIGSEGV to it, the undefined-behaviour one reports the null access and goes on into it.
  env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + " handle_segv=0 allow_user_segv_handler=1");
  env.insert("UBSAN_OPTIONS", env.value("UBSAN_OPTIONS") + " halt_on_error=0");
  env.insert("HOME", folder.path());
  env.insert("XDG_CONFIG_HOME", folder.path() + "/config");
  env.insert("XDG_DATA_HOME", folder.path() + "/data");
  env.insert("XDG_CACHE_HOME", folder.path() + "/cache");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationDirPath() + "/jz_window_crash_child",
              {button, folder.path() + "/logs"});
  ChildRun run;
  run.finished = RunEventLoopUntil([&] { return child.state() == QProcess::NotRunning; }, 60000);
  if (!run.finished) child.kill();
  child.waitForFinished(1000);
  run.exitCode = child.exitCode();
  run.errors = QString::fromLocal8Bit(child.readAllStandardError()).right(3000);
  const QStringList logs = QDir(folder.path() + "/logs").entryList({"*.log"}, QDir::Files);
  if (logs.size() == 1) {
    QFile file(folder.path() + "/logs/" + logs.first());
    if (file.open(QIODevice::ReadOnly)) run.log = QString::fromUtf8(file.readAll());
  }
  if (logs.size() != 1) run.errors += QStringLiteral("\n%1 log files: %2").arg(logs.size()).arg(logs.join(", "));
  return run;
}

struct CrashCase {
  const char* button;
  // Lines the GUI thread writes before the fault, in this order, all before the FATAL line.
  QStringList before;
  // Lines of the faulting worker thread; the logger writes them on the GUI thread while the crash is being
  // handled, so they may land on either side of the FATAL line.
  QStringList anywhere;
};

TEST(CrashButtons, EachProvokesItsAnnouncedFault) {
  const CrashCase cases[] = {
      {"crashBtn", {"[on_crashBtn_clicked] 测试1：即将进行空指针解引用"}, {}},
      {"crashBtn_2",
       {"[on_crashBtn_2_clicked] 测试2：即将进行子线程空指针解引用"},
       {"[CrashThread::run] 子线程启动，准备触发非法内存访问"}},
      {"crashBtn_3",
       {"[on_crashBtn_3_clicked] 测试3：即将进行栈溢出（递归无终止）",
        "[recursiveStackOverflow] 递归深度: 1"},
       {}},
      {"crashBtn_4",
       {"[MainWindow::QtConcurrentInit] QtConcurrent 线程池配置完成：总栈大小 16 MB，最大线程数 "},
       {"[operator()] handleRecData 任务启动，线程ID: 0x",
        "[on_crashBtn_3_clicked] 测试3：即将进行栈溢出（递归无终止）",
        "[recursiveStackOverflow] 递归深度: 1000"}},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.button);
    const ChildRun run = RunCrashChild(QString::fromLatin1(c.button));
    ASSERT_TRUE(run.finished) << "the crash path hung";
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    const qsizetype fatal = run.log.indexOf("[FATAL]");
    ASSERT_GE(fatal, 0) << run.log.right(2000).toStdString() << "\n-- error stream --\n" << run.errors.toStdString();
    EXPECT_TRUE(run.log.mid(fatal).contains("段错误(SIGSEGV)")) << run.log.mid(fatal, 400).toStdString();
    // The crash path works out the local time without the C library's time-zone lock: the same local date
    // and hour as a line the logger wrote just before.
    const qsizetype stamp = run.log.lastIndexOf(QLatin1Char('['), fatal - 2);
    const qsizetype previous = run.log.lastIndexOf(QStringLiteral("\n["), stamp - 1) + 1;
    ASSERT_GE(stamp, 0);
    EXPECT_EQ(run.log.mid(stamp, 14), run.log.mid(previous, 14)) << run.log.mid(previous, 400).toStdString();
    qsizetype at = 0;
    for (const QString& line : c.before) {
      const qsizetype found = run.log.indexOf(line, at);
      EXPECT_GE(found, 0) << line.toStdString();
      EXPECT_LT(found, fatal) << line.toStdString();
      if (found >= 0) at = found;
    }
    for (const QString& line : c.anywhere) EXPECT_TRUE(run.log.contains(line)) << line.toStdString();
    EXPECT_FALSE(run.log.contains("测试完成"));
  }
}

}  // namespace
