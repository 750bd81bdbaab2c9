// USB adapter driver: the accepted-adapter table, enumeration, the active handle, open and close.
#include "transport/fdcan_protocol_format.h"

#include <cstdio>
#include <mutex>

#include "transport/fdcan_gsusb.h"
#include "transport/fdcan_internal.h"

namespace fdcan_protocol {

// Accepted adapters, as (vendor id, product id). FDCAN_DEVICE_ID_MAP below reads its entries by
// position, so adding or reordering a row means updating the map's indexes as well.
const std::vector<UsbIdPair> FDCAN_DEVICE_ID = {
    {kTolvexVendorId, kTolvexProductId},
    {kTolvexVendorId, kTolvexDualProductId},
    {kGsUsbVendorId, kGsUsbProductId},
};

// This map reads FDCAN_DEVICE_ID during dynamic initialisation. It only works because the vector
// is defined above it in the same file, and so is initialised first.
const std::unordered_map<UsbIdPair, DeviceType, UsbIdPairHash> FDCAN_DEVICE_ID_MAP = {
    {FDCAN_DEVICE_ID[0], TOLVEX},
    {FDCAN_DEVICE_ID[1], TOLVEX_DUAL},
    {FDCAN_DEVICE_ID[2], TOLVEX_GSUSB},
};

namespace internal {
// Shared driver state. open stores active_protocol before it publishes the handle, and sets
// connect_flag_ only once capture has started.
std::atomic<bool> connect_flag_{false};
std::atomic<uint8_t> channel_{0};
std::atomic<AdapterProtocol> active_protocol{AdapterProtocol::kTolvex};

std::string LibusbErrorName(int code) { return libusb_error_name(code); }
std::string LibusbErrorText(int code) { return libusb_strerror(static_cast<libusb_error>(code)); }
std::string NoAdapterText() { return "No FDCAN device is open\n"; }
}  // namespace internal

using namespace internal;

namespace {

// The result of the last successful enumeration. The index-based CheckIsGSCAN and OpenFdcanDevice
// look up entries here, and nothing in this file locks it.
std::vector<FdcanDeviceInfo> fdcan_devices;

// The interfaces open claimed, released again by close.
std::vector<int> claimed_interfaces;
// The interface whose kernel driver open detached (a gs_usb adapter the kernel had bound), -1 for none;
// close hands it back.
int detached_interface = -1;

// Function-local statics are built on first use, so the handle and its mutex exist before any
// caller reaches them, whatever order the other files are initialised in.
std::mutex& handle_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<raii_libusb_device_handle>& device_handle_ref() {
  static std::shared_ptr<raii_libusb_device_handle> handle;
  return handle;
}

// Lowercase hex with no prefix, e.g. 0x1D50 gives "1d50". Sixteen characters hold any 32-bit value
// plus the terminator.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

// message is overwritten with everything gathered so far. Every early return then leaves the whole
// report in it, and whatever the caller had in message before is lost.
void AddLine(std::string& lines, std::string& message, const std::string& line) {
  lines += line;
  message = lines;
}

// The interface whose endpoints carry the adapter's traffic: the one holding IN endpoint 0x81.
// Falls back to interface 0 when the configuration cannot be read.
int DataInterfaceNumber(libusb_device_handle* handle) {
  // Walks every interface and alternate setting in descriptor order and returns the first one with
  // endpoint 0x81. The descriptor is freed on both exits. If nothing matches, the result is
  // interface 0.
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != 0 || config == nullptr)
    return 0;
  int found = 0;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& itf = config->interface[i];
    for (int a = 0; a < itf.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = itf.altsetting[a];
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        if (alt.endpoint[e].bEndpointAddress == kRxInEndpoint) {
          found = alt.bInterfaceNumber;
          libusb_free_config_descriptor(config);
          return found;
        }
      }
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

// Each release error is reported, and the loop keeps going so every interface gets its release
// attempt. A LIBUSB_ERROR_NOT_FOUND from reattaching is not reported. detached_interface is reset
// to -1 even when reattaching fails.
void ReleaseClaimedInterfaces(libusb_device_handle* handle, std::string& lines, std::string& message) {
  for (int number : claimed_interfaces) {
    const int rc = libusb_release_interface(handle, number);
    if (rc != 0) {
      AddLine(lines, message,
              "Error releasing interface {" + std::to_string(number) + "}: " + LibusbErrorName(rc) + "\n");
    }
  }
  claimed_interfaces.clear();
  if (detached_interface >= 0) {
    const int rc = libusb_attach_kernel_driver(handle, detached_interface);
    if (rc != 0 && rc != LIBUSB_ERROR_NOT_FOUND) {
      AddLine(lines, message,
              "Error giving interface {" + std::to_string(detached_interface) +
                  "} back to its kernel driver: " + LibusbErrorName(rc) + "\n");
    }
    detached_interface = -1;
  }
}

// Frees the interface that carries the adapter's traffic from a kernel driver holding it (Linux binds
// its own gs_usb driver to such adapters). Only this interface is ever detached: the others (the maker
// adapter's serial side, which the kernel serves as a tty) are left to their drivers.
bool DetachKernelDriver(libusb_device_handle* handle, int number, std::string& lines, std::string& message) {
  const int active = libusb_kernel_driver_active(handle, number);
  // Any result other than 1 counts as nothing to detach. That includes error codes, so a failed
  // query does not stop the open.
  if (active != 1) return true;  // none bound, or a platform without kernel drivers
  const int rc = libusb_detach_kernel_driver(handle, number);
  if (rc != 0) {
    AddLine(lines, message,
            "Error detaching the kernel driver from interface {" + std::to_string(number) +
                "}: " + LibusbErrorName(rc) + "\n");
    return false;
  }
  // Remembered so that ReleaseClaimedInterfaces hands the interface back. Only one interface can
  // be recorded.
  detached_interface = number;
  return true;
}

}  // namespace

raii_libusb_context::~raii_libusb_context() {
  if (context != nullptr) libusb_exit(context);
}

raii_libusb_device::~raii_libusb_device() {
  if (dev != nullptr) libusb_unref_device(dev);
}

raii_libusb_device_handle::~raii_libusb_device_handle() {
  if (handle != nullptr) libusb_close(handle);
}

// The old handle moves into previous and is dropped when the function returns, after the lock is
// released. libusb_close runs only once the last copy taken by get_active_device_handle is gone,
// too.
void set_active_device_handle(std::shared_ptr<raii_libusb_device_handle> handle) {
  std::shared_ptr<raii_libusb_device_handle> previous;
  {
    std::lock_guard<std::mutex> lock(handle_mutex());
    previous = std::exchange(device_handle_ref(), std::move(handle));
  }
  // `previous` is let go outside the lock: closing a libusb handle may take a while.
}

// Returns a copy, so the caller's reference keeps the handle open while it works, even if close
// swaps it out at the same time.
std::shared_ptr<raii_libusb_device_handle> get_active_device_handle() {
  std::lock_guard<std::mutex> lock(handle_mutex());
  return device_handle_ref();
}

bool GetConnect() { return connect_flag_.load(); }
void SetChannel(uint8_t channel) { channel_.store(channel); }
uint8_t GetChannel() { return channel_.load(); }

// Any pair not in the table is treated as TOLVEX.
DeviceType GetDeviceType(uint16_t vid, uint16_t pid) {
  const auto it = FDCAN_DEVICE_ID_MAP.find({vid, pid});
  return it == FDCAN_DEVICE_ID_MAP.end() ? TOLVEX : it->second;
}

bool CheckIsGSCAN(FdcanDeviceInfo info) {
  const auto it = FDCAN_DEVICE_ID_MAP.find({info.vid, info.pid});
  return it != FDCAN_DEVICE_ID_MAP.end() && it->second == TOLVEX_GSUSB;
}

// Reads the ids again from the stored device's descriptor. An out-of-range index, a missing device
// or a failed descriptor read all give false.
bool CheckIsGSCAN(int index) {
  if (index < 0 || static_cast<size_t>(index) >= fdcan_devices.size()) return false;
  const FdcanDeviceInfo& entry = fdcan_devices[static_cast<size_t>(index)];
  if (!entry.device || entry.device->dev == nullptr) return false;
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(entry.device->dev, &desc) != 0) return false;
  const auto it = FDCAN_DEVICE_ID_MAP.find({desc.idVendor, desc.idProduct});
  return it != FDCAN_DEVICE_ID_MAP.end() && it->second == TOLVEX_GSUSB;
}

