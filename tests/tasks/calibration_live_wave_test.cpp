// The live calibration plot's feed: the Qt bridge polls a running calibration every 16 ms while the
// simulated drive streams; every sample must reach the plot once, in order.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/qt_task_manager.h"
#include "tests/engine/qt_event_pump.h"
#include "tests/tasks/cal_task_fixture.h"

namespace jz::core::console_test {
namespace {

// The main window's live-wave source over a task's PullNewFrames.
template <typename Task>
QtTaskManager::LiveWaveSource SourceOf(Task& task) {
  return [&task](uint64_t cursor, uint64_t* next) {
    std::vector<CalFrame> frames;
    task.PullNewFrames(cursor, &frames);
    *next = cursor + frames.size();
    return frames;
  };
}

// Starts the task, lets the bridge's timer run until the task has ended and every frame it stored
// has been delivered, and returns what the plot received.
template <typename Task>
std::vector<CalFrame> Plotted(CalibrationStack& stack, const std::string& id, Task& task, size_t expected) {
  QtTaskManager bridge;
  std::vector<CalFrame> plotted;
  int deliveries = 0;
  QObject::connect(&bridge, &QtTaskManager::liveWaveReady,
                   [&](const std::string& task_id, const std::vector<CalFrame>& frames) {
                     EXPECT_EQ(task_id, id);
                     plotted.insert(plotted.end(), frames.begin(), frames.end());
                     ++deliveries;
                   });
  task.ResetLiveFrames();
  bridge.StartLiveWave(id, SourceOf(task));
  auto done = std::make_shared<std::atomic<bool>>(false);
  TaskCallbacks callbacks;
  callbacks.on_finished = [done](const std::string&, const TaskOutcome&) { done->store(true); };
  EXPECT_TRUE(stack.engine.Start(id, callbacks));
  EXPECT_TRUE(test_support::PumpUntil([&] { return done->load() && plotted.size() >= expected; }, 30000));
  EXPECT_GT(deliveries, 3) << "the stream should arrive over several ticks";
  bridge.StopLiveWave();
  EXPECT_TRUE(WaitFor([&] { return stack.engine.active_threads() == 0; }));
  return plotted;
}

TEST(CalibrationLiveWave, MotorSideSamplesReachThePlotOnceInOrder) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetLineRate(230400);  // about 1 s for the stream
  const std::vector<CalFrame> sweep = sim::MotorSweep(2, [](double f) { return 0.01 * f; });
  stack.drive.SetMotorCalibration(MotorWriteBack(MotorOldStreamOf(2, sweep)));

  const std::vector<CalFrame> plotted = Plotted(stack, "calibration_motor", stack.motor(), sweep.size());

  ASSERT_EQ(plotted.size(), sweep.size());
  for (size_t i = 0; i < plotted.size(); ++i) {
    ASSERT_EQ(plotted[i].count, i);
    ASSERT_EQ(plotted[i].refer, sweep[i].refer);
    ASSERT_EQ(plotted[i].err, sweep[i].err);
  }
  EXPECT_TRUE(stack.motor().outcome().success) << stack.motor().outcome().message;
}

TEST(CalibrationLiveWave, OutputShaftSamplesReachThePlotOnceInOrder) {
  CalibrationStack stack;
  ASSERT_TRUE(stack.ready()) << stack.drive.error();
  stack.drive.SetLineRate(230400);
  stack.drive.SetOutputCalibration({.stream = OutputNewStreamOf(1500, sim::CompTableFrame('H', 1))});

  const std::vector<CalFrame> plotted = Plotted(stack, "calibration_output", stack.output(), 1500);

  ASSERT_EQ(plotted.size(), 1500u);
  for (size_t i = 0; i < plotted.size(); ++i)
    ASSERT_EQ(plotted[i].ad_h1, static_cast<float>(800 + i) / 800.0f);
}

}  // namespace
}  // namespace jz::core::console_test
