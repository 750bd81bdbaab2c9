// The USB CAN / CAN-FD adapter's 80-byte receive record as the engine's CAN packet: what the receive path of
// the main window pushes into the CAN store, and what tests that run without the window push the same way.
#pragma once

#include <optional>

#include "engine/io_interface.h"
#include "transport/fdcan_protocol_format.h"

namespace fdcan_protocol {

// Status byte of a packet from the USB adapter (its status table: 0 RX ok, 1 RX failed, 2 TX ok, 3 TX failed).
inline constexpr uint8_t kPacketReceived = 0;
inline constexpr uint8_t kPacketSent = 2;
inline constexpr uint8_t kPacketSendFailed = 3;

// Data bytes the record carries: the CAN-FD length of its DLC code for a CAN-FD record, at most 8 for a
// classic one (DLC codes 9 to 15 of a classic frame still mean 8 bytes).
int RecordDataLength(const usb_rx_frame_t& record);
// True for the adapter's error report (error code 0xFF): it carries the error counters, not a frame.
inline bool IsErrorReport(const usb_rx_frame_t& record) { return record.error_code == kStatusRecordCode; }
// The packet of one record; empty for an error report. Echoes of sent frames get status 2 (sent) or 3
// (failed), received frames 0; the status-table flag is 1.
std::optional<jz::core::CanPacket> PacketFromRecord(const usb_rx_frame_t& record);

}  // namespace fdcan_protocol
