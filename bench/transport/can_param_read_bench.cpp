// One whole CAN parameter read ("read_param_can", 39 requests and 39 answers) through the stack:
// task manager -> task -> CustomCDC -> the serial CAN adapter on a pseudo-terminal, or the real libusb
// to the emulated USB adapter -> simulated drive -> back into the CAN receive store -> outcome.
// Reported against its floor: the 39 requests 1 ms apart plus the frames' own time on the link.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/transport/open_adapter.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_stack.h"

namespace jz::core::can_test {
namespace {

constexpr uint32_t kCanId = 0x0105;
constexpr uint32_t kMasterId = 0x0FD;
constexpr int kRequests = 39;
constexpr double kRequestSpacingMs = 1.0;
// Bytes on the serial line per request: a 30-byte send frame out, a 16-byte receive frame back.
constexpr double kSerialBytesPerRequest = 30 + 16;
// Bytes on USB per request: a 22-byte header and 8 data bytes out, a 16-byte header and 8 bytes
// back, at the 480 Mbit/s of high speed (the emulation is slower than that).
constexpr double kUsbBytesPerRequest = 22 + 8 + 16 + 8;
constexpr double kUsbBytesPerMs = 480e6 / 8 / 1000;

// Argument: 0 serial CAN adapter, 1 USB adapter.
void BM_ReadParamCanThroughStack(benchmark::State& state) {
  const Link link = state.range(0) == 0 ? Link::kSerialAdapter : Link::kUsbAdapter;
  std::unique_ptr<usb_bench::OpenAdapter> usb;
  if (link == Link::kUsbAdapter) usb = std::make_unique<usb_bench::OpenAdapter>(/*echo_sends=*/true);
  {
    CanLinkStack stack(link, usb ? usb->adapter : nullptr);
    if (!stack.ok()) {
      state.SkipWithError(stack.error().c_str());
      return;
    }
    stack.bus->AddDrive({kCanId, kMasterId}, sim::SampleRecord(ParamVersion::kV39));
    stack.Address(kCanId, kMasterId);

    double total_ms = 0;
    double burst_ms = 0;
    double answered_ms = 0;
    for (auto _ : state) {
      stack.bus->ClearLog();
      const auto start = std::chrono::steady_clock::now();
      const TaskOutcome outcome = stack.engine.StartAndWait("read_param_can", 3000);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!outcome.success) {
        state.SkipWithError(outcome.message.c_str());
        break;
      }
      total_ms += ms;
      state.SetIterationTime(ms / 1000.0);
      const std::vector<sim::BusFrame> frames = stack.bus->frames();
      const auto since_start = [&](const sim::BusFrame& frame) {
        return std::chrono::duration<double, std::milli>(frame.at - start).count();
      };
      if (!frames.empty()) {
        burst_ms += since_start(stack.Requests().back());
        answered_ms += since_start(frames.back());
      }
      stack.engine.can_store.DrainDisplayCan();
    }
    const double link_ms = link == Link::kSerialAdapter ? kRequests * kSerialBytesPerRequest * 10 * 1000 /
                                                              CanLinkStack::kSerialAdapterBaud
                                                        : kRequests * kUsbBytesPerRequest / kUsbBytesPerMs;
    const double floor_ms = kRequests * kRequestSpacingMs + link_ms;
    const double mean_ms = total_ms / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["read_ms"] = mean_ms;
    // Start to the last request on the bus, and to the drive's last answer.
    state.counters["burst_ms"] = burst_ms / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["answered_ms"] =
        answered_ms / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["floor_ms"] = floor_ms;
    state.counters["added_ms"] = mean_ms - floor_ms;
    state.counters["ratio"] = mean_ms / floor_ms;
  }
  if (usb) {
    // The adapter's threads of this run are gone with the stack; its records of earlier runs too.
    usb.reset();
  }
}

BENCHMARK(BM_ReadParamCanThroughStack)
    ->ArgNames({"usb"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace jz::core::can_test
