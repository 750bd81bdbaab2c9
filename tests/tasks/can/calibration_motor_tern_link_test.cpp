// "calibration_motor_Tern" end to end, over the serial CAN adapter and over the USB adapter, against the
// simulated drive's Tern calibration: both sides, frames that are not the run's, the output side's short
// table, missing entries, frames left over from a stopped run, and a silent drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tasks/calibration_motor_tern_task.h"
#include "tests/support/can_tern_cal_sim.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_fixture.h"

namespace jz::core::can_test {
namespace {

using task_test::RunResult;
using task_test::WaitFor;

constexpr char kId[] = "calibration_motor_Tern";
constexpr uint32_t kCanId = 0x0123;
constexpr uint32_t kMasterId = 0x0FD;
constexpr uint8_t kMotorSide = 0x5A;
constexpr uint8_t kOutputSide = 0x5C;

// What the task must make of a drive's 16-bit value on each side.
float Radians(uint16_t value, bool output_side) {
  const float counts = output_side ? static_cast<float>(value) : static_cast<float>(static_cast<int16_t>(value));
  return counts * 6.2831855f / 65536.0f;
}

std::string SideName(bool output_side) { return output_side ? "output side" : "motor side"; }

class CanTern : public CanLinkTest {
 public:
  void SetUp() override {
    CanLinkTest::SetUp();
    drive = &bus->AddDrive({kCanId, kMasterId}, sim::SampleRecord(ParamVersion::kV39));
    cal = std::make_shared<sim::TernCalibrationHandler>();
    drive->AddHandlerFirst(cal);
    tern().SetCanParams(kCanId, kMasterId, 3);
  }
  CalibrationMotorTernTask& tern() { return task<CalibrationMotorTernTask>(kId); }
  RunResult RunSide(bool output_side, const std::function<void()>& on_start = {}) {
    tern().output_side = output_side;
    // A whole table with noise is a thousand frames: the emulated USB adapter takes its time on a loaded
    // machine.
    return task_test::RunTask(*engine, kId, std::chrono::seconds(30), on_start);
  }

  sim::SimulatedCanDrive* drive = nullptr;
  std::shared_ptr<sim::TernCalibrationHandler> cal;
};

TEST_P(CanTern, BothSidesTakeTheWholeTableInRadiansAndIgnoreOtherFrames) {
  for (const bool output_side : {false, true}) {
    SCOPED_TRACE(SideName(output_side));
    sim::TernCalBehaviour behaviour;
    behaviour.values = {{5, 0x8000}, {6, 0xFFFF}};
    behaviour.other_types = true;
    behaviour.short_frames = true;
    behaviour.other_ids = true;
    cal->SetBehaviour(behaviour);
    const size_t requests_before = Requests().size();

    const RunResult run = RunSide(output_side);
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    const std::vector<sim::BusFrame> requests = Requests();
    ASSERT_EQ(requests.size(), requests_before + 1);
    EXPECT_EQ(requests.back().frame.id, 0x7FFu);
    EXPECT_EQ(requests.back().frame.data, (sim::Bytes{0x23, 0x01, 0x55,
                                                      output_side ? kOutputSide : kMotorSide, 0x01, 0, 0, 0}));
    EXPECT_EQ(run.progress, (std::vector<std::string>{output_side ? "dir=1" : "npp=7"}));

    CalibrationMotorTernTask& t = tern();
    EXPECT_EQ(t.result_output_side, output_side);
    EXPECT_EQ(t.npp, output_side ? 0u : 7u);
    ASSERT_EQ(t.table.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      const uint16_t sent = behaviour.values.count(i) ? behaviour.values.at(i) : sim::TernEntryValue(i);
      ASSERT_EQ(t.table[i], Radians(sent, output_side)) << i;
    }
    // 0x8000 is half a turn back on the motor side and half a turn forward on the output side.
    EXPECT_EQ(t.table[5], output_side ? 3.1415927f : -3.1415927f);
    EXPECT_EQ(t.table_received, std::vector<bool>(256, true));

    ASSERT_EQ(t.frames.size(), static_cast<size_t>(behaviour.samples));
    for (int k = 0; k < behaviour.samples; ++k) {
      const sim::TernSample s = sim::TernSampleOf(k);
      EXPECT_EQ(t.frames[k].real, Radians(s.a, true));
      EXPECT_EQ(t.frames[k].refer, Radians(s.b, true));
      EXPECT_EQ(t.frames[k].err, Radians(s.c, output_side)) << k;
      EXPECT_EQ(t.frames[k].raw, 0);
    }
    std::vector<CalFrame> live;
    t.PullNewFrames(0, &live);
    ASSERT_EQ(live.size(), t.frames.size());
    std::vector<CalFrame> tail;
    t.PullNewFrames(15, &tail);
    ASSERT_EQ(tail.size(), 5u);
    EXPECT_EQ(tail[0].real, t.frames[15].real);
  }
}

TEST_P(CanTern, OutputSideEndsAfterEntry63OnlyWhenNothingFollows) {
  // Entries 0..63, then silence: the short table, with entries 64..254 never sent.
  sim::TernCalBehaviour behaviour;
  behaviour.last_entry = 63;
  cal->SetBehaviour(behaviour);
  RunResult run = RunSide(true);
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(tern().table[63], Radians(sim::TernEntryValue(63), true));
  EXPECT_EQ(tern().table[64], 0.0f);
  EXPECT_FALSE(tern().table_received[64]);

  // The motor side has no short table: it waits for entry 255.
  tern().timeout_ms = 600;
  run = RunSide(false);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "timeout");

