// The older channel task manager: admission by definition, device lock and channels; "task.current".
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include "engine/taskmanager.h"
#include "services/statestore.h"
#include "tests/support/shipped_catalogue.h"

namespace {

using Def = TaskManager::TaskDef;

// The display name is the id plus " name", so a test can tell from a message whether the id or the
// name was used.
Def Task(const QString& id, QSet<TaskManager::Channel> channels, bool locks = false,
         bool concurrent = false) {
  Def def;
  def.id = id;
  def.name = id + " name";
  def.channels = channels;
  def.locksDevice = locks;
  def.concurrent = concurrent;
  return def;
}

class TaskManagerTest : public ::testing::Test {
 protected:
  // "task.current" is registered before each test, so the manager's writes to it and Current()
  // both have a property to work on.
  void SetUp() override {
    StateStore::instance()->registerProperty<QString>("task.current", QString(), Persist::No);
  }
  void TearDown() override {
    // Both the manager and the store are process-wide singletons, so every task started through
    // Start is stopped here, or it would still be running, and holding its channels, in the next
    // test.
    for (const QString& id : started_) manager_->stopTask(id);
  }
  bool Start(const QString& id) {
    const bool ok = manager_->startTask(id);
    if (ok) started_ << id;
    return ok;
  }
  QString Current() const { return StateStore::instance()->get<QString>("task.current"); }

  TaskManager* manager_ = TaskManager::instance();
  QStringList started_;
};

}  // namespace

TEST_F(TaskManagerTest, UndefinedTasksAreSilentlyRefused) {
  QSignalSpy rejected(manager_, &TaskManager::taskRejected);
  QSignalSpy stopped(manager_, &TaskManager::taskStopped);
  // "read_param" is never registered here, so the start fails without a taskRejected signal, the
  // stop emits nothing, and displayName falls back to the id.
  EXPECT_FALSE(manager_->startTask("read_param"));
  manager_->stopTask("read_param");
  EXPECT_EQ(rejected.count(), 0);
  EXPECT_EQ(stopped.count(), 0);
  EXPECT_EQ(manager_->displayName("read_param"), "read_param");
}

TEST_F(TaskManagerTest, StartAndStopRunActionsSignalsAndCurrentTask) {
  int starts = 0, stops = 0;
  Def def = Task("t.alpha", {TaskManager::UartChannel});
  // The actions capture local counters, showing that each start and each stop runs its action
  // exactly once.
  def.startAction = [&] { ++starts; };
  def.stopAction = [&] { ++stops; };
  manager_->registerTask(def);
  QSignalSpy started(manager_, &TaskManager::taskStarted);
  QSignalSpy stopped(manager_, &TaskManager::taskStopped);
  ASSERT_TRUE(Start("t.alpha"));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(started.count(), 1);
  EXPECT_TRUE(manager_->isRunning("t.alpha"));
  EXPECT_TRUE(manager_->isChannelBusy(TaskManager::UartChannel));
  EXPECT_EQ(manager_->currentTaskName(TaskManager::UartChannel), "t.alpha name");
  EXPECT_EQ(Current(), "t.alpha");

  QSignalSpy rejected(manager_, &TaskManager::taskRejected);
  // A second start of a running task is refused, and the message names the task by display name,
  // not id.
  EXPECT_FALSE(manager_->startTask("t.alpha"));
  ASSERT_EQ(rejected.count(), 1);
  EXPECT_EQ(rejected.first().at(0).toString(), "t.alpha name 已在运行中，请等待完成。");

  manager_->stopTask("t.alpha");
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_FALSE(manager_->isChannelBusy(TaskManager::UartChannel));
  EXPECT_EQ(Current(), "");
  EXPECT_EQ(manager_->currentTaskName(TaskManager::UartChannel), "");
}

