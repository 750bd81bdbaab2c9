// Emulated USB CAN adapters behind umockdev: a usbfs ioctl handler that plays the adapter.
#include "tests/transport/usb/usb_adapter_emulator.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/crc.h"

namespace usb_test {

namespace {

constexpr uint8_t kCommandOut = 0x02;
constexpr uint8_t kDataOut = 0x03;
constexpr uint8_t kRxIn = 0x81;
constexpr uint8_t kAckIn = 0x82;
constexpr uint8_t kEchoIn = 0x83;

// Writes two uppercase hex digits per byte, so {0x12, 0x01} becomes "1201". The constructor uses
// this form for the descriptor blob in the umockdev N: and H: lines.
std::string HexString(const Bytes& bytes) {
  std::string text;
  char part[3];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof(part), "%02X", b);
    text += part;
  }
  return text;
}

void PutLe16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32At(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Masks the code to its low four bits, so any int indexes the table safely. Codes 0 to 8 are byte
// counts; above that the CAN FD steps apply, for example code 9 gives 12 bytes and code 15 gives
// 64.
int DataLength(int dlc) {
  static constexpr int kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  return kLengths[dlc & 0x0F];
}

// A sent record (22-byte header + data) as the echo record the adapter returns on 0x83.
Bytes EchoOfSendRecord(const Bytes& sent) {
  // The echo is a 16-byte header followed by the data. Bytes 0 to 3 copy the identifier word, and
  // byte 13 holds the rebuilt flags with the length code in its top nibble. A record shorter than
  // its 22-byte header yields an empty echo, which HandleBulkOut drops.
  Bytes echo(16, 0);
  if (sent.size() < 22) return {};
  std::memcpy(echo.data(), sent.data(), 4);
  const uint8_t flags = sent[4];
  const uint8_t fd = flags & 0x01;
  const uint8_t brs = (flags >> 1) & 0x01;
  const int dlc = flags >> 4;
  // For a classic 8-byte send (flags 0x80: no fd, no brs, dlc 8), byte 13 becomes 0x02 | 0x08 |
  // 0x80 = 0x8A.
  echo[13] = static_cast<uint8_t>(fd | 0x02 | (brs << 2) | 0x08 | (dlc << 4));
  // Copies no more data than the record actually carries after its header, even when the length
  // code promises more.
  const size_t length = std::min<size_t>(DataLength(dlc), sent.size() - 22);
  echo.insert(echo.end(), sent.begin() + 22, sent.begin() + 22 + static_cast<long>(length));
  return echo;
}

// The `unsigned int` that an ioctl's argument points to in the caller.
unsigned int ReadUnsignedArg(UMockdevIoctlData* arg) {
  // Yields 0 when umockdev cannot resolve the caller's pointer.
  unsigned int value = 0;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(value), nullptr);
  if (data == nullptr) return value;
  std::memcpy(&value, data->data, sizeof(value));
  g_object_unref(data);
  return value;
}

}  // namespace

