// The USB adapter's records into the CAN receive store.
#include "tests/support/usb_can_receive_path.h"

#include "transport/usb_rx_packet.h"

namespace jz::test {

std::optional<core::CanPacket> PacketFromUsbRecord(const fdcan_protocol::usb_rx_frame_t& record) {
  return fdcan_protocol::PacketFromRecord(record);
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
