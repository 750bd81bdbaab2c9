// Emulated USB CAN adapters for the driver tests: umockdev puts a fake device into /sys and /dev,
// and our own usbfs ioctl handler plays the adapter behind it, so the real libusb talks to it.
// Models the maker's adapter (command frames, acknowledgements, data and echo endpoints) and a
// gs_usb adapter (vendor control requests, gs_host_frame records with echoes).
//
// Threads: the handler runs on umockdev's worker thread and never blocks; the test thread pushes
// IN data, changes the behaviour and waits on counters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usb_test {

using Bytes = std::vector<uint8_t>;

struct AdapterOptions {
  uint16_t vid = 0;
  uint16_t pid = 0;
  bool gs_usb = false;
  std::string manufacturer = "Tolvex";  // empty: the device has no such string
  std::string product = "CANFD Adapter";
  std::string serial = "TV000001";
  int interface_count = 3;        // interface 0 carries the endpoints; the others are empty
  bool echo_sends = true;         // every frame sent comes back as an echo
  std::set<int> busy_interfaces;  // claims answer EBUSY, as when another program holds them
  // Interfaces a kernel driver holds at plug-in (the kernel's "gs_usb", say): claims answer EBUSY until
  // the driver is disconnected; a connect binds it again.
  std::map<int, std::string> kernel_drivers;
  std::set<int> undetachable_interfaces;  // disconnecting their driver fails (EBUSY)
};

struct VendorRequest {
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  Bytes data;  // OUT: what the host sent
};

// The gs_usb adapter's answers to BT_CONST / BT_CONST_EXT / DEVICE_CONFIG.
struct GsConfig {
  uint32_t channels = 1;
  uint32_t feature = (1u << 8) | (1u << 10);  // FD, BT_CONST_EXT
  uint32_t clock_hz = 80000000;
  uint32_t nominal[8] = {1,   256, 1,   128,
                         128, 1,   512, 1};  // tseg1 min/max, tseg2 min/max, sjw max, brp min/max/inc
  uint32_t data[8] = {1, 32, 1, 16, 16, 1, 32, 1};
  int fail_request = -1;  // a request number to stall, -1 none
};

// A maker acknowledgement frame: A5, command, code, length, payload, CRC-16/ARC, 5A.
Bytes BuildAck(uint8_t command, uint8_t code, const Bytes& payload);

class EmulatedAdapter {
 public:
  // Answers a command frame (already checked) with the raw bytes of one IN transfer on 0x82, or
  // nothing (a silent adapter). The default answers code 0 with the payload set by SetReplyPayload.
  using Responder = std::function<std::optional<Bytes>(uint8_t command, const Bytes& payload)>;

  EmulatedAdapter(UMockdevTestbed* testbed, const AdapterOptions& options, int devnum);
  ~EmulatedAdapter();

  const AdapterOptions& options() const { return options_; }
  std::string sysfs_path() const { return sysfs_path_; }
  int devnum() const { return devnum_; }  // its address on bus 1

  void SetResponder(Responder responder);
  // Sees every send record on the data endpoint 0x03 (the bus side of the adapter). Runs on the
  // handler's thread with the adapter's lock held: hand the record on, never call back in here.
  void SetDataOutListener(std::function<void(const Bytes& record)> listener);
  void SetReplyPayload(uint8_t command, Bytes payload);
  void SetGsConfig(const GsConfig& config);
  void SetEchoSends(bool echo);

  void PushIn(uint8_t endpoint, Bytes bytes);
  // As PushIn, but the bytes join the last block still waiting on `endpoint` while it stays within
  // `block_limit` bytes, as a real adapter packs what it received meanwhile into its next transfer. Blocks
  // queued one by one while the reader is late can meet the several URBs of one transfer, and libusb drops
  // what the URBs after a short one carry.
  void PushInPacked(uint8_t endpoint, Bytes bytes, size_t block_limit);
  // The next IN transfer on `endpoint` ends with this usbfs status (a negative errno) and no data.
  void PushInFailure(uint8_t endpoint, int status);
  // The bytes reach the next IN transfer on `endpoint` just as the host gives up waiting for it: the cancel
  // that libusb sends at its timeout finds the transfer carrying them.
  void ArriveAtTimeout(uint8_t endpoint, Bytes bytes);
  void Stall(uint8_t endpoint);
  // Pending transfers fail with ENODEV, and so does every later call, until Replug.
  void Unplug();
  void Replug();
  // The device node becomes a directory: opening it fails (LIBUSB_ERROR_IO), as for an adapter that
  // another program holds or that has no usable driver. Enumeration still sees the device.
  void MakeUnopenable();
  // The device node's permission bits (0 denies everyone who has no file-permission override).
  void SetNodeMode(unsigned mode);