// Ack frame layout: 0xA5, command, code, payload length as LE16, payload, CRC as LE16, 0x5A. The
// CRC covers everything after the 0xA5 start byte up to the end of the payload. An empty payload
// gives 8 bytes. The code byte at offset 2 pushes the length one byte later than in the command
// frames HandleCommandFrame parses.
Bytes BuildAck(uint8_t command, uint8_t code, const Bytes& payload) {
  Bytes frame = {0xA5, command, code};
  PutLe16(frame, static_cast<uint16_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  const uint16_t crc = CRC16_IBM(frame.data() + 1, static_cast<unsigned>(frame.size() - 1));
  PutLe16(frame, crc);
  frame.push_back(0x5A);
  return frame;
}

EmulatedAdapter::EmulatedAdapter(UMockdevTestbed* testbed, const AdapterOptions& options, int devnum)
    : options_(options), devnum_(devnum), testbed_(testbed), echo_sends_(options.echo_sends) {
  bound_ = options.kernel_drivers;
  char devnum_text[8];
  // Zero-pads the address to three digits, so devnum 5 gives the node /dev/bus/usb/001/005 and the
  // sysfs device 1-5.
  std::snprintf(devnum_text, sizeof(devnum_text), "%03d", devnum);
  devnode_ = std::string("/dev/bus/usb/001/") + devnum_text;
  sysfs_path_ = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(devnum);
  char ids[64];
  // PRODUCT is vid/pid/bcdDevice in unpadded hex; the 100 matches the 0x0100 that DeviceDescriptor
  // writes.
  std::snprintf(ids, sizeof(ids), "%x/%x/100", options.vid, options.pid);
  char vid[8], pid[8];
  std::snprintf(vid, sizeof(vid), "%04x", options.vid);
  std::snprintf(pid, sizeof(pid), "%04x", options.pid);

  // The same blob (device descriptor then configuration) goes to the sysfs descriptors attribute
  // and the node contents. Enumeration therefore sees what GET_DESCRIPTOR control requests return.
  Bytes descriptors = DeviceDescriptor();
  const Bytes config = ConfigDescriptor();
  descriptors.insert(descriptors.end(), config.begin(), config.end());

  std::string text = "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(devnum) + "\n";
  text += "N: bus/usb/001/" + std::string(devnum_text) + "=" + HexString(descriptors) + "\n";
  text += "E: BUSNUM=001\nE: DEVNUM=" + std::string(devnum_text) + "\nE: DEVNAME=" + devnode_ + "\n";
  text += "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: PRODUCT=" + std::string(ids) + "\n";
  text += "E: SUBSYSTEM=usb\nE: TYPE=0/0/0\n";
  text += "A: busnum=1\nA: devnum=" + std::to_string(devnum) + "\nA: speed=480\nA: bConfigurationValue=1\n";
  text += "A: idVendor=" + std::string(vid) + "\nA: idProduct=" + std::string(pid) + "\n";
  // String attributes appear only when set, just as DeviceDescriptor writes string index 0 for an
  // empty string.
  if (!options.manufacturer.empty()) text += "A: manufacturer=" + options.manufacturer + "\n";
  if (!options.product.empty()) text += "A: product=" + options.product + "\n";
  if (!options.serial.empty()) text += "A: serial=" + options.serial + "\n";
  text += "H: descriptors=" + HexString(descriptors) + "\n";

  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
    std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev could not add the adapter: " + why);
  }
  // Every ioctl on the node is routed to HandleIoctlThunk with this object as user data. The
  // destructor therefore detaches the handler before anything else is torn down.
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedAdapter::HandleIoctlThunk), this);
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error)) {
    std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev could not attach the ioctl handler: " + why);
  }
  // The node is a regular file, which poll() always reports ready: libusb would spin. A full FIFO
  // lets it sleep until we drain the FIFO to signal a completed transfer.
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  node_path_ = std::string(root) + devnode_;
  g_free(root);
  // umockdev's regular file is replaced by a FIFO. It is opened read-write and non-blocking so
  // this side can both fill and drain it without a peer and without blocking. The pipe is shrunk
  // to 4096 bytes so filling it takes only a few writes.
  unlink(node_path_.c_str());
  if (mkfifo(node_path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  fifo_fd_ = open(node_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_fd_ < 0) throw std::runtime_error("opening the FIFO failed");
  fcntl(fifo_fd_, F_SETPIPE_SZ, 4096);
  // UpdatePollLocked expects mutex_ to be held, so the first fill happens under the lock like
  // every later one.
  std::lock_guard<std::mutex> lock(mutex_);
  UpdatePollLocked();
}

EmulatedAdapter::~EmulatedAdapter() {
  // Detaching first means no ioctl can reach the object while its queues are cleared below.
  umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
  umockdev_testbed_remove_device(testbed_, sysfs_path_.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every URB still pending or unreaped holds references from umockdev_ioctl_data_resolve; they
    // are dropped here because Reap never saw them.
    auto drop = [](Urb& urb) {
      if (urb.buffer) g_object_unref(urb.buffer);
      if (urb.urb) g_object_unref(urb.urb);
    };
    for (auto& [endpoint, urbs] : pending_)
      for (Urb& urb : urbs) drop(urb);
    for (Urb& urb : completed_) drop(urb);
    pending_.clear();
    completed_.clear();
  }
  if (handler_) g_object_unref(handler_);
  if (fifo_fd_ >= 0) close(fifo_fd_);
  // When MakeUnopenable left a directory at the node path, the directory is removed here.
  if (unopenable_) rmdir(node_path_.c_str());
}

void EmulatedAdapter::MakeUnopenable() {
  // Root ignores permission bits, so the node is made something open(O_RDWR) refuses (EISDIR).
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the node path changes; fifo_fd_ stays open, so UpdatePollLocked keeps working on the FIFO
  // it already holds.
  unlink(node_path_.c_str());
  if (mkdir(node_path_.c_str(), 0755) != 0) throw std::runtime_error("mkdir over the device node failed");
  unopenable_ = true;
}

void EmulatedAdapter::SetNodeMode(unsigned mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Applies to the FIFO node and throws if chmod fails. It has no effect after MakeUnopenable
  // beyond the directory's own mode.
  if (chmod(node_path_.c_str(), static_cast<mode_t>(mode)) != 0) throw std::runtime_error("chmod failed");
}

Bytes EmulatedAdapter::DeviceDescriptor() const {
  // Standard 18-byte device descriptor: USB 2.0, class 0, a 64-byte control endpoint, then vid,
  // pid and bcdDevice 1.00. String indices 1 to 3 become 0 when the matching text is empty, and
  // there is one configuration.
  Bytes d = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
  PutLe16(d, options_.vid);
  PutLe16(d, options_.pid);
  PutLe16(d, 0x0100);
  d.push_back(options_.manufacturer.empty() ? 0 : 1);
  d.push_back(options_.product.empty() ? 0 : 2);
  d.push_back(options_.serial.empty() ? 0 : 3);
  d.push_back(1);
  return d;
}

Bytes EmulatedAdapter::ConfigDescriptor() const {
  // gs_usb mode has one interface with bulk IN 0x81 and OUT 0x02. Otherwise interface 0 carries
  // all seven endpoints and any further interfaces have none.
  const std::vector<uint8_t> endpoints = options_.gs_usb
                                             ? std::vector<uint8_t>{0x81, 0x02}
                                             : std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x81, 0x82, 0x83};
  const int interfaces = options_.gs_usb ? 1 : options_.interface_count;
  Bytes body;
  for (int i = 0; i < interfaces; ++i) {
    const uint8_t count = i == 0 ? static_cast<uint8_t>(endpoints.size()) : 0;
    // Interface class 0xFF (vendor specific); the endpoint count is nonzero only on interface 0.
    Bytes itf = {9, 4, static_cast<uint8_t>(i), 0, count, 0xFF, 0, 0, 0};
    body.insert(body.end(), itf.begin(), itf.end());
    if (i != 0) continue;
    for (uint8_t address : endpoints) {
      // Each endpoint is bulk (attribute 2) with a 512-byte maximum packet and interval 0.
      Bytes ep = {7, 5, address, 2};
      PutLe16(ep, 512);
      ep.push_back(0);
      body.insert(body.end(), ep.begin(), ep.end());
    }
  }
  Bytes config = {9, 2};
  // wTotalLength counts the 9-byte header plus the body. One plain interface gives 9 + 9 + 7 × 7 =
  // 67. Attributes 0x80 and 50 mean bus-powered and 100 mA in 2 mA units.
  PutLe16(config, static_cast<uint16_t>(9 + body.size()));
  config.insert(config.end(), {static_cast<uint8_t>(interfaces), 1, 0, 0x80, 50});
  config.insert(config.end(), body.begin(), body.end());
  return config;
}

