// The Qt flow bridge: flow callbacks posted to the bridge's thread as signals; bounded teardown.
#include "engine/qt_task_flow.h"

#include "engine/task_manager.h"

namespace jz::core {

namespace {
// On top of the engine's stop grace (after which a step gives up a task that ignores its stop):
// time for the step's clean-up, the resumption of suspended tasks and the run's last callbacks.
constexpr int kTeardownMarginMs = 1000;

QString ToQString(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

QtTaskFlow::QtTaskFlow(QObject* parent) : QObject(parent), guard_(std::make_shared<QtPostGuard>(this)) {
  BindCallbacks();
}

QtTaskFlow::~QtTaskFlow() {
  flow_.Stop();
  const int wait_ms = TaskManager::instance().stop_grace_ms() + kTeardownMarginMs;
  if (!flow_.WaitFinished(wait_ms)) {
    // The run is stuck in a step's own function: the flow's destructor leaves it behind at once
    // (and says so) instead of holding the GUI any longer.
    FlowLimits limits;
    limits.destroy_wait_ms = 0;
    flow_.SetLimits(limits);
  }
  flow_.SetCallbacks(FlowCallbacks{});
  guard_->Disarm();
}

void QtTaskFlow::BindCallbacks() {
  FlowCallbacks callbacks;
  const std::shared_ptr<QtPostGuard> guard = guard_;
  callbacks.on_step_started = [guard, self = this](int index, int total, const std::string& step_id) {
    guard->Post([self, index, total, step_id] { emit self->stepStarted(index, total, ToQString(step_id)); });
  };
  callbacks.on_step_finished = [guard, self = this](int index, const StepRecord& stored) {
    StepRecord record = stored;  // the stored record is valid during this call only
    guard->Post([self, index, record] {
      emit self->stepFinished(index, ToQString(record.step_id), static_cast<int>(record.state),
                              record.outcome.success, ToQString(record.outcome.message));
    });
  };
  callbacks.on_flow_finished = [guard, self = this](bool success, const std::string& failed_step) {
    guard->Post([self, success, failed_step] { emit self->flowFinished(success, ToQString(failed_step)); });
  };
  callbacks.on_state = [guard, self = this](FlowState state) {
    guard->Post([self, state] { emit self->stateChanged(static_cast<int>(state)); });
  };
  flow_.SetCallbacks(std::move(callbacks));
}

bool QtTaskFlow::Start() { return flow_.Start(); }
bool QtTaskFlow::StartFrom(const QString& name) { return flow_.StartFrom(name.toStdString()); }
bool QtTaskFlow::RunStep(const QString& name) { return flow_.RunStep(name.toStdString()); }
void QtTaskFlow::ResetContext() { flow_.ResetContext(); }
void QtTaskFlow::Pause() { flow_.Pause(); }
void QtTaskFlow::Resume() { flow_.Resume(); }
void QtTaskFlow::Stop() { flow_.Stop(); }
void QtTaskFlow::SkipCurrent() { flow_.SkipCurrent(); }
bool QtTaskFlow::RetryCurrent() { return flow_.RetryCurrent(); }
int QtTaskFlow::state() const { return static_cast<int>(flow_.state()); }
int QtTaskFlow::stepCount() const { return flow_.step_count(); }
int QtTaskFlow::currentIndex() const { return flow_.current_index(); }
int QtTaskFlow::lastFinishedIndex() const { return flow_.last_finished_index(); }

int QtTaskFlow::recordState(int index) const {
  const StepRecord record = flow_.record(index);
  return record.step_id.empty() ? -1 : static_cast<int>(record.state);
}

QString QtTaskFlow::recordError(int index) const { return ToQString(flow_.record(index).outcome.message); }

}  // namespace jz::core
