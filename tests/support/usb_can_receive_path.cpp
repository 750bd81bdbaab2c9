// The USB adapter's records into the CAN receive store.
#include "tests/support/usb_can_receive_path.h"

#include <algorithm>
#include <cstring>

namespace jz::test {

namespace {
constexpr uint8_t kErrorReport = 0xFF;
constexpr uint8_t kStatusReceived = 0;
constexpr uint8_t kStatusSent = 2;
constexpr uint8_t kStatusSendFailed = 3;
}  // namespace

std::optional<core::CanPacket> PacketFromUsbRecord(const fdcan_protocol::usb_rx_frame_t& record) {
  if (record.error_code == kErrorReport) return std::nullopt;
  core::CanPacket packet;
  packet.id = record.id;
  const int length = std::clamp(fdcan_protocol::can_pack_dlc_get(record.dlc), 0, 64);
  packet.length = static_cast<uint8_t>(length);
  packet.extended = record.extended;
  packet.remote = record.remote;
  if (record.echo)
    packet.status = record.sent_ok && record.error_code == 0 ? kStatusSent : kStatusSendFailed;
  else
    packet.status = kStatusReceived;
  packet.kind = record.fd == 0 ? 0 : (record.brs ? 2 : 1);
  packet.table_flag = 1;
  std::memcpy(packet.data.data(), record.data, static_cast<size_t>(length));
  return packet;
}

void PushUsbRecord(const fdcan_protocol::usb_rx_frame_t& record, core::DataCenter& store) {
  const std::optional<core::CanPacket> packet = PacketFromUsbRecord(record);
  if (!packet) return;
  // Tasks see only what came from the bus; the display sees both directions.
  if (!record.echo) store.PushCan(*packet);
  store.PushDisplayCan(*packet);
}

void SubscribeUsbRecordsTo(core::DataCenter& store) {
  fdcan_protocol::can_echo_topic_subscribe(
      [&store](fdcan_protocol::usb_rx_frame_t record) { PushUsbRecord(record, store); });
}

}  // namespace jz::test