std::optional<Bytes> EmulatedAdapter::StringDescriptor(uint8_t index) const {
  // Index 0 is the language list, with the single language 0x0409.
  if (index == 0) return Bytes{4, 3, 0x09, 0x04};
  const std::string* text = nullptr;
  if (index == 1) text = &options_.manufacturer;
  if (index == 2) text = &options_.product;
  if (index == 3) text = &options_.serial;
  if (text == nullptr || text->empty()) return std::nullopt;
  // UTF-16LE by zero-extending each char, so only ASCII text survives; "AB" gives {6, 3, 'A', 0,
  // 'B', 0}. A missing or empty string returns nullopt, which makes the control request stall.
  Bytes d = {static_cast<uint8_t>(2 + 2 * text->size()), 3};
  for (char c : *text) {
    d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

void EmulatedAdapter::SetResponder(Responder responder) {
  // Every setter takes mutex_ because HandleIoctl reads these fields under the same lock.
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void EmulatedAdapter::SetDataOutListener(std::function<void(const Bytes& record)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_out_listener_ = std::move(listener);
}

void EmulatedAdapter::SetReplyPayload(uint8_t command, Bytes payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply_payloads_[command] = std::move(payload);
}

void EmulatedAdapter::SetGsConfig(const GsConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  gs_config_ = config;
}

void EmulatedAdapter::SetEchoSends(bool echo) {
  std::lock_guard<std::mutex> lock(mutex_);
  echo_sends_ = echo;
}

void EmulatedAdapter::PushIn(uint8_t endpoint, Bytes bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An IN transfer already waiting on the endpoint receives the bytes at once through
  // FillPendingLocked; otherwise they wait in in_data_.
  QueueInLocked(endpoint, std::move(bytes));
}

void EmulatedAdapter::PushInPacked(uint8_t endpoint, Bytes bytes, size_t block_limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& waiting = in_data_[endpoint];
  // The bytes join the newest queued block only if it is a success block and the total stays
  // within block_limit. Two 24-byte records with a limit of 64 then arrive in one 48-byte
  // transfer. While unplugged, the QueueInLocked path drops them instead.
  if (!unplugged_ && !waiting.empty() && waiting.back().status == 0 &&
      waiting.back().bytes.size() + bytes.size() <= block_limit) {
    waiting.back().bytes.insert(waiting.back().bytes.end(), bytes.begin(), bytes.end());
    return;
  }
  QueueInLocked(endpoint, std::move(bytes));
}

void EmulatedAdapter::PushInFailure(uint8_t endpoint, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty block carrying `status`: the next IN transfer on the endpoint completes with that
  // status and zero bytes.
  QueueInLocked(endpoint, {}, status);
}

void EmulatedAdapter::ArriveAtTimeout(uint8_t endpoint, Bytes bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One-shot: these bytes reach a transfer only when Discard cancels it, and the entry is erased
  // there. Setting it again replaces earlier bytes not yet delivered.
  at_timeout_[endpoint] = std::move(bytes);
}

void EmulatedAdapter::Stall(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  stalled_.insert(endpoint);
  // A transfer already waiting on the endpoint fails at once, as a real stall would end it.
  auto& waiting = pending_[endpoint];
  while (!waiting.empty()) {
    Urb urb = waiting.front();
    waiting.pop_front();
    CompleteLocked(urb, -EPIPE, 0);
  }
  // Completed URBs now await reaping, so the FIFO must be drained to wake the poller.
  UpdatePollLocked();
}

void EmulatedAdapter::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pending transfers end with -ENODEV and queued IN data is dropped. URBs already completed stay
  // in completed_, because HandleIoctl still lets reap requests through.
  unplugged_ = true;
  for (auto& [endpoint, urbs] : pending_) {
    while (!urbs.empty()) {
      Urb urb = urbs.front();
      urbs.pop_front();
      CompleteLocked(urb, -ENODEV, 0);
    }
  }
  in_data_.clear();
  UpdatePollLocked();
  changed_.notify_all();
}

void EmulatedAdapter::Replug() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Claims and stalls reset as after a real replug. bound_, the OUT history and the counters are
  // kept.
  unplugged_ = false;
  claimed_.clear();
  stalled_.clear();
  UpdatePollLocked();
}

std::vector<Bytes> EmulatedAdapter::OutTransfers(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy of every OUT transfer on the endpoint in submission order, including empty
  // ones.
  return out_[endpoint];
}

size_t EmulatedAdapter::OutCount(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_[endpoint].size();
}

std::vector<VendorRequest> EmulatedAdapter::VendorRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return vendor_requests_;
}