bool IsFdcanDevice(libusb_device* device) {
  libusb_device_descriptor desc{};
  if (device == nullptr || libusb_get_device_descriptor(device, &desc) != 0) return false;
  for (const UsbIdPair& pair : FDCAN_DEVICE_ID) {
    if (pair.first == desc.idVendor && pair.second == desc.idProduct) return true;
  }
  return false;
}

// The device reference is taken before libusb_open. If the open fails, the function returns false
// with the ids and device already filled in. A string index of 0 means no string is present, and a
// failed string read leaves that field empty.
bool GetDeviceInfo(libusb_device* device, FdcanDeviceInfo& info) {
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) != 0) return false;
  info.vid = desc.idVendor;
  info.pid = desc.idProduct;
  info.bus = libusb_get_bus_number(device);
  info.address = libusb_get_device_address(device);
  info.device = std::make_shared<raii_libusb_device>(libusb_ref_device(device));

  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != 0) return false;
  const uint8_t indexes[3] = {desc.iManufacturer, desc.iProduct, desc.iSerialNumber};
  std::string* fields[3] = {&info.manufacturer, &info.product, &info.serial};
  for (int i = 0; i < 3; ++i) {
    if (indexes[i] == 0) continue;
    unsigned char text[256] = {};
    const int length = libusb_get_string_descriptor_ascii(handle, indexes[i], text, sizeof(text));
    if (length > 0) fields[i]->assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  }
  libusb_close(handle);

  // With no manufacturer or product string, the description is a single space.
  info.description = info.manufacturer + " " + info.product;
  if (!info.serial.empty()) info.description += " (S/N: " + info.serial + ")";
  return true;
}

