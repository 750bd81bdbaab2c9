// Production automation: the step queue behind the four controls of the automation box, the completion
// hooks the pages post, the mode table and the two combos.
// A step function may wait in a local event loop (a confirmation, the self-test waits, a message box): the
// posted hooks, the controls and the message wake-up that run inside it would take the queue's guard again
// on this thread, so they are recorded and applied in order after the step function has returned. A stop
// still reaches the running step at once: its flags are cleared and the queue goes no further.
#include <QComboBox>
#include <QMetaObject>
#include <QThread>
#include <iostream>
#include <utility>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "engine/task_types.h"
#include "tasks/calibration_motor_task.h"
#include "tasks/calibration_output_task.h"
#include "transport/customCDC.h"

namespace {

// Sets the step's flags under the step's own mutex and notifies only after that lock is released,
// so any thread waiting on the step's condition variable wakes to the new pair and does not at
// once block on the mutex.
void SetStepFlags(TaskStep& step, bool running, bool done) {
  {
    std::lock_guard step_lock(step.mutex);
    step.running = running;
    step.done = done;
  }
  step.cv.notify_all();
}

// Gives null whenever there is no step to act on: current is -1 after setup or stop, and it equals
// steps.size() once the last step has completed and been advanced past.
TaskStep* CurrentStepOf(const CustomTaskQueue& queue) {
  if (queue.current < 0 || queue.current >= static_cast<int>(queue.steps.size())) return nullptr;
  return queue.steps[static_cast<size_t>(queue.current)].get();
}

// One entry of the mode table. A null run marks a step whose callable setupTasks builds by name
// instead of from a member pointer.
struct ModeStep {
  const char* name;
  int (MainWindow::*run)();
};

}  // namespace

void MainWindow::productionControlsInit() {
  // Without the blocker, clear() and addItem() would fire currentIndexChanged, and its handler
  // would overwrite presetIndex before setCurrentIndex restores it.
  const QSignalBlocker blocker(ui->comboCom_presetcanid);
  ui->comboCom_presetcanid->clear();
  for (uint32_t id : presetCanIds) ui->comboCom_presetcanid->addItem(QStringLiteral("CAN ID %1").arg(id));
  ui->comboCom_presetcanid->setCurrentIndex(presetIndex);
  // Queued, so the self-test answers reach onSelfTestParamAnswered on this thread and in arrival
  // order, even while a step waits in a local event loop.
  connect(cdc.data(), &CustomCDC::selfTestParamAnswered, this, &MainWindow::onSelfTestParamAnswered,
          Qt::QueuedConnection);
  if (qtTaskManager != nullptr)
    connect(qtTaskManager, &jz::core::QtTaskManager::taskCompleted, this, &MainWindow::onAutoTaskCompleted);
}

bool MainWindow::deferWhileAutoStepRuns(std::function<void()> action) {
  // Returns true when the action was recorded; every caller then returns at once and is run again
  // later by applyDeferredAutoActions.
  if (autoStepDepth == 0) return false;
  deferredAutoActions.push_back(std::move(action));
  return true;
}

void MainWindow::applyDeferredAutoActions() {
  // Each action may run steps again, which may record more: take them one at a time, oldest first.
  while (autoStepDepth == 0 && !deferredAutoActions.empty()) {
    // Depth is rechecked on each pass, so if an action starts a step and that step records more,
    // the newest ones wait until the outer step has returned.
    std::function<void()> action = std::move(deferredAutoActions.front());
    deferredAutoActions.erase(deferredAutoActions.begin());
    action();
  }
}

// Called with taskQueue.mutex held. The depth counter is what makes the hooks and controls running
// inside a step's event loop defer instead of locking the mutex again.
void MainWindow::runAutoQueue() {
  ++autoStepDepth;
  taskQueue.process();
  --autoStepDepth;
}

void MainWindow::on_startBtn_clicked() {
  // Start always restarts from step 0, whatever the current index. An empty queue is left
  // untouched.
  if (deferWhileAutoStepRuns([this] { on_startBtn_clicked(); })) return;
  {
    std::lock_guard lock(taskQueue.mutex);
    if (!taskQueue.steps.empty()) {
      taskQueue.current = 0;
      taskQueue.state = QueueState::Running;
      runAutoQueue();
    }
  }
  // Runs outside the lock scope because each recorded action takes taskQueue.mutex itself.
  applyDeferredAutoActions();
}

void MainWindow::on_stopBtn_clicked() {
  if (autoStepDepth > 0) {
    // The running step learns at once; the queue's index and state change after it returns.
    if (TaskStep* step = CurrentStepOf(taskQueue)) SetStepFlags(*step, false, false);
    // Written without the mutex, which the running step's caller holds on this thread. The
    // recorded re-call below then takes the lock and sets current to -1 once the step has
    // returned.
    taskQueue.state = QueueState::Stopped;
    deferredAutoActions.push_back([this] { on_stopBtn_clicked(); });
    return;
  }
  {
    std::lock_guard lock(taskQueue.mutex);
    taskQueue.state = QueueState::Stopped;
    if (TaskStep* step = CurrentStepOf(taskQueue)) SetStepFlags(*step, false, false);
    // With current at -1, later completions and failures find no step, and retry does nothing
    // until start.
    taskQueue.current = -1;
  }
  applyDeferredAutoActions();
}