std::set<int> EmulatedAdapter::ClaimedInterfaces() {
  std::lock_guard<std::mutex> lock(mutex_);
  return claimed_;
}

std::map<int, std::string> EmulatedAdapter::BoundKernelDrivers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bound_;
}

std::vector<std::string> EmulatedAdapter::KernelDriverCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return driver_calls_;
}

int EmulatedAdapter::ClearHaltCount(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  return clear_halts_[endpoint];
}

bool EmulatedAdapter::WaitOutCount(uint8_t endpoint, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `count` is a total including earlier transfers, so callers pass their earlier OutCount plus
  // the expected number. Submit's notify_all wakes the wait, and it returns false on timeout.
  return changed_.wait_for(lock, timeout, [&] { return out_[endpoint].size() >= count; });
}

bool EmulatedAdapter::WaitPendingIn(uint8_t endpoint, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Lets a test know the reader has an IN transfer outstanding before pushing data, so the data
  // completes it immediately.
  return changed_.wait_for(lock, timeout, [&] { return pending_[endpoint].size() >= count; });
}

bool EmulatedAdapter::WaitInDrained(uint8_t endpoint, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return in_data_[endpoint].empty(); });
}

int EmulatedAdapter::HandleIoctlThunk(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  // Every path of HandleIoctl returns true, so every ioctl on the node is answered here.
  return static_cast<EmulatedAdapter*>(self)->HandleIoctl(client) ? TRUE : FALSE;
}

