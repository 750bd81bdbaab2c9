// Driver-internal state of the USB adapter driver shared by its source files: the active handle,
// the connected flag, the protocol of the open adapter and the gs_usb helpers. Not for other users.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/fdcan_protocol_format.h"

namespace fdcan_protocol::internal {

// Which wire protocol the open adapter speaks.
enum class AdapterProtocol : uint8_t { kTolvex, kGsUsb };

extern std::atomic<bool> connect_flag_;
extern std::atomic<uint8_t> channel_;
extern std::atomic<AdapterProtocol> active_protocol;

// Endpoints of the maker's adapters.
inline constexpr unsigned char kHeartbeatEndpoint = 0x01;
inline constexpr unsigned char kCommandOutEndpoint = 0x02;
inline constexpr unsigned char kDataOutEndpoint = 0x03;
inline constexpr unsigned char kCdcOutEndpoint = 0x04;
inline constexpr unsigned char kRxInEndpoint = 0x81;
inline constexpr unsigned char kAckInEndpoint = 0x82;
inline constexpr unsigned char kEchoInEndpoint = 0x83;
// gs_usb adapters: frames out on 0x02, received frames and echoes in on 0x81.
inline constexpr unsigned char kGsOutEndpoint = 0x02;
inline constexpr unsigned char kGsInEndpoint = 0x81;

std::string LibusbErrorName(int code);
std::string LibusbErrorText(int code);
std::string NoAdapterText();

// Calls every error subscriber, in list order, on the calling thread.
void NotifyErrorSubscribers();
// Hands one record to every frame subscriber, in list order, on the calling thread, as the message centre
// does with each record it takes.
void NotifyFrameSubscribers(const usb_rx_frame_t& record);
// Reports a non-fatal error once until the next start_unpack_center.
void ReportNonFatalError();

}  // namespace fdcan_protocol::internal
