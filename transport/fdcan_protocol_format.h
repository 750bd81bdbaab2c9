// USB CAN / CAN-FD adapter driver over libusb: device table, opening and closing, command channel,
// send records and the receive path (readers, unpack workers, message centre, subscribers).
// One adapter is open per process; every function works on it. Functions report through
// `message` (English lines ending in a newline), return bool or a small result code, and never throw.
//
// Threads: enumeration, open and close on the GUI thread; commands from any thread (serialised);
// sends from any thread; frame subscribers run on the message-centre thread, error subscribers on a
// reader thread.
#pragma once

#include <libusb.h>

#include <QMetaType>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fdcan_protocol {

// ---- Device types and the accepted-adapter table ----

enum DeviceType : int32_t {
  MARLET = 0,
  TOLVEX = 1,
  TOLVEX_DUAL = 2,
  TOLVEX_GSUSB = 3,
  LIBUSB_ONLY = 4,
  SERIAL_PORT = 5,
};

// The maker's vendor id and the product ids of its single- and dual-channel adapters.
inline constexpr uint16_t kTolvexVendorId = 0x34B7;
inline constexpr uint16_t kTolvexProductId = 0x6877;
inline constexpr uint16_t kTolvexDualProductId = 0x6878;
// gs_usb adapters (candleLight and compatibles).
inline constexpr uint16_t kGsUsbVendorId = 0x1D50;
inline constexpr uint16_t kGsUsbProductId = 0x606F;

using UsbIdPair = std::pair<uint16_t, uint16_t>;  // (vendor id, product id)

struct UsbIdPairHash {
  size_t operator()(const UsbIdPair& pair) const noexcept {
    return std::hash<uint32_t>()((static_cast<uint32_t>(pair.first) << 16) | pair.second);
  }
};

extern const std::vector<UsbIdPair> FDCAN_DEVICE_ID;
extern const std::unordered_map<UsbIdPair, DeviceType, UsbIdPairHash> FDCAN_DEVICE_ID_MAP;

// ---- Owning wrappers of libusb objects ----

struct raii_libusb_context {
  libusb_context* context = nullptr;
  raii_libusb_context() = default;
  explicit raii_libusb_context(libusb_context* ctx) : context(ctx) {}
  ~raii_libusb_context();
  raii_libusb_context(const raii_libusb_context&) = delete;
  raii_libusb_context& operator=(const raii_libusb_context&) = delete;
};

// Holds one reference on a libusb device, taken by its creator, and releases it when destroyed.
struct raii_libusb_device {
  libusb_device* dev = nullptr;
  explicit raii_libusb_device(libusb_device* referenced_device) : dev(referenced_device) {}
  ~raii_libusb_device();
  raii_libusb_device(const raii_libusb_device&) = delete;
  raii_libusb_device& operator=(const raii_libusb_device&) = delete;
};

struct raii_libusb_device_handle {
  libusb_device_handle* handle = nullptr;
  explicit raii_libusb_device_handle(libusb_device_handle* h) : handle(h) {}
  ~raii_libusb_device_handle();
  raii_libusb_device_handle(const raii_libusb_device_handle&) = delete;
  raii_libusb_device_handle& operator=(const raii_libusb_device_handle&) = delete;
};

struct FdcanDeviceInfo {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint8_t bus = 0;
  uint8_t address = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string description;
  std::shared_ptr<raii_libusb_device> device;
};

// ---- Discovery, opening and closing ----

bool FindFdcanDevices(libusb_context* context, std::string& message);
bool GetDeviceInfo(libusb_device* device, FdcanDeviceInfo& info);
std::vector<FdcanDeviceInfo> GetDeviceInfoLists();
DeviceType GetDeviceType(uint16_t vid, uint16_t pid);
bool CheckIsGSCAN(FdcanDeviceInfo info);
bool CheckIsGSCAN(int index);
bool IsFdcanDevice(libusb_device* device);
// What an open refused for lack of access adds to its report, and how to mend it.
inline constexpr const char* kNoPermissionText =
    "no permission to open the USB adapter: install the udev rules (sudo scripts/install-udev-rules), "
    "then unplug the adapter and plug it in again";
bool OpenFdcanDevice(FdcanDeviceInfo info, std::string& message);
bool OpenFdcanDevice(int index, std::string& message);
bool CloseFdcanDevice(std::string& message);
void set_active_device_handle(std::shared_ptr<raii_libusb_device_handle> handle);
std::shared_ptr<raii_libusb_device_handle> get_active_device_handle();
bool GetConnect();
// The adapter channel (0 or 1) on which open starts and close stops capture.
void SetChannel(uint8_t channel);
uint8_t GetChannel();