bool EmulatedAdapter::HandleIoctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::unique_lock<std::mutex> lock(mutex_);
  // While unplugged, everything but reaping fails with ENODEV. The driver can still collect the
  // URBs Unplug completed.
  if (unplugged_ && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
      // These capability bits are reported regardless of options.
      const uint32_t value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                             USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                             USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      std::memcpy(caps->data, &value, sizeof(value));
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(caps);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      const unsigned int number = ReadUnsignedArg(arg);
      const int interfaces = options_.gs_usb ? 1 : options_.interface_count;
      // Interface numbers past the configured count fail with ENOENT for both claim and release.
      if (static_cast<int>(number) >= interfaces) {
        umockdev_ioctl_client_complete(client, -1, ENOENT);
        return true;
      }
      // A claim fails with EBUSY while the interface is marked busy or a kernel driver is still
      // bound to it. A release of an unclaimed interface just succeeds.
      if (request == USBDEVFS_CLAIMINTERFACE &&
          (options_.busy_interfaces.count(static_cast<int>(number)) != 0 ||
           bound_.count(static_cast<int>(number)) != 0)) {
        umockdev_ioctl_client_complete(client, -1, EBUSY);
        return true;
      }
      if (request == USBDEVFS_CLAIMINTERFACE) {
        claimed_.insert(static_cast<int>(number));
      } else {
        claimed_.erase(static_cast<int>(number));
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      changed_.notify_all();
      return true;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: {
      const unsigned int endpoint = ReadUnsignedArg(arg);
      // Both requests clear a stall set by Stall and are counted per endpoint for ClearHaltCount.
      stalled_.erase(static_cast<uint8_t>(endpoint));
      ++clear_halts_[static_cast<uint8_t>(endpoint)];
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
      // Accepted with no effect on the emulated state.
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_GETDRIVER: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
      if (data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
      }
      auto* query = reinterpret_cast<usbdevfs_getdriver*>(data->data);
      const auto bound = bound_.find(static_cast<int>(query->interface));
      // Without a bound driver the answer is ENODATA; otherwise the driver name is copied,
      // truncated to the field.
      if (bound == bound_.end()) {
        umockdev_ioctl_client_complete(client, -1, ENODATA);
      } else {
        std::snprintf(query->driver, sizeof(query->driver), "%s", bound->second.c_str());
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      g_object_unref(data);
      return true;
    }
    case USBDEVFS_IOCTL: {
      UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
      if (data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
      }
      usbdevfs_ioctl command{};
      std::memcpy(&command, data->data, sizeof(command));
      g_object_unref(data);
      const int number = command.ifno;
      if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        // Each attempt is logged before its outcome, so KernelDriverCalls also lists failed ones.
        driver_calls_.push_back("disconnect " + std::to_string(number));
        // Disconnect fails with ENODATA when nothing is bound and with EBUSY for an undetachable
        // interface; otherwise the driver is unbound.
        if (bound_.count(number) == 0) {
          umockdev_ioctl_client_complete(client, -1, ENODATA);
        } else if (options_.undetachable_interfaces.count(number) != 0) {
          umockdev_ioctl_client_complete(client, -1, EBUSY);
        } else {
          bound_.erase(number);
          umockdev_ioctl_client_complete(client, 0, 0);
        }
      } else if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        driver_calls_.push_back("connect " + std::to_string(number));
        const auto original = options_.kernel_drivers.find(number);
        // Reconnecting is refused while the interface is claimed. It rebinds only a driver the
        // options started with, and still succeeds when there was none.
        if (claimed_.count(number) != 0) {
          umockdev_ioctl_client_complete(client, -1, EBUSY);
        } else {
          if (original != options_.kernel_drivers.end()) bound_[number] = original->second;
          umockdev_ioctl_client_complete(client, 0, 0);
        }
      } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
      }
      return true;
    }
    case USBDEVFS_SUBMITURB:
      Submit(client, arg);
      return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      Reap(client, arg);
      return true;
    case USBDEVFS_DISCARDURB:
      Discard(client, arg);
      return true;
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return true;
  }
}

void EmulatedAdapter::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  Urb urb;
  urb.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (urb.urb == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // The caller's URB address is kept so DISCARDURB, which passes that address, can find the
  // transfer.
  urb.address = urb.urb->client_addr;
  auto* header = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
  urb.endpoint = header->endpoint;
  const int length = header->buffer_length;
  if (length > 0) {
    // The data buffer is resolved through the URB's own buffer pointer field, sized by
    // buffer_length. A zero length leaves buffer null.
    urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(length), nullptr);
  }
  const uint8_t type = header->type;
  // The submit ioctl itself always succeeds at once; the transfer's outcome is written later into
  // the URB and collected by reaping.
  umockdev_ioctl_client_complete(client, 0, 0);

  if (type == USBDEVFS_URB_TYPE_CONTROL) {
    HandleControl(urb);
  } else if ((urb.endpoint & 0x80) == 0) {
    if (stalled_.count(urb.endpoint) != 0) {
      CompleteLocked(urb, -EPIPE, 0);
    } else {
      Bytes bytes;
      if (urb.buffer) bytes.assign(urb.buffer->data, urb.buffer->data + urb.buffer->data_len);
      CompleteLocked(urb, 0, static_cast<int>(bytes.size()));
      out_[urb.endpoint].push_back(bytes);
      HandleBulkOut(urb.endpoint, bytes);
    }
  } else if (stalled_.count(urb.endpoint) != 0) {
    CompleteLocked(urb, -EPIPE, 0);
  } else {
    // IN transfers wait in submission order until data is queued or they are discarded.
    pending_[urb.endpoint].push_back(urb);
    FillPendingLocked(urb.endpoint);
  }
  UpdatePollLocked();
  changed_.notify_all();
}