// If the device list cannot be read, fdcan_devices keeps its old content. Otherwise each matching
// device is listed at most once, thanks to the break, and devices whose info cannot be read are
// skipped without a line.
bool FindFdcanDevices(libusb_context* context, std::string& message) {
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    message = "Error getting device list: " + LibusbErrorName(static_cast<int>(count)) + "\n";
    return false;
  }
  fdcan_devices.clear();
  std::string lines;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
    for (const UsbIdPair& pair : FDCAN_DEVICE_ID) {
      if (pair.first != desc.idVendor || pair.second != desc.idProduct) continue;
      FdcanDeviceInfo info;
      if (GetDeviceInfo(list[i], info)) {
        lines += "Found FDCAN device: " + info.description + " (VID: 0x" + Hex(info.vid) + ", PID: 0x" +
                 Hex(info.pid) + ")\n";
        fdcan_devices.push_back(std::move(info));
      }
      break;
    }
  }
  // Freeing the list with unref set is safe for the kept entries, because each one holds its own
  // reference from GetDeviceInfo.
  libusb_free_device_list(list, 1);
  message = lines;
  return true;
}

std::vector<FdcanDeviceInfo> GetDeviceInfoLists() { return fdcan_devices; }

// Order of steps: close any open adapter, open the new one, record its protocol, publish the
// handle, detach the kernel driver and claim the interfaces, then start capture. The handle is
// published before the start command runs, because gs_usb::Open and USB_CMD_START_CAP act on the
// active handle.
bool OpenFdcanDevice(FdcanDeviceInfo info, std::string& message) {
  std::string lines;
  // An adapter still open would keep its interfaces claimed and its capture running.
  if (get_active_device_handle()) {
    std::string close_report;
    CloseFdcanDevice(close_report);
    AddLine(lines, message, close_report);
  }
  if (!info.device || info.device->dev == nullptr) {
    AddLine(lines, message, "Error opening device: " + LibusbErrorName(LIBUSB_ERROR_NO_DEVICE) + "\n");
    return false;
  }
  libusb_device_handle* raw_handle = nullptr;
  const int open_rc = libusb_open(info.device->dev, &raw_handle);
  if (open_rc != 0) {
    AddLine(lines, message, "Error opening device: " + LibusbErrorName(open_rc) + "\n");
    if (open_rc == LIBUSB_ERROR_ACCESS) AddLine(lines, message, std::string(kNoPermissionText) + "\n");
    return false;
  }
  auto handle = std::make_shared<raii_libusb_device_handle>(raw_handle);
  const bool gs_usb = CheckIsGSCAN(info);
  active_protocol.store(gs_usb ? AdapterProtocol::kGsUsb : AdapterProtocol::kTolvex);
  set_active_device_handle(handle);

  const int data_interface = DataInterfaceNumber(raw_handle);
  bool data_interface_claimed = false;
  claimed_interfaces.clear();
  detached_interface = -1;
  // Undoes a partial open. It releases the claimed interfaces, unpublishes the handle (which
  // closes it once no copy remains) and clears the connected flag.
  auto fail = [&] {
    ReleaseClaimedInterfaces(raw_handle, lines, message);
    set_active_device_handle(nullptr);
    connect_flag_.store(false);
    AddLine(lines, message, "Failed to open FDCAN device: " + info.description + "\n");
    return false;
  };
  // gs_usb adapters carry everything on one interface (a second one, if any, is DFU).
  const std::vector<int> to_claim = gs_usb ? std::vector<int>{data_interface} : std::vector<int>{0, 1, 2};
  for (int number : to_claim) {
    if (number == data_interface && !DetachKernelDriver(raw_handle, number, lines, message)) return fail();
    const int rc = libusb_claim_interface(raw_handle, number);
    if (rc != 0) {
      AddLine(lines, message,
              "Error claiming interface {" + std::to_string(number) + "}: " + LibusbErrorName(rc) + "\n");
      continue;
    }
    claimed_interfaces.push_back(number);
    if (number == data_interface) data_interface_claimed = true;
  }

  if (!data_interface_claimed) return fail();

  // The channel is read once here. On a gs_usb adapter the data interface number is passed to
  // Open, since the header says its set-up requests go to that interface (wIndex).
  const uint8_t channel = channel_.load();
  std::string command_message;
  const uint8_t start_rc = gs_usb ? gs_usb::Open(data_interface, channel, command_message)
                                  : USB_CMD_START_CAP(channel, command_message);
  if (start_rc != kCmdOk) {
    AddLine(lines, message,
            "Error opening capture on channel {" + std::to_string(channel) +
                "}: " + CommandResultName(start_rc) + "\n");
    // The adapter's own answer says why (a refused set-up request, limits that describe no timing).
    if (gs_usb && !command_message.empty() && command_message.back() == '\n') {
      AddLine(lines, message, command_message);
    }
    return fail();
  }
  connect_flag_.store(true);
  AddLine(lines, message, "Successfully opened FDCAN device: " + info.description + "\n");
  return true;
}

