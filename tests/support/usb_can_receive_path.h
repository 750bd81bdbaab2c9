// What the main window's CAN receive path does with the USB adapter's records, for tests that run
// without the window: a received record goes into the CAN store's task and display queues, an echo
// of a sent frame into the display queue only, and an adapter error report nowhere.
#pragma once

#include <optional>

#include "engine/data_center.h"
#include "engine/io_interface.h"
#include "transport/fdcan_protocol_format.h"

namespace jz::test {

// The packet of one record; empty for the adapter's error report (error code 0xFF).
std::optional<core::CanPacket> PacketFromUsbRecord(const fdcan_protocol::usb_rx_frame_t& record);
void PushUsbRecord(const fdcan_protocol::usb_rx_frame_t& record, core::DataCenter& store);
// Subscribes PushUsbRecord on `store` to the adapter's received-frame topic (the message-centre
// thread calls it). The store must outlive the driver's message centre.
void SubscribeUsbRecordsTo(core::DataCenter& store);

}  // namespace jz::test
