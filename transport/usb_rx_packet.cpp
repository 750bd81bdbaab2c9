// The USB adapter's receive record as a CAN packet.
#include "transport/usb_rx_packet.h"

#include <algorithm>
#include <cstring>

namespace fdcan_protocol {

namespace {
constexpr int kClassicMaxBytes = 8;
constexpr int kFdMaxBytes = 64;
}  // namespace

int RecordDataLength(const usb_rx_frame_t& record) {
  // The decoded length is clamped to 0..64 so the copy below never runs past 64 bytes. A classic
  // record is then capped at 8, so a classic code that decodes to 12 still yields 8.
  const int length = std::clamp(can_pack_dlc_get(record.dlc), 0, kFdMaxBytes);
  return record.fd ? length : std::min(length, kClassicMaxBytes);
}

std::optional<jz::core::CanPacket> PacketFromRecord(const usb_rx_frame_t& record) {
  if (IsErrorReport(record)) return std::nullopt;
  jz::core::CanPacket packet;
  packet.id = record.id;
  const int length = RecordDataLength(record);
  packet.length = static_cast<uint8_t>(length);
  packet.extended = record.extended;
  packet.remote = record.remote;
  if (record.echo)
    packet.status = record.sent_ok && record.error_code == 0 ? kPacketSent : kPacketSendFailed;
  else
    packet.status = kPacketReceived;
  // Kind 0 is a classic frame, 1 a CAN-FD frame without bit-rate switch, and 2 a CAN-FD frame with
  // bit-rate switch.
  packet.kind = record.fd == 0 ? 0 : (record.brs ? 2 : 1);
  packet.table_flag = 1;
  // Only `length` bytes are copied from the record.
  std::memcpy(packet.data.data(), record.data, static_cast<size_t>(length));
  return packet;
}

}  // namespace fdcan_protocol
