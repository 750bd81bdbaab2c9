// USB adapter command channel: framed commands on bulk OUT 0x02, acknowledgements on bulk IN 0x82,
// the heartbeat on 0x01 and the bit-timing presets. gs_usb adapters get the same commands through
// their vendor control requests where the protocol has an equivalent.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/crc.h"
#include "transport/fdcan_gsusb.h"
#include "transport/fdcan_internal.h"
#include "transport/fdcan_protocol_format.h"

namespace fdcan_protocol {

using namespace internal;

// Preset bit-timing rows for classic CAN, six rows of three 16-bit values each.
const uint16_t can_seg_table[6][3] = {
    {2, 29, 10}, {2, 69, 10}, {4, 69, 10}, {8, 43, 6}, {8, 69, 10}, {8, 87, 12},
};

// Preset bit-timing rows for CAN FD data phases, eleven rows of three 16-bit values each.
const uint16_t can_fd_seg_table[11][3] = {
    {2, 5, 2},  {2, 6, 3},   {1, 16, 8},  {2, 9, 6},   {2, 14, 5},  {2, 29, 10},
    {8, 15, 4}, {16, 16, 3}, {16, 21, 3}, {20, 27, 4}, {25, 27, 4},
};

namespace {

// Every command and acknowledgement frame begins with this byte and ends with kFrameEnd, and
// ParseAck rejects a reply whose first or last byte differs.
constexpr uint8_t kFrameStart = 0xA5;
constexpr uint8_t kFrameEnd = 0x5A;
// A command with a 1-byte payload is therefore 8 bytes: A5, command, length low, length high,
// payload, CRC low, CRC high, 5A.
constexpr size_t kCommandOverhead = 7;  // start, command, length (2), CRC (2), end
// An acknowledgement carries an extra ack-code byte after the command, so a reply with a 2-byte
// payload is exactly 10 bytes.
constexpr size_t kAckOverhead = 8;      // start, command, ack code, length (2), CRC (2), end
constexpr size_t kBufferSize = 10240;
// The send timeout is shorter than the acknowledgement timeout, which has to leave room for the
// adapter to act on the command before replying.
constexpr unsigned kSendTimeoutMs = 100;
constexpr unsigned kAckTimeoutMs = 1000;
constexpr unsigned kHeartbeatTimeoutMs = 10;

// Fixed words the adapter requires with its guarded commands, so that a stray frame cannot trigger them.
constexpr char kWriteSnGuard[] = "writesncode";          // 11 letters
// Exchange sends std::strlen of the guard, so the terminating zero is never transmitted.
constexpr char kGetSnGuard[] = "getsncode";              // 9 letters
constexpr char kJumpOutLoaderGuard[] = "jumpoutloader";  // 13 letters
constexpr char kRecoveryGuard[] = "recoveryfactory";     // 15 letters

// One exchange at a time in the process: it owns the receive buffer and the endpoint pair from
// its send to the end of its acknowledgement.
std::mutex& exchange_mutex() {
  // A function-local static is built on first use, so a caller during static initialisation still
  // finds the mutex constructed.
  static std::mutex mutex;
  return mutex;
}

// The acknowledgement receive buffer is shared by every exchange, and AckLocked only touches it
// while exchange_mutex is held.
uint8_t rx_data_buf[kBufferSize];

std::string HexText(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// The open adapter's handle, or null with the report for a missing adapter in `message`.
std::shared_ptr<raii_libusb_device_handle> ActiveHandle(std::string& message) {
  // A handle counts as open only when both the shared pointer and the libusb handle inside it are
  // non-null.
  auto handle = get_active_device_handle();
  if (handle && handle->handle != nullptr) return handle;
  message = NoAdapterText();
  return nullptr;
}

uint8_t SendLocked(libusb_device_handle* handle, const uint8_t* frame, uint16_t length,
                   std::string& message) {
  // The OUT endpoint's halt is cleared before every send, so a stall left by an earlier exchange
  // does not fail this one.
  int rc = libusb_clear_halt(handle, kCommandOutEndpoint);
  if (rc < 0) {
    message = "libusb_clear_halt failed:[" + LibusbErrorText(rc) + "]\n";
    return kCmdClearHaltFailed;
  }
  int transferred = 0;
  // Only a negative libusb status counts as failure here; the transferred byte count is not
  // compared with length.
  rc = libusb_bulk_transfer(handle, kCommandOutEndpoint, const_cast<uint8_t*>(frame), length, &transferred,
                            kSendTimeoutMs);
  if (rc < 0) {
    message = "libusb_bulk_transfer failed:[" + LibusbErrorText(rc) + "]\n";
    return kCmdTransferFailed;
  }
  return kCmdOk;
}

uint8_t AckLocked(libusb_device_handle* handle, uint8_t command, std::vector<uint8_t>* reply,
                  std::string& message) {
  // The status of clearing the IN endpoint's halt is ignored; only the bulk read decides the
  // outcome.
  libusb_clear_halt(handle, kAckInEndpoint);
  int received = 0;
  const int rc = libusb_bulk_transfer(handle, kAckInEndpoint, rx_data_buf, sizeof(rx_data_buf), &received,
                                      kAckTimeoutMs);
  if (rc < 0) {
    message = "usb_control_ack receive failed:[" + LibusbErrorText(rc) + "]\n";
    return kCmdNoAck;
  }
  // Only the bytes actually received are parsed, never the whole 10240-byte buffer.
  return ParseAck(rx_data_buf, static_cast<size_t>(received), command, reply, message);
}

// Sends exactly the frame and waits for its acknowledgement. A failed send has nothing to
// acknowledge: its own code is the result.
uint8_t Exchange(uint8_t command, const uint8_t* payload, uint16_t length, std::vector<uint8_t>* reply,
                 std::string& message) {
  // The reply is cleared first, so after any failure it is empty, because only ParseAck's success
  // path fills it.
  if (reply != nullptr) reply->clear();
  // The handle copy is held until Exchange returns, so the handle object stays alive for the send
  // and the acknowledgement.
  const auto handle = ActiveHandle(message);
  if (!handle) return kCmdNoAdapter;
  const std::vector<uint8_t> frame = BuildCommandFrame(command, payload, length);
  // The frame is built before the lock is taken, so the lock covers only the two USB transfers.
  std::lock_guard<std::mutex> lock(exchange_mutex());
  const uint8_t sent = SendLocked(handle->handle, frame.data(), static_cast<uint16_t>(frame.size()), message);
  if (sent != kCmdOk) return sent;
  return AckLocked(handle->handle, command, reply, message);
}

uint8_t GuardedCommand(uint8_t command, const char* guard, std::string& message) {
  // The guard word is the whole payload of the command, and no reply payload is kept.
  return Exchange(command, reinterpret_cast<const uint8_t*>(guard), static_cast<uint16_t>(std::strlen(guard)),
                  nullptr, message);
}

// The open adapter speaks gs_usb. The protocol word stays as the last open set it: without an open adapter a
// command is not refused as unsupported but reports that no adapter is open.
bool GsUsbActive() {
  const auto handle = get_active_device_handle();
  return handle && handle->handle != nullptr && active_protocol.load() == AdapterProtocol::kGsUsb;
}

uint8_t NotSupported(std::string& message) {
  message = "not supported by this adapter\n";
  return kCmdNotSupported;
}

}  // namespace

// Codes the adapter returns in its ack-code byte fall through to the default case and appear as
// "adapter error N".
std::string CommandResultName(uint8_t result) {
  switch (result) {
    case kCmdOk:
      return "success";
    case kCmdFrameError:
      return "acknowledgement frame error";
    case kCmdCrcError:
      return "acknowledgement checksum error";
    case kCmdNoAck:
      return "no acknowledgement";
    case kCmdDamagedFlash:
      return "adapter error 6 (damaged flash)";
    case kCmdClearHaltFailed:
      return "clearing the endpoint halt failed";
    case kCmdTransferFailed:
      return "command transfer failed";
    case kCmdNoAdapter:
      return "no adapter open";
    case kCmdNotSupported:
      return "not supported by this adapter";
    default:
      return "adapter error " + std::to_string(result);
  }
}

uint8_t ParseAck(const uint8_t* bytes, size_t count, uint8_t command, std::vector<uint8_t>* reply,
                 std::string& message) {
  const uint8_t first = count > 0 ? bytes[0] : 0;
  const uint8_t last = count > 0 ? bytes[count - 1] : 0;
  // Checks run in order: framing, then length, then CRC, then command echo, then ack code. The
  // first failing check sets message and decides the result.
  if (count < kAckOverhead || first != kFrameStart || last != kFrameEnd) {
    message = "ACK frame err , frame_start = 0x" + HexText("%02x", first) + " , frame_end = 0x" +
              HexText("%04x", last) + "\n";
    return kCmdFrameError;
  }
  // The length field must account for exactly the bytes received, or the CRC would be read from
  // somewhere inside (or past) the payload.
  const size_t length = bytes[3] | (bytes[4] << 8);
  if (count != length + kAckOverhead) {
    message = "ACK length err , length = " + std::to_string(length) +
              " , received = " + std::to_string(count) + "\n";
    return kCmdFrameError;
  }
  // The CRC covers command, ack code, both length bytes and the payload (4 + length bytes). For
  // length 2 that is bytes 1 to 6, with the CRC in bytes 7 and 8.
  const uint16_t crc_local = CRC16_IBM(const_cast<uint8_t*>(bytes + 1), static_cast<unsigned>(4 + length));
  const uint16_t crc = bytes[5 + length] | (bytes[6 + length] << 8);
  if (crc_local != crc) {
    message = "ACK crc err , crc_local = 0x" + HexText("%04x", crc_local) + " , crc = 0x" +
              HexText("%04x", crc) + "\n";
    return kCmdCrcError;
  }
  // A well-formed reply to some other command is treated as no acknowledgement for this one.
  if (bytes[1] != command) {
    message = "ACK cmd_code err , cmd_code = 0x" + HexText("%02x", bytes[1]) + "\n";
    return kCmdNoAck;
  }
  if (bytes[2] != 0) {
    message = "ACK ack_code err , ack_code = 0x" + HexText("%x", bytes[2]) + "\n";
    // A nonzero ack code is returned as the result itself, so adapter error codes share one value
    // space with the kCmd constants.
    return bytes[2];
  }
  message = "ACK successful";
  // The reply keeps only the payload, bytes 5 to 5 + length, without the header or CRC.
  if (reply != nullptr) reply->assign(bytes + 5, bytes + 5 + length);
  return kCmdOk;
}

std::vector<uint8_t> BuildCommandFrame(uint8_t command, const uint8_t* payload, uint16_t length) {
  // The frame is sized to the payload plus seven bytes of framing. A null payload with a nonzero
  // length still gets that many bytes, left zero by the vector.
  std::vector<uint8_t> frame(length + kCommandOverhead);
  frame[0] = kFrameStart;
  frame[1] = command;
  frame[2] = static_cast<uint8_t>(length & 0xFF);
  frame[3] = static_cast<uint8_t>(length >> 8);
  if (payload != nullptr && length > 0) std::memcpy(frame.data() + 4, payload, length);
  // The CRC covers command and both length bytes plus the payload, 3 + length bytes starting after
  // the start byte. For a 1-byte payload that is bytes 1 to 4.
  const uint16_t crc = CRC16_IBM(frame.data() + 1, 3u + length);
  frame[4 + length] = static_cast<uint8_t>(crc & 0xFF);
  frame[5 + length] = static_cast<uint8_t>(crc >> 8);
  frame[6 + length] = kFrameEnd;
  return frame;
}

uint8_t usb_contorl_transfer(uint8_t command, uint16_t length, const uint8_t* payload,
                             std::vector<uint8_t>* reply, std::string& message) {
  return Exchange(command, payload, length, reply, message);
}

uint8_t usb_contorl_transfer(uint8_t command, uint8_t payload, std::string& message) {
  // Passing the parameter's address is valid because BuildCommandFrame copies the byte into the
  // frame before Exchange returns.
  return Exchange(command, &payload, 1, nullptr, message);
}

// Sends an already-built frame unchanged and waits for no acknowledgement.
uint8_t usb_control_send(const uint8_t* frame, uint16_t length, std::string& message) {
  const auto handle = ActiveHandle(message);
  if (!handle) return kCmdNoAdapter;
  // The lock is released when the send returns, so usb_control_ack takes it again separately and
  // another exchange can run between the two calls.
  std::lock_guard<std::mutex> lock(exchange_mutex());
  return SendLocked(handle->handle, frame, length, message);
}

uint8_t usb_control_ack(uint8_t command, std::vector<uint8_t>* reply, std::string& message) {
  if (reply != nullptr) reply->clear();
  const auto handle = ActiveHandle(message);
  if (!handle) return kCmdNoAdapter;
  std::lock_guard<std::mutex> lock(exchange_mutex());
  return AckLocked(handle->handle, command, reply, message);
}

uint8_t USB_CMD_START_CAP(uint8_t channel, std::string& message) {
  if (GsUsbActive()) return gs_usb::StartActive(channel, message);
  return usb_contorl_transfer(kCmdStartCap, channel, message);
}

uint8_t USB_CMD_STOP_CAP(uint8_t channel, std::string& message) {
  if (GsUsbActive()) return gs_usb::StopActive(channel, message);
  return usb_contorl_transfer(kCmdStopCap, channel, message);
}

uint8_t USB_CMD_IAP_PACK(uint32_t index, const uint8_t* data, std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  // The payload is a 4-byte packet index in the host's byte order followed by kIapPacketSize data
  // bytes; a null data pointer sends zeros instead.
  uint8_t iap_pack[4 + kIapPacketSize] = {};
  std::memcpy(iap_pack, &index, sizeof(index));
  if (data != nullptr) std::memcpy(iap_pack + 4, data, kIapPacketSize);
  return Exchange(kCmdIapPack, iap_pack, sizeof(iap_pack), nullptr, message);
}

uint8_t USB_CMD_IAP_END(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return Exchange(kCmdIapEnd, nullptr, 0, nullptr, message);
}

uint8_t USB_CMD_START_TEST(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return Exchange(kCmdStartTest, nullptr, 0, nullptr, message);
}

uint8_t USB_CMD_SETUP_BUARD(uint8_t channel, std::string& message, uint8_t fd_mode, uint8_t prescaler,
                            uint8_t data_prescaler, uint8_t seg1, uint8_t seg2, uint8_t data_seg1,
                            uint8_t data_seg2, uint8_t sjw, uint8_t data_sjw) {
  // The payload order differs from the parameter order: timing segments and jump width come before
  // each prescaler. gs_usb adapters receive the same array.
  const uint8_t payload[kBitTimingPayloadSize] = {channel,   fd_mode,   seg1,      seg2,     sjw,
                                                  prescaler, data_seg1, data_seg2, data_sjw, data_prescaler};
  if (GsUsbActive()) return gs_usb::SetBitTimingActive(payload, message);
  return Exchange(kCmdSetupBaud, payload, sizeof(payload), nullptr, message);
}

uint8_t USB_CMD_ACK_HELLO(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return Exchange(kCmdHello, nullptr, 0, nullptr, message);
}

uint8_t USB_CMD_ReadVersion(std::vector<uint8_t>& version, std::string& message) {
  version.clear();
  if (GsUsbActive()) return NotSupported(message);
  // Sends the same command as USB_CMD_ACK_HELLO, but keeps the acknowledgement payload as the
  // version text.
  return Exchange(kCmdHello, nullptr, 0, &version, message);
}

bool CheckIsBoot() {
  std::vector<uint8_t> version;
  std::string message;
  // Any failed exchange counts as not in the boot loader.
  if (USB_CMD_ReadVersion(version, message) != kCmdOk) return false;
  std::string text(version.begin(), version.end());
  // The version is cut at its first zero byte, so padding after the text cannot match. For
  // example, "boot v1" followed by zeros becomes "boot v1", which contains "boot".
  text = text.substr(0, text.find('\0'));
  return text.find("boot") != std::string::npos;
}

uint8_t USB_CMD_GetUUID(std::vector<uint8_t>& uuid, std::string& message) {
  uuid.clear();
  if (GsUsbActive()) return NotSupported(message);
  return Exchange(kCmdGetUuid, nullptr, 0, &uuid, message);
}

uint8_t USB_CMD_WriteSnCode(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return GuardedCommand(kCmdWriteSn, kWriteSnGuard, message);
}

uint8_t USB_CMD_GetSnCode(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return GuardedCommand(kCmdGetSn, kGetSnGuard, message);
}

uint8_t USB_CMD_JumpOutLoader(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return GuardedCommand(kCmdJumpOutLoader, kJumpOutLoaderGuard, message);
}

std::vector<uint8_t> USB_CMD_GetBaudRate(uint8_t channel, std::string& message) {
  std::vector<uint8_t> timing;
  if (GsUsbActive()) {
    NotSupported(message);
    return timing;
  }
  // The result code is dropped. An empty vector means the exchange failed or the adapter returned
  // no payload, and message tells which.
  Exchange(kCmdGetBaudRate, &channel, 1, &timing, message);
  return timing;
}

uint8_t USB_CMD_RecoveryFactory(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return GuardedCommand(kCmdRecoveryFactory, kRecoveryGuard, message);
}

uint8_t USB_CMD_StopPeriodSend(uint8_t channel, std::string& message) {
  if (GsUsbActive()) {
    // gs_usb adapters never repeat frames by themselves: there is nothing to stop.
    message = "ACK successful";
    return kCmdOk;
  }
  return usb_contorl_transfer(kCmdStopPeriodSend, channel, message);
}

bool FdcanDeviceStop(std::string& message) {
  // The channel comes from the shared channel_ value. The outcome is left in message, and the
  // function returns true whatever it is.
  USB_CMD_StopPeriodSend(channel_.load(), message);
  return true;
}

uint8_t USB_CMD_SaveParam(std::string& message) {
  if (GsUsbActive()) return NotSupported(message);
  return Exchange(kCmdSaveParam, nullptr, 0, nullptr, message);
}

int USB_CMD_HEART() {
  // Command 0x10 with seventeen 0xFF bytes on its own endpoint; the adapter answers nothing.
  static const uint8_t kHeartbeat[24] = {0xA5, 0x10, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x1C, 0x5A};
  // The heartbeat returns libusb status codes, not kCmd codes, which is why this result and the
  // missing-adapter result differ from the command functions.
  if (GsUsbActive()) return LIBUSB_ERROR_NOT_SUPPORTED;
  const auto handle = get_active_device_handle();
  if (!handle || handle->handle == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  uint8_t frame[sizeof(kHeartbeat)];
  // The table is copied into a writable array because libusb_bulk_transfer takes a non-const
  // buffer.
  std::memcpy(frame, kHeartbeat, sizeof(frame));
  int transferred = 0;
  // The heartbeat is sent on its own endpoint without taking exchange_mutex or reading a reply, so
  // it can go out while a command exchange is running.
  return libusb_bulk_transfer(handle->handle, kHeartbeatEndpoint, frame, sizeof(frame), &transferred,
                              kHeartbeatTimeoutMs);
}

uint8_t USB_CMD_EnableDebug(std::string&) { return 9; }
uint8_t USB_CMD_DisableDebug(std::string&) { return 12; }

}  // namespace fdcan_protocol
