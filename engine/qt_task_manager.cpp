// The Qt task bridge: engine callbacks posted to the bridge's thread, result handlers, live wave.
#include "engine/qt_task_manager.h"

#include <QTimer>

#include <chrono>
#include <thread>

#include "engine/task_base.h"
#include "engine/task_manager.h"

namespace jz::core {

namespace {
constexpr int kLiveWaveIntervalMs = 16;
// A page that starts a task again from the task's own result handler can be a moment ahead of the
// engine: the outcome is delivered just before the ended run gives its id free. Such a refusal is
// retried for at most this long; every other refusal is reported at once.
constexpr int kRestartWaitMs = 100;
constexpr auto kRestartPoll = std::chrono::microseconds(200);

// Refused with "task already running" while the run that holds the id has delivered its outcome
// and only has to leave the engine.
bool IsRefusedWhileFinishing(const std::string& id, const TaskOutcome& refusal) {
  if (refusal.message.rfind("task already running: ", 0) != 0) return false;
  const auto task = TaskManager::instance().GetTask(id);
  return task && task->IsCleaned() && IsTaskFinal(task->state());
}
}  // namespace

QtTaskManager::QtTaskManager(QObject* parent)
    : QObject(parent), guard_(std::make_shared<QtPostGuard>(this)), live_timer_(new QTimer(this)) {
  live_timer_->setInterval(kLiveWaveIntervalMs);
  connect(live_timer_, &QTimer::timeout, this, &QtTaskManager::OnLiveWaveTick);
}

QtTaskManager::~QtTaskManager() {
  // Tasks started through the bridge may still run and call back; from now on they post nothing.
  guard_->Disarm();
}

std::shared_ptr<TaskBase> QtTaskManager::Start(const std::string& id) {
  TaskManager& manager = TaskManager::instance();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestartWaitMs);
  while (true) {
    // The engine reports a refused start through on_finished on this thread, before Start returns;
    // it is held here so that a restart refused only because the last run is ending can be retried.
    auto refusal = std::make_shared<RefusalCatch>();
    const bool started = manager.Start(id, MakeCallbacks(id, refusal));
    refusal->open.store(false);
    if (started) return manager.GetTask(id);
    if (!refusal->outcome) return nullptr;  // nothing reported: nothing to pass on
    if (!IsRefusedWhileFinishing(id, *refusal->outcome) || std::chrono::steady_clock::now() >= deadline) {
      guard_->Post([self = this, id, outcome = *refusal->outcome] { self->OnTaskFinished(id, outcome); });
      return nullptr;
    }
    std::this_thread::sleep_for(kRestartPoll);
  }
}

TaskCallbacks QtTaskManager::MakeCallbacks(const std::string& id, std::shared_ptr<RefusalCatch> refusal) {
  TaskCallbacks callbacks;
  // Both run on the task's thread: copy and post, nothing more. A refusal reported on the starting
  // thread while Start is under way is only held, for Start to retry or post.
  callbacks.on_progress = [guard = guard_, self = this](const std::string& task_id, const std::string& text) {
    guard->Post([self, task_id, text] { emit self->taskProgress(task_id, text); });
  };
  callbacks.on_finished = [guard = guard_, self = this, id, refusal](const std::string&,
                                                                     const TaskOutcome& outcome) {
    if (refusal->open.load() && std::this_thread::get_id() == refusal->caller) {
      refusal->outcome = outcome;
      return;
    }
    guard->Post([self, id, outcome] { self->OnTaskFinished(id, outcome); });
  };
  return callbacks;
}

void QtTaskManager::RegisterResultUpdater(const std::string& id, ResultUpdater updater) {
  updaters_[id] = std::move(updater);
}

void QtTaskManager::OnTaskFinished(const std::string& id, const TaskOutcome& outcome) {
  const auto it = updaters_.find(id);
  if (it == updaters_.end()) {
    emit taskCompleted(id, outcome);
    if (!outcome.success) emit taskFailed(id, outcome.message);
    return;
  }
  // A copy: the handler (or a slot of the signal below) may replace the handler of its own id.
  const ResultUpdater updater = it->second;
  std::shared_ptr<TaskBase> task = TaskManager::instance().GetTask(id);
  if (outcome.success) {
    emit taskCompleted(id, outcome);
  } else {
    emit taskFailed(id, outcome.message);
  }
  if (updater) updater(std::move(task), outcome);
}

void QtTaskManager::StartLiveWave(const std::string& task_id, LiveWaveSource source) {
  live_task_id_ = task_id;
  live_source_ = std::move(source);
  live_cursor_ = 0;
  live_timer_->start();
}

void QtTaskManager::StopLiveWave() {
  live_timer_->stop();
  live_source_ = nullptr;
  live_task_id_.clear();
  live_cursor_ = 0;
}

void QtTaskManager::OnLiveWaveTick() {
  if (!live_source_) return;
  // Copies: a slot of liveWaveReady may stop or restart the live wave.
  const LiveWaveSource source = live_source_;
  const std::string task_id = live_task_id_;
  uint64_t next = 0;
  std::vector<CalFrame> frames = source(live_cursor_, &next);
  // Stored whether or not frames came: a source that leaves `next` alone starts over from 0.
  live_cursor_ = next;
  if (!frames.empty()) emit liveWaveReady(task_id, frames);
}

}  // namespace jz::core
