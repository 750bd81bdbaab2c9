// The firmware flow end to end over the UART console: the engine's own instance (which flows run
// their steps on), the transport hub, a serial port on a pseudo-terminal and the simulated drive.
#include "tasks/firmware_task_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMetaType>

#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/task_log.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/console_task_fixture.h"
#include "transport/customCDC.h"

namespace jz::flow {
namespace {

using core::TaskFlow;
using core::TaskFlowContext;

// Returns the float's raw bits through memcpy. Word 20 of a record holds the gear ratio this way.
// Comparing bits also matches a NaN ratio, where comparing floats with == would not.
uint32_t Bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What the callbacks were called with, in order.
struct Calls {
  // The callbacks run on whatever thread runs the flow's step, while the test reads the lines. So
  // every access takes the lock.
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  }
  // Returns a copy taken under the lock, so the caller never reads the vector while a callback
  // appends to it.
  std::vector<std::string> All() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

FirmwareFlowCallbacks Recording(Calls* calls) {
  FirmwareFlowCallbacks cbs;
  cbs.on_upgrade_detect = [calls](const std::string& version, int gear) {
    calls->Add("detect " + version + " " + std::to_string(gear));
  };
  cbs.on_firmware_verification = [calls](const std::string& version, int gear, const std::string& target) {
    calls->Add("verify " + version + " " + std::to_string(gear) + " [" + target + "]");
  };
  cbs.on_encoder_verification = [calls](const std::string& message) { calls->Add("encoder " + message); };
  cbs.on_notify = [calls](const std::string& topic) { calls->Add("notify " + topic); };
  return cbs;
}

// The UART read tasks on the engine's own instance, talking to a simulated drive.
class FirmwareFlowTest : public ::testing::Test {
 protected:
  FirmwareFlowTest() : hub_(nullptr, nullptr) {}

  // The engine is one process-wide instance shared by every test. Tasks are registered only when
  // missing, since registering the same id twice would clash. The hub takes the port name and baud
  // before it opens, and engine.io points at it so the tasks transmit through this hub.
  void SetUp() override {
    core::TaskManager& engine = core::TaskManager::instance();
    if (!engine.GetTask("read_param"))
      engine.RegisterTask(
          std::make_shared<core::ReadParamTask>(core::console_test::UartConfig("read_param")));
    if (!engine.GetTask("read_version"))
      engine.RegisterTask(
          std::make_shared<core::ReadVersionTask>(core::console_test::UartConfig("read_version")));
    hub_.setPortName(QString::fromStdString(drive.port_name()));
    hub_.setBaudRate(core::console_test::kBaud);
    hub_.setReceiveStores(&engine.uart_store, &engine.can_store);
    ASSERT_TRUE(drive.ok()) << drive.error();
    ASSERT_TRUE(hub_.CustomSerialPort::OpenSerialPort());
    engine.io.store(&hub_);
    drive.SetVersions({9, 9, 9, 9}, {1, 2, 3, 4});
    SetGearRatio(6.0f);
  }

  // All tasks are stopped and their threads waited for before the transmit interface is cleared
  // and the port closed. This way no task sends through a closed hub.
  void TearDown() override {
    core::TaskManager& engine = core::TaskManager::instance();
    engine.StopAll();
    core::task_test::WaitFor([&] { return engine.active_threads() == 0; });
    engine.io.store(nullptr);
    hub_.CloseSerialPort();
  }

  void SetGearRatio(float gear) {
    core::EscInf record = sim::SampleRecord(core::ParamVersion::kV39);
    // The ratio goes into word 20 as raw bits. The read-param step passes that word to the flow in
    // esc_inf_before.
    record.words[20] = Bits(gear);
    drive.SetRecord(record);
  }

