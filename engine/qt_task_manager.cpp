// The Qt task bridge: engine callbacks posted to the bridge's thread, result handlers, live wave.
#include "engine/qt_task_manager.h"

#include <QTimer>

#include "engine/task_base.h"
#include "engine/task_manager.h"

namespace jz::core {

namespace {
constexpr int kLiveWaveIntervalMs = 16;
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
  // A refused start is reported through on_finished before Start returns, and so posted like
  // any other end.
  if (!manager.Start(id, MakeCallbacks(id))) return nullptr;
  return manager.GetTask(id);
}

TaskCallbacks QtTaskManager::MakeCallbacks(const std::string& id) {
  TaskCallbacks callbacks;
  // Both run on the task's thread (a refusal on the starting thread): copy and post, nothing more.
  callbacks.on_progress = [guard = guard_, self = this](const std::string& task_id, const std::string& text) {
    guard->Post([self, task_id, text] { emit self->taskProgress(task_id, text); });
  };
  callbacks.on_finished = [guard = guard_, self = this, id](const std::string&, const TaskOutcome& outcome) {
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
