// The whole road of the two UART encoder calibrations for tests: the console stack of the other
// console tasks with "calibration_motor" and "calibration_output" registered as the registry does,
// plus the streams the simulated drive sends for them.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tasks/calibration_motor_task.h"
#include "tasks/calibration_output_task.h"
#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {

class CalibrationStack : public ConsoleStack {
 public:
  CalibrationStack() {
    engine.RegisterTask(std::make_shared<CalibrationMotorTask>(UartConfig("calibration_motor")));
    engine.RegisterTask(std::make_shared<CalibrationOutputTask>(UartConfig("calibration_output")));
  }
  CalibrationMotorTask& motor() { return task<CalibrationMotorTask>("calibration_motor"); }
  CalibrationOutputTask& output() { return task<CalibrationOutputTask>("calibration_output"); }
};

inline sim::Bytes Concat(std::initializer_list<sim::Bytes> parts) {
  sim::Bytes all;
  for (const sim::Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The motor side's old stream: npp frame, then the samples.
inline sim::Bytes MotorOldStreamOf(uint32_t npp, const std::vector<CalFrame>& samples, int skip_at = -1) {
  return Concat({sim::MotorNppFrame(npp), sim::MotorOldStream(samples, skip_at)});
}

// The motor side's new stream: npp frame, judgement, `count` samples, end, the drive's table.
inline sim::Bytes MotorNewStreamOf(uint32_t npp, int count, const sim::Bytes& table) {
  sim::Bytes all = Concat({sim::MotorNppFrame(npp), sim::MotorNewJudge()});
  for (int i = 0; i < count; ++i) {
    const sim::Bytes s =
        sim::MotorNewSample(0.001f * static_cast<float>(i), 0.001f * static_cast<float>(i) + 0.01f);
    all.insert(all.end(), s.begin(), s.end());
  }
  return Concat({all, sim::MotorNewEnd(), table});
}

// A stream after which the drive takes its table back: 18 packets on the motor side, 137 on the
// output shaft.
inline sim::CalibrationScript MotorWriteBack(sim::Bytes stream) {
  return {.stream = std::move(stream), .write_back_code = 'd', .write_back_packets = 18};
}
inline sim::CalibrationScript OutputWriteBack(sim::Bytes stream) {
  return {.stream = std::move(stream), .write_back_code = 'M', .write_back_packets = 137};
}

// A way for a calibration to fail, and what it must say.
struct CalFailureCase {
  const char* why;
  sim::CalibrationScript script;
  std::string message;
};

// Runs the task and asks it to stop once `when` holds.
template <typename When>
RunResult RunAndStop(CalibrationStack& stack, const std::string& id, When when) {
  std::thread stopper([&] {
    if (WaitFor(when, std::chrono::seconds(10))) stack.engine.Stop(id);
  });
  RunResult run = stack.Run(id, std::chrono::seconds(20));
  stopper.join();
  return run;
}

// The output shaft's old stream: a display sample first (its byte 13 is not 'h', so the stream is
// judged old), the motor information, the 'H' samples and the end frame.
inline sim::Bytes OutputOldStreamOf(uint16_t npp, uint16_t gear_ratio, const std::vector<float>& err,
                                    const std::vector<float>& real, bool with_info = true) {
  sim::Bytes all = sim::OutOldSample('h', 0.5f, 0.25f, 0.0f, 0x0101, 0x0202);
  if (with_info) all = Concat({all, sim::OutOldInfo(npp, gear_ratio)});
  all.reserve(all.size() + err.size() * 21 + 21);
  for (size_t j = 0; j < err.size(); ++j) {
    const sim::Bytes s = sim::OutOldSample('H', 0.001f * static_cast<float>(j), real[j], err[j],
                                           static_cast<uint16_t>(j), static_cast<uint16_t>(2 * j));
    all.insert(all.end(), s.begin(), s.end());
  }
  return Concat({all, sim::OutOldEnd()});
}

// The output shaft's new stream: `count` samples (at least two), end, the drive's table.
inline sim::Bytes OutputNewStreamOf(int count, const sim::Bytes& table) {
  sim::Bytes all;
  for (int i = 0; i < count; ++i) {
    const sim::Bytes s = sim::OutNewSample(0.01f * static_cast<float>(i), 0.02f * static_cast<float>(i),
                                           static_cast<uint16_t>(800 + i), static_cast<uint16_t>(1600 + i));
    all.insert(all.end(), s.begin(), s.end());
  }
  return Concat({all, sim::OutNewEnd(), table});
}

}  // namespace jz::core::console_test
