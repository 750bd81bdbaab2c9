// The task registry: every row built so far, on a fresh engine each time.
#include "tasks/task_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tasks/calibration_motor_task.h"
#include "tasks/calibration_motor_tern_task.h"
#include "tasks/calibration_motor_wren_task.h"
#include "tasks/calibration_output_task.h"
#include "tasks/can_analyzer_send_task.h"
#include "tasks/canopen_tasks.h"
#include "tasks/custom_proto_task.h"
#include "tasks/data_list_tasks.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/firmware_upgrade_uart_task.h"
#include "tasks/motor_command_task.h"
#include "tasks/motor_debug_task.h"
#include "tasks/param_calibration_task.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/scan_device_task.h"
#include "tasks/v0_tasks.h"
#include "tasks/write_param_can_task.h"
#include "tasks/write_param_task.h"
#include "tests/support/recording_io.h"

namespace jz::core {
namespace {

// The virtual operations a class declares itself (besides Run): S SetCanParams, P IsPaused,
// R IsCanPeriodicSender, C CoexistsWithCanPeriodicSender. A member declared in the class has the
// class in its pointer type; an inherited one keeps TaskBase's.
template <typename Task>
std::string OwnOperations() {
  // Letters go in the fixed order S, P, R, C and the hook names after them. So MotorDebugTask,
  // which declares SetCanParams, IsPaused and IsCanPeriodicSender, yields "SPR", and
  // MotorCommandTask yields "SC".
  std::string own;
  // The member pointer types differ exactly when Task declares the member itself, since only then
  // is the pointer typed on Task rather than TaskBase.
  if (!std::is_same_v<decltype(&Task::SetCanParams), decltype(&TaskBase::SetCanParams)>) own += 'S';
  if (!std::is_same_v<decltype(&Task::IsPaused), decltype(&TaskBase::IsPaused)>) own += 'P';
  if (!std::is_same_v<decltype(&Task::IsCanPeriodicSender), decltype(&TaskBase::IsCanPeriodicSender)>)
    own += 'R';
  if (!std::is_same_v<decltype(&Task::CoexistsWithCanPeriodicSender),
                      decltype(&TaskBase::CoexistsWithCanPeriodicSender)>)
    own += 'C';
  // No row's expected string contains parentheses. So any class that declares its own OnStart,
  // OnInterrupt or OnCleanup fails the check in RowOf, naming the hook.
  if (!std::is_same_v<decltype(&Task::OnStart), decltype(&TaskBase::OnStart)>) own += "(OnStart)";
  if (!std::is_same_v<decltype(&Task::OnInterrupt), decltype(&TaskBase::OnInterrupt)>) own += "(OnInterrupt)";
  if (!std::is_same_v<decltype(&Task::OnCleanup), decltype(&TaskBase::OnCleanup)>) own += "(OnCleanup)";
  return own;
}

// One registry entry as the tests expect it. The id is also the expected config id and name, and
// own decides which answers the first test checks.
struct Row {
  const char* id;
  Channel channel;
  // In the rows, true exactly for the Uart and V0Uart channels and false for Can and V0Can.
  bool uart_only;
  // Besides the RowOf check, the first test reads P, R and C from this string to choose the
  // expected IsPaused, IsCanPeriodicSender and CoexistsWithCanPeriodicSender answers.
  std::string own;  // expected own operations
  // The class, and the starting values its constructor was given.
  std::function<bool(TaskBase&)> built_as_registered;
};

// The default arguments check accepts any instance, so a row without one checks only the class.
template <typename Task>
Row RowOf(
    const char* id, Channel channel, bool uart_only, std::string own,
    std::function<bool(Task&)> arguments = [](Task&) { return true; }) {
  // The check runs while the row is built. So every call of ExpectedRows, in any test, checks each
  // class's own operations again and tags a mismatch with the row id.
  EXPECT_EQ(OwnOperations<Task>(), own) << id;
  // Captures arguments by value, so the stored check stays valid after RowOf returns.
  return {id, channel, uart_only, std::move(own), [arguments](TaskBase& task) {
            // A registered object of another class gives nullptr here, so the row fails before
            // arguments can touch it.
            auto* typed = dynamic_cast<Task*>(&task);
            return typed != nullptr && arguments(*typed);
          }};
}

// True for a record whose version converts to 0 and whose words are all zero. An empty words range
// also passes.
bool AllZero(const EscInf& record) {
  // Version is compared through an int cast, whatever its declared type.
  return static_cast<int>(record.version) == 0 &&
         std::all_of(record.words.begin(), record.words.end(), [](uint32_t word) { return word == 0; });
}

// Shared by custom_proto and custom_proto_can. Both rows expect the same settings, including
// channel 0, although one is registered on Uart and the other on Can.
bool FreshCustomProto(CustomProtoTask& task) {
  const CustomProtoConfig& s = task.settings();
  // Defaults checked: id 0x7FF, no FD, 1000 us interval, one send, empty payload, no fields and a
  // maximum length of 64.
  return s.channel == 0 && s.canId == 0x7FF && !s.fd && s.intervalUs == 1000 && s.count == 1 &&
         s.payload.empty() && task.definition().fields.empty() && task.definition().max_length == 64;
}

// The rows in registration order, with the values the registry must give.
std::vector<Row> ExpectedRows(TaskManager* engine = nullptr) {
  // With engine null the bound-engine part is skipped. The second and fourth tests call
  // ExpectedRows() that way and check only the command.
  const auto command = [engine](MotorCommand expected) {
    return std::function<bool(MotorCommandTask&)>([engine, expected](MotorCommandTask& task) {
      return task.command() == expected && (engine == nullptr || task.bound_engine() == engine);
    });
  };
  // The order here is the registration order. The first test compares TaskRegistrations()[i].id
  // with the i-th row.
  return {
      // The console version read declares SetCanParams for its CAN variant (it keeps the master id);
      // registered on the UART channel, nothing calls it.
      RowOf<ReadVersionTask>("read_version", Channel::Uart, true, "S"),
      RowOf<ReadParamTask>("read_param", Channel::Uart, true, ""),
      RowOf<ParamCalibrationTask>("param_calibration", Channel::Uart, true, ""),
      RowOf<WriteParamTask>("write_param", Channel::Uart, true, "",
                            [](WriteParamTask& task) { return AllZero(task.esc_inf); }),
      RowOf<CalibrationMotorTask>("calibration_motor", Channel::Uart, true, ""),
      RowOf<CalibrationOutputTask>("calibration_output", Channel::Uart, true, ""),
      RowOf<CalibrationMotorTernTask>("calibration_motor_Tern", Channel::Can, false, "S",
                                      [](CalibrationMotorTernTask& task) {
                                        // Starts on the non-output side with CAN id 0 and an empty
                                        // table.
                                        return !task.output_side.load() && task.can_id() == 0 && task.table.empty();
                                      }),
      RowOf<CalibrationMotorWrenTask>("calibration_motor_Wren", Channel::Uart, true, "",
                                      [](CalibrationMotorWrenTask& task) {
                                        // Starts at phase 0 with an empty sample set and calType
                                        // 0x5A in its result.
                                        return !task.output_side.load() && task.phase.load() == 0 &&
                                               task.result.calType == 0x5A && task.result.samples.empty();
                                      }),
      RowOf<ReadParamCanTask>("read_param_can", Channel::Can, false, "S"),
      RowOf<WriteParamCanTask>(
          "write_param_can", Channel::Can, false, "S",
          [](WriteParamCanTask& task) { return AllZero(task.esc_inf) && task.can_id == 0x7FF; }),
      RowOf<FirmwareUpgradeUartTask>("firmware_upgrade_uart", Channel::Uart, true, "",
                                     [](FirmwareUpgradeUartTask& task) {
                                       // Starts with no image, 8192-byte packets, not done and at
                                       // 0 percent.
                                       return task.image().empty() && task.packet_size() == 8192 &&
                                              !task.upgrade_done.load() && task.progress_percent.load() == 0;
                                     }),
      RowOf<FirmwareUpgradeCanTask>("firmware_upgrade_can", Channel::Can, false, "S",
                                    [](FirmwareUpgradeCanTask& task) {
                                      // The CAN variant also starts with id 0x7FF, master 0 and a
                                      // 600 us gap between frames.
                                      return task.image().empty() && task.can_id() == 0x7FF &&
                                             task.master_id() == 0 && task.frame_gap_us() == 600 &&
                                             !task.upgrade_done.load() && task.progress_percent.load() == 0;
                                    }),
      RowOf<ReadVersionCanTask>(
          "read_version_can", Channel::Can, false, "S",
          [](ReadVersionCanTask& task) { return task.can_id == 1 && task.reply_id == 0; }),
      RowOf<MotorCommandTask>("motor_enable", Channel::Can, false, "SC", command(MotorCommand::kEnable)),
      RowOf<MotorCommandTask>("motor_disable", Channel::Can, false, "SC", command(MotorCommand::kDisable)),
      RowOf<MotorCommandTask>("motor_save_zero", Channel::Can, false, "SC", command(MotorCommand::kSaveZero)),
      RowOf<MotorCommandTask>("motor_clear_error", Channel::Can, false, "SC",
                              command(MotorCommand::kClearError)),
      RowOf<MotorDebugTask>("motor_debug_send", Channel::Can, false, "SPR",
                            [](MotorDebugTask& task) {
                              // The debug sender starts not paused, while every other task answers
                              // IsPaused true. This row carries P, so the loop in the first test
                              // skips that check for it.
                              return task.can_id() == 0x7FF && task.master_id() == 0 &&
                                     task.control_mode() == 0 && task.interval() == 10 &&
                                     task.SnapshotFrame().empty() && !task.IsPaused();
                            }),
      RowOf<ScanDeviceTask>("scan_device", Channel::Can, false, ""),
      RowOf<CustomProtoTask>("custom_proto", Channel::Uart, true, "", FreshCustomProto),
      RowOf<CustomProtoTask>("custom_proto_can", Channel::Can, false, "", FreshCustomProto),
      RowOf<DataListUartTask>(
          "data_list_uart", Channel::Uart, true, "",
          [](DataListUartTask& task) { return task.commands().empty() && task.loops() == 1; }),
      RowOf<DataListCanTask>(
          "data_list_can", Channel::Can, false, "",
          [](DataListCanTask& task) { return task.commands().empty() && task.loops() == 1; }),
      RowOf<CanAnalyzerSendTask>("can_analyzer_send", Channel::Can, false, "",
                                 [](CanAnalyzerSendTask& task) {
                                   // s is a local copy of the returned settings.
                                   const auto s = task.settings();
                                   // Defaults: id 0x7FF, empty data, a 1 ms interval, one frame,
                                   // and no id or data increment.
                                   return s.frame.id == 0x7FF && s.frame.data.empty() && s.intervalMs == 1 &&
                                          s.count == 1 && !s.idIncrement && !s.dataIncrement;
                                 }),
      RowOf<SdoReadCanopenTask>("sdo_read_canopen", Channel::Can, false, "S",
                                [](SdoReadCanopenTask& task) {
                                  // Index, sub-index and node id all start at zero.
                                  return task.index == 0 && task.sub_index == 0 && task.node_id == 0;
                                }),
      RowOf<SdoWriteCanopenTask>("sdo_write_canopen", Channel::Can, false, "S",
                                 [](SdoWriteCanopenTask& task) {
                                   // Same zero start as the read, plus empty data and a zero
                                   // timeout.
                                   return task.index == 0 && task.sub_index == 0 && task.data.empty() &&
                                          task.timeout_ms == 0;
                                 }),
      RowOf<NmtStateCanopenTask>("nmt_state_canopen", Channel::Can, false, "S",
                                 [](NmtStateCanopenTask& task) { return task.nmt_command == 0; }),
      RowOf<PdoSwitchCanopenTask>("pdo_switch_canopen", Channel::Can, false, "S",
                                  [](PdoSwitchCanopenTask& task) {
                                    // Exactly three switches, all off. A vector of any other
                                    // length fails.
                                    return task.pdo_switches == std::vector<uint8_t>{0, 0, 0};
                                  }),
      RowOf<PdoMappingCanopenTask>("pdo_mapping_canopen", Channel::Can, false, "S",
                                   [](PdoMappingCanopenTask& task) {
                                     // Starts as transmit (not receive) PDO number 0 with no
                                     // mapping entries.
                                     return task.pdo_number == 0 && !task.is_receive && task.entries.empty();
                                   }),
      RowOf<MotorDebugCanopenTask>("motor_debug_canopen", Channel::Can, false, "S"),
      RowOf<ReadParamCanopenTask>(
          "read_param_canopen", Channel::Can, false, "S",
          [](ReadParamCanopenTask& task) { return task.index == 0x2000 && AllZero(task.esc_inf); }),
      RowOf<WriteParamCanopenTask>(
          "write_param_canopen", Channel::Can, false, "S",
          [](WriteParamCanopenTask& task) { return task.index == 0x2000 && AllZero(task.esc_inf); }),
      RowOf<MotorCommandCanopenTask>(
          "motor_enable_canopen", Channel::Can, false, "S",
          [](MotorCommandCanopenTask& task) { return task.command == MotorCommand::kEnable; }),
      RowOf<MotorCommandCanopenTask>(
          "motor_disable_canopen", Channel::Can, false, "S",
          [](MotorCommandCanopenTask& task) { return task.command == MotorCommand::kDisable; }),
      RowOf<MotorCommandCanopenTask>(
          "motor_save_zero_canopen", Channel::Can, false, "S",
          [](MotorCommandCanopenTask& task) { return task.command == MotorCommand::kSaveZero; }),
      RowOf<MotorCommandCanopenTask>(
          "motor_clear_error_canopen", Channel::Can, false, "S",
          [](MotorCommandCanopenTask& task) { return task.command == MotorCommand::kClearError; }),
      RowOf<ReadDeviceInfoV0Task>("read_device_info_v0", Channel::V0Uart, true, "S",
                                  [](ReadDeviceInfoV0Task& task) { return task.can_id == 1; }),
      RowOf<ReadDeviceInfoV0Task>("read_device_info_v0_can", Channel::V0Can, false, "S",
                                  [](ReadDeviceInfoV0Task& task) { return task.can_id == 1; }),
      RowOf<EncoderCalibrationV0Task>("encoder_calibration_v0", Channel::V0Uart, true, "S",
                                      [](EncoderCalibrationV0Task& task) { return task.can_id == 1; }),
      RowOf<EncoderCalibrationV0Task>("encoder_calibration_v0_can", Channel::V0Can, false, "S",
                                      [](EncoderCalibrationV0Task& task) { return task.can_id == 1; }),
      RowOf<EncoderCalibrationTestV0Task>(
          "encoder_calibration_test_v0_can", Channel::V0Can, false, "S",
          [](EncoderCalibrationTestV0Task& task) { return task.can_id == 1; }),
  };
}

// Checks every row on one engine, including that each motor command task is bound to that engine.
TEST(TaskRegistry, RegistersEveryRowWithItsIdChannelFlagAndStartingValues) {
  TaskManager engine;
  test::RecordingIo io;
  // On a fresh engine the call returns true. The third test shows a repeat call on the same engine
  // returns false.
  EXPECT_TRUE(RegisterAllTasks(engine, &io));
  // The engine keeps the very pointer passed as its transmit interface.
  EXPECT_EQ(engine.io.load(), &io);

  const std::vector<Row> rows = ExpectedRows(&engine);
  // ASSERT rather than EXPECT: on a count mismatch, indexing TaskRegistrations() by row would run
  // past its end.
  ASSERT_EQ(TaskRegistrations().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    // Also fails if the registry lists an id the rows do not, since the counts already match.
    EXPECT_EQ(TaskRegistrations()[i].id, row.id) << "registration order";
    const std::shared_ptr<TaskBase> task = engine.GetTask(row.id);
    // A missing task ends this iteration before it can be dereferenced.
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->config().id, row.id);
    // Each task's display name is its id.
    EXPECT_EQ(task->config().name, row.id);
    EXPECT_EQ(task->config().channel, row.channel);
    EXPECT_EQ(task->config().uart_only, row.uart_only);
    // No registered task starts with prev_chain or post_run set.
    EXPECT_FALSE(task->config().prev_chain);
    EXPECT_FALSE(task->config().post_run);
    EXPECT_TRUE(row.built_as_registered(*task)) << "class or constructor arguments";
    // Only the periodic debug sender (R, its own idle flag P) and the tasks that run beside it (C)
    // answer these differently.
    if (row.own.find('P') == std::string::npos) {
      // Every task without its own IsPaused reports paused.
      EXPECT_TRUE(task->IsPaused());
    }
    // Only motor_debug_send is the periodic sender. Only the four motor_* command rows answer true
    // to coexisting with it; their CANopen counterparts do not.
    EXPECT_EQ(task->IsCanPeriodicSender(), row.own.find('R') != std::string::npos);
    EXPECT_EQ(task->CoexistsWithCanPeriodicSender(), row.own.find('C') != std::string::npos);
  }
}

// Lookups of unregistered ids, including the empty one, give null rather than a default task.
TEST(TaskRegistry, IdsThatNoRowNamesGiveNothing) {
  TaskManager engine;
  // A null transmit interface is accepted here, and the return value is not checked.
  RegisterAllTasks(engine, nullptr);
  for (const char* id : {"harmonic_analysis", "firmware_upgrade", ""})
    EXPECT_EQ(engine.GetTask(id), nullptr) << id;
}

// A repeat call returns false and swaps the transmit interface, but keeps every task object from
// the first call.
TEST(TaskRegistry, ASecondCallOnlyReplacesTheTransmitInterface) {
  TaskManager engine;
  test::RecordingIo first;
  test::RecordingIo second;
  ASSERT_TRUE(RegisterAllTasks(engine, &first));
  std::vector<std::shared_ptr<TaskBase>> before;
  // Snapshots each row's shared_ptr in row order, so before[i] pairs with rows[i] below.
  for (const Row& row : ExpectedRows()) before.push_back(engine.GetTask(row.id));

  EXPECT_FALSE(RegisterAllTasks(engine, &second));
  EXPECT_EQ(engine.io.load(), &second);
  const std::vector<Row> rows = ExpectedRows();
  // Compares pointer identity, so a rebuilt task with equal values still fails.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(engine.GetTask(rows[i].id), before[i]) << rows[i].id;
}

// Matters for classes used by several rows: MotorCommandTask, MotorCommandCanopenTask,
// CustomProtoTask and the v0 tasks.
TEST(TaskRegistry, TwoRowsOfOneClassAreSeparateInstances) {
  TaskManager engine;
  RegisterAllTasks(engine, nullptr);
  std::vector<TaskBase*> seen;
  for (const Row& row : ExpectedRows()) {
    TaskBase* task = engine.GetTask(row.id).get();
    // A count of zero also rejects a second null pointer. Two unregistered ids would fail here as
    // well.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), task), 0) << row.id;
    seen.push_back(task);
  }
}

}  // namespace
}  // namespace jz::core
