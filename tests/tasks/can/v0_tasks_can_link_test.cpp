// The v0 tasks over CAN end to end: requests cut into frames on 0x700 + the CAN id, the drive's
// replies in pieces on its reply identifier, back through the CAN display queue, the v0 parser and the
// task's mailbox box; over the serial CAN adapter and over the USB adapter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tasks/v0_tasks.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/v0_device_simulator.h"
#include "tests/support/v0_feeder.h"
#include "tests/tasks/can/can_link_fixture.h"

namespace jz::core::can_test {
namespace {

using std::chrono::milliseconds;
using task_test::RunResult;
using ::testing::ElementsAre;

// The drive's CAN id; requests go out on 0x700 plus it.
constexpr uint32_t kCanId = 0x123;
// 0x700 + 0x123 = 0x723, the identifier every request frame must carry.
constexpr uint32_t kRequestId = 0x723;

class V0CanTasks : public CanLinkTest {
 public:
  void SetUp() override {
    CanLinkTest::SetUp();
    drive = &bus->AddDrive({kCanId, 0}, sim::SampleRecord(ParamVersion::kV39));
    drive->AddHandler(std::make_shared<sim::V0CanHandler>(device, 0x745));
    // All three v0 CAN tasks address the one simulated drive.
    for (const char* id :
         {"read_device_info_v0_can", "encoder_calibration_v0_can", "encoder_calibration_test_v0_can"})
      engine->GetTask(id)->SetCanParams(kCanId, 0, 0);
    // The feeder is given the engine's CAN store and mailbox, the path the replies take back to
    // the tasks; TearDown resets it before the base fixture's TearDown runs.
    feeder = std::make_unique<test::V0Feeder>(nullptr, &engine->can_store, &engine->mailbox);
  }

  void TearDown() override {
    feeder.reset();
    CanLinkTest::TearDown();
  }

  // Each request frame is checked to be on kRequestId, and only the payload lengths are kept,
  // showing how each request was cut into frames.
  std::vector<size_t> RequestLengths() const {
    std::vector<size_t> lengths;
    for (const auto& frame : Requests()) {
      EXPECT_EQ(frame.frame.id, kRequestId);
      lengths.push_back(frame.frame.data.size());
    }
    return lengths;
  }

  std::shared_ptr<sim::V0Device> device = std::make_shared<sim::V0Device>();
  sim::SimulatedCanDrive* drive = nullptr;
  std::unique_ptr<test::V0Feeder> feeder;
};

TEST_P(V0CanTasks, DeviceInformationRequestIsOneFrameOnSevenHundredPlusTheId) {
  auto& t = task<ReadDeviceInfoV0Task>("read_device_info_v0_can");
  // The last payload argument is the reply's length: the run below accepts it, and the second run,
  // with 43, fails with that length in its message.
  device->SetDeviceInfo(sim::DeviceInfoPayload(7, 8, 9, "hw-can", "dev-can", 60));
  device->SetBehaviour(0, 1, {.other_first = std::make_pair(uint8_t{0}, uint8_t{2})});
  const RunResult run = Run("read_device_info_v0_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(t.info.fw_ver, 9u);
  EXPECT_EQ(V0DeviceInfo::Text(t.info.dev_info), "dev-can");
  EXPECT_THAT(RequestLengths(), ElementsAre(8u));
  EXPECT_EQ(Requests()[0].frame.data, v0cmd::EncodeRequest(0, 1, nullptr, 0));

  device->SetDeviceInfo(sim::DeviceInfoPayload(7, 8, 9, "hw-can", "dev-can", 43));
  EXPECT_EQ(Run("read_device_info_v0_can").outcome.message, "response too short: 43");
}

// The probe sends commands 0x0, 0x3, 0x2, 0x4, 0x5 in that order and records every answer,
// including replies longer than one frame.
TEST_P(V0CanTasks, ProbeGetsEveryAnswerAndCutsANineByteRequestInTwo) {
  auto& t = task<EncoderCalibrationTestV0Task>("encoder_calibration_test_v0_can");
  device->SetIdentData(sim::Bytes(36, 0x42));
  const RunResult run = Run("encoder_calibration_test_v0_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_THAT(run.progress, ElementsAre("probe cmd 0x0 ok", "probe cmd 0x3 ok", "probe cmd 0x2 ok",
                                        "probe cmd 0x4 ok", "probe cmd 0x5 ok"));
  EXPECT_TRUE(t.finished);
  ASSERT_EQ(t.replies.size(), 5u);
  EXPECT_EQ(t.replies[0].payload, sim::Bytes{0});
  // Reply 2 is 256 bytes, far more than one frame, so it has to be put back together from the
  // drive's pieces.
  EXPECT_EQ(t.replies[2].payload.size(), 256u);
  EXPECT_EQ(t.replies[4].payload, sim::Bytes(36, 0x42));
  // 9-byte requests (one payload byte) as 8 + 1, the others as one frame of 8.
  EXPECT_THAT(RequestLengths(), ElementsAre(8u, 1u, 8u, 1u, 8u, 8u, 8u));
}

// Every probe command is silent, so each wait ends at probe_timeout_ms; the run still counts as a
// success, with five failed replies after about 750 ms.
TEST_P(V0CanTasks, ProbeOfASilentDriveEndsWithFiveTimeouts) {
  auto& t = task<EncoderCalibrationTestV0Task>("encoder_calibration_test_v0_can");
  t.probe_timeout_ms = 150;
  for (uint8_t code = 0; code <= 5; ++code) device->SetBehaviour(1, code, {.silent = true});
  const RunResult run = Run("encoder_calibration_test_v0_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_THAT(run.progress,
              ElementsAre("probe cmd 0x0 timeout", "probe cmd 0x3 timeout", "probe cmd 0x2 timeout",
                          "probe cmd 0x4 timeout", "probe cmd 0x5 timeout"));
  for (const auto& reply : t.replies) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "timeout");
  }
}