  std::vector<Bytes> OutTransfers(uint8_t endpoint);
  size_t OutCount(uint8_t endpoint);
  std::vector<VendorRequest> VendorRequests();
  std::set<int> ClaimedInterfaces();
  std::map<int, std::string> BoundKernelDrivers();
  // "disconnect N" / "connect N" for every kernel-driver change asked for, in order.
  std::vector<std::string> KernelDriverCalls();
  int ClearHaltCount(uint8_t endpoint);
  bool WaitOutCount(uint8_t endpoint, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(3));
  bool WaitPendingIn(uint8_t endpoint, size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(3));
  bool WaitInDrained(uint8_t endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(3));

 private:
  struct InBlock {
    int status = 0;
    Bytes bytes;
  };
  struct Urb {
    UMockdevIoctlData* urb = nullptr;     // the caller's usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // its data buffer
    unsigned long address = 0;
    uint8_t endpoint = 0;
  };

  static int HandleIoctlThunk(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool HandleIoctl(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void HandleControl(Urb& urb);
  void HandleBulkOut(uint8_t endpoint, const Bytes& bytes);
  void HandleCommandFrame(const Bytes& frame);
  void CompleteLocked(Urb urb, int status, int actual_length);
  void FillPendingLocked(uint8_t endpoint);
  void QueueInLocked(uint8_t endpoint, Bytes bytes, int status = 0);
  void UpdatePollLocked();
  Bytes DeviceDescriptor() const;
  Bytes ConfigDescriptor() const;
  std::optional<Bytes> StringDescriptor(uint8_t index) const;

  AdapterOptions options_;
  int devnum_;
  std::string sysfs_path_;
  std::string devnode_;
  std::string node_path_;  // the node's file under the testbed root
  bool unopenable_ = false;
  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* handler_ = nullptr;
  int fifo_fd_ = -1;
  bool fifo_full_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  Responder responder_;
  std::function<void(const Bytes&)> data_out_listener_;
  std::map<uint8_t, Bytes> reply_payloads_;
  GsConfig gs_config_;
  bool echo_sends_;
  bool unplugged_ = false;
  std::map<uint8_t, std::deque<InBlock>> in_data_;
  std::map<uint8_t, std::deque<Urb>> pending_;
  std::map<uint8_t, Bytes> at_timeout_;  // ArriveAtTimeout
  std::deque<Urb> completed_;
  std::map<uint8_t, std::vector<Bytes>> out_;
  std::vector<VendorRequest> vendor_requests_;
  std::set<int> claimed_;
  std::map<int, std::string> bound_;
  std::vector<std::string> driver_calls_;
  std::set<uint8_t> stalled_;
  std::map<uint8_t, int> clear_halts_;
};

// The one testbed of the process; created by the test main before libusb is initialised.
class UsbTestbed {
 public:
  static UsbTestbed& Instance();
  EmulatedAdapter& Add(const AdapterOptions& options);
  void RemoveAll();
  // A serial port as udev describes a USB serial adapter's: the tty `name` (as "ttyUSB7") under a USB
  // interface of its own, with udev's model `model` (ID_MODEL: blanks written as "_"), from which Qt takes
  // the port's description. The ports stay until removed.
  void AddSerialPort(const std::string& name, const std::string& model);
  void RemoveSerialPort(const std::string& name);
  void RemoveSerialPorts();

 private:
  UsbTestbed();
  UMockdevTestbed* testbed_;
  std::map<std::string, std::vector<std::string>> serial_ports_;  // name: its device paths, the tty's first
  int next_serial_port_ = 1;
  std::vector<std::unique_ptr<EmulatedAdapter>> adapters_;
  int next_devnum_ = 2;
};

}  // namespace usb_test
