// The task registry: every row built so far, on a fresh engine each time.
#include "tasks/task_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/firmware_upgrade_uart_task.h"
#include "tasks/param_calibration_task.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/scan_device_task.h"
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
  std::string own;
  if (!std::is_same_v<decltype(&Task::SetCanParams), decltype(&TaskBase::SetCanParams)>) own += 'S';
  if (!std::is_same_v<decltype(&Task::IsPaused), decltype(&TaskBase::IsPaused)>) own += 'P';
  if (!std::is_same_v<decltype(&Task::IsCanPeriodicSender), decltype(&TaskBase::IsCanPeriodicSender)>)
    own += 'R';
  if (!std::is_same_v<decltype(&Task::CoexistsWithCanPeriodicSender),
                      decltype(&TaskBase::CoexistsWithCanPeriodicSender)>)
    own += 'C';
  if (!std::is_same_v<decltype(&Task::OnStart), decltype(&TaskBase::OnStart)>) own += "(OnStart)";
  if (!std::is_same_v<decltype(&Task::OnInterrupt), decltype(&TaskBase::OnInterrupt)>) own += "(OnInterrupt)";
  if (!std::is_same_v<decltype(&Task::OnCleanup), decltype(&TaskBase::OnCleanup)>) own += "(OnCleanup)";
  return own;
}

struct Row {
  const char* id;
  Channel channel;
  bool uart_only;
  std::string own;  // expected own operations
  // The class, and the starting values its constructor was given.
  std::function<bool(TaskBase&)> built_as_registered;
};

template <typename Task>
Row RowOf(
    const char* id, Channel channel, bool uart_only, std::string own,
    std::function<bool(Task&)> arguments = [](Task&) { return true; }) {
  EXPECT_EQ(OwnOperations<Task>(), own) << id;
  return {id, channel, uart_only, std::move(own), [arguments](TaskBase& task) {
            auto* typed = dynamic_cast<Task*>(&task);
            return typed != nullptr && arguments(*typed);
          }};
}

bool AllZero(const EscInf& record) {
  return static_cast<int>(record.version) == 0 &&
         std::all_of(record.words.begin(), record.words.end(), [](uint32_t word) { return word == 0; });
}

// The rows in registration order, with the values the registry must give.
std::vector<Row> ExpectedRows() {
  return {
      // The console version read declares SetCanParams for its CAN variant (it keeps the master id);
      // registered on the UART channel, nothing calls it.
      RowOf<ReadVersionTask>("read_version", Channel::Uart, true, "S"),
      RowOf<ReadParamTask>("read_param", Channel::Uart, true, ""),
      RowOf<ParamCalibrationTask>("param_calibration", Channel::Uart, true, ""),
      RowOf<WriteParamTask>("write_param", Channel::Uart, true, "",
                            [](WriteParamTask& task) { return AllZero(task.esc_inf); }),
      RowOf<ReadParamCanTask>("read_param_can", Channel::Can, false, "S"),
      RowOf<WriteParamCanTask>(
          "write_param_can", Channel::Can, false, "S",
          [](WriteParamCanTask& task) { return AllZero(task.esc_inf) && task.can_id == 0x7FF; }),
      RowOf<ReadVersionCanTask>(
          "read_version_can", Channel::Can, false, "S",
          [](ReadVersionCanTask& task) { return task.can_id == 1 && task.reply_id == 0; }),
      RowOf<ScanDeviceTask>("scan_device", Channel::Can, false, ""),
      RowOf<FirmwareUpgradeUartTask>("firmware_upgrade_uart", Channel::Uart, true, "",
                                     [](FirmwareUpgradeUartTask& task) {
                                       return task.image().empty() && task.packet_size() == 8192 &&
                                              !task.upgrade_done.load() && task.progress_percent.load() == 0;
                                     }),
      RowOf<FirmwareUpgradeCanTask>("firmware_upgrade_can", Channel::Can, false, "S",
                                    [](FirmwareUpgradeCanTask& task) {
                                      return task.image().empty() && task.can_id() == 0x7FF &&
                                             task.master_id() == 0 && task.frame_gap_us() == 600 &&
                                             !task.upgrade_done.load() && task.progress_percent.load() == 0;
                                    }),
  };
}

TEST(TaskRegistry, RegistersEveryRowWithItsIdChannelFlagAndStartingValues) {
  TaskManager engine;
  test::RecordingIo io;
  EXPECT_TRUE(RegisterAllTasks(engine, &io));
  EXPECT_EQ(engine.io.load(), &io);

  const std::vector<Row> rows = ExpectedRows();
  ASSERT_EQ(TaskRegistrations().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(TaskRegistrations()[i].id, row.id) << "registration order";
    const std::shared_ptr<TaskBase> task = engine.GetTask(row.id);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->config().id, row.id);
    EXPECT_EQ(task->config().name, row.id);
    EXPECT_EQ(task->config().channel, row.channel);
    EXPECT_EQ(task->config().uart_only, row.uart_only);
    EXPECT_FALSE(task->config().prev_chain);
    EXPECT_FALSE(task->config().post_run);
    EXPECT_TRUE(row.built_as_registered(*task)) << "class or constructor arguments";
    // Only the periodic debug sender answers these differently; no row here is that sender.
    EXPECT_TRUE(task->IsPaused());
    EXPECT_FALSE(task->IsCanPeriodicSender());
    EXPECT_FALSE(task->CoexistsWithCanPeriodicSender());
  }
}

TEST(TaskRegistry, IdsThatNoRowNamesGiveNothing) {
  TaskManager engine;
  RegisterAllTasks(engine, nullptr);
  for (const char* id : {"harmonic_analysis", "firmware_upgrade", ""})
    EXPECT_EQ(engine.GetTask(id), nullptr) << id;
}

TEST(TaskRegistry, ASecondCallOnlyReplacesTheTransmitInterface) {
  TaskManager engine;
  test::RecordingIo first;
  test::RecordingIo second;
  ASSERT_TRUE(RegisterAllTasks(engine, &first));
  std::vector<std::shared_ptr<TaskBase>> before;
  for (const Row& row : ExpectedRows()) before.push_back(engine.GetTask(row.id));

  EXPECT_FALSE(RegisterAllTasks(engine, &second));
  EXPECT_EQ(engine.io.load(), &second);
  const std::vector<Row> rows = ExpectedRows();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(engine.GetTask(rows[i].id), before[i]) << rows[i].id;
}

TEST(TaskRegistry, TwoRowsOfOneClassAreSeparateInstances) {
  TaskManager engine;
  RegisterAllTasks(engine, nullptr);
  std::vector<TaskBase*> seen;
  for (const Row& row : ExpectedRows()) {
    TaskBase* task = engine.GetTask(row.id).get();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), task), 0) << row.id;
    seen.push_back(task);
  }
}

}  // namespace
}  // namespace jz::core