void MainWindow::on_retryBtn_clicked() {
  autoLoopRunning = true;
  if (deferWhileAutoStepRuns([this] { on_retryBtn_clicked(); })) return;
  {
    std::lock_guard lock(taskQueue.mutex);
    // Retries the step the queue stopped on, which failAutoStep leaves as current. After a stop,
    // or past the last step, there is none, so nothing runs.
    if (TaskStep* step = CurrentStepOf(taskQueue)) {
      SetStepFlags(*step, false, false);
      taskQueue.state = QueueState::Running;
      runAutoQueue();
    }
  }
  applyDeferredAutoActions();
}

void MainWindow::on_resetBtn_clicked() {
  if (deferWhileAutoStepRuns([this] { on_resetBtn_clicked(); })) return;
  setupTasks();
}

void MainWindow::completeAutoStep(const QString& step) {
  // Must be invokable by name for this queued re-call. A worker thread's report is moved onto the
  // window's thread before the queue is touched.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, "completeAutoStep", Qt::QueuedConnection, Q_ARG(QString, step));
    return;
  }
  if (deferWhileAutoStepRuns([this, step] { completeAutoStep(step); })) return;
  {
    std::lock_guard lock(taskQueue.mutex);
    TaskStep* current = CurrentStepOf(taskQueue);
    // The name must match the current step, so a late or duplicate report, for example
    // "AutoCaliMotor" arriving after a stop, is ignored.
    if (current != nullptr && current->name == step.toStdString()) {
      SetStepFlags(*current, false, true);
      taskQueue.state = QueueState::Running;
      // Advances the index before processing. After the last step the index equals the step count,
      // CurrentStepOf gives null, and further reports are ignored.
      ++taskQueue.current;
      runAutoQueue();
    }
  }
  applyDeferredAutoActions();
}

void MainWindow::failAutoStep(const QString& step) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, "failAutoStep", Qt::QueuedConnection, Q_ARG(QString, step));
    return;
  }
  if (deferWhileAutoStepRuns([this, step] { failAutoStep(step); })) return;
  {
    std::lock_guard lock(taskQueue.mutex);
    TaskStep* current = CurrentStepOf(taskQueue);
    if (current != nullptr && current->name == step.toStdString()) {
      SetStepFlags(*current, false, false);
      std::cout << "⚠️ Task failed: " << current->name << '\n' << std::flush;
      // The index is kept, so retry reruns this same step.
      taskQueue.state = QueueState::Failed;
      if (taskQueue.finished_callback) taskQueue.finished_callback(false);
    }
  }
  applyDeferredAutoActions();
}

void MainWindow::postAutoStepOutcome(const char* step, bool done) {
  // Always queued, even from this thread, so the outcome is applied only after the current call
  // returns rather than inside the step that posts it.
  QMetaObject::invokeMethod(this, done ? "completeAutoStep" : "failAutoStep", Qt::QueuedConnection,
                            Q_ARG(QString, QString::fromLatin1(step)));
}

void MainWindow::onAutoTaskCompleted(const std::string& id, const jz::core::TaskOutcome& outcome) {
  // A calibration of the old stream kind shows no compensation table, whose display completes the step
  // otherwise: its success completes it here. The stream kind is the task's own finding, not the page's
  // print format, which the page may already have reset.
  constexpr int32_t kOldCalibrationStream = 1;
  if (!outcome.success) return;
  // The id check and the dynamic_cast must both hold; a task of another type under that id, or a
  // null task, posts nothing.
  const std::shared_ptr<jz::core::TaskBase> task = jz::core::TaskManager::instance().GetTask(id);
  if (const auto* motor = dynamic_cast<const jz::core::CalibrationMotorTask*>(task.get());
      motor != nullptr && id == "calibration_motor" && motor->protocol == kOldCalibrationStream) {
    postAutoStepOutcome("AutoCaliMotor", true);
  }
  if (const auto* output = dynamic_cast<const jz::core::CalibrationOutputTask*>(task.get());
      output != nullptr && id == "calibration_output" && output->protocol == kOldCalibrationStream) {
    postAutoStepOutcome("AutoCaliOutput", true);
  }
}

