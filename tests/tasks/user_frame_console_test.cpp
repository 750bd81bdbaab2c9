// The UART user-frame senders end to end: task manager -> task -> CustomCDC -> serial port on a
// pseudo-terminal -> simulated drive, bytes exact, and the drive's console bytes back into the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_center.h"
#include "tasks/custom_proto_task.h"
#include "tasks/data_list_tasks.h"
#include "tasks/task_registry.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/task_run.h"
#include "transport/customCDC.h"

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;
using task_test::WaitFor;

class UserFrameConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    hub_.setPortName(QString::fromStdString(drive.port_name()));
    hub_.setBaudRate(921600);
    hub_.setReceiveStores(&engine.uart_store, &engine.can_store);
    ASSERT_TRUE(drive.ok() && hub_.CustomSerialPort::OpenSerialPort());
    RegisterAllTasks(engine, &hub_);
  }
  void TearDown() override {
    engine.StopAll();
    WaitFor([&] { return engine.active_threads() == 0; });
    hub_.CloseSerialPort();
  }

  template <typename Task>
  Task& task(const std::string& id) {
    return *std::dynamic_pointer_cast<Task>(engine.GetTask(id));
  }

  sim::DriveSimulator drive;  // destroyed after the hub has closed its end

 private:
  CustomCDC hub_{nullptr, nullptr};

 protected:
  TaskManager engine;  // its runs end before the hub goes away
};

TEST_F(UserFrameConsole, CustomFramesArriveByteExactAndConsoleBytesAreStored) {
  const std::string console = "hello\r\n";
  drive.SendRaw(Bytes(console.begin(), console.end()));
  ASSERT_TRUE(WaitFor([&] { return engine.uart_store.uart_size() >= console.size(); }));

  CustomProtoConfig config;
  config.count = 4;
  config.intervalUs = 2000;
  CustomFrameDef def;
  def.fields = {{"k", static_cast<uint32_t>(CustomSource::kFixedByte), 1, 0, 0x30},
                {"n", static_cast<uint32_t>(CustomSource::kCounter), 1, 0, 0}};
  def.checksum = static_cast<uint32_t>(CustomChecksum::kXor);
  auto& sender = task<CustomProtoTask>("custom_proto");
  sender.SetConfig(config, def);
  const auto run = task_test::RunTask(engine, "custom_proto");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;

  // Each frame: 0x30, its index, and the XOR of the two. No frame holds an 'X', which would take an idle
  // console into its boot loader.
  const Bytes expected{0x30, 0, 0x30, 0x30, 1, 0x31, 0x30, 2, 0x32, 0x30, 3, 0x33};
  ASSERT_TRUE(WaitFor([&] { return drive.received_bytes().size() >= expected.size(); }));
  EXPECT_EQ(drive.received_bytes(), expected);

  std::vector<Bytes> stored;
  sender.PullNewRx(0, &stored);
  std::string joined;
  for (const Bytes& item : stored) joined.append(item.begin(), item.end());
  EXPECT_EQ(joined, console);
}

TEST_F(UserFrameConsole, DataListRowsArriveByteExact) {
  task<DataListUartTask>("data_list_uart")
      .SetCommands({{"AT\r", true, 2, 1}, {"01 0x02  ff", false, 2, 2}}, 2);
  const auto run = task_test::RunTask(engine, "data_list_uart");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  const Bytes turn{'A', 'T', '\r', 0x01, 0x02, 0xFF, 0x01, 0x02, 0xFF};
  Bytes expected = turn;
  expected.insert(expected.end(), turn.begin(), turn.end());
  ASSERT_TRUE(WaitFor([&] { return drive.received_bytes().size() >= expected.size(); }));
  EXPECT_EQ(drive.received_bytes(), expected);
}

}  // namespace
}  // namespace jz::core