void EmulatedAdapter::HandleControl(Urb& urb) {
  // The buffer starts with the 8-byte setup packet; a shorter one stalls.
  if (urb.buffer == nullptr || urb.buffer->data_len < 8) {
    CompleteLocked(urb, -EPIPE, 0);
    return;
  }
  uint8_t* setup = urb.buffer->data;
  const uint8_t request_type = setup[0];
  const uint8_t request = setup[1];
  const uint16_t value = static_cast<uint16_t>(setup[2] | (setup[3] << 8));
  const uint16_t index = static_cast<uint16_t>(setup[4] | (setup[5] << 8));
  const uint16_t length = static_cast<uint16_t>(setup[6] | (setup[7] << 8));
  uint8_t* data = setup + 8;
  // Reply space is the smaller of wLength and the buffer after the setup packet.
  const size_t room = std::min<size_t>(length, static_cast<size_t>(urb.buffer->data_len - 8));

  std::optional<Bytes> reply;
  if (request_type == 0x80 && request == 6) {  // GET_DESCRIPTOR
    const uint8_t kind = static_cast<uint8_t>(value >> 8);
    if (kind == 1) reply = DeviceDescriptor();
    if (kind == 2) reply = ConfigDescriptor();
    if (kind == 3) reply = StringDescriptor(static_cast<uint8_t>(value & 0xFF));
  } else if (options_.gs_usb && (request_type == 0x41 || request_type == 0xC1)) {
    // gs_usb vendor requests (0x41 host-to-device, 0xC1 device-to-host) are all logged, with data
    // only for the OUT direction. This happens before fail_request can stall them.
    VendorRequest record{request_type, request, value, index, {}};
    if (request_type == 0x41) record.data.assign(data, data + room);
    vendor_requests_.push_back(record);
    if (static_cast<int>(request) == gs_config_.fail_request) {
      CompleteLocked(urb, -EPIPE, 0);
      return;
    }
    if (request_type == 0x41) {
      CompleteLocked(urb, 0, static_cast<int>(room));
      return;
    }
    Bytes answer;
    if (request == 5) {  // DEVICE_CONFIG
      answer.assign(12, 0);
      // Byte 3 carries the channel count minus one, so two channels give 1.
      answer[3] = static_cast<uint8_t>(gs_config_.channels - 1);
      PutLe32At(answer.data() + 4, 2);
      PutLe32At(answer.data() + 8, 1);
    } else if (request == 4 || request == 11) {  // BT_CONST, BT_CONST_EXT
      // BT_CONST is 40 bytes: feature, clock and eight nominal timing words. BT_CONST_EXT is 72
      // bytes, adding eight data timing words at offset 40.
      answer.assign(request == 4 ? 40 : 72, 0);
      PutLe32At(answer.data(), gs_config_.feature);
      PutLe32At(answer.data() + 4, gs_config_.clock_hz);
      for (int i = 0; i < 8; ++i) PutLe32At(answer.data() + 8 + 4 * i, gs_config_.nominal[i]);
      if (request == 11)
        for (int i = 0; i < 8; ++i) PutLe32At(answer.data() + 40 + 4 * i, gs_config_.data[i]);
    }
    // Any other IN vendor request stalls.
    if (answer.empty()) {
      CompleteLocked(urb, -EPIPE, 0);
      return;
    }
    reply = answer;
  }
  if (!reply) {
    CompleteLocked(urb, -EPIPE, 0);
    return;
  }
  // The reply is cut to the room. A host asking for 9 configuration bytes gets only the header,
  // reads wTotalLength from it and asks again.
  const size_t count = std::min(room, reply->size());
  std::memcpy(data, reply->data(), count);
  CompleteLocked(urb, 0, static_cast<int>(count));
}

void EmulatedAdapter::HandleBulkOut(uint8_t endpoint, const Bytes& bytes) {
  if (options_.gs_usb) {
    // candleLight returns each frame it put on the bus, echo id and all, on its IN endpoint.
    if (endpoint == kCommandOut && echo_sends_) QueueInLocked(kRxIn, bytes);
    return;
  }
  if (endpoint == kCommandOut) HandleCommandFrame(bytes);
  // The listener sees a data record before its echo is queued.
  if (endpoint == kDataOut && data_out_listener_) data_out_listener_(bytes);
  if (endpoint == kDataOut && echo_sends_) {
    Bytes echo = EchoOfSendRecord(bytes);
    if (!echo.empty()) QueueInLocked(kEchoIn, std::move(echo));
  }
}