// ---- Command channel ----

// Result codes of a command exchange; any other non-zero value is the adapter's own code.
inline constexpr uint8_t kCmdOk = 0;
inline constexpr uint8_t kCmdFrameError = 1;
inline constexpr uint8_t kCmdCrcError = 2;
inline constexpr uint8_t kCmdNoAck = 5;
inline constexpr uint8_t kCmdDamagedFlash = 6;
inline constexpr uint8_t kCmdClearHaltFailed = 13;
inline constexpr uint8_t kCmdTransferFailed = 14;
// Codes of this driver, outside the adapter's range of error codes.
inline constexpr uint8_t kCmdNoAdapter = 0xFD;
inline constexpr uint8_t kCmdNotSupported = 0xFE;
// A short text naming a result code, used in report lines.
std::string CommandResultName(uint8_t result);

inline constexpr uint8_t kCmdStartCap = 0x00;
inline constexpr uint8_t kCmdStopCap = 0x01;
inline constexpr uint8_t kCmdIapPack = 0x02;
inline constexpr uint8_t kCmdIapEnd = 0x03;
inline constexpr uint8_t kCmdStartTest = 0x04;
inline constexpr uint8_t kCmdSetupBaud = 0x05;
inline constexpr uint8_t kCmdHello = 0x06;
inline constexpr uint8_t kCmdGetUuid = 0x09;
inline constexpr uint8_t kCmdWriteSn = 0x0A;
inline constexpr uint8_t kCmdGetSn = 0x0B;
inline constexpr uint8_t kCmdJumpOutLoader = 0x0C;
inline constexpr uint8_t kCmdGetBaudRate = 0x0D;
inline constexpr uint8_t kCmdRecoveryFactory = 0x0E;
inline constexpr uint8_t kCmdStopPeriodSend = 0x0F;
inline constexpr uint8_t kCmdSaveParam = 0x10;

inline constexpr size_t kIapPacketSize = 4096;
inline constexpr size_t kBitTimingPayloadSize = 10;

// Bit-timing presets for the adapter's 80 MHz CAN clock: rows of (prescaler, Seg1, Seg2).
extern const uint16_t can_seg_table[6][3];
extern const uint16_t can_fd_seg_table[11][3];

// A whole command frame: A5, command, length, payload, CRC-16/ARC, 5A.
// Checks one received acknowledgement transfer of `count` bytes against the command it answers: start
// and end byte, a length field that accounts for exactly the bytes received, CRC, command and code. On
// success (0) `reply` gets the payload; otherwise the result code and `message` say what was wrong.
uint8_t ParseAck(const uint8_t* bytes, size_t count, uint8_t command, std::vector<uint8_t>* reply,
                 std::string& message);
std::vector<uint8_t> BuildCommandFrame(uint8_t command, const uint8_t* payload, uint16_t length);

// One exchange: send the command frame, wait for and check its acknowledgement. A reply payload is
// copied into `reply` (when given) while the exchange still owns the receive buffer.
uint8_t usb_contorl_transfer(uint8_t command, uint16_t length, const uint8_t* payload,
                             std::vector<uint8_t>* reply, std::string& message);
uint8_t usb_contorl_transfer(uint8_t command, uint8_t payload, std::string& message);
uint8_t usb_control_send(const uint8_t* frame, uint16_t length, std::string& message);
uint8_t usb_control_ack(uint8_t command, std::vector<uint8_t>* reply, std::string& message);

uint8_t USB_CMD_START_CAP(uint8_t channel, std::string& message);
uint8_t USB_CMD_STOP_CAP(uint8_t channel, std::string& message);
uint8_t USB_CMD_IAP_PACK(uint32_t index, const uint8_t* data, std::string& message);
uint8_t USB_CMD_IAP_END(std::string& message);
uint8_t USB_CMD_START_TEST(std::string& message);
uint8_t USB_CMD_SETUP_BUARD(uint8_t channel, std::string& message, uint8_t fd_mode, uint8_t prescaler,
                            uint8_t data_prescaler, uint8_t seg1, uint8_t seg2, uint8_t data_seg1,
                            uint8_t data_seg2, uint8_t sjw, uint8_t data_sjw);