  // Builds and runs the flow; true when it finished without a failed step.
  bool RunFlow(TaskFlow& flow, FirmwareFlowType type) {
    // The second field false builds the UART steps, read_param and read_version. The steps test
    // shows true choosing the CAN ones.
    BuildFirmwareTaskFlow(&flow, {type, false});
    std::promise<bool> finished;
    core::FlowCallbacks callbacks;
    // The lambda captures the promise by reference. WaitFinished below makes sure the flow has
    // ended before the promise leaves this scope.
    callbacks.on_flow_finished = [&](bool success, const std::string&) { finished.set_value(success); };
    flow.SetCallbacks(callbacks);
    auto result = finished.get_future();
    if (!flow.Start()) {
      ADD_FAILURE() << "the flow did not start";
      return false;
    }
    EXPECT_EQ(result.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_TRUE(flow.WaitFinished(15000));
    return result.get();
  }

  sim::DriveSimulator drive;

 private:
  CustomCDC hub_;
};

// The gear ratio reaches the callbacks truncated toward zero: 2.9 gives 2 and -1.5 gives -1. For
// encoder verification, motor type 3 with ratio 1.0 gives the no-output-shaft message and no
// calibration. With ratio 6.0, motor types 3 and 2 pick their own calibration task. An absent or
// unsigned motor type, or a NaN ratio, picks calibration_output. Type 5 has only the two reads.
TEST_F(FirmwareFlowTest, EachTypeCallsItsCheckWithTheReadVersionAndGearRatio) {
  struct Case {
    const char* why;
    int type;
    float gear;
    std::optional<std::string> target;
    std::optional<int> motor_type;
    bool motor_type_unsigned;
    std::vector<std::string> calls;
    std::optional<bool> needs_calibration;
    std::optional<std::string> task_id;
    int steps;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"upgrade detection, 2.9 truncated", 0, 2.9f, {}, {}, false, {"detect 1.2.3.4 2"}, {}, {}, 3},
      {"verification, -1.5 truncated toward zero",
       1,
       -1.5f,
       "fw_v2.bin",
       {},
       false,
       {"verify 1.2.3.4 -1 [fw_v2.bin]"},
       {},
       {},
       3},
      {"verification without a target", 1, 1.0f, {}, {}, false, {"verify 1.2.3.4 1 []"}, {}, {}, 3},
      {"no output shaft", 2, 1.0f, {}, 3, false, {"encoder 该型号电机没有输出轴"}, false, {}, 3},
      {"Wren", 2, 6.0f, {}, 3, false, {}, true, "calibration_motor_Wren", 3},
      {"Tern", 2, 6.0f, {}, 2, false, {}, true, "calibration_motor_Tern", 3},
      {"a motor type stored unsigned counts as absent",
       2,
       6.0f,
       {},
       3,
       true,
       {},
       true,
       "calibration_output",
       3},
      {"no motor type", 2, 6.0f, {}, {}, false, {}, true, "calibration_output", 3},
      {"a NaN ratio differs from 1.0", 2, nan, {}, {}, false, {}, true, "calibration_output", 3},
      {"type 5: only the two reads", 5, 6.0f, {}, {}, false, {}, {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetGearRatio(c.gear);
    Calls calls;
    TaskFlow flow;
    TaskFlowContext& context = flow.context();
    context.Set(kKeyCallbacks, Recording(&calls));
    // CAN parameters present over UART: handed to the UART tasks' inherited SetCanParams, no effect.
    context.Set(kKeyCanId, uint32_t{5});
    context.Set(kKeyMasterId, uint32_t{0x7E});
    context.Set(kKeyCtrMode, uint32_t{2});
    if (c.target) context.Set(kKeyTargetFirmware, *c.target);
    if (c.motor_type) {
      if (c.motor_type_unsigned) {
        // Context values are looked up by their stored type. An unsigned motor type is therefore
        // not found by a read for int, and the flow treats it as absent.
        context.Set(kKeyMotorType, static_cast<unsigned>(*c.motor_type));
      } else {
        context.Set(kKeyMotorType, *c.motor_type);
      }
    }

    EXPECT_TRUE(RunFlow(flow, static_cast<FirmwareFlowType>(c.type)));

    EXPECT_EQ(flow.step_count(), c.steps);
    EXPECT_EQ(calls.All(), c.calls);
    ASSERT_NE(context.Get<std::string>(kKeyVersionString), nullptr);
    EXPECT_EQ(*context.Get<std::string>(kKeyVersionString), "1.2.3.4");
    ASSERT_NE(context.Get<core::EscInf>(kKeyEscInfBefore), nullptr);
    // The record read from the drive carries the case's ratio bits unchanged. The comparison is
    // bit for bit, so it holds for NaN too.
    EXPECT_EQ(context.Get<core::EscInf>(kKeyEscInfBefore)->words[20], Bits(c.gear));
    // Only encoder verification sets these keys. For the other types, both pointers must be null.
    const bool* needs = context.Get<bool>(kKeyNeedsCalibration);
    EXPECT_EQ(needs != nullptr, c.needs_calibration.has_value());
    if (needs && c.needs_calibration) {
      EXPECT_EQ(*needs, *c.needs_calibration);
    }
    const std::string* task_id = context.Get<std::string>(kKeyTaskId);
    EXPECT_EQ(task_id != nullptr, c.task_id.has_value());
    if (task_id && c.task_id) {
      EXPECT_EQ(*task_id, *c.task_id);
    }
  }
}

// A missing callbacks record fails the check step on its required key, and the message names the
// key. A null detect callback, or a ratio no int can hold (NaN, infinity, 1e12), makes the step
// return false. The ratio cases also log one line containing the value's printed form.
TEST_F(FirmwareFlowTest, FailsTheCheckOnMissingKeysCallbacksAndRatiosNoIntHolds) {
  struct Case {
    const char* why;
    int type;
    float gear;
    bool callbacks;
    bool empty_detect;
    const char* message;
    const char* logged;  // part of the log line, or null for none
  };
  const Case cases[] = {
      {"no callbacks record", 0, 6.0f, false, false, "missing context key: firmware_cbs", nullptr},
      {"no upgrade detection callback", 0, 6.0f, true, true, "custom step returned false", nullptr},
      {"NaN gear ratio", 0, std::numeric_limits<float>::quiet_NaN(), true, false,
       "custom step returned false", "nan"},
      {"infinite gear ratio", 1, std::numeric_limits<float>::infinity(), true, false,
       "custom step returned false", "inf"},
      {"1e12 is beyond int", 1, 1e12f, true, false, "custom step returned false", "1e+12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetGearRatio(c.gear);
    std::vector<std::string> logged;
    std::mutex log_mutex;
    // The sink captures locals by reference and is called from the step's thread. It is reset
    // right after the run, before those locals go out of scope.
    core::SetTaskLogSink([&](const std::string& line) {
      std::lock_guard lock(log_mutex);
      logged.push_back(line);
    });
    Calls calls;
    TaskFlow flow;
    if (c.callbacks) {
      FirmwareFlowCallbacks cbs = Recording(&calls);
      if (c.empty_detect) cbs.on_upgrade_detect = nullptr;
      flow.context().Set(kKeyCallbacks, cbs);
    }

    EXPECT_FALSE(RunFlow(flow, static_cast<FirmwareFlowType>(c.type)));
    core::SetTaskLogSink({});

    // In every case both reads pass and only the check fails. No callback may have been called.
    ASSERT_EQ(flow.step_count(), 3);
    EXPECT_EQ(flow.record(0).state, core::StepState::Passed);
    EXPECT_EQ(flow.record(1).state, core::StepState::Passed);
    EXPECT_EQ(flow.record(2).state, core::StepState::Failed);
    EXPECT_EQ(flow.record(2).outcome.message, c.message);
    EXPECT_TRUE(calls.All().empty());
    std::lock_guard lock(log_mutex);
    if (c.logged == nullptr) {
      EXPECT_TRUE(logged.empty());
    } else {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged.front().find(c.logged), std::string::npos) << logged.front();
    }
  }
}

// The callback clears the context's callbacks record while it is running. The call must still
// complete with its own captured state, which means the step holds its own copy of the callbacks
// rather than a reference into the context.
TEST_F(FirmwareFlowTest, CallbacksReplacedDuringTheRunAreNotPulledFromUnderTheStep) {
  Calls calls;
  TaskFlow flow;
  TaskFlowContext& context = flow.context();
  FirmwareFlowCallbacks cbs = Recording(&calls);
  // The starter replaces the record while the step is inside the callback it took from it.
  cbs.on_upgrade_detect = [&calls, &context, captured = std::string("still here")](const std::string& version,
                                                                                   int gear) {
    context.Set(kKeyCallbacks, FirmwareFlowCallbacks{});
    calls.Add(captured + " " + version + " " + std::to_string(gear));
  };
  context.Set(kKeyCallbacks, cbs);
  EXPECT_TRUE(RunFlow(flow, FirmwareFlowType::UpgradeDetect));
  EXPECT_EQ(calls.All(), (std::vector<std::string>{"still here 1.2.3.4 6"}));
}

TEST_F(FirmwareFlowTest, AFailedReadStopsTheFlowBeforeTheCheck) {
  // A silent drive fails the version read, so the flow stops there. The check step stays Pending
  // and no callback runs.
  drive.SetBehaviour(sim::kReadVersion, {.kind = sim::ReplyKind::kSilent});
  Calls calls;
  TaskFlow flow;
  flow.context().Set(kKeyCallbacks, Recording(&calls));
  EXPECT_FALSE(RunFlow(flow, FirmwareFlowType::UpgradeDetect));
  EXPECT_EQ(flow.record(1).state, core::StepState::Failed);
  EXPECT_EQ(flow.record(2).state, core::StepState::Pending);
  EXPECT_TRUE(calls.All().empty());
}

// Over CAN: the engine's own instance, the CAN read tasks, and a simulated drive on a bus that the
// recording transmit interface feeds and that answers into the CAN receive store. The drive answers on the
// task's own thread while it sends: every answer waits in the store before the read's window opens, however
// late a loaded machine runs any thread.
TEST(FirmwareFlowCan, ReadsOverCanAndPassesTheCharacterVersionAndGearRatio) {
  constexpr uint32_t kCanId = 0x15;
  constexpr uint32_t kMasterId = 0xFD;
  core::TaskManager& engine = core::TaskManager::instance();
  auto config = [](const char* id) {
    core::TaskConfig c;
    c.id = id;
    c.name = id;
    c.channel = core::Channel::Can;
    return c;
  };
  if (!engine.GetTask("read_param_can"))
    engine.RegisterTask(std::make_shared<core::ReadParamCanTask>(config("read_param_can")));
  if (!engine.GetTask("read_version_can"))
    engine.RegisterTask(std::make_shared<core::ReadVersionCanTask>(config("read_version_can"), 1, 0));
  core::EscInf record = sim::SampleRecord(core::ParamVersion::kV39);
  record.words[14] = '3' | ('1' << 8) | ('2' << 16) | (static_cast<uint32_t>('4') << 24);
  // A ratio of 6.9 reaches the detect callback truncated to 6.
  record.words[20] = Bits(6.9f);
  sim::SimulatedCanBus bus;
  bus.AddDrive({kCanId, kMasterId}, record);
  bus.SetAnswersAtOnce(true);
  test::RecordingIo io;
  // Each frame the task transmits goes to the bus, and each frame the drive answers is pushed into
  // the engine's CAN receive store.
  bus.SetSink([&engine](const sim::CanFrame& frame) { engine.can_store.PushCan(sim::ToPacket(frame)); });
  io.SetCanPeer([&bus](uint32_t id, const std::vector<uint8_t>& data) { bus.Deliver({id, data}); });
  engine.io.store(&io);

  Calls calls;
  TaskFlow flow;
  flow.context().Set(kKeyCallbacks, Recording(&calls));
  flow.context().Set(kKeyCanId, kCanId);
  flow.context().Set(kKeyMasterId, kMasterId);
  flow.context().Set(kKeyCtrMode, uint32_t{0});
  BuildFirmwareTaskFlow(&flow, {FirmwareFlowType::UpgradeDetect, true});
  ASSERT_TRUE(flow.Start());
  ASSERT_TRUE(flow.WaitFinished(15000));

  EXPECT_EQ(calls.All(), (std::vector<std::string>{"detect 3.1.2.4 6"}));
  ASSERT_NE(flow.context().Get<std::string>(kKeyVersionString), nullptr);
  EXPECT_EQ(*flow.context().Get<std::string>(kKeyVersionString), "3.1.2.4");
  // The tasks are stopped first. The peer and sink are cleared next, because they capture locals
  // of this test. Then the bus must go idle before it is destroyed.
  engine.StopAll();
  core::task_test::WaitFor([&] { return engine.active_threads() == 0; });
  engine.io.store(nullptr);
  io.SetCanPeer({});
  bus.SetSink({});
  bus.WaitIdle();
}

// Each type starts with the two reads on the chosen link. Types 0, 1 and 2 add their own check
// step, and type 5 adds none.
TEST(FirmwareFlowSteps, BuildsTheStepsOfEachTypeOverEitherLink) {
  for (bool use_can : {false, true}) {
    for (int type : {0, 1, 2, 5}) {
      TaskFlow flow;
      BuildFirmwareTaskFlow(&flow, {static_cast<FirmwareFlowType>(type), use_can});
      std::vector<std::string> ids;
      for (const auto& record : flow.records()) ids.push_back(record.step_id);
      std::vector<std::string> expected = {use_can ? "read_param_can" : "read_param",
                                           use_can ? "read_version_can" : "read_version"};
      if (type == 0) expected.push_back("upgrade_detect");
      if (type == 1) expected.push_back("firmware_verification");
      if (type == 2) expected.push_back("encoder_verification");
      EXPECT_EQ(ids, expected) << use_can << " " << type;
    }
  }
  // The read-param step gets a 3000 ms timeout, no retries and failure policy 0.
  const core::TaskFlowStep step = MakeFirmwareReadParamStep({});
  EXPECT_EQ(step.timeout_ms, 3000);
  EXPECT_EQ(step.retries, 0);
  EXPECT_EQ(step.failure_policy, 0);
  EXPECT_EQ(MakeEncoderVerificationStep().required_keys,
            (std::vector<std::string>{"esc_inf_before", "version_string", "firmware_cbs"}));
}

TEST(FirmwareFlowSteps, CanVersionWordIsFourCharactersLeastSignificantFirst) {
  core::TaskConfig config;
  config.id = "read_version_can";
  config.channel = core::Channel::Can;
  core::ReadVersionCanTask task(config, 1, 0);
  task.app_version = '3' | ('1' << 8) | ('2' << 16) | (static_cast<uint32_t>('4') << 24);
  TaskFlowContext context;
  // extract builds the version string from app_version, one character per byte, lowest byte first.
  MakeFirmwareReadVersionStep({FirmwareFlowType::UpgradeDetect, true}).extract(context, &task);
  ASSERT_NE(context.Get<std::string>(kKeyVersionString), nullptr);
  EXPECT_EQ(*context.Get<std::string>(kKeyVersionString), "3.1.2.4");

  // Injected only when all three CAN keys are there as unsigned 32-bit values.
  const core::TaskFlowStep read = MakeFirmwareReadVersionStep({FirmwareFlowType::UpgradeDetect, true});
  context.Set(kKeyCanId, uint32_t{7});
  // 0x7E is stored as an int, not a uint32_t, so injection skips all three keys. can_id keeps 1,
  // its value from construction.
  context.Set(kKeyMasterId, 0x7E);  // an int: absent
  context.Set(kKeyCtrMode, uint32_t{0});
  read.inject(context, &task);
  EXPECT_EQ(task.can_id, 1u);
  context.Set(kKeyMasterId, uint32_t{0x7E});
  read.inject(context, &task);
  EXPECT_EQ(task.can_id, 7u);
}

TEST(FirmwareFlowSteps, FlowTypeIsAQtMetaTypeByItsName) {
  // After registration, Qt can find the flow type by its fully qualified name.
  RegisterFirmwareFlowMetaType();
  EXPECT_TRUE(QMetaType::fromName("jz::flow::FirmwareFlowType").isValid());
}

}  // namespace
}  // namespace jz::flow
