// The periodic debug sender and the motor commands over both CAN links: the serial CAN adapter on a
// pseudo-terminal and the emulated USB adapter through the real libusb, to a simulated drive that
// records the control frames it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "tasks/motor_debug_task.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_fixture.h"

namespace jz::core::can_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDriveCanId = 0x21;
constexpr uint32_t kControlMode = 2;  // frames on 0x221
const Bytes kDebugFrame = {0x7F, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};

class MotorLinkTest : public CanLinkTest {};

TEST_P(MotorLinkTest, MotorCommandsLandBetweenDebugFramesOfATenMillisecondRun) {
  sim::SimulatedCanDrive& drive = bus->AddDrive({kDriveCanId, 0x121}, sim::SampleRecord(ParamVersion::kV39));
  auto control = std::make_shared<sim::MotorControlHandler>();
  drive.AddHandler(control);
  auto sender = std::dynamic_pointer_cast<MotorDebugTask>(engine->GetTask("motor_debug_send"));
  sender->SetDebugFrame(kDebugFrame.data(), kDebugFrame.size());
  sender->SetInterval(10);
  sender->SetCanParams(kDriveCanId, 0x121, kControlMode);
  ASSERT_TRUE(engine->Start("motor_debug_send", {}));
  const auto debug_frames = [&] {
    size_t n = 0;
    for (const auto& received : control->frames()) n += received.frame.data == kDebugFrame ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(task_test::WaitFor([&] { return debug_frames() >= 5; }));

  for (const char* id : {"motor_enable", "motor_save_zero", "motor_disable"}) {
    engine->GetTask(id)->SetCanParams(kDriveCanId, 0x121, kControlMode);
    const TaskOutcome outcome = engine->StartAndWait(id, 3000);
    EXPECT_TRUE(outcome.success) << id << ": " << outcome.message;
  }
  const size_t after_commands = debug_frames();
  ASSERT_TRUE(task_test::WaitFor([&] { return debug_frames() >= after_commands + 5; }));
  engine->Stop("motor_debug_send");
  ASSERT_TRUE(task_test::WaitFor([&] { return !engine->IsRunning("motor_debug_send"); }));

  const auto frames = control->frames();
  std::vector<uint8_t> codes;
  std::vector<std::chrono::steady_clock::time_point> debug_times;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame.id, 0x221u);
    EXPECT_FALSE(frames[i].frame.extended);
    if (frames[i].frame.data == kDebugFrame) {
      debug_times.push_back(frames[i].at);
      continue;
    }
    ASSERT_EQ(frames[i].frame.data.size(), 8u);
    codes.push_back(frames[i].frame.data[7]);
  }
  // The commands leave among the debug frames, which run on before and after them.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().frame.data, kDebugFrame);
  EXPECT_EQ(frames.back().frame.data, kDebugFrame);
  EXPECT_EQ(codes, (Bytes{0xFC, 0xFE, 0xFD}));
  // Loose bounds on the pace: ten debug frames take at least 90 ms at a 10 ms period.
  ASSERT_GE(debug_times.size(), 10u);
  EXPECT_GE(debug_times.back() - debug_times.front(),
            std::chrono::milliseconds(10 * static_cast<int>(debug_times.size() - 1) - 10));
  // The drive answered none of them.
  EXPECT_TRUE(bus->frames(sim::FrameSource::kDrive).empty());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, MotorLinkTest, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

}  // namespace
}  // namespace jz::core::can_test
