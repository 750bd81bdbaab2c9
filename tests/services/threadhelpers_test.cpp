// The emergency-stack pool job and the periodic job thread.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

#include "services/log.h"
#include "services/threadhelpers.h"

namespace {

QString LogText() {
  // Pending events are processed before the log file is read; a file that cannot be opened reads
  // as empty text.
  QCoreApplication::processEvents();
  QFile file(Logger::logFilePath());
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ThreadHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Each case logs at Debug level into its own temporary folder, so counts of log lines see only
    // that case's output.
    Logger::init(folder_.path(), LogLevel::Debug);
  }
  QTemporaryDir folder_;
};

}  // namespace

TEST_F(ThreadHelpersTest, GrantedStackRunsTheJobOnThePool) {
  std::atomic<int> calls{0};
  // The pool deletes the runnable after running it, because QRunnable's autoDelete is on by
  // default; waitForDone waits at most 5 seconds.
  QThreadPool::globalInstance()->start(new EmergencyStackRunnable([&] { ++calls; }));
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(
      LogText().contains(QRegularExpression("\\[INFO\\] .*\\[EmergencyStackRunnable::run\\] "
                                            "线程池线程紧急栈预留成功，大小: 64 KB，线程ID: 0x[0-9a-f]+\n")));
}

TEST_F(ThreadHelpersTest, EmptyJobOnlyLogs) {
  QThreadPool::globalInstance()->start(new EmergencyStackRunnable({}));
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  // An empty job still reserves the stack and writes the success line exactly once.
  EXPECT_EQ(LogText().count("紧急栈预留成功"), 1);
}

TEST_F(ThreadHelpersTest, RefusedStackSkipsTheJobAndLogsOneError) {
  std::atomic<int> calls{0};
  unsigned long asked = 0;
  // The second argument is the reservation step; it receives the byte count and returns false here
  // to refuse.
  QThreadPool::globalInstance()->start(new EmergencyStackRunnable([&] { ++calls; },
                                                                  [&](unsigned long bytes) {
                                                                    asked = bytes;
                                                                    return false;
                                                                  }));
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  EXPECT_EQ(calls.load(), 0);
  // 65536 bytes is the 64 KB that the success line reports.
  EXPECT_EQ(asked, 65536UL);
  const QString text = LogText();
  EXPECT_EQ(text.count("[ERROR]"), 1);
  EXPECT_TRUE(
      text.contains(QRegularExpression("线程池线程紧急栈预留失败，错误码: \\d+，线程ID: 0x[0-9a-f]+")));
}

TEST(CustomThread, CallsItsJobPeriodicallyAndStopsWithinASlice) {
  std::atomic<int> calls{0};
  // With a 200 ms period, one slice is 20 ms, so stop should take effect well within the 150 ms
  // bound.
  CustomThread thread("periodic", 200, [&] { ++calls; });
  thread.start();
  QDeadlineTimer deadline(5000);
  while (calls.load() < 2 && !deadline.hasExpired()) QThread::msleep(5);
  ASSERT_GE(calls.load(), 2);
  QElapsedTimer clock;
  clock.start();
  thread.stop();
  ASSERT_TRUE(thread.wait(2000));
  EXPECT_LT(clock.elapsed(), 150) << "one slice is a tenth of the period";
  // At most one call beyond the two waited for may have run before stop.
  EXPECT_LE(calls.load(), 3);
}
