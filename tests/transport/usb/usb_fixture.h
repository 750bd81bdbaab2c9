// Shared fixture of the USB adapter tests: a libusb context over the emulated adapters, helpers to
// open the first adapter and to build the adapter's receive records, and a clean driver afterwards.
#pragma once

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/transport/usb/usb_adapter_emulator.h"
#include "transport/fdcan_protocol_format.h"

namespace usb_test {

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline AdapterOptions TolvexOptions() {
  AdapterOptions options;
  options.vid = fdcan_protocol::kTolvexVendorId;
  options.pid = fdcan_protocol::kTolvexProductId;
  return options;
}

inline AdapterOptions GsUsbOptions() {
  AdapterOptions options;
  options.vid = fdcan_protocol::kGsUsbVendorId;
  options.pid = fdcan_protocol::kGsUsbProductId;
  options.gs_usb = true;
  options.manufacturer = "bytewerk";
  options.product = "candleLight USB to CAN adapter";
  options.serial = "0038003B";
  return options;
}

// One receive record as the adapter sends it: 16-byte header and the data bytes of `dlc`.
inline Bytes RxRecord(uint32_t id_word, int dlc, uint8_t flags = 0, uint8_t first_data = 0,
                      uint8_t error_code = 0) {
  Bytes record(16, 0);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(id_word >> (8 * i));
  record[13] = static_cast<uint8_t>(flags | (dlc << 4));
  record[14] = error_code;
  const int length = fdcan_protocol::can_pack_dlc_get(dlc);
  for (int i = 0; i < length; ++i) record.push_back(static_cast<uint8_t>(first_data + i));
  return record;
}

// Frames reaching the frame subscriber, safe to read from the test thread.
struct FrameSink {
  std::mutex mutex;
  std::vector<fdcan_protocol::usb_rx_frame_t> frames;
  void Add(const fdcan_protocol::usb_rx_frame_t& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  std::vector<fdcan_protocol::usb_rx_frame_t> Copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
};

class UsbAdapterTest : public ::testing::Test {
 protected:
  void InitLibusb() {
    libusb_context* raw = nullptr;
    ASSERT_EQ(libusb_init(&raw), 0);
    context_ = std::make_unique<fdcan_protocol::raii_libusb_context>(raw);
  }

  // Enumerates the adapters already added and opens the first; the open's result and report.
  bool EnumerateAndOpen(std::string& report) {
    if (!context_) InitLibusb();
    std::string message;
    EXPECT_TRUE(fdcan_protocol::FindFdcanDevices(context_->context, message));
    const auto list = fdcan_protocol::GetDeviceInfoLists();
    EXPECT_EQ(list.size(), 1u);
    return !list.empty() && fdcan_protocol::OpenFdcanDevice(list[0], report);
  }

  // Adds an adapter, enumerates it and opens it; the report of the open in `report`.
  EmulatedAdapter& AddAndOpen(const AdapterOptions& options, std::string* report = nullptr) {
    EmulatedAdapter& adapter = UsbTestbed::Instance().Add(options);
    std::string open_report;
    EXPECT_TRUE(EnumerateAndOpen(open_report)) << open_report;
    if (report != nullptr) *report = open_report;
    return adapter;
  }

  // After a failed open nothing may stay behind: no flag, no handle, no claimed interface.
  static void ExpectNothingLeftOpen(EmulatedAdapter& adapter) {
    EXPECT_FALSE(fdcan_protocol::GetConnect());
    EXPECT_FALSE(fdcan_protocol::get_active_device_handle());
    EXPECT_TRUE(adapter.ClaimedInterfaces().empty());
  }

  // Sends one record. The 10 ms send timeout can pass on a loaded machine before the emulation has
  // been scheduled at all: such a send is tried again (the record may then arrive twice).
  static bool SendRecord(fdcan_protocol::usb_tx_frame_t& frame, std::string& message) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (fdcan_protocol::FdcanDeviceSend(frame, message)) return true;
      if (message != "LIBUSB_ERROR_TIMEOUT") return false;
    }
    return false;
  }

  // Starts the workers with a frame and an error subscriber.
  void StartDataPath() {
    fdcan_protocol::start_unpack_center();
    fdcan_protocol::can_echo_topic_subscribe(
        [this](fdcan_protocol::usb_rx_frame_t frame) { sink_.Add(frame); });
    fdcan_protocol::usb_err_echo_topic_subscribe([this] { errors_.fetch_add(1); });
  }

  void TearDown() override {
    fdcan_protocol::stop_receive();
    std::string message;
    if (fdcan_protocol::get_active_device_handle()) fdcan_protocol::CloseFdcanDevice(message);
    // The error subscribers outlive stop_unpack_center; a restart replaces them with an empty list,
    // so that no later test calls into this finished one.
    fdcan_protocol::start_unpack_center();
    fdcan_protocol::stop_unpack_center();
    fdcan_protocol::SetChannel(0);
    UsbTestbed::Instance().RemoveAll();
    // The adapter list holds device references of this context: empty it before the context goes.
    // libusb keeps devices it once saw for the life of a context, so enumerate in a fresh one.
    libusb_context* empty = nullptr;
    if (libusb_init(&empty) == 0) {
      fdcan_protocol::FindFdcanDevices(empty, message);
      context_.reset();
      libusb_exit(empty);
    }
    context_.reset();
  }

  std::unique_ptr<fdcan_protocol::raii_libusb_context> context_;
  FrameSink sink_;
  std::atomic<int> errors_{0};
};

// An emulated adapter opened straight through the driver for a window test: added to the testbed before the
// window initialises libusb, opened with its readers started after the window subscribed to the driver's
// message centre, closed before the window goes and released after it.
class DirectlyOpenedAdapter {
 public:
  void Add(const AdapterOptions& options = TolvexOptions()) { adapter = &UsbTestbed::Instance().Add(options); }
  // `beforeReaders` runs once the device is open, before its readers start (a subscriber of the test's own).
  void Open(const std::function<void()>& beforeReaders = {}) {
    libusb_context* raw = nullptr;
    ASSERT_EQ(libusb_init(&raw), 0);
    context = std::make_unique<fdcan_protocol::raii_libusb_context>(raw);
    std::string message;
    ASSERT_TRUE(fdcan_protocol::FindFdcanDevices(context->context, message)) << message;
    const auto list = fdcan_protocol::GetDeviceInfoLists();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(fdcan_protocol::OpenFdcanDevice(list[0], message)) << message;
    if (beforeReaders) beforeReaders();
    fdcan_protocol::start_receive();
    ASSERT_TRUE(adapter->WaitPendingIn(0x81, 1));
  }
  void Close() {
    fdcan_protocol::stop_receive();
    std::string message;
    if (fdcan_protocol::get_active_device_handle()) fdcan_protocol::CloseFdcanDevice(message);
  }
  void Release() {
    UsbTestbed::Instance().RemoveAll();
    if (!context) return;
    // The adapter list holds device references of this context: enumerate the empty bus before it goes.
    std::string ignored;
    fdcan_protocol::FindFdcanDevices(context->context, ignored);
    context.reset();
  }

  EmulatedAdapter* adapter = nullptr;
  std::unique_ptr<fdcan_protocol::raii_libusb_context> context;
};

}  // namespace usb_test
