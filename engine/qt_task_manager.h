// The GUI's door to the engine's tasks: starts them and re-emits their progress and results as
// signals on the thread the bridge lives on (the GUI thread), then runs the per-task result
// handler; also polls a running calibration for live-wave frames every 16 ms.
// Everything but the engine callbacks runs on the bridge's thread; the callbacks only copy and post.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cal_frame.h"
#include "engine/task_types.h"

class QTimer;

namespace jz::core {

class TaskBase;

// Posts calls from any thread to a QObject's thread for as long as the object lives. The owner
// disarms it first thing in its destructor; engine callbacks that may outlive the owner hold the
// guard by shared pointer and so drop their reports instead of reaching a destroyed object.
// Calls already queued are discarded by Qt together with the object.
class QtPostGuard {
 public:
  explicit QtPostGuard(QObject* target) : target_(target) {}

  template <typename Fn>
  void Post(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_) QMetaObject::invokeMethod(target_, std::forward<Fn>(fn), Qt::QueuedConnection);
  }

  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;  // held while posting, so Disarm waits for a post in progress
  QObject* target_;
};

class QtTaskManager : public QObject {
  Q_OBJECT

 public:
  using ResultUpdater = std::function<void(std::shared_ptr<TaskBase>, const TaskOutcome&)>;
  // Frames from `cursor` on; writes the store's total count (the next cursor) to *next.
  using LiveWaveSource = std::function<std::vector<CalFrame>(uint64_t cursor, uint64_t* next)>;

  explicit QtTaskManager(QObject* parent = nullptr);
  ~QtTaskManager() override;
  QtTaskManager(const QtTaskManager&) = delete;
  QtTaskManager& operator=(const QtTaskManager&) = delete;

  // The task when the engine accepted the start, else empty. A refused start is reported later,
  // on this thread, through taskFailed (and the handler) like any other failure. A result handler
  // may start its own task again: the engine frees the id before it reports the outcome.
  std::shared_ptr<TaskBase> Start(const std::string& id);
  void RegisterResultUpdater(const std::string& id, ResultUpdater updater);
  void StartLiveWave(const std::string& task_id, LiveWaveSource source);
  void StopLiveWave();
  // The bridge-thread half of a task's end; public for the posted call only.
  void OnTaskFinished(const std::string& id, const jz::core::TaskOutcome& outcome);

 signals:
  // Without a handler for the id this comes for every end, success or not: test outcome.success.
  void taskCompleted(const std::string& id, const jz::core::TaskOutcome& outcome);
  void taskFailed(const std::string& id, const std::string& reason);
  void taskProgress(const std::string& id, const std::string& msg);
  void liveWaveReady(const std::string& task_id, const std::vector<jz::core::CalFrame>& frames);

 private:
  TaskCallbacks MakeCallbacks(const std::string& id);
  void OnLiveWaveTick();

  std::shared_ptr<QtPostGuard> guard_;
  std::map<std::string, ResultUpdater> updaters_;
  std::string live_task_id_;
  LiveWaveSource live_source_;
  uint64_t live_cursor_ = 0;
  QTimer* live_timer_ = nullptr;  // child of the bridge
};

}  // namespace jz::core
