// The periodic debug sender and the motor commands over both CAN links: the serial CAN adapter on a
// pseudo-terminal and the emulated USB adapter through the real libusb, to a simulated drive that
// records the control frames it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "tasks/motor_debug_task.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/can/can_link_fixture.h"
#include "tests/tasks/scripted_sender_timing.h"

namespace jz::core::can_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDriveCanId = 0x21;
constexpr uint32_t kControlMode = 2;  // frames on 0x221
const Bytes kDebugFrame = {0x7F, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01};

// The sender's clock in these tests: virtual, as the scripted one, so that the times of its sends are its
// own and no stall of a loaded machine shows in them; but its sleeps and its priority are the system's, so
// that the frames leave over the link at about the real pace.
class PacedScriptedTiming : public task_test::ScriptedSenderTiming {
 public:
  bool RaiseToTimeCritical() override { return system_->RaiseToTimeCritical(); }
  void SleepMs(int ms) override {
    system_->SleepMs(ms);
    ScriptedSenderTiming::SleepMs(ms);
  }

 private:
  std::shared_ptr<SenderTiming> system_ = SystemSenderTiming();
};

class MotorLinkTest : public CanLinkTest {
 protected:
  // One frame as the sender handed it on, at the time of its own clock.
  struct Sent {
    int64_t at_us = 0;
    Bytes data;
  };

  // The engine's tasks send through `link`, which notes each frame with the sender's time on the sender's
  // thread and hands it on to the hub. Members: they outlive the runs, which the fixture's TearDown stops.
  void SendThroughTheTimedLink(MotorDebugTask& sender) {
    sender.SetTiming(timing);
    IoInterface* const hub = engine->io.load();
    link.SetCanPeer([this, hub](uint32_t id, const Bytes& data) {
      {
        std::lock_guard lock(sent_mutex);
        sent.push_back({timing->now_us(), data});
      }
      hub->SendCan(id, data.data(), data.size());
    });
    engine->io.store(&link);
  }

  std::vector<Sent> SentSoFar() {
    std::lock_guard lock(sent_mutex);
    return sent;
  }

  std::shared_ptr<PacedScriptedTiming> timing = std::make_shared<PacedScriptedTiming>();
  test::RecordingIo link;
  std::mutex sent_mutex;
  std::vector<Sent> sent;
};

TEST_P(MotorLinkTest, MotorCommandsLandBetweenDebugFramesOfATenMillisecondRun) {
  sim::SimulatedCanDrive& drive = bus->AddDrive({kDriveCanId, 0x121}, sim::SampleRecord(ParamVersion::kV39));
  auto control = std::make_shared<sim::MotorControlHandler>();
  drive.AddHandler(control);
  auto sender = std::dynamic_pointer_cast<MotorDebugTask>(engine->GetTask("motor_debug_send"));
  sender->SetDebugFrame(kDebugFrame.data(), kDebugFrame.size());
  sender->SetInterval(10);
  sender->SetCanParams(kDriveCanId, 0x121, kControlMode);
  SendThroughTheTimedLink(*sender);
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
  // The last frames may still be on their way over the link.
  ASSERT_TRUE(task_test::WaitFor([&] { return control->frames().size() >= SentSoFar().size(); },
                                 std::chrono::seconds(10)));

  // What the drive received, in the order it arrived.
  const auto frames = control->frames();
  std::vector<Bytes> received;
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame.id, 0x221u);
    EXPECT_FALSE(frames[i].frame.extended);
    received.push_back(frames[i].frame.data);
    if (frames[i].frame.data == kDebugFrame) continue;
    ASSERT_EQ(frames[i].frame.data.size(), 8u);
    codes.push_back(frames[i].frame.data[7]);
  }
  // The commands leave among the debug frames, which run on before and after them.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().frame.data, kDebugFrame);
  EXPECT_EQ(frames.back().frame.data, kDebugFrame);
  EXPECT_EQ(codes, (Bytes{0xFC, 0xFE, 0xFD}));
  // Every frame the sender handed on reached the drive, in the order sent.
  const std::vector<Sent> handed = SentSoFar();
  std::vector<Bytes> handed_data;
  for (const Sent& one : handed) handed_data.push_back(one.data);
  EXPECT_EQ(received, handed_data);
  // The pace on the sender's own clock: each debug frame one period after the one before, the commands
  // taking none of it.
  std::vector<int64_t> debug_times;
  for (const Sent& one : handed)
    if (one.data == kDebugFrame) debug_times.push_back(one.at_us);
  ASSERT_GE(debug_times.size(), 10u);
  for (size_t i = 1; i < debug_times.size(); ++i)
    EXPECT_EQ(debug_times[i] - debug_times[i - 1], 10000) << "debug frame " << i;
  // The drive answered none of them.
  EXPECT_TRUE(bus->frames(sim::FrameSource::kDrive).empty());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, MotorLinkTest, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

}  // namespace
}  // namespace jz::core::can_test
