// The CANopen and v0 tasks without a transport: what they refuse without a link, the read-only
// parameter words, and the exact frames on the wire recorded by a transmit interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/canopen_tasks.h"
#include "tasks/task_registry.h"
#include "tasks/v0_tasks.h"
#include "tests/support/canopen_sdo_server.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/task_run.h"

namespace jz::core {
namespace {

using task_test::RunResult;
using task_test::RunTask;
using Bytes = std::vector<uint8_t>;

// Only sdo_read_canopen reports a different message; every task must end in Failed whatever the
// message.
TEST(CanopenAndV0Tasks, WithoutATransmitInterfaceNothingIsSent) {
  const struct {
    const char* id;
    const char* message;
  } cases[] = {{"sdo_read_canopen", "io or can not bound"},
               {"sdo_write_canopen", "io not bound"},
               {"nmt_state_canopen", "io not bound"},
               {"pdo_switch_canopen", "io not bound"},
               {"pdo_mapping_canopen", "io not bound"},
               {"motor_debug_canopen", "io not bound"},
               {"read_param_canopen", "io not bound"},
               {"write_param_canopen", "io not bound"},
               {"motor_enable_canopen", "io not bound"},
               {"motor_clear_error_canopen", "io not bound"},
               {"read_device_info_v0", "io not bound"},
               {"read_device_info_v0_can", "io not bound"},
               {"encoder_calibration_v0", "io not bound"},
               {"encoder_calibration_v0_can", "io not bound"},
               {"encoder_calibration_test_v0_can", "io not bound"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TaskManager engine;
    RegisterAllTasks(engine, nullptr);
    const RunResult run = RunTask(engine, c.id);
    EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
    EXPECT_EQ(run.outcome.message, c.message);
  }
}

TEST(CanopenAndV0Tasks, ParameterWordsThatAreNeverWritten) {
  // RIDs -1 and 41, outside 0 to 40, are not read-only; besides 11 to 20, the CANopen write also
  // keeps RID 8 read-only, which the CAN write does not.
  for (int rid = -1; rid <= 41; ++rid)
    EXPECT_EQ(WriteParamCanopenTask::IsReadOnly(rid), rid == 8 || (rid >= 11 && rid <= 20)) << rid;
}

// Engine -> task -> recording interface -> a drive's SDO server -> CAN receive store. The server's answer
// lands in the store on the task's own thread while it sends, before the task waits for it.
struct RecordedCanopenStack {
  // Node 9 puts SDO requests on 0x600 + 9 = 0x609.
  static constexpr uint8_t kNode = 9;
  sim::SimulatedCanBus bus;
  test::RecordingIo io;
  TaskManager engine;
  std::shared_ptr<sim::CanopenSdoServer> sdo;

  RecordedCanopenStack() {
    sim::SimulatedCanDrive& drive = bus.AddDrive({kNode, 0}, sim::SampleRecord(ParamVersion::kV39));
    // The server serves the drive's own parameter store, so an SDO read returns words of the
    // sample record.
    sdo = std::make_shared<sim::CanopenSdoServer>(kNode, &drive.params());
    drive.AddHandler(sdo);
    bus.SetAnswersAtOnce(true);
    bus.SetSink([this](const sim::CanFrame& frame) { engine.can_store.PushCan(sim::ToPacket(frame)); });
    io.SetCanPeer([this](uint32_t id, const Bytes& data) { bus.Deliver({id, data}); });
    RegisterAllTasks(engine, &io);
  }
  ~RecordedCanopenStack() {
    engine.StopAll();
    // Same teardown order as DirectCanStack: runs end before the peer and sink are cleared.
    task_test::WaitFor([&] { return engine.active_threads() == 0; });
    io.SetCanPeer({});
    bus.SetSink({});
    bus.WaitIdle();
  }
};

TEST(CanopenAndV0Tasks, AMotorCommandOutsideTheFourWritesZero) {
  RecordedCanopenStack stack;
  TaskConfig config;
  config.id = "motor_other_canopen";
  config.name = config.id;
  config.channel = Channel::Can;
  // Command 7 lies outside the four known commands; the task still runs and writes zero.
  auto task = std::make_shared<MotorCommandCanopenTask>(config, static_cast<MotorCommand>(7));
  EXPECT_STREQ(task->CommandName(), "unknown");
  task->SetCanParams(RecordedCanopenStack::kNode, 0x7E, 3);
  // SetCanParams' first argument becomes the node id.
  EXPECT_EQ(task->node_id, RecordedCanopenStack::kNode);
  stack.engine.RegisterTask(task);
  const RunResult run = RunTask(stack.engine, "motor_other_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  ASSERT_EQ(stack.io.sends().size(), 1u);
  EXPECT_EQ(stack.io.sends()[0].id, 0x600u + RecordedCanopenStack::kNode);
  // 0x23 is an expedited four-byte SDO download; bytes 1 to 3 name index 0x2002, subindex 1,
  // followed by four zero data bytes.
  EXPECT_EQ(stack.io.sends()[0].data, (Bytes{0x23, 0x02, 0x20, 0x01, 0, 0, 0, 0}));
}

TEST(CanopenAndV0Tasks, SdoReadOfTheRecordedWire) {
  RecordedCanopenStack stack;
  auto& task = dynamic_cast<SdoReadCanopenTask&>(*stack.engine.GetTask("sdo_read_canopen"));
  task.SetCanParams(RecordedCanopenStack::kNode, 0, 0);
  task.index = 0x2000;
  task.sub_index = 1;
  const RunResult run = RunTask(stack.engine, "sdo_read_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  // 0x40 is an SDO upload request for index 0x2000 (bytes 00 20), subindex 1.
  EXPECT_EQ(stack.io.sends()[0].data, (Bytes{0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0}));
  EXPECT_EQ(task.data_len, 4u);
  const uint32_t word = sim::SampleRecord(ParamVersion::kV39).words[0];
  EXPECT_EQ(task.data[0], static_cast<uint8_t>(word));
  // The four answered bytes hold word 0 least significant first: data[0] is its low byte, data[3]
  // its high byte.
  EXPECT_EQ(task.data[3], static_cast<uint8_t>(word >> 24));
}

// No peer is set here, so nothing ever answers; the short probe timeout keeps the run brief, and
// the run still succeeds.
TEST(CanopenAndV0Tasks, V0RequestsOverCanAreCutIntoEightBytePieces) {
  test::RecordingIo io;
  TaskManager engine;
  RegisterAllTasks(engine, &io);
  auto& task =
      dynamic_cast<EncoderCalibrationTestV0Task&>(*engine.GetTask("encoder_calibration_test_v0_can"));
  task.SetCanParams(0x3A5, 0, 0);
  task.probe_timeout_ms = 50;
  const RunResult run = RunTask(engine, "encoder_calibration_test_v0_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  const auto sends = io.sends();
  // Seven sends in all; only the first two, the 9-byte request cut into 8 and 1 bytes, are
  // checked.
  ASSERT_EQ(sends.size(), 7u);
  const uint8_t zero = 0;
  const Bytes request = v0cmd::EncodeRequest(1, 0, &zero, 1);
  ASSERT_EQ(request.size(), 9u);
  // The task was given 0x3A5, and its frames go out on 0x7A5, which is 0x400 higher.
  EXPECT_EQ(sends[0].id, 0x7A5u);
  EXPECT_EQ(sends[0].data, Bytes(request.begin(), request.begin() + 8));
  EXPECT_EQ(sends[1].data, Bytes{request[8]});
  // Header: start byte, length 9 in bits 2-11 with bit 12 set, 0x30, 0x10, group 1, code 0.
  EXPECT_EQ(request[0], 0x5A);
  // (9 << 2) | (1 << 12) = 36 + 4096 = 0x1024, so bytes 1 and 2 are 0x24 and 0x10.
  EXPECT_EQ(request[1] | (request[2] << 8), (9 << 2) | (1 << 12));
  EXPECT_EQ(request[3], 0x30);
  EXPECT_EQ(request[4], 0x10);
  EXPECT_EQ(request[5], 1);
  EXPECT_EQ(request[6], 0);
}

}  // namespace
}  // namespace jz::core
