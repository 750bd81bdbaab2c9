// The v0 tasks over the UART console end to end: task -> transport hub -> serial port on a
// pseudo-terminal -> the simulated drive's v0 side, and back through the UART store, the v0 parser
// and the task's mailbox box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tasks/v0_tasks.h"
#include "tests/support/v0_device_simulator.h"
#include "tests/support/v0_feeder.h"
#include "tests/tasks/console_task_fixture.h"

namespace jz::core {
namespace {

using std::chrono::milliseconds;
using task_test::RunResult;
using ::testing::ElementsAre;

// Starts from the console fixture's UART task config and switches the channel to V0Uart, so both
// v0 tasks talk through the v0 side of the link.
TaskConfig V0UartConfig(const std::string& id) {
  TaskConfig config = console_test::UartConfig(id);
  config.channel = Channel::V0Uart;
  return config;
}

// Members are built in order: the stack, then the device, the link onto the stack's drive, and the
// feeder from the UART store to the mailbox. They are destroyed in reverse, so the link and feeder
// go before the stack they point into.
class V0UartTasks : public ::testing::Test {
 protected:
  // A stack that failed to open its pseudo-terminal ends the test here, before any task is
  // registered.
  void SetUp() override {
    ASSERT_TRUE(stack.ready());
    stack.engine.RegisterTask(std::make_shared<ReadDeviceInfoV0Task>(V0UartConfig("read_device_info_v0")));
    stack.engine.RegisterTask(
        std::make_shared<EncoderCalibrationV0Task>(V0UartConfig("encoder_calibration_v0")));
  }