TEST_F(TaskManagerTest, AdmissionRules) {
  manager_->registerTask(Task("t.lock", {TaskManager::FirmwareChannel}, true));
  manager_->registerTask(Task("t.uart", {TaskManager::UartChannel}));
  manager_->registerTask(Task("t.uart2", {TaskManager::UartChannel}));
  manager_->registerTask(Task("t.can", {TaskManager::CanChannel}));
  manager_->registerTask(Task("t.shared1", {TaskManager::CanChannel}, false, true));
  manager_->registerTask(Task("t.shared2", {TaskManager::CanChannel}, false, true));
  QSignalSpy rejected(manager_, &TaskManager::taskRejected);

  // A locking task blocks every other start, and names itself.
  ASSERT_TRUE(Start("t.lock"));
  EXPECT_TRUE(manager_->isDeviceLocked());
  EXPECT_FALSE(manager_->startTask("t.uart"));
  EXPECT_EQ(rejected.last().at(0).toString(), "无法启动 t.uart name：t.lock name 正在运行，请先停止后再试。");
  manager_->stopTask("t.lock");
  EXPECT_FALSE(manager_->isDeviceLocked());

  // A locking task waits for every running task.
  ASSERT_TRUE(Start("t.uart"));
  // t.lock is refused because t.uart is running, and the refusal names t.uart.
  EXPECT_FALSE(manager_->startTask("t.lock"));
  EXPECT_TRUE(rejected.last().at(0).toString().contains("t.uart name 正在运行"));

  // Same channel, not both concurrent: refused.
  EXPECT_FALSE(manager_->startTask("t.uart2"));
  // A non-concurrent task is refused even on another channel while a non-concurrent task holds one.
  EXPECT_FALSE(manager_->startTask("t.can"));
  EXPECT_TRUE(rejected.last().at(0).toString().contains("t.uart name"));
  manager_->stopTask("t.uart");

  // Two concurrent tasks share a channel; a concurrent one ignores owners of channels it does not use.
  ASSERT_TRUE(Start("t.shared1"));
  ASSERT_TRUE(Start("t.shared2"));
  // Two concurrent tasks hold the CAN channel, so a non-concurrent task on that channel is still
  // refused.
  EXPECT_FALSE(manager_->startTask("t.can"));
  manager_->stopTask("t.shared2");
  // With t.shared2 stopped, "task.current" shows t.shared1, the task still running.
  EXPECT_EQ(Current(), "t.shared1");
}

TEST_F(TaskManagerTest, DisplayNameTranslatesOnlyWithBothSourceAndContext) {
  Def both = Task("t.both", {});
  both.nameSource = "读取参数";
  both.nameContext = "TaskManager";
  Def only_source = Task("t.only", {});
  only_source.nameSource = "读取参数";
  manager_->registerTask(both);
  manager_->registerTask(only_source);
  // With no translator installed, the source text comes back as it is; with no context, t.only
  // keeps its plain name.
  EXPECT_EQ(manager_->displayName("t.both"), "读取参数");
  EXPECT_EQ(manager_->displayName("t.only"), "t.only name");
}

// With the shipped English catalogue installed, a task's name and the refusal that names it read in English,
// as the catalogue has them.
TEST_F(TaskManagerTest, DisplayNameIsTranslatedWhileATranslatorIsInstalled) {
  Def def = Task("t.english", {TaskManager::UartChannel});
  def.nameSource = "读参数";
  def.nameContext = "MainWindow";
  manager_->registerTask(def);
  // The catalogue stays installed while `english` lives, so both the display name and the refusal
  // below are translated.
  ShippedEnglish english;
  ASSERT_TRUE(english.loaded());
  const QString name = english.translate("MainWindow", "读参数");
  ASSERT_FALSE(name.isEmpty()) << "the catalogue has the name";
  EXPECT_EQ(manager_->displayName("t.english"), name);

  ASSERT_TRUE(Start("t.english"));
  QSignalSpy rejected(manager_, &TaskManager::taskRejected);
  EXPECT_FALSE(manager_->startTask("t.english"));
  ASSERT_EQ(rejected.count(), 1);
  // The refusal is looked up under the "TaskManager" context with the translated task name filled
  // in as %1.
  EXPECT_EQ(rejected.first().at(0).toString(),
            english.translate("TaskManager", "%1 已在运行中，请等待完成。").arg(name));
}

TEST_F(TaskManagerTest, StopFromAnotherThreadIsCarriedToTheManagersThread) {
  manager_->registerTask(Task("t.remote", {TaskManager::UsbAdapterChannel}));
  ASSERT_TRUE(Start("t.remote"));
  // stopTask is called off the manager's thread; the thread is joined and deleted before the
  // checks.
  QThread* other = QThread::create([this] { manager_->stopTask("t.remote"); });
  other->start();
  other->wait();
  delete other;
  EXPECT_TRUE(manager_->isRunning("t.remote")) << "nothing changes on the other thread";
  // Processing events on this thread runs the queued stop, which is why the task is stopped only
  // after this call.
  QCoreApplication::processEvents();
  EXPECT_FALSE(manager_->isRunning("t.remote"));
}