TEST_P(V0CanTasks, ProbeStoppedDuringTheFirstWaitEndsBeforeTheSecond) {
  auto& t = task<EncoderCalibrationTestV0Task>("encoder_calibration_test_v0_can");
  device->SetBehaviour(1, 0, {.silent = true});
  const RunResult run = Run("encoder_calibration_test_v0_can", [&] {
    // Two program frames are the whole first request (9 bytes as 8 + 1), so the stop lands while
    // the task waits for the answer to 0x0, which never comes.
    ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, 2));
    engine->Stop("encoder_calibration_test_v0_can");
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
  EXPECT_THAT(run.progress, ElementsAre("probe cmd 0x0 stopped"));
  ASSERT_EQ(t.replies.size(), 1u);
  EXPECT_EQ(t.replies[0].error, "stopped");
  // Command 0x3 is the second probe; no request for it shows the task ended before its second
  // wait.
  EXPECT_EQ(device->request_count(1, 3), 0);
}

TEST_P(V0CanTasks, CalibrationRunOverCan) {
  auto& t = task<EncoderCalibrationV0Task>("encoder_calibration_v0_can");
  // A 1 ms pause keeps the polling of the two scripted sample payloads short.
  t.poll_pause = milliseconds(1);
  device->SetCalDataScript({sim::CalDataPayload(2, 10, 11, 12, 13, 14, 15, 16),
                            sim::CalDataPayload(3, 20, 21, 22, 23, 24, 25, 26)});
  const RunResult run = Run("encoder_calibration_v0_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  ASSERT_EQ(t.samples.size(), 2u);
  EXPECT_EQ(t.samples[1].ref, 20);
  EXPECT_EQ(t.lut[1], 254);
  EXPECT_THAT(run.progress,
              ElementsAre("encoder cal accepted", "encoder cal end, samples=2", "encoder cal v0 done"));
}

TEST_P(V0CanTasks, TwoV0TasksNeverRunAtOnce) {
  // The silent answer keeps the probe waiting, so both Start calls below find a v0 task running
  // and are refused; no device information request ever reaches the device.
  device->SetBehaviour(1, 0, {.silent = true});
  const RunResult run = Run("encoder_calibration_test_v0_can", [&] {
    EXPECT_FALSE(engine->Start("read_device_info_v0_can", {}));
    EXPECT_FALSE(engine->Start("encoder_calibration_v0_can", {}));
    engine->Stop("encoder_calibration_test_v0_can");
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(device->request_count(0, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, V0CanTasks, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

}  // namespace
}  // namespace jz::core::can_test
