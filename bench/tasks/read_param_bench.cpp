// One whole parameter read through the stack: task manager -> "read_param" -> CustomCDC -> serial port
// on a pseudo-terminal -> simulated drive answering on a line paced at 921600 baud -> splitter ->
// receive store -> outcome. Reported beside the time the link itself needs for the reply's bytes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/tasks/console_task_fixture.h"

namespace jz::core::console_test {
namespace {

constexpr double kOpeningMs = 2 * 20.0;  // ESC, 20 ms, 's', 20 ms

double WireMs(size_t bytes) { return 1000.0 * 10.0 * static_cast<double>(bytes) / kBaud; }

// Arguments: record version (32, 37, 39); 1 when a USB adapter is connected (the serial link then
// carries console bytes only and the hub cuts no adapter frames out of them).
void BM_ReadParamThroughStack(benchmark::State& state) {
  const auto version = static_cast<ParamVersion>(state.range(0));
  const bool uart_only = state.range(1) != 0;
  ConsoleStack stack;
  if (!stack.ready()) {
    state.SkipWithError("no pseudo-terminal / serial port");
    return;
  }
  stack.drive.SetLineRate(kBaud);
  stack.drive.SetRecord(sim::SampleRecord(version));
  stack.hub().setUartOnlyFlag(uart_only);
  const size_t reply_bytes = sim::ReadParamReply(sim::SampleRecord(version)).size();

  double total_ms = 0;
  double opening_ms = 0;
  for (auto _ : state) {
    stack.drive.ClearLog();
    const auto start = std::chrono::steady_clock::now();
    const TaskOutcome outcome = stack.engine.StartAndWait("read_param", 2000);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.success) {
      state.SkipWithError(outcome.message.c_str());
      return;
    }
    total_ms += ms;
    const auto received = stack.drive.received();
    if (!received.empty())
      opening_ms += std::chrono::duration<double, std::milli>(received.back().at - start).count();
    state.SetIterationTime(ms / 1000.0);
  }
  const double runs = static_cast<double>(state.iterations());
  const double mean_ms = total_ms / runs;
  // Start until the drive has the command group: the opening pauses and three writes.
  state.counters["to_command_ms"] = opening_ms / runs;
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.counters["wire_ms"] = WireMs(reply_bytes);
  state.counters["read_ms"] = mean_ms;
  // What the stack adds beyond the specified opening pauses and the bytes' own time on the line.
  state.counters["added_ms"] = mean_ms - kOpeningMs - WireMs(reply_bytes + 3);
}

BENCHMARK(BM_ReadParamThroughStack)
    ->ArgNames({"version", "uart_only"})
    ->Args({39, 0})
    ->Args({39, 1})
    ->Args({37, 0})
    ->Args({32, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace jz::core::console_test