uint8_t USB_CMD_ACK_HELLO(std::string& message);
// The adapter's version text; `version` is left empty unless the exchange succeeded.
uint8_t USB_CMD_ReadVersion(std::vector<uint8_t>& version, std::string& message);
bool CheckIsBoot();
uint8_t USB_CMD_GetUUID(std::vector<uint8_t>& uuid, std::string& message);
uint8_t USB_CMD_WriteSnCode(std::string& message);
uint8_t USB_CMD_GetSnCode(std::string& message);
uint8_t USB_CMD_JumpOutLoader(std::string& message);
// The 10-byte bit-timing record of `channel`; empty unless the exchange succeeded.
std::vector<uint8_t> USB_CMD_GetBaudRate(uint8_t channel, std::string& message);
uint8_t USB_CMD_RecoveryFactory(std::string& message);
uint8_t USB_CMD_StopPeriodSend(uint8_t channel, std::string& message);
bool FdcanDeviceStop(std::string& message);
uint8_t USB_CMD_SaveParam(std::string& message);
int USB_CMD_HEART();
uint8_t USB_CMD_EnableDebug(std::string& message);
uint8_t USB_CMD_DisableDebug(std::string& message);

// ---- CAN data path ----

#pragma pack(push, 1)
struct usb_tx_frame_head_t {
  uint32_t id : 29;
  uint32_t reserved0 : 1;
  uint32_t extended : 1;
  uint32_t remote : 1;
  uint8_t fd : 1;
  uint8_t brs : 1;
  uint8_t id_increment : 1;
  uint8_t data_increment : 1;
  uint8_t dlc : 4;
  uint8_t channel;
  uint16_t reserved1;
  uint16_t id_step;
  uint32_t id_stop;
  uint32_t send_interval;
  uint32_t send_count;
};

struct usb_tx_frame_t {
  usb_tx_frame_head_t head;
  uint8_t data[64];
};

struct usb_rx_frame_t {
  uint32_t id : 29;
  uint32_t reserved0 : 1;
  uint32_t extended : 1;
  uint32_t remote : 1;
  uint8_t adapter_bytes[9];
  uint8_t fd : 1;
  uint8_t echo : 1;
  uint8_t brs : 1;
  uint8_t sent_ok : 1;
  uint8_t dlc : 4;
  uint8_t error_code;
  uint8_t adapter_byte;
  uint8_t data[64];
};
#pragma pack(pop)

static_assert(sizeof(usb_tx_frame_head_t) == 22);
static_assert(sizeof(usb_tx_frame_t) == 86);
static_assert(sizeof(usb_rx_frame_t) == 80);

inline constexpr size_t kRxHeaderSize = 16;
inline constexpr uint8_t kStatusRecordCode = 0xFF;  // error_code of a record carrying error counters

struct usb_packet_t {
  uint8_t* data = nullptr;  // heap array owned by the packet; freed by the worker that takes it
  int len = 0;
};

bool FdcanDeviceSend(usb_tx_frame_t& frame, std::string& message);
bool FdcanDeviceSend(std::vector<uint8_t>& bytes, std::string& message);
bool CDCDeviceSend(std::vector<uint8_t>&& bytes, std::string& message);
bool FdcanDeviceAsyncSend(usb_tx_frame_t& frame, std::string& message);
// Called from the completion of every asynchronous send (on the thread handling libusb's events),
// before the transfer is freed; unset by default.
extern void(LIBUSB_CALL* asyncCallback)(libusb_transfer*);
usb_tx_frame_t FillFdcanFrame(const std::vector<uint8_t>& bytes);

int GetDlcFromLen(int length);
int GetLenFromDlc(int dlc);
int can_pack_dlc_get(int dlc);

// Cuts the 16-byte-header records of one bulk transfer; a record cut short at the end is dropped.
std::vector<usb_rx_frame_t> UnpackRecords(const uint8_t* bytes, size_t length);

void start_receive();
void stop_receive();
void start_unpack_center();
void stop_unpack_center();
void can_echo_topic_subscribe(std::function<void(usb_rx_frame_t)> callback);
void usb_err_echo_topic_subscribe(std::function<void()> callback);
// Sends that failed since the program started (each is also a non-fatal error for the subscribers).
uint64_t GetFailedSendCount();
void can_rec_thread_func();
void can_sent_thread_func();
void FdcanDeviceReceive();
void FdcanReceiveParse();

}  // namespace fdcan_protocol

Q_DECLARE_METATYPE(fdcan_protocol::usb_rx_frame_t)
