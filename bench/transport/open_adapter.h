// One emulated USB adapter, enumerated and opened through the real driver, for the duration of one
// benchmark. The process must run with umockdev's preload library (see usb_bench.cpp).
#pragma once

#include <libusb.h>

#include <string>

#include "tests/transport/usb/usb_adapter_emulator.h"
#include "transport/fdcan_protocol_format.h"

namespace usb_bench {

struct OpenAdapter {
  usb_test::EmulatedAdapter* adapter = nullptr;
  libusb_context* context = nullptr;
  explicit OpenAdapter(bool echo_sends = false) {
    usb_test::AdapterOptions options;
    options.vid = fdcan_protocol::kTolvexVendorId;
    options.pid = fdcan_protocol::kTolvexProductId;
    options.echo_sends = echo_sends;
    adapter = &usb_test::UsbTestbed::Instance().Add(options);
    libusb_init(&context);
    std::string message;
    fdcan_protocol::FindFdcanDevices(context, message);
    fdcan_protocol::OpenFdcanDevice(fdcan_protocol::GetDeviceInfoLists().at(0), message);
  }
  ~OpenAdapter() {
    std::string message;
    fdcan_protocol::CloseFdcanDevice(message);
    usb_test::UsbTestbed::Instance().RemoveAll();
    libusb_context* empty = nullptr;
    libusb_init(&empty);
    fdcan_protocol::FindFdcanDevices(empty, message);  // drops the list's device references of `context`
    libusb_exit(context);
    libusb_exit(empty);
  }
};

}  // namespace usb_bench