  console_test::ConsoleStack stack;
  std::shared_ptr<sim::V0Device> device = std::make_shared<sim::V0Device>();
  sim::V0UartLink link{&stack.drive, device};
  test::V0Feeder feeder{&stack.engine.uart_store, nullptr, &stack.engine.mailbox};
};

// The first run gets a 43-byte reply and fails, leaving hw_ver at 0. The second run gets a 60-byte
// reply whose extra bytes must be ignored.
TEST_F(V0UartTasks, DeviceInformationNeedsFortyFourBytesAndKeepsTheFirstFortyFour) {
  auto& task = stack.task<ReadDeviceInfoV0Task>("read_device_info_v0");
  device->SetDeviceInfo(sim::DeviceInfoPayload(1, 2, 3, "hw", "dev", 43));
  RunResult run = stack.Run("read_device_info_v0");
  EXPECT_EQ(run.outcome.message, "response too short: 43");
  EXPECT_EQ(task.info.hw_ver, 0u);

  // A 16-character text has no terminating NUL; the 16 bytes past the record are not kept.
  sim::Bytes payload = sim::DeviceInfoPayload(0x01020304, 0x11, 0x22, "ABCDEFGHIJKLMNOP", "drive-7", 60);
  // Bytes 44 to 59 become 0x77, so a text read past the 44-byte record would show them.
  std::fill(payload.begin() + 44, payload.end(), 0x77);
  device->SetDeviceInfo(payload);
  // Another command's reply first: not taken.
  device->SetBehaviour(1, 2, {});
  // Before the real reply the drive answers with command set 1, id 2, and the task must wait on
  // past it.
  device->SetBehaviour(0, 1, {.other_first = std::make_pair(uint8_t{1}, uint8_t{2})});
  run = stack.Run("read_device_info_v0");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(task.info.hw_ver, 0x01020304u);
  EXPECT_EQ(task.info.bl_ver, 0x11u);
  EXPECT_EQ(task.info.fw_ver, 0x22u);
  EXPECT_EQ(V0DeviceInfo::Text(task.info.hw_info), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(V0DeviceInfo::Text(task.info.dev_info), "drive-7");

  // The request as the drive read it off the line.
  const auto requests = device->requests();
  // One request per run: the failed run and the successful one each sent a single request, and the
  // other reply sent first added none.
  ASSERT_EQ(requests.size(), 2u);
  // A total length of 8 with an empty payload means the request is the header alone.
  EXPECT_EQ(requests[0].total_length, 8);
  EXPECT_EQ(requests[0].word_bit12, 1);
  EXPECT_EQ(requests[0].b3_high, 3);
  EXPECT_EQ(requests[0].b3_low, 0);
  EXPECT_EQ(requests[0].b4_high, 1);
  EXPECT_EQ(requests[0].b4_low, 0);
  EXPECT_EQ(requests[0].cmd_set, 0);
  EXPECT_EQ(requests[0].cmd_id, 1);
  EXPECT_TRUE(requests[0].payload.empty());
}

TEST_F(V0UartTasks, DeviceInformationTimesOutOnASilentDrive) {
  device->SetBehaviour(0, 1, {.silent = true});
  const RunResult run = stack.Run("read_device_info_v0");
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "GET_DEV_INFO timeout");
}

TEST_F(V0UartTasks, AStopEndsTheWaitsOfBothTasks) {
  device->SetBehaviour(0, 1, {.silent = true});
  // The hook waits until the drive has seen exactly one request and then stops the task, so the
  // stop lands while the task waits for the reply.
  RunResult run = task_test::RunTask(stack.engine, "read_device_info_v0", milliseconds(5000), [&] {
    ASSERT_TRUE(task_test::WaitFor([&] { return device->request_count(0, 1) == 1; }));
    stack.engine.Stop("read_device_info_v0");
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");

  // Stopped while polling: cancelled before the next poll.
  device->SetCalDataScript({sim::CalDataPayload(1, 0, 0, 0, 0, 0, 0, 0)});
  run = task_test::RunTask(stack.engine, "encoder_calibration_v0", milliseconds(5000), [&] {
    ASSERT_TRUE(task_test::WaitFor([&] { return device->request_count(1, 3) >= 1; }));
    stack.engine.Stop("encoder_calibration_v0");
  });
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
  EXPECT_EQ(device->request_count(1, 2), 0) << "no table request after a stop";
}

TEST_F(V0UartTasks, CalibrationKeepsEverySampleTheLastOneAndTheTable) {
  auto& task = stack.task<EncoderCalibrationV0Task>("encoder_calibration_v0");
  // A short pause keeps five polls quick.
  task.poll_pause = milliseconds(1);
  sim::Bytes short_reply = sim::CalDataPayload(2, 9, 9, 9, 9, 9, 9, 9);
  // Dropping the last byte makes this reply one byte short. The task polls past it and keeps no
  // sample from it.
  short_reply.pop_back();
  device->SetCalDataScript({sim::CalDataPayload(1, 0, 0, 0, 0, 0, 0, 0),
                            sim::CalDataPayload(2, 100, 101, -5, 1, 2, 3, 0x10), short_reply,
                            sim::CalDataPayload(2, 200, 201, 7, 4, 5, 6, 0x20),
                            sim::CalDataPayload(3, 300, 301, -9, 7, 8, 9, 0x30)});
  const RunResult run = stack.Run("encoder_calibration_v0");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  // The count of three comes from the two status-2 samples plus the one carried by the status-3
  // end. The status-1 reply and the short reply add none.
  EXPECT_THAT(run.progress,
              ElementsAre("encoder cal accepted", "encoder cal end, samples=3", "encoder cal v0 done"));
  ASSERT_EQ(task.samples.size(), 3u);
  EXPECT_EQ(task.samples[0].ref, 100);
  EXPECT_EQ(task.samples[0].err, -5);
  EXPECT_EQ(task.samples[0].raw2, 3);
  EXPECT_EQ(task.samples[1].flags, 0x20);
  EXPECT_EQ(task.samples[2].ref, 300) << "the sample carried with the end is kept";
  EXPECT_EQ(task.samples[2].err, -9);
  EXPECT_TRUE(task.accepted);
  EXPECT_TRUE(task.finished);
  EXPECT_TRUE(task.lut_received && task.lut_valid);
  // Both ends of the 256-entry table the device returns when no table has been set.
  EXPECT_EQ(task.lut[0], 255);
  EXPECT_EQ(task.lut[255], 0);
  // Request, five polls (the short reply is polled past), table.
  EXPECT_EQ(device->request_count(1, 0), 1);
  EXPECT_EQ(device->request_count(1, 3), 5);
  EXPECT_EQ(device->request_count(1, 2), 1);
  // The first request seen is the start request, and it carries a single zero byte.
  EXPECT_EQ(device->requests()[0].payload, sim::Bytes{0});
}

TEST_F(V0UartTasks, EveryHundredthSampleIsReported) {
  auto& task = stack.task<EncoderCalibrationV0Task>("encoder_calibration_v0");
  task.poll_pause = milliseconds(0);
  // 150 status-2 samples and a status-3 end give 151 samples. The count passes 100 once, so
  // exactly one "cal samples 100" line appears; the longer limit allows for the 151 round trips.
  std::vector<sim::Bytes> script(150, sim::CalDataPayload(2, 1, 2, 3, 4, 5, 6, 7));
  script.push_back(sim::CalDataPayload(3, 1, 2, 3, 4, 5, 6, 7));
  device->SetCalDataScript(script);
  const RunResult run = stack.Run("encoder_calibration_v0", milliseconds(20000));
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_THAT(run.progress, ElementsAre("encoder cal accepted", "cal samples 100",
                                        "encoder cal end, samples=151", "encoder cal v0 done"));
}

// The task object and the device settings persist across runs, so each step changes one thing from
// the step before, and accepted and finished reflect the latest run.
TEST_F(V0UartTasks, CalibrationFailures) {
  auto& task = stack.task<EncoderCalibrationV0Task>("encoder_calibration_v0");
  task.poll_pause = milliseconds(1);
  // A nonzero result in the start reply means rejection, so no polling happens.
  device->SetCalResult(5);
  EXPECT_EQ(stack.Run("encoder_calibration_v0").outcome.message, "encoder cal rejected, result=5");
  EXPECT_FALSE(task.accepted);

  device->SetCalResult(0);
  device->SetCalDataScript({sim::CalDataPayload(1, 0, 0, 0, 0, 0, 0, 0)});
  // Polls that only ever see status 1 run out after 300 ms, after the start was accepted.
  task.polling_limit = milliseconds(300);
  RunResult run = stack.Run("encoder_calibration_v0");
  EXPECT_EQ(run.outcome.message, "encoder cal polling timeout");
  EXPECT_TRUE(task.accepted);
  EXPECT_FALSE(task.finished);

  device->SetCalDataScript({sim::CalDataPayload(3, 0, 0, 0, 0, 0, 0, 0)});
  // 255 bytes is one short of the 256 table entries.
  device->SetLut(sim::Bytes(255, 1));
  EXPECT_EQ(stack.Run("encoder_calibration_v0").outcome.message, "encoder lut response too short");
  // The table request now gets no answer, and the shorter reply timeout brings the failure within
  // 200 ms.
  device->SetBehaviour(1, 2, {.silent = true});
  task.reply_timeout_ms = 200;
  EXPECT_EQ(stack.Run("encoder_calibration_v0").outcome.message, "encoder lut timeout");
  // An empty reply to the start request fails the length check before the status is read.
  device->SetBehaviour(1, 0, {.payload = sim::Bytes{}});
  EXPECT_EQ(stack.Run("encoder_calibration_v0").outcome.message, "encoder cal response too short");
  // A silent drive on the start request runs out the 200 ms request timeout.
  device->SetBehaviour(1, 0, {.silent = true});
  task.request_timeout_ms = 200;
  EXPECT_EQ(stack.Run("encoder_calibration_v0").outcome.message, "encoder cal request timeout");
}

}  // namespace
}  // namespace jz::core
