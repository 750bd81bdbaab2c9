// The GUI's owner of one step flow: the flow's controls and queries with Qt types, and its four
// callbacks re-emitted as signals on the bridge's thread (the GUI thread).
// Controls and queries are called on the bridge's thread; the flow's callbacks only copy and post.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "engine/qt_task_manager.h"
#include "engine/task_flow.h"

namespace jz::core {

class QtTaskFlow : public QObject {
  Q_OBJECT

 public:
  explicit QtTaskFlow(QObject* parent = nullptr);
  // Stops the run, waits a bounded time for it to end, then cuts the callbacks: no signal follows.
  ~QtTaskFlow() override;
  QtTaskFlow(const QtTaskFlow&) = delete;
  QtTaskFlow& operator=(const QtTaskFlow&) = delete;

  TaskFlow& flow() { return flow_; }
  void BindCallbacks();

 signals:
  void stepStarted(int index, int total, const QString& name);
  void stepFinished(int index, const QString& name, int state, bool success, const QString& error);
  void flowFinished(bool success, const QString& failed_step);
  void stateChanged(int state);

 public:
  Q_INVOKABLE bool Start();
  Q_INVOKABLE bool StartFrom(const QString& name);
  Q_INVOKABLE bool RunStep(const QString& name);
  Q_INVOKABLE void ResetContext();
  Q_INVOKABLE void Pause();
  Q_INVOKABLE void Resume();
  Q_INVOKABLE void Stop();
  Q_INVOKABLE void SkipCurrent();
  Q_INVOKABLE bool RetryCurrent();
  Q_INVOKABLE int state() const;
  Q_INVOKABLE int stepCount() const;
  Q_INVOKABLE int currentIndex() const;
  Q_INVOKABLE int lastFinishedIndex() const;
  Q_INVOKABLE int recordState(int index) const;
  Q_INVOKABLE QString recordError(int index) const;

 private:
  TaskFlow flow_;
  std::shared_ptr<QtPostGuard> guard_;
};

}  // namespace jz::core
