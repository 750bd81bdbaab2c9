// The whole road of a UART console task for tests: task manager -> task -> CustomCDC -> serial port
// on a pseudo-terminal -> simulated drive, and back through the splitter into the UART receive store.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/param_calibration_task.h"
#include "tasks/read_param_task.h"
#include "tasks/read_version_task.h"
#include "tasks/write_param_task.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/task_run.h"
#include "transport/customCDC.h"

namespace jz::core::console_test {

inline constexpr int kBaud = 921600;

using task_test::RunResult;
using task_test::WaitFor;

// The configuration the task registry gives every UART console task.
inline TaskConfig UartConfig(const std::string& id) {
  TaskConfig config;
  config.id = id;
  config.name = id;
  config.channel = Channel::Uart;
  config.uart_only = true;
  return config;
}

// Registers the four console tasks on a fresh engine whose transmit interface is the transport hub,
// with the hub's serial port open on the simulator's pseudo-terminal.
class ConsoleStack {
 public:
  ConsoleStack() : hub_(nullptr, nullptr) {
    hub_.setPortName(QString::fromStdString(drive.port_name()));
    hub_.setBaudRate(kBaud);
    hub_.setReceiveStores(&engine.uart_store, &engine.can_store);
    // As the device handler does: the port by name, opened through the serial port object itself.
    opened_ = drive.ok() && hub_.CustomSerialPort::OpenSerialPort();
    engine.io.store(&hub_);
    engine.RegisterTask(std::make_shared<ReadVersionTask>(UartConfig("read_version")));
    engine.RegisterTask(std::make_shared<ReadParamTask>(UartConfig("read_param")));
    engine.RegisterTask(std::make_shared<ParamCalibrationTask>(UartConfig("param_calibration")));
    engine.RegisterTask(std::make_shared<WriteParamTask>(UartConfig("write_param"), EscInf{}));
  }
  ~ConsoleStack() { hub_.CloseSerialPort(); }

  bool ready() const { return opened_; }
  CustomCDC& hub() { return hub_; }

  template <typename Task>
  Task& task(const std::string& id) {
    return *std::dynamic_pointer_cast<Task>(engine.GetTask(id));
  }

  // Starts the task and waits for its finish and for its worker thread to end.
  RunResult Run(const std::string& id, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return task_test::RunTask(engine, id, limit);
  }

  // Declared first: destroyed last, after the hub has closed its end of the terminal.
  sim::DriveSimulator drive;

 private:
  CustomCDC hub_;
  bool opened_ = false;

 public:
  // Declared last: its runs are stopped and awaited before the hub goes away.
  TaskManager engine;
};

// A way for a reply not to come; a task takes each as a timeout.
struct MissingReply {
  const char* why;
  sim::ReplyBehaviour behaviour;
};

// For a task whose reply window is `window` long.
inline std::vector<MissingReply> MissingReplies(std::chrono::milliseconds window) {
  return {
      {"silent drive", {.kind = sim::ReplyKind::kSilent}},
      {"garbage instead of a frame", {.kind = sim::ReplyKind::kGarbage}},
      {"half a frame", {.kind = sim::ReplyKind::kHalf}},
      {"a reply after the window", {.delay = window + std::chrono::milliseconds(200)}},
  };
}

// The bytes that the console opening puts before a command group.
inline sim::Bytes Opened(const sim::Bytes& group) {
  sim::Bytes all{0x1B, 's'};
  all.insert(all.end(), group.begin(), group.end());
  return all;
}

}  // namespace jz::core::console_test
