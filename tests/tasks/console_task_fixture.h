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
#include "transport/customCDC.h"

namespace jz::core::console_test {

inline constexpr int kBaud = 921600;

// Polls `done` every millisecond until it holds or `limit` passes; returns its last answer.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The configuration the task registry gives every UART console task.
inline TaskConfig UartConfig(const std::string& id) {
  TaskConfig config;
  config.id = id;
  config.name = id;
  config.channel = Channel::Uart;
  config.uart_only = true;
  return config;
}

// One finished run as the engine reported it.
struct RunResult {
  TaskOutcome outcome;
  std::vector<std::string> progress;
  std::chrono::milliseconds elapsed{0};
};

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

  // Starts the task, waits for its finish and for its worker thread to end (so the same id can start
  // again at once), and hands back the outcome with the progress texts.
  RunResult Run(const std::string& id, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto progress = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    auto finished = std::make_shared<std::promise<TaskOutcome>>();
    std::future<TaskOutcome> outcome = finished->get_future();
    TaskCallbacks callbacks;
    callbacks.on_progress = [progress](const std::string&, const std::string& text) {
      std::lock_guard lock(progress->first);
      progress->second.push_back(text);
    };
    callbacks.on_finished = [finished](const std::string&, const TaskOutcome& result) {
      finished->set_value(result);
    };
    const auto start = std::chrono::steady_clock::now();
    RunResult result;
    if (!engine.Start(id, callbacks)) {
      result.outcome = outcome.get();  // the refusal
      return result;
    }
    if (outcome.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << id << " did not finish within " << limit.count() << " ms";
      engine.Stop(id);
      outcome.wait();
    }
    result.outcome = outcome.get();
    result.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(WaitFor([&] { return engine.active_threads() == 0; }));
    std::lock_guard lock(progress->first);
    result.progress = progress->second;
    return result;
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
