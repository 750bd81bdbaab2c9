// The Qt flow bridge under a real event loop, with scripted tasks in the engine's task manager.
#include "engine/qt_task_flow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tests/engine/qt_event_pump.h"
#include "tests/engine/scripted_task.h"

namespace jz::core {
namespace {

using namespace jz::core::test_support;

// Every signal of the bridge as one line, in arrival order; counts lines arriving off the GUI thread.
struct SignalLog {
  // lines is written only from slots run on the context's thread, which the test expects to be the
  // GUI thread.
  std::vector<std::string> lines;
  int off_thread = 0;

  // Connecting with a context object makes each slot run on that object's thread, queued when the
  // bridge emits from a worker; the lambdas point at this log, so it must outlive every delivery.
  void Attach(QtTaskFlow& bridge, QObject* context) {
    auto note = [this](std::string line) {
      // Counts slots run on any thread other than the application's main thread.
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++off_thread;
      lines.push_back(std::move(line));
    };
    QObject::connect(&bridge, &QtTaskFlow::stateChanged, context,
                     [note](int state) { note("state " + std::to_string(state)); });
    QObject::connect(
        &bridge, &QtTaskFlow::stepStarted, context, [note](int index, int total, const QString& name) {
          note("started " + std::to_string(index) + "/" + std::to_string(total) + " " + name.toStdString());
        });
    QObject::connect(&bridge, &QtTaskFlow::stepFinished, context,
                     [note](int index, const QString& name, int state, bool success, const QString& error) {
                       note("finished " + std::to_string(index) + " " + name.toStdString() + " " +
                            std::to_string(state) + (success ? " ok" : " not ok") +
                            (error.isEmpty() ? "" : " " + error.toStdString()));
                     });
    QObject::connect(&bridge, &QtTaskFlow::flowFinished, context,
                     [note](bool success, const QString& failed) {
                       note(std::string("flow ") + (success ? "ok" : "failed") +
                            (failed.isEmpty() ? "" : " " + failed.toStdString()));
                     });
  }
};

TEST(QtTaskFlow, DeclaresItsSignalsAndInvokablesInOrder) {
  const char* const expected[] = {
      "stepStarted",  "stepFinished",      "flowFinished", "stateChanged", "Start",
      "StartFrom",    "RunStep",           "ResetContext", "Pause",        "Resume",
      "Stop",         "SkipCurrent",       "RetryCurrent", "state",        "stepCount",
      "currentIndex", "lastFinishedIndex", "recordState",  "recordError"};
  const QMetaObject& meta = QtTaskFlow::staticMetaObject;
  // methodOffset skips QObject's own methods, leaving just those QtTaskFlow declares, in
  // declaration order: four signals, then the invokables.
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), static_cast<int>(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(meta.method(meta.methodOffset() + static_cast<int>(i)).name().toStdString(), expected[i]);
  }
  QtTaskFlow bridge;
  int count = -1;
  // Invoking by name through the meta-object shows stepCount is callable as well as listed; a new
  // bridge has no steps.
  ASSERT_TRUE(QMetaObject::invokeMethod(&bridge, "stepCount", Q_RETURN_ARG(int, count)));
  EXPECT_EQ(count, 0);
}

TEST(QtTaskFlow, ARunEmitsItsSignalsInOrderOnTheGuiThread) {
  const auto pass = ScriptedTask::Register("qt_flow_pass", Succeed);
  const auto fail = ScriptedTask::Register("qt_flow_fail", Fail);
  struct Case {
    const char* why;
    bool fail_second;
    std::vector<std::string> expected;
  };
  // In these runs the flow reports state 1 on start, 4 when every step passed and 5 after a
  // failure; a step finishes with 2 when it passed and with 3 plus its error when it failed.
  const Case cases[] = {
      {"three passing steps",
       false,
       {"state 1", "started 0/3 a", "finished 0 a 2 ok", "started 1/3 b", "finished 1 b 2 ok",
        "started 2/3 c", "finished 2 c 2 ok", "state 4", "flow ok"}},
      {"a failing step ends the run",
       true,
       {"state 1", "started 0/3 a", "finished 0 a 2 ok", "started 1/3 b", "finished 1 b 3 not ok boom",
        "state 5", "flow failed b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QObject context;
    SignalLog log;
    QtTaskFlow bridge;
    log.Attach(bridge, &context);
    bridge.flow().AddStep(TaskStep("a", pass));
    bridge.flow().AddStep(TaskStep("b", c.fail_second ? fail : pass));
    bridge.flow().AddStep(TaskStep("c", pass));
    ASSERT_TRUE(bridge.Start());
    // rfind at position 0 is a prefix test: pump until the last line is the flowFinished one.
    ASSERT_TRUE(PumpUntil([&] { return !log.lines.empty() && log.lines.back().rfind("flow", 0) == 0; }));
    EXPECT_EQ(log.lines, c.expected);
    EXPECT_EQ(log.off_thread, 0);
    EXPECT_EQ(bridge.state(), c.fail_second ? 5 : 4);
    // The failure at step b ends the run, so c never finishes and index 1 is the last one
    // finished.
    EXPECT_EQ(bridge.lastFinishedIndex(), c.fail_second ? 1 : 2);
    EXPECT_EQ(bridge.recordState(1), c.fail_second ? 3 : 2);
    EXPECT_EQ(bridge.recordError(1), c.fail_second ? QString("boom") : QString());
  }
}

TEST(QtTaskFlow, QueriesAndLaunchesByNameRefuseWhatIsNotThere) {
  const auto pass = ScriptedTask::Register("qt_flow_names", Succeed);
  QObject context;
  SignalLog log;
  QtTaskFlow bridge;
  log.Attach(bridge, &context);
  bridge.flow().AddStep(TaskStep("only", pass));
  // Out-of-range indexes give -1 for the state and an empty string for the error; the single fresh
  // step reads 0.
  EXPECT_EQ(bridge.recordState(-1), -1);
  EXPECT_EQ(bridge.recordState(1), -1);
  EXPECT_EQ(bridge.recordError(7), QString());
  EXPECT_EQ(bridge.recordState(0), 0) << "Pending";
  EXPECT_FALSE(bridge.StartFrom("missing"));
  EXPECT_FALSE(bridge.RunStep("missing"));
  EXPECT_FALSE(bridge.RetryCurrent());
  // The refused calls must emit nothing; pumping 20 ms gives any queued signal a chance to show
  // up.
  PumpFor(20);
  EXPECT_TRUE(log.lines.empty());

  ASSERT_TRUE(bridge.RunStep(QStringLiteral("only")));
  // A lone step gives five lines: state, started, finished, state and flow.
  ASSERT_TRUE(PumpUntil([&] { return log.lines.size() == 5; }));
  EXPECT_EQ(bridge.stepCount(), 1);
  // Once the run has ended there is no current step, so currentIndex is -1.
  EXPECT_EQ(bridge.currentIndex(), -1);
}

TEST(QtTaskFlow, DestroyingTheBridgeStopsTheRunningStepAndEmitsNothingMore) {
  const auto slow = ScriptedTask::Register("qt_flow_slow", RunUntilStopped);
  const auto next = ScriptedTask::Register("qt_flow_after", Succeed);
  QObject context;
  SignalLog log;
  auto bridge = std::make_unique<QtTaskFlow>();
  log.Attach(*bridge, &context);
  bridge->flow().AddStep(TaskStep("slow", slow));
  bridge->flow().AddStep(TaskStep("after", next));
  ASSERT_TRUE(bridge->Start());
  ASSERT_TRUE(WaitUntil([&] { return slow->starts.load() == 1; }));
  // starts is read without pumping, so PumpFor delivers the signals already queued before the
  // count is taken.
  PumpFor(10);
  const size_t before = log.lines.size();

  QElapsedTimer timer;
  timer.start();
  // Destroying the bridge must stop the looping step within 2 s and never launch the step after
  // it.
  bridge.reset();
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_TRUE(slow->IsStopRequested());
  EXPECT_EQ(next->starts.load(), 0);
  PumpFor(30);
  EXPECT_EQ(log.lines.size(), before) << "nothing is emitted once destruction began";
}

TEST(QtTaskFlow, DestructionIsBoundedWhenATaskIgnoresItsStop) {
  // The stop grace is cut to 100, so a task that ignores its stop is given up soon.
  ShortStopGrace grace(100);
  auto latch = std::make_shared<Latch>();
  const auto stubborn = ScriptedTask::Register("qt_flow_stubborn", SucceedWhenReleased(latch));
  auto bridge = std::make_unique<QtTaskFlow>();
  bridge->flow().AddStep(TaskStep("stubborn", stubborn));
  ASSERT_TRUE(bridge->Start());
  // The task is now inside its Run, held there until the latch is released, and does not react to
  // the stop.
  ASSERT_TRUE(WaitUntil([&] { return latch->entered.load(); }));
  QElapsedTimer timer;
  timer.start();
  bridge.reset();
  EXPECT_LT(timer.elapsed(), 1500) << "the step gives the task up after the stop grace";
  // Releasing the latch lets the abandoned task finish by itself, after which the task manager no
  // longer lists it as running.
  latch->released.store(true);
  EXPECT_TRUE(WaitUntil([&] { return !TaskManager::instance().IsRunning(stubborn->id()); }));
}

}  // namespace
}  // namespace jz::core
