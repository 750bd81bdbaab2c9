// USB adapter data path speed against the emulated adapter: records per second from bulk IN through
// the readers, unpacking and the message centre to a subscriber; the cost of one send record; and the
// emulation's own ceiling (plain libusb reads of the same transfers) to compare them with.
#include <benchmark/benchmark.h>
#include <libusb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/transport/open_adapter.h"
#include "tests/transport/usb/usb_adapter_emulator.h"
#include "transport/fdcan_protocol_format.h"

namespace {

using namespace fdcan_protocol;
using usb_test::Bytes;

// umockdev's preload library must be in the process from its start: re-execute with it. Without a
// testbed it changes nothing, so other benchmarks of this program are unaffected.
[[maybe_unused]] const bool kPreloaded = [] {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) return true;
  std::string value = "libumockdev-preload.so.0";
  if (preload != nullptr && *preload != '\0') value += std::string(":") + preload;
  setenv("LD_PRELOAD", value.c_str(), 1);
  std::string cmdline;
  FILE* file = std::fopen("/proc/self/cmdline", "rb");
  std::vector<std::string> args;
  if (file != nullptr) {
    std::string arg;
    for (int c; (c = std::fgetc(file)) != EOF;) {
      if (c == '\0') {
        args.push_back(arg);
        arg.clear();
      } else {
        arg.push_back(static_cast<char>(c));
      }
    }
    std::fclose(file);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  return false;
}();

// Full 80-byte CAN-FD records, as many as fill most of the readers' 32 KiB transfer buffer.
constexpr int kRecordsPerTransfer = 400;
constexpr int kRecordSize = 80;
constexpr int kTransfersPerRound = 32;
// The unpack and message-centre stages sleep 100 ms when idle, so each round of the pipeline pays one
// wake-up; larger rounds show the streaming rate.
constexpr int kPipelineTransfersPerRound = 256;

Bytes Transfer() {
  Bytes bytes;
  for (int i = 0; i < kRecordsPerTransfer; ++i) {
    Bytes record(16, 0);
    record[0] = static_cast<uint8_t>(i);
    record[13] = 15 << 4 | 0x01;  // FD, 64 data bytes
    record.insert(record.end(), 64, static_cast<uint8_t>(i));
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

using usb_bench::OpenAdapter;

void BM_ReceivedRecordsToSubscriber(benchmark::State& state) {
  OpenAdapter open;
  std::atomic<int64_t> delivered{0};
  start_unpack_center();
  can_echo_topic_subscribe([&](usb_rx_frame_t) { delivered.fetch_add(1, std::memory_order_relaxed); });
  start_receive();
  const Bytes transfer = Transfer();
  int64_t target = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPipelineTransfersPerRound; ++i) open.adapter->PushIn(0x81, transfer);
    target += kRecordsPerTransfer * kPipelineTransfersPerRound;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (delivered.load() < target && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  state.SetItemsProcessed(delivered.load());
  stop_receive();
  stop_unpack_center();
}
BENCHMARK(BM_ReceivedRecordsToSubscriber)->Unit(benchmark::kMillisecond)->UseRealTime();

// The emulation's ceiling: the same transfers read with plain libusb on the test thread.
void BM_EmulatorCeiling(benchmark::State& state) {
  OpenAdapter open;
  auto handle = get_active_device_handle();
  const Bytes transfer = Transfer();
  std::vector<uint8_t> buffer(32768);
  int64_t records = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTransfersPerRound; ++i) open.adapter->PushIn(0x81, transfer);
    for (int i = 0; i < kTransfersPerRound; ++i) {
      int received = 0;
      libusb_bulk_transfer(handle->handle, 0x81, buffer.data(), static_cast<int>(buffer.size()), &received,
                           1000);
      records += received / kRecordSize;
    }
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_EmulatorCeiling)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendRecord(benchmark::State& state) {
  OpenAdapter open;
  usb_tx_frame_t frame{};
  frame.head.id = 0x123;
  frame.head.dlc = static_cast<uint8_t>(state.range(0));
  frame.head.send_count = 1;
  std::string message;
  int64_t sent = 0;
  for (auto _ : state) {
    if (FdcanDeviceSend(frame, message)) ++sent;
  }
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SendRecord)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
