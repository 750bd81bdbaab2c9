// The whole road of a CAN task, over either link: task manager -> task -> CustomCDC -> the serial
// CAN adapter on a pseudo-terminal, or the real libusb to the emulated USB adapter -> simulated
// drives on a bus -> back through the splitter, or the adapter's readers and the receive path of the
// main window, into the engine's CAN receive store. Used by the tests and the benchmarks.
#pragma once

#include <QSerialPort>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/task_registry.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/support/usb_can_receive_path.h"
#include "tests/tasks/task_run.h"
#include "tests/transport/usb/usb_adapter_emulator.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"

namespace jz::core::can_test {

enum class Link { kSerialAdapter, kUsbAdapter };

// A classic frame as the emulated adapter reads it from its data endpoint: 22-byte header (the
// identifier word first, the length code in the high nibble of byte 4), then the data.
inline sim::CanFrame FrameOfSendRecord(const usb_test::Bytes& record) {
  sim::CanFrame frame;
  if (record.size() < 22) return frame;
  const uint32_t word =
      record[0] | (record[1] << 8) | (record[2] << 16) | (static_cast<uint32_t>(record[3]) << 24);
  frame.id = word & 0x1FFFFFFFu;
  frame.extended = (word >> 30) & 1u;
  const size_t length = std::min<size_t>(
      static_cast<size_t>(fdcan_protocol::can_pack_dlc_get(record[4] >> 4)), record.size() - 22);
  frame.data.assign(record.begin() + 22, record.begin() + 22 + static_cast<long>(length));
  return frame;
}

// A classic frame received by the adapter: the 16-byte receive header, then the data.
inline usb_test::Bytes ReceiveRecordOf(const sim::CanFrame& frame) {
  usb_test::Bytes record(16, 0);
  const uint32_t word = frame.id | (frame.extended ? 1u << 30 : 0u);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(word >> (8 * i));
  record[13] = static_cast<uint8_t>(frame.data.size() << 4);
  record.insert(record.end(), frame.data.begin(), frame.data.end());
  return record;
}

// The driver's link whose send tries a timed-out record again: the emulation can miss the driver's 10 ms
// send time on a loaded machine, which a real adapter does not.
inline UsbAdapterLink PatientDriverLink() {
  UsbAdapterLink link = UsbAdapterLink::Driver();
  link.send = [](fdcan_protocol::usb_tx_frame_t& frame) {
    std::string message;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (fdcan_protocol::FdcanDeviceSend(frame, message)) return true;
      if (message != "LIBUSB_ERROR_TIMEOUT") return false;
    }
    return false;
  };
  return link;
}

class CanLinkStack {
 public:
  static constexpr uint8_t kReceiveEndpoint = 0x81;
  static constexpr int kSerialAdapterBaud = 2000000;

  // The USB link needs the emulated adapter already opened through the driver; the stack starts and
  // stops the driver's readers and message centre, the caller closes the adapter after the stack.
  explicit CanLinkStack(Link link, usb_test::EmulatedAdapter* adapter = nullptr)
      : link_(link), adapter_(adapter), hub_(std::make_unique<CustomCDC>(&serial_model_, &can_model_)) {
    hub_->setReceiveStores(&engine.uart_store, &engine.can_store);
    if (link == Link::kSerialAdapter)
      OpenSerialAdapter();
    else
      StartUsbAdapter();
    RegisterAllTasks(engine, hub_.get());
  }

  ~CanLinkStack() {
    // Runs first (they send through the hub), then the links (they feed the engine's store).
    engine.StopAll();
    task_test::WaitFor([&] { return engine.active_threads() == 0; });
    if (serial_adapter_) serial_adapter_->setResponder({});
    if (adapter_ != nullptr) adapter_->SetDataOutListener({});
    bus.reset();
    if (link_ == Link::kUsbAdapter) {
      fdcan_protocol::stop_receive();
      fdcan_protocol::stop_unpack_center();
    } else {
      hub_->CloseSerialPort();
    }
    hub_.reset();
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Gives the CAN tasks their drive, as the task gateway does before each start.
  void Address(uint32_t can_id, uint32_t master_id) {
    for (const char* id : {"read_param_can", "write_param_can", "read_version_can"})
      engine.GetTask(id)->SetCanParams(can_id, master_id, 0);
  }

  template <typename Task>
  Task& task(const std::string& id) {
    return *std::dynamic_pointer_cast<Task>(engine.GetTask(id));
  }

  // Frames the program put on the bus (requests), in order.
  std::vector<sim::BusFrame> Requests() const { return bus->frames(sim::FrameSource::kProgram); }

  std::unique_ptr<sim::SimulatedCanBus> bus = std::make_unique<sim::SimulatedCanBus>();
  TaskManager engine;

 private:
  void OpenSerialAdapter() {
    pty_ = std::make_unique<test::PtyPair>();
    if (!pty_->valid()) {
      error_ = "no pseudo-terminal";
      return;
    }
    serial_adapter_ = std::make_unique<test::SerialCanAdapterSim>(pty_->masterFd());
    sim::SimulatedCanBus* on_bus = bus.get();
    serial_adapter_->setResponder([on_bus](const test::SimSentFrame& sent) {
      on_bus->Deliver({sent.id, sent.data, sent.idType != 0});
      return std::vector<test::SimRxFrame>{};  // the drives answer from the bus's thread
    });
    test::SerialCanAdapterSim* out = serial_adapter_.get();
    bus->SetSink([out](const sim::CanFrame& frame) {
      out->inject({0x11, frame.id, frame.data, frame.extended});
    });
    UsbAdapterLink none;
    none.connected = [] { return false; };
    hub_->setUsbAdapterLink(none);
    hub_->setPortName(pty_->slavePath());
    hub_->setBaudRate(kSerialAdapterBaud);
    hub_->setDataBits(QSerialPort::Data8);
    hub_->setStopBits(QSerialPort::OneStop);
    if (!hub_->CustomSerialPort::OpenSerialPort()) {
      error_ = "serial port did not open";
      return;
    }
    hub_->setSerialCanAdapterOpen(true);
  }

  void StartUsbAdapter() {
    if (adapter_ == nullptr) {
      error_ = "no USB adapter";
      return;
    }
    sim::SimulatedCanBus* on_bus = bus.get();
    adapter_->SetDataOutListener(
        [on_bus](const usb_test::Bytes& record) { on_bus->Deliver(FrameOfSendRecord(record)); });
    usb_test::EmulatedAdapter* in = adapter_;
    bus->SetSink([in](const sim::CanFrame& frame) { in->PushIn(kReceiveEndpoint, ReceiveRecordOf(frame)); });
    hub_->setUsbAdapterLink(PatientDriverLink());
    fdcan_protocol::start_unpack_center();
    test::SubscribeUsbRecordsTo(engine.can_store);
    fdcan_protocol::start_receive();
    if (!adapter_->WaitPendingIn(kReceiveEndpoint, 1)) error_ = "the adapter's reader did not start";
  }

  const Link link_;
  usb_test::EmulatedAdapter* adapter_;
  std::string error_;
  SerialPortModel serial_model_;
  CANTxModel can_model_;
  std::unique_ptr<test::PtyPair> pty_;
  std::unique_ptr<test::SerialCanAdapterSim> serial_adapter_;
  std::unique_ptr<CustomCDC> hub_;
};

}  // namespace jz::core::can_test