// An index outside the last enumeration returns false and leaves message untouched.
bool OpenFdcanDevice(int index, std::string& message) {
  if (index < 0 || static_cast<size_t>(index) >= fdcan_devices.size()) return false;
  return OpenFdcanDevice(fdcan_devices[static_cast<size_t>(index)], message);
}

// Always returns true. With no adapter open, it only clears the flag and reports that. A failed
// stop command is reported, but the interfaces are still released and the handle is still dropped.
bool CloseFdcanDevice(std::string& message) {
  std::string lines;
  const auto handle = get_active_device_handle();
  if (!handle || handle->handle == nullptr) {
    connect_flag_.store(false);
    AddLine(lines, message, NoAdapterText());
    return true;
  }
  const uint8_t channel = channel_.load();
  std::string command_message;
  // The stop command is chosen by the protocol recorded at open, not by looking at the device
  // again.
  const uint8_t stop_rc = active_protocol.load() == AdapterProtocol::kGsUsb
                              ? gs_usb::StopActive(channel, command_message)
                              : USB_CMD_STOP_CAP(channel, command_message);
  if (stop_rc != kCmdOk) {
    AddLine(lines, message,
            "Error stopping capture on channel {" + std::to_string(channel) +
                "}: " + CommandResultName(stop_rc) + "\n");
  }
  ReleaseClaimedInterfaces(handle->handle, lines, message);
  set_active_device_handle(nullptr);
  connect_flag_.store(false);
  AddLine(lines, message, "Successfully closed FDCAN device!\n");
  return true;
}

}  // namespace fdcan_protocol