  // Entry 64 right after entry 63 cancels that ending: the run waits for entry 255. The quiet time is
  // long here, so that entry 64 surely comes within it.
  behaviour.last_entry = 64;
  cal->SetBehaviour(behaviour);
  tern().tail_quiet_ms = 1000;
  tern().timeout_ms = 3000;
  run = RunSide(true);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "timeout");
  EXPECT_TRUE(tern().table_received[64]);
}

TEST_P(CanTern, MissingEntriesFailTheRunAndLeaveTheTableReadable) {
  struct Case {
    const char* why;
    bool output_side;
    int last_entry;
    std::vector<int> dropped;
    std::string message;
  };
  const Case cases[] = {
      {"motor side, three entries lost", false, 255, {10, 11, 12}, "table incomplete: 3"},
      {"motor side, the first entry lost", false, 255, {0}, "table incomplete: 1"},
      {"output side, short table with a gap", true, 63, {5}, "table incomplete: 1"},
      {"output side, whole table with gaps past the short one", true, 255, {100, 200}, "table incomplete: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sim::TernCalBehaviour behaviour;
    behaviour.last_entry = c.last_entry;
    behaviour.drop_entries = c.dropped;
    cal->SetBehaviour(behaviour);
    const RunResult run = RunSide(c.output_side);
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
    for (int i = 0; i <= c.last_entry; ++i) {
      const bool lost = std::find(c.dropped.begin(), c.dropped.end(), i) != c.dropped.end();
      ASSERT_EQ(tern().table_received[i], !lost) << i;
      ASSERT_EQ(tern().table[i], lost ? 0.0f : Radians(sim::TernEntryValue(i), c.output_side)) << i;
    }
  }
}

// A run stopped while the drive was still sending leaves its entries in the receive queue; the next run
// must not take them for its own. It drops only those: a packet of another identifier queued before the
// start is still there for its reader after the run.
TEST_P(CanTern, EntriesOfAStoppedRunDoNotFillTheNextOneAndOtherPacketsStayQueued) {
  sim::TernCalBehaviour first;
  first.last_entry = -1;  // information and samples only, then the run is stopped
  cal->SetBehaviour(first);
  CalibrationMotorTernTask& t = tern();
  RunResult run = RunSide(false, [&] {
    std::vector<CalFrame> live;
    ASSERT_TRUE(WaitFor([&] {
      t.PullNewFrames(0, &live);
      return live.size() >= static_cast<size_t>(first.samples);
    }, std::chrono::seconds(10)));
    engine->Stop(kId);
  });
  ASSERT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");

  // The drive's whole table arrives late, after the stop.
  for (int i = 0; i < 256; ++i) {
    const uint16_t v = sim::TernEntryValue(i);
    bus->SendFromDrive({0x7FE, {kMotorSide, 3, static_cast<uint8_t>(i), static_cast<uint8_t>(v),
                                static_cast<uint8_t>(v >> 8), 0, 0, 0}});
  }
  constexpr uint32_t kOtherId = 0x321;
  const sim::Bytes other = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  bus->SendFromDrive({kOtherId, other});
  ASSERT_TRUE(bus->WaitIdle(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitFor([&] { return engine->can_store.can_size() >= 257; }, std::chrono::seconds(10)));

  sim::TernCalBehaviour second;
  second.drop_entries = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  cal->SetBehaviour(second);
  run = RunSide(false);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "table incomplete: 10");
  EXPECT_EQ(cal->starts(), 2);

  const std::optional<CanPacket> kept = engine->can_store.TryPullCan(kOtherId);
  ASSERT_TRUE(kept.has_value()) << "the packet of another identifier was dropped";
  ASSERT_EQ(kept->length, other.size());
  EXPECT_TRUE(std::equal(other.begin(), other.end(), kept->data.begin()));
  EXPECT_FALSE(engine->can_store.TryPullCan(kOtherId).has_value());
}

TEST_P(CanTern, ASilentDriveTimesOutAndAStopEndsTheWait) {
  sim::TernCalBehaviour silent;
  silent.answer = false;
  cal->SetBehaviour(silent);
  tern().timeout_ms = 300;
  RunResult run = RunSide(false);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "timeout");
  EXPECT_EQ(cal->starts(), 1);

  tern().timeout_ms = 30000;
  run = RunSide(true, [&] {
    ASSERT_TRUE(WaitFor([&] { return cal->starts() == 2; }, std::chrono::seconds(10)));
    engine->Stop(kId);
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.cancelled, 1);
  EXPECT_EQ(run.outcome.message, "stop requested");
}

INSTANTIATE_TEST_SUITE_P(BothLinks, CanTern, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

TEST(CalibrationMotorTernTask, WithoutATransportFailsIoNotBound) {
  TaskManager bare;
  TaskConfig config;
  config.id = config.name = kId;
  config.channel = Channel::Can;
  bare.RegisterTask(std::make_shared<CalibrationMotorTernTask>(config));
  const RunResult run = task_test::RunTask(bare, kId);
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "io not bound");
}

}  // namespace
}  // namespace jz::core::can_test