void EmulatedAdapter::HandleCommandFrame(const Bytes& frame) {
  // A real adapter ignores what is not a whole, well-formed frame.
  if (frame.size() < 7 || frame[0] != 0xA5 || frame.back() != 0x5A) return;
  // Command frame layout: 0xA5, command, payload length as LE16, payload, CRC as LE16, 0x5A, so
  // the total is length + 7.
  const size_t length = frame[2] | (frame[3] << 8);
  if (frame.size() != length + 7) return;
  // The CRC covers the command, the length bytes and the payload, which is 3 + length bytes
  // starting after 0xA5.
  const uint16_t crc = CRC16_IBM(const_cast<uint8_t*>(frame.data()) + 1, static_cast<unsigned>(3 + length));
  if ((frame[4 + length] | (frame[5 + length] << 8)) != crc) return;
  const uint8_t command = frame[1];
  const Bytes payload(frame.begin() + 4, frame.begin() + 4 + static_cast<long>(length));
  std::optional<Bytes> reply;
  // A responder takes precedence, and nullopt from it means no answer. Otherwise a code-0 ack
  // carries the payload set for that command, or an empty one, since operator[] inserts it.
  if (responder_) {
    reply = responder_(command, payload);
  } else {
    reply = BuildAck(command, 0, reply_payloads_[command]);
  }
  if (reply) QueueInLocked(kAckIn, std::move(*reply));
}

void EmulatedAdapter::QueueInLocked(uint8_t endpoint, Bytes bytes, int status) {
  // While unplugged nothing is queued, so late pushes after Unplug are dropped.
  if (unplugged_) return;
  in_data_[endpoint].push_back(InBlock{status, std::move(bytes)});
  FillPendingLocked(endpoint);
  UpdatePollLocked();
  changed_.notify_all();
}

void EmulatedAdapter::FillPendingLocked(uint8_t endpoint) {
  auto& data = in_data_[endpoint];
  auto& waiting = pending_[endpoint];
  // Pairs queued blocks with waiting transfers in order until either runs out.
  while (!data.empty() && !waiting.empty()) {
    Urb urb = waiting.front();
    waiting.pop_front();
    InBlock block = std::move(data.front());
    data.pop_front();
    const size_t room = urb.buffer ? static_cast<size_t>(urb.buffer->data_len) : 0;
    const size_t count = std::min(room, block.bytes.size());
    if (count > 0) std::memcpy(urb.buffer->data, block.bytes.data(), count);
    // What does not fit stays in the device for the next transfer, as a real device keeps it.
    if (count < block.bytes.size() && block.status == 0)
      data.push_front(InBlock{0, Bytes(block.bytes.begin() + static_cast<std::ptrdiff_t>(count), block.bytes.end())});
    CompleteLocked(urb, block.status, static_cast<int>(count));
  }
}

void EmulatedAdapter::CompleteLocked(Urb urb, int status, int actual_length) {
  // Writes the outcome into the resolved URB and queues it for reaping in completion order. The
  // URB's references now live in completed_ until Reap drops them.
  auto* header = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
  header->status = status;
  header->actual_length = actual_length;
  completed_.push_back(urb);
}

void EmulatedAdapter::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  if (completed_.empty()) {
    // Nothing to reap gives EAGAIN, or ENODEV once unplugged, matching the kernel's answers.
    umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
    UpdatePollLocked();
    return;
  }
  Urb urb = completed_.front();
  completed_.pop_front();
  UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
  // Stores the caller's URB address into the pointer the reaper passed; the driver identifies the
  // transfer from it.
  umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
  umockdev_ioctl_client_complete(client, 0, 0);
  g_object_unref(slot);
  if (urb.buffer) g_object_unref(urb.buffer);
  g_object_unref(urb.urb);
  UpdatePollLocked();
  changed_.notify_all();
}