void MainWindow::setupTasks() {
  // Reset and the mode combo rebuild through here, so a rebuild requested inside a step also waits
  // for that step to return.
  if (deferWhileAutoStepRuns([this] { setupTasks(); })) return;
  {
    std::lock_guard lock(taskQueue.mutex);
    taskQueue.steps.clear();
    taskQueue.current = -1;
    taskQueue.state = QueueState::Idle;
  }

  // Function-local statics: the table is built once, on the first setup.
  static const ModeStep kInit{"AutoInit", &MainWindow::autoInitTask};
  static const ModeStep kReadAll{"AutoReadAllParamTask", &MainWindow::autoReadAllParamTask};
  static const ModeStep kCaliParam{"autoCaliParamTask", &MainWindow::autoCaliParamTask};
  static const ModeStep kNppGr{"AutoCaliNppGrParam", &MainWindow::autoCaliNppGrParamTask};
  static const ModeStep kCaliMotor{"AutoCaliMotor", nullptr};
  static const ModeStep kCaliOutput{"AutoCaliOutput", nullptr};
  static const ModeStep kDebug{"AutoDebug", &MainWindow::autoDebugTask};
  static const ModeStep kParamCheck{"AutoParamCheck", &MainWindow::autoParamCali};
  static const ModeStep kWriteSn{"AutoWriteSN", &MainWindow::autoWriteSNCodeTask};
  static const ModeStep kCombined{"AutoShowCombineResultDialog", &MainWindow::autoShowCombineResultDialog};
  static const ModeStep kEncoderSn{"AutoReadWriteSNCodeTask", &MainWindow::autoReadWriteSNCodeTask};
  static const ModeStep kPreset{"AutoParamPresetTask", &MainWindow::autoParamPresetTask};
  static const ModeStep kUpgrade{"AutoUpgradeTask", nullptr};
  static const ModeStep kEncoderUpgrade{"AutoEncoderUpgradeTask", nullptr};
  static const ModeStep kVersion{"AutoReadVersionTask", &MainWindow::autoReadVersionTask};
  static const ModeStep kUpgradeDetect{"AutoMotorUpgradeDetect", &MainWindow::autoMotorUpgradeDetect};
  static const ModeStep kFirmwareCheck{"AutoMotorFirmwareVerfication", &MainWindow::autoMotorFirmwareVerfication};
  static const ModeStep kEncoderCheck{"AutoMotorencoderVerfication", &MainWindow::autoMotorEncoderVerfication};

  std::vector<ModeStep> steps;
  // Mode 1 uses the shared steps in a different order, calibrating the motor before the
  // parameters. Modes 2 to 4 and 6 each hold a single step.
  switch (autoTaskMode) {
    case 0:
      steps = {kInit, kCaliParam, kReadAll, kNppGr, kCaliMotor, kCaliOutput, kDebug, kParamCheck, kWriteSn, kCombined};
      break;
    case 1:
      steps = {kInit, kReadAll, kCaliMotor, kCaliParam, kCaliOutput, kWriteSn};
      break;
    case 2:
      steps = {kEncoderSn};
      break;
    case 3:
      steps = {kPreset};
      break;
    case 4:
      steps = {kUpgrade};
      break;
    case 5:
      steps = {kReadAll, kVersion, kUpgradeDetect};
      break;
    case 6:
      steps = {kEncoderUpgrade};
      break;
    case 7:
      steps = {kReadAll, kVersion, kFirmwareCheck};
      break;
    case 8:
      steps = {kReadAll, kVersion, kEncoderCheck};
      break;
    // Any other mode, such as 255 from a combo index of -1, leaves the queue empty, so start does
    // nothing.
    default:
      break;
  }
  for (const ModeStep& step : steps) {
    std::function<int()> run;
    const std::string name = step.name;
    if (step.run != nullptr) {
      run = [this, member = step.run] { return (this->*member)(); };
    } else if (name == "AutoCaliMotor" || name == "AutoCaliOutput") {
      const bool outputShaft = name == "AutoCaliOutput";
      run = [this, outputShaft] { return autoCaliSideTask(outputShaft); };
    } else if (name == "AutoUpgradeTask") {
      run = [this] {
        autoUpgradeTask(true);
        return 0;
      };
    } else {
      run = [this] {
        autoEncoderUpgradeTask(true);
        return 0;
      };
    }
    // A step's int is cast straight to TaskState, so the step functions' return values must follow
    // TaskState's numbering.
    taskQueue.addTaskStep([run] { return static_cast<TaskState>(run()); }, name);
  }
  std::cout << "Setup completed: " << taskQueue.steps.size() << " tasks in queue" << '\n' << std::flush;
  applyDeferredAutoActions();
}

void MainWindow::on_combo_autoTaskSelected_currentIndexChanged(int index) {
  if (deferWhileAutoStepRuns([this, index] { on_combo_autoTaskSelected_currentIndexChanged(index); })) return;
  // Reselecting the current mode rebuilds nothing, so the queue keeps its position. An index of -1
  // converts to 255.
  if (static_cast<uint8_t>(index) == autoTaskMode) return;
  autoTaskMode = static_cast<uint8_t>(index);
  setupTasks();
}

void MainWindow::on_comboCom_presetcanid_currentIndexChanged(int index) {
  // presetIndex is only stored here. The preset step reads it when it runs and falls back to 0
  // when it is out of range.
  if (index != presetIndex) presetIndex = index;
}
