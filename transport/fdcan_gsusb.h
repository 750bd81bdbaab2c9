// gs_usb protocol (as the Linux gs_usb driver defines it) for adapters of type TOLVEX_GSUSB:
// vendor control requests for set-up, gs_host_frame records on bulk 0x02 OUT and 0x81 IN.
// The driver's command and data functions call into this when such an adapter is open.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/fdcan_protocol_format.h"

namespace fdcan_protocol::gs_usb {

// Vendor requests (bRequest), host-to-device 0x41 / device-to-host 0xC1, wIndex = interface.
enum Request : uint8_t {
  kHostFormat = 0,
  kBitTiming = 1,
  kMode = 2,
  kBerr = 3,
  kBtConst = 4,
  kDeviceConfig = 5,
  kTimestamp = 6,
  kIdentify = 7,
  kDataBitTiming = 10,
  kBtConstExt = 11,
};

inline constexpr uint32_t kHostFormatMagic = 0x0000BEEF;
inline constexpr uint32_t kModeReset = 0;
inline constexpr uint32_t kModeStart = 1;
inline constexpr uint32_t kModeFlagFd = 1u << 8;
inline constexpr uint32_t kFeatureFd = 1u << 8;
inline constexpr uint32_t kFeatureBtConstExt = 1u << 10;
inline constexpr uint8_t kFrameFlagOverflow = 1u << 0;
inline constexpr uint8_t kFrameFlagFd = 1u << 1;
inline constexpr uint8_t kFrameFlagBrs = 1u << 2;
inline constexpr uint32_t kCanEffFlag = 0x80000000u;
inline constexpr uint32_t kCanRtrFlag = 0x40000000u;
inline constexpr uint32_t kCanErrFlag = 0x20000000u;
inline constexpr uint32_t kRxEchoId = 0xFFFFFFFFu;  // echo_id of a frame received from the bus
inline constexpr size_t kHostFrameHeaderSize = 12;
inline constexpr size_t kClassicFrameSize = kHostFrameHeaderSize + 8;
inline constexpr size_t kFdFrameSize = kHostFrameHeaderSize + 64;
inline constexpr uint32_t kEchoSlots = 64;            // frames that may wait for their echo at once
inline constexpr uint32_t kTimingClockHz = 80000000;  // clock the bit-timing presets are made for

struct TimingLimits {
  uint32_t tseg1_min, tseg1_max, tseg2_min, tseg2_max, sjw_max, brp_min, brp_max, brp_inc;
};

// gs_device_bittiming: prop_seg + phase_seg1 make Seg1.
struct BitTiming {
  uint32_t prop_seg, phase_seg1, phase_seg2, sjw, brp;
};

// Empty when the limits can describe a timing; otherwise which range is wrong ("brp 8..4", for instance):
// a minimum above its maximum, or a maximum of 0 for Seg2 or the prescaler.
std::string LimitsProblem(const TimingLimits& limits);
bool LimitsAreConsistent(const TimingLimits& limits);

// The same bit rate and (as near as the quanta allow) sample point as (prescaler, seg1, seg2, sjw) on
// an 80 MHz clock, expressed for the adapter's clock and limits; nothing when it cannot be reached or the
// limits are inconsistent. Its cost does not depend on the limits (whatever maximum an adapter reports).
std::optional<BitTiming> FitBitTiming(uint32_t prescaler, uint32_t seg1, uint32_t seg2, uint32_t sjw,
                                      uint32_t clock_hz, const TimingLimits& limits);

// gs_host_frame for a send record, without timestamp.
std::vector<uint8_t> EncodeHostFrame(const usb_tx_frame_t& frame, uint32_t echo_id);
// One IN transfer (one gs_host_frame) as a received record. Echo ids are checked against and
// released from the echo slots; an unknown echo or a short transfer gives nothing.
std::optional<usb_rx_frame_t> DecodeHostFrame(const uint8_t* bytes, size_t length);

// Operations on the open adapter (the driver's active handle).
uint8_t Open(int interface_number, uint8_t channel, std::string& message);
uint8_t StartActive(uint8_t channel, std::string& message);
uint8_t StopActive(uint8_t channel, std::string& message);
// `payload` in the maker's 10-byte bit-timing layout.
uint8_t SetBitTimingActive(const uint8_t* payload, std::string& message);
bool SendActive(const usb_tx_frame_t& frame, std::string& message);
// The gs_host_frame of a send record under a free echo slot, which the adapter's echo frees again;
// nothing when every slot still waits for its echo. A frame that never went out gives its slot back.
std::optional<std::vector<uint8_t>> TakeEchoSlot(const usb_tx_frame_t& frame, uint32_t& slot);
void ReleaseEchoSlot(uint32_t slot);
inline constexpr const char* kTransmitQueueFull = "adapter transmit queue full";

}  // namespace fdcan_protocol::gs_usb