void EmulatedAdapter::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  unsigned long address = 0;
  // DISCARDURB's argument is the URB address itself, compared with the client_addr recorded at
  // submit.
  if (arg->data_len >= static_cast<gint>(sizeof(address))) std::memcpy(&address, arg->data, sizeof(address));
  for (auto& [endpoint, waiting] : pending_) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->address != address) continue;
      Urb urb = *it;
      waiting.erase(it);
      int carried = 0;
      // Bytes set by ArriveAtTimeout ride on the cancelled transfer as its actual length. This
      // models data that arrived just as the driver gave up.
      if (auto late = at_timeout_.find(endpoint); late != at_timeout_.end() && urb.buffer != nullptr) {
        const size_t count = std::min(static_cast<size_t>(urb.buffer->data_len), late->second.size());
        std::memcpy(urb.buffer->data, late->second.data(), count);
        carried = static_cast<int>(count);
        at_timeout_.erase(late);
      }
      CompleteLocked(urb, -ENOENT, carried);
      umockdev_ioctl_client_complete(client, 0, 0);
      UpdatePollLocked();
      changed_.notify_all();
      return;
    }
  }
  // No matching pending transfer, for example one already completed, gives EINVAL.
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

void EmulatedAdapter::UpdatePollLocked() {
  // Ready means a URB awaits reaping or the adapter is unplugged. A drained FIFO signals readiness
  // and a full one makes the poller wait.
  const bool ready = !completed_.empty() || unplugged_;
  char scratch[4096];
  if (ready && fifo_full_) {
    while (read(fifo_fd_, scratch, sizeof(scratch)) > 0) {
    }
    fifo_full_ = false;
  } else if (!ready && !fifo_full_) {
    std::memset(scratch, 0, sizeof(scratch));
    while (write(fifo_fd_, scratch, sizeof(scratch)) > 0) {
    }
    // Byte-wise writes fill whatever room the 4096-byte chunks left, so the pipe is completely
    // full.
    while (write(fifo_fd_, scratch, 1) > 0) {
    }
    fifo_full_ = true;
  }
}

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {}

UsbTestbed& UsbTestbed::Instance() {
  // One testbed per process, shared by every test that uses adapters or serial ports.
  static UsbTestbed instance;
  return instance;
}

EmulatedAdapter& UsbTestbed::Add(const AdapterOptions& options) {
  // USB addresses run up to 127: the addresses of adapters already removed are given out again, as a
  // long repeated run adds hundreds.
  const auto in_use = [this](int devnum) {
    for (const auto& adapter : adapters_)
      if (adapter->devnum() == devnum) return true;
    return false;
  };
  // Addresses after a wrap restart at 2. With next_devnum_ at 127 and 127 in use, the adapter gets
  // 2, then 3 is offered next.
  const auto after = [](int devnum) { return devnum >= 127 ? 2 : devnum + 1; };
  int devnum = next_devnum_;
  while (in_use(devnum)) devnum = after(devnum);
  next_devnum_ = after(devnum);
  adapters_.push_back(std::make_unique<EmulatedAdapter>(testbed_, options, devnum));
  return *adapters_.back();
}

// Each adapter's destructor detaches its handler and removes its device.
void UsbTestbed::RemoveAll() { adapters_.clear(); }

void UsbTestbed::AddSerialPort(const std::string& name, const std::string& model) {
  // Adding a name again replaces the earlier port of that name.
  RemoveSerialPort(name);
  // On a bus of their own, apart from the emulated adapters' bus 1.
  const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb2/2-" + std::to_string(next_serial_port_++);
  // Builds a chain of four devices: tty under a usb-serial port, under a USB interface, under a
  // USB device. Port enumeration can walk the parents for the model and ids. With a counter of 3
  // the interface is usb2/2-3/2-3:1.0.
  const std::string interface = usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
  const std::string port = interface + "/" + name;
  const std::string tty = port + "/tty/" + name;
  std::string text = "P: " + tty + "\nN: " + name + "\nE: DEVNAME=/dev/" + name + "\nE: SUBSYSTEM=tty\n";
  text += "E: ID_MODEL=" + model + "\nE: ID_VENDOR_ID=1a86\nE: ID_MODEL_ID=7523\n\n";
  text += "P: " + port + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=ch341-uart\n\n";
  text += "P: " + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=ch341\n\n";
  text += "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
    std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev could not add the serial port: " + why);
  }
  // Paths are stored child first so RemoveSerialPort removes the tty before its parents.
  serial_ports_[name] = {tty, port, interface, usb};
}

void UsbTestbed::RemoveSerialPort(const std::string& name) {
  const auto it = serial_ports_.find(name);
  if (it == serial_ports_.end()) return;
  // The stored paths lack the /sys prefix that removal needs.
  for (const std::string& path : it->second) umockdev_testbed_remove_device(testbed_, ("/sys" + path).c_str());
  serial_ports_.erase(it);
}

void UsbTestbed::RemoveSerialPorts() {
  while (!serial_ports_.empty()) RemoveSerialPort(serial_ports_.begin()->first);
}

}  // namespace usb_test
