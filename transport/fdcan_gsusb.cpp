// gs_usb adapters: set-up through vendor control requests, frames as gs_host_frame records.
#include "transport/fdcan_gsusb.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "transport/fdcan_internal.h"

namespace fdcan_protocol::gs_usb {

using namespace internal;

namespace {

// Vendor request to the interface, host to device (0x41) and device to host (0xC1).
constexpr uint8_t kRequestOut = 0x41;
// Host-to-device requests write their payload to the adapter; device-to-host requests fill the
// buffer from it, and Control refuses any answer whose length differs from the one asked for.
constexpr uint8_t kRequestIn = 0xC1;
constexpr unsigned kControlTimeoutMs = 1000;
constexpr unsigned kSendTimeoutMs = 10;
// The IN reply sizes must match the adapter exactly, since Control rejects short answers. BT_CONST
// is a 4-byte feature word, a 4-byte clock and 32 bytes of limits (8 + 32 = 40). BT_CONST_EXT
// holds nominal limits at offset 8 and data limits at offset 40 (40 + 32 = 72).
constexpr size_t kDeviceConfigSize = 12;
constexpr size_t kBtConstSize = 40;
constexpr size_t kBtConstExtSize = 72;

// What the adapter told about itself at open, and the timing chosen per channel.
struct ChannelTiming {
  // When set, the data-phase timing is sent after the nominal timing, and start carries the FD
  // mode flag.
  bool fd = false;
  BitTiming nominal{};
  BitTiming data{};
  // Set only after reset, timing and start have all succeeded; SetBitTimingActive reads it to
  // decide whether a new timing needs a full restart.
  bool started = false;
};
// Rebuilt from scratch by each Open. channels is sized to channel_count, and CheckChannel guards
// every index into it.
struct AdapterState {
  int interface_number = 0;
  uint32_t channel_count = 0;
  uint32_t feature = 0;
  uint32_t clock_hz = 0;
  TimingLimits nominal_limits{};
  TimingLimits data_limits{};
  std::vector<ChannelTiming> channels;
};

std::mutex state_mutex;  // set-up requests come from the GUI thread and the hub's thread
AdapterState state;
// One bit per echo id: a bit is set while a frame sent under that id waits for its echo.
// TakeEchoSlot sets it, DecodeHostFrame clears it when the echo comes back, ReleaseEchoSlot clears
// it when the send fails, and Open and StopActive clear every bit.
std::atomic<uint64_t> echo_slots_in_use{0};

// Little-endian read: {0x78, 0x56, 0x34, 0x12} gives 0x12345678. The top byte is cast first
// because shifting a promoted int left by 24 could reach the sign bit.
uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
// Inverse of Le32, writing the lowest byte first.
void PutLe32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The eight 32-bit limits appear back to back, 32 bytes in all, in the declaration order of
// TimingLimits.
TimingLimits ReadLimits(const uint8_t* bytes) {
  return {Le32(bytes),      Le32(bytes + 4),  Le32(bytes + 8),  Le32(bytes + 12),
          Le32(bytes + 16), Le32(bytes + 20), Le32(bytes + 24), Le32(bytes + 28)};
}

// Used only to name the request in error messages; any unknown code becomes the generic word
// "request".
const char* RequestName(uint8_t request) {
  switch (request) {
    case kHostFormat:
      return "HOST_FORMAT";
    case kBitTiming:
      return "BITTIMING";
    case kMode:
      return "MODE";
    case kBtConst:
      return "BT_CONST";
    case kDeviceConfig:
      return "DEVICE_CONFIG";
    case kDataBitTiming:
      return "DATA_BITTIMING";
    case kBtConstExt:
      return "BT_CONST_EXT";
    default:
      return "request";
  }
}

// One vendor request; the IN ones must return exactly `length` bytes.
uint8_t Control(uint8_t type, uint8_t request, uint16_t value, uint8_t* data, uint16_t length,
                std::string& message) {
  // The handle is fetched on each call. Without one, no request is made and state is left
  // unchanged.
  const auto handle = get_active_device_handle();
  if (!handle || handle->handle == nullptr) {
    message = NoAdapterText();
    return kCmdNoAdapter;
  }
  // wIndex is the interface number stored by Open, so Open must set it before its first request.
  const int rc =
      libusb_control_transfer(handle->handle, type, request, value,
                              static_cast<uint16_t>(state.interface_number), data, length, kControlTimeoutMs);
  if (rc < 0) {
    message = std::string("gs_usb ") + RequestName(request) + " failed: " + LibusbErrorName(rc) + "\n";
    return kCmdTransferFailed;
  }
  // For OUT requests rc counts the bytes written, so a partial write is refused just like a short
  // answer.
  if (rc != length) {
    message = std::string("gs_usb ") + RequestName(request) + " answered " + std::to_string(rc) +
              " bytes instead of " + std::to_string(length) + "\n";
    return kCmdFrameError;
  }
  return kCmdOk;
}

// Five little-endian words, 20 bytes, in the order prop_seg, phase_seg1, phase_seg2, sjw, brp. The
// channel travels in wValue.
uint8_t SendTiming(uint8_t request, uint8_t channel, const BitTiming& timing, std::string& message) {
  uint8_t bytes[20];
  PutLe32(bytes, timing.prop_seg);
  PutLe32(bytes + 4, timing.phase_seg1);
  PutLe32(bytes + 8, timing.phase_seg2);
  PutLe32(bytes + 12, timing.sjw);
  PutLe32(bytes + 16, timing.brp);
  return Control(kRequestOut, request, channel, bytes, sizeof(bytes), message);
}

// The nominal timing, and the data-phase timing when the channel runs CAN-FD.
uint8_t SendTimings(uint8_t channel, const ChannelTiming& timing, std::string& message) {
  // If the nominal timing fails, the data timing is never sent.
  if (uint8_t rc = SendTiming(kBitTiming, channel, timing.nominal, message); rc != kCmdOk) return rc;
  if (!timing.fd) return kCmdOk;
  return SendTiming(kDataBitTiming, channel, timing.data, message);
}

uint8_t SendMode(uint8_t channel, uint32_t mode, uint32_t flags, std::string& message) {
  uint8_t bytes[8];
  PutLe32(bytes, mode);
  PutLe32(bytes + 4, flags);
  return Control(kRequestOut, kMode, channel, bytes, sizeof(bytes), message);
}

// channel_count is 0 until Open has read DEVICE_CONFIG, so every channel is refused before then.
uint8_t CheckChannel(uint8_t channel, std::string& message) {
  if (channel < state.channel_count) return kCmdOk;
  message = "channel " + std::to_string(channel) + " not supported by this adapter\n";
  return kCmdNotSupported;
}

// Bit timing, data timing and start, as the Linux driver does when the interface comes up.
uint8_t StartLocked(uint8_t channel, std::string& message) {
  // The caller must hold state_mutex. Any failed step returns at once and leaves started as it
  // was.
  if (uint8_t rc = CheckChannel(channel, message); rc != kCmdOk) return rc;
  ChannelTiming& timing = state.channels[channel];
  if (uint8_t rc = SendMode(channel, kModeReset, 0, message); rc != kCmdOk) return rc;
  if (uint8_t rc = SendTimings(channel, timing, message); rc != kCmdOk) return rc;
  if (uint8_t rc = SendMode(channel, kModeStart, timing.fd ? kModeFlagFd : 0, message); rc != kCmdOk)
    return rc;
  timing.started = true;
  message = "ACK successful";
  return kCmdOk;
}

}  // namespace

// Returns a description of the first unusable limit, or an empty string when the limits are
// usable. For example, a tseg1 minimum of 4 with a maximum of 2 yields "tseg1 4..2".
std::string LimitsProblem(const TimingLimits& limits) {
  auto range = [](const char* name, uint32_t low, uint32_t high) {
    return std::string(name) + " " + std::to_string(low) + ".." + std::to_string(high);
  };
  if (limits.tseg1_min > limits.tseg1_max) return range("tseg1", limits.tseg1_min, limits.tseg1_max);
  if (limits.tseg2_min > limits.tseg2_max) return range("tseg2", limits.tseg2_min, limits.tseg2_max);
  if (limits.brp_min > limits.brp_max) return range("brp", limits.brp_min, limits.brp_max);
  if (limits.tseg2_max == 0) return "tseg2 maximum 0";
  if (limits.brp_max == 0) return "brp maximum 0";
  return {};
}

bool LimitsAreConsistent(const TimingLimits& limits) { return LimitsProblem(limits).empty(); }

// Takes a preset given in quanta for kTimingClockHz and turns it into a timing the adapter can run
// on its own clock, keeping the bitrate and roughly the sample point.
std::optional<BitTiming> FitBitTiming(uint32_t prescaler, uint32_t seg1, uint32_t seg2, uint32_t sjw,
                                      uint32_t clock_hz, const TimingLimits& limits) {
  // One bit is the sync quantum plus seg1 plus seg2. For example, seg1 13 and seg2 2 give 16
  // quanta per bit.
  const uint64_t quanta = 1ull + seg1 + seg2;
  if (prescaler == 0 || seg2 == 0 || clock_hz == 0) return std::nullopt;
  const uint64_t divisor = prescaler * quanta;
  // A preset that does not divide the reference clock exactly has no whole bitrate and is refused.
  if (kTimingClockHz % divisor != 0) return std::nullopt;
  const uint64_t bitrate = kTimingClockHz / divisor;
  // On the clock the presets were made for, the user's own choice stands as given.
  if (!LimitsAreConsistent(limits)) return std::nullopt;
  if (clock_hz == kTimingClockHz && seg1 >= limits.tseg1_min && seg1 <= limits.tseg1_max &&
      seg2 >= limits.tseg2_min && seg2 <= limits.tseg2_max && prescaler >= limits.brp_min &&
      prescaler <= limits.brp_max) {
    // The preset's seg1 is split in half with the remainder going to phase 1: seg1 13 gives prop 6
    // and phase 7. sjw is held between 1 and min(seg2, sjw_max), and never drops below 1 even if
    // sjw_max is 0.
    const uint32_t prop = seg1 / 2;
    return BitTiming{prop, seg1 - prop, seg2,
                     std::clamp<uint32_t>(sjw, 1, std::max<uint32_t>(1, std::min(seg2, limits.sjw_max))),
                     prescaler};
  }
  if (!LimitsAreConsistent(limits)) return std::nullopt;
  // The adapter clock must also be a whole multiple of the bitrate. For example, 40000000 Hz at
  // 1000000 bit/s gives 40 cycles per bit.
  if (clock_hz % bitrate != 0) return std::nullopt;
  // Every usable prescaler divides clock / bitrate, so the candidates are that number's divisors (at
  // most a few thousand, found in at most 65536 steps), not the adapter's whole prescaler range.
  const uint64_t cycles = clock_hz / bitrate;  // clock cycles in one bit
  std::vector<uint64_t> divisors;
  // Trial division up to the square root collects divisors in pairs. The inequality keeps a
  // perfect square's root from being added twice. For 40 cycles the divisors are 1, 2, 4, 5, 8,
  // 10, 20 and 40.
  for (uint64_t d = 1; d * d <= cycles; ++d) {
    if (cycles % d != 0) continue;
    divisors.push_back(d);
    if (d != cycles / d) divisors.push_back(cycles / d);
  }
  // Ascending order tries the smallest prescaler first, which gives the most quanta per bit.
  std::sort(divisors.begin(), divisors.end());
  // A brp_inc of 0 is treated as 1. A prescaler is usable only if it equals brp_min plus a whole
  // number of steps.
  const uint64_t step = std::max<uint32_t>(limits.brp_inc, 1);
  const uint64_t brp_min = std::max<uint32_t>(limits.brp_min, 1);
  for (const uint64_t brp : divisors) {
    if (brp < brp_min || brp > limits.brp_max || (brp - brp_min) % step != 0) continue;
    const uint64_t tq = cycles / brp;
    // Keep the sample point: Seg2 takes the same share of the bit, rounded to whole quanta.
    uint64_t tseg2 = (tq * seg2 + quanta / 2) / quanta;
    tseg2 = std::clamp<uint64_t>(tseg2, std::max<uint32_t>(limits.tseg2_min, 1),
                                 std::max<uint32_t>(limits.tseg2_max, 1));
    // The bit needs the sync quantum plus at least one tseg1 quantum. Continuing the example,
    // tseg1 is 40 − 1 − 5 = 34. If that is above tseg1_max, brp 2 is tried next: tq 20, tseg2 3,
    // tseg1 16.
    if (tq < 2 + tseg2) continue;
    const uint64_t tseg1 = tq - 1 - tseg2;
    if (tseg1 < limits.tseg1_min || tseg1 > limits.tseg1_max) continue;
    BitTiming timing{};
    timing.prop_seg = static_cast<uint32_t>(tseg1 / 2);
    timing.phase_seg1 = static_cast<uint32_t>(tseg1 - timing.prop_seg);
    timing.phase_seg2 = static_cast<uint32_t>(tseg2);
    timing.sjw = static_cast<uint32_t>(
        std::clamp<uint64_t>(sjw, 1, std::max<uint64_t>(1, std::min<uint64_t>(tseg2, limits.sjw_max))));
    timing.brp = static_cast<uint32_t>(brp);
    return timing;
  }
  return std::nullopt;
}

// Bytes 0–3 hold the echo id, 4–7 the CAN id with its flags, 8 the dlc, 9 the channel and 10 the
// frame flags. Data follows the header, and the record size depends on whether the frame is FD.
std::vector<uint8_t> EncodeHostFrame(const usb_tx_frame_t& frame, uint32_t echo_id) {
  const usb_tx_frame_head_t& head = frame.head;
  const bool fd = head.fd != 0;
  std::vector<uint8_t> bytes(fd ? kFdFrameSize : kClassicFrameSize, 0);
  // An extended id keeps 29 bits and gains the EFF flag; a standard id keeps 11 bits. The RTR flag
  // is set for classic frames only.
  uint32_t can_id = head.extended ? (head.id & 0x1FFFFFFFu) | kCanEffFlag : head.id & 0x7FFu;
  if (head.remote && !fd) can_id |= kCanRtrFlag;
  PutLe32(bytes.data(), echo_id);
  PutLe32(bytes.data() + 4, can_id);
  bytes[8] = fd ? head.dlc : std::min<uint8_t>(head.dlc, 8);
  bytes[9] = head.channel;
  bytes[10] = static_cast<uint8_t>((fd ? kFrameFlagFd : 0) | (fd && head.brs ? kFrameFlagBrs : 0));
  // The copy length follows the dlc, but is bounded by the room left after the header.
  const size_t length = std::min<size_t>(can_pack_dlc_get(bytes[8]), bytes.size() - kHostFrameHeaderSize);
  std::memcpy(bytes.data() + kHostFrameHeaderSize, frame.data, length);
  return bytes;
}

std::optional<usb_rx_frame_t> DecodeHostFrame(const uint8_t* bytes, size_t length) {
  // The header is checked first because the flags at byte 10 decide how many bytes the whole
  // record needs.
  if (length < kHostFrameHeaderSize) return std::nullopt;
  const uint32_t echo_id = Le32(bytes);
  const uint32_t can_id = Le32(bytes + 4);
  const uint8_t flags = bytes[10];
  const bool fd = (flags & kFrameFlagFd) != 0;
  const size_t needed = fd ? kFdFrameSize : kClassicFrameSize;
  if (length < needed) return std::nullopt;

  usb_rx_frame_t record{};
  if (echo_id != kRxEchoId) {
    // The adapter hands back every frame it sent under the id we gave it; anything else is not ours.
    if (echo_id >= kEchoSlots) return std::nullopt;
    const uint64_t bit = 1ull << echo_id;
    // fetch_and clears the bit and returns its old value. An echo whose bit was already clear,
    // such as a duplicate or one arriving after a reset, is dropped, so each sent frame yields at
    // most one echo record.
    if ((echo_slots_in_use.fetch_and(~bit) & bit) == 0) return std::nullopt;
    record.echo = 1;
    record.sent_ok = 1;
  }
  const uint8_t dlc = fd ? (bytes[8] & 0x0F) : std::min<uint8_t>(bytes[8], 8);
  record.dlc = dlc & 0x0F;
  // The whole data area is copied whatever the dlc says.
  std::memcpy(record.data, bytes + kHostFrameHeaderSize, needed - kHostFrameHeaderSize);
  if ((can_id & kCanErrFlag) != 0) {
    // A Linux CAN error frame: its data bytes 6 and 7 are the transmit and receive error counters,
    // exactly where a status record carries them.
    record.error_code = kStatusRecordCode;
    record.dlc = 8;
    return record;
  }
  record.extended = (can_id & kCanEffFlag) != 0 ? 1 : 0;
  record.remote = (can_id & kCanRtrFlag) != 0 ? 1 : 0;
  record.id = record.extended ? (can_id & 0x1FFFFFFFu) : (can_id & 0x7FFu);
  record.fd = fd ? 1 : 0;
  record.brs = (flags & kFrameFlagBrs) != 0 ? 1 : 0;
  return record;
}

// Resets all state and echo slots, then sends HOST_FORMAT, DEVICE_CONFIG, BT_CONST and, when
// offered, BT_CONST_EXT. It then fits the default timing and starts the given channel. Any failure
// returns its code and message, leaving state only partly filled.
uint8_t Open(int interface_number, uint8_t channel, std::string& message) {
  std::lock_guard<std::mutex> lock(state_mutex);
  state = AdapterState{};
  state.interface_number = interface_number;
  echo_slots_in_use.store(0);

  // HOST_FORMAT and DEVICE_CONFIG carry wValue 1, as the Linux driver sends them.
  uint8_t host_format[4];
  PutLe32(host_format, kHostFormatMagic);
  if (uint8_t rc = Control(kRequestOut, kHostFormat, 1, host_format, sizeof(host_format), message);
      rc != kCmdOk)
    return rc;
  uint8_t config[kDeviceConfigSize] = {};
  if (uint8_t rc = Control(kRequestIn, kDeviceConfig, 1, config, sizeof(config), message); rc != kCmdOk)
    return rc;
  state.channel_count = config[3] + 1u;  // icount is the number of channels less one
  // The channel is checked before BT_CONST because that request is addressed to this channel.
  if (uint8_t rc = CheckChannel(channel, message); rc != kCmdOk) return rc;

  uint8_t bt_const[kBtConstSize] = {};
  if (uint8_t rc = Control(kRequestIn, kBtConst, channel, bt_const, sizeof(bt_const), message); rc != kCmdOk)
    return rc;
  state.feature = Le32(bt_const);
  state.clock_hz = Le32(bt_const + 4);
  state.nominal_limits = ReadLimits(bt_const + 8);
  state.data_limits = state.nominal_limits;  // without BT_CONST_EXT both phases share the limits
  // The extended limits are read only when the adapter reports both FD and the extension feature.
  if ((state.feature & kFeatureFd) != 0 && (state.feature & kFeatureBtConstExt) != 0) {
    uint8_t ext[kBtConstExtSize] = {};
    if (uint8_t rc = Control(kRequestIn, kBtConstExt, channel, ext, sizeof(ext), message); rc != kCmdOk)
      return rc;
    state.nominal_limits = ReadLimits(ext + 8);
    state.data_limits = ReadLimits(ext + 40);
  }
  // A zero clock or a zero brp maximum would make every fit fail, so the adapter is refused here.
  if (state.clock_hz == 0 || state.nominal_limits.brp_max == 0) {
    message = "gs_usb BT_CONST reports no usable CAN clock\n";
    return kCmdFrameError;
  }
  // Limits whose minimum lies above their maximum describe no timing at all: refuse the adapter rather
  // than guess what it meant.
  for (const auto& [phase, limits] :
       {std::pair<const char*, const TimingLimits*>{"nominal", &state.nominal_limits},
        std::pair<const char*, const TimingLimits*>{"data", &state.data_limits}}) {
    if (const std::string problem = LimitsProblem(*limits); !problem.empty()) {
      message = std::string("gs_usb BT_CONST reports inconsistent ") + phase + " limits: " + problem + "\n";
      return kCmdFrameError;
    }
  }
  // Every channel gets the default timing, but only the requested channel is started.
  state.channels.assign(state.channel_count, ChannelTiming{});
  // Until the user picks a rate, every channel runs classic CAN at 1 Mbit/s (first preset).
  const auto nominal = FitBitTiming(can_seg_table[0][0], can_seg_table[0][1], can_seg_table[0][2], 2,
                                    state.clock_hz, state.nominal_limits);
  if (!nominal) {
    message = "1 Mbit/s not supported by this adapter\n";
    return kCmdNotSupported;
  }
  for (ChannelTiming& timing : state.channels) timing.nominal = *nominal;
  return StartLocked(channel, message);
}

// Starts with the timing already stored: Open's default, or the last one accepted by
// SetBitTimingActive.
uint8_t StartActive(uint8_t channel, std::string& message) {
  std::lock_guard<std::mutex> lock(state_mutex);
  return StartLocked(channel, message);
}

uint8_t StopActive(uint8_t channel, std::string& message) {
  std::lock_guard<std::mutex> lock(state_mutex);
  if (uint8_t rc = CheckChannel(channel, message); rc != kCmdOk) return rc;
  if (uint8_t rc = SendMode(channel, kModeReset, 0, message); rc != kCmdOk) return rc;
  state.channels[channel].started = false;
  // All bits are cleared, not just this channel's, because the slots are shared by every channel.
  echo_slots_in_use.store(0);  // a reset adapter sends no echo for what it still held
  message = "ACK successful";
  return kCmdOk;
}

// Payload layout: [0] channel, [1] FD flag, [2..5] nominal seg1, seg2, sjw and prescaler, and
// [6..9] the same four fields for the data phase. Bytes 6–9 are read only when FD is set.
uint8_t SetBitTimingActive(const uint8_t* payload, std::string& message) {
  std::lock_guard<std::mutex> lock(state_mutex);
  const uint8_t channel = payload[0];
  if (uint8_t rc = CheckChannel(channel, message); rc != kCmdOk) return rc;
  const bool fd = payload[1] != 0;
  if (fd && (state.feature & kFeatureFd) == 0) {
    message = "CAN-FD not supported by this adapter\n";
    return kCmdNotSupported;
  }
  // Changes are built on a copy, so a refused timing leaves the stored one untouched. A classic
  // request keeps the old data timing, but with fd false it is not sent.
  ChannelTiming next = state.channels[channel];
  const auto nominal =
      FitBitTiming(payload[5], payload[2], payload[3], payload[4], state.clock_hz, state.nominal_limits);
  if (!nominal) {
    message = "nominal bit timing not supported by this adapter\n";
    return kCmdNotSupported;
  }
  next.nominal = *nominal;
  next.fd = fd;
  if (fd) {
    const auto data =
        FitBitTiming(payload[9], payload[6], payload[7], payload[8], state.clock_hz, state.data_limits);
    if (!data) {
      message = "data bit timing not supported by this adapter\n";
      return kCmdNotSupported;
    }
    next.data = *data;
  }
  const bool was_started = state.channels[channel].started;
  state.channels[channel] = next;
  // A running channel is reset and restarted so the new timing takes effect on the bus.
  if (was_started) return StartLocked(channel, message);
  // A stopped channel takes the timing now; start sends it again before going on the bus.
  if (uint8_t rc = SendTimings(channel, next, message); rc != kCmdOk) return rc;
  message = "ACK successful";
  return kCmdOk;
}

// Finds the lowest free bit through the trailing zeros of the complement: in_use 0b0111 gives slot
// 3. When the compare-exchange loses a race, it reloads in_use and searches again. If all 64 bits
// are taken, no slot is given and nothing is encoded.
std::optional<std::vector<uint8_t>> TakeEchoSlot(const usb_tx_frame_t& frame, uint32_t& slot) {
  uint64_t in_use = echo_slots_in_use.load();
  for (;;) {
    if (in_use == ~0ull) return std::nullopt;
    slot = static_cast<uint32_t>(__builtin_ctzll(~in_use));
    if (echo_slots_in_use.compare_exchange_weak(in_use, in_use | (1ull << slot))) break;
  }
  return EncodeHostFrame(frame, slot);
}

// Out-of-range values, such as the kEchoSlots placeholder callers hold before taking a slot, are
// ignored.
void ReleaseEchoSlot(uint32_t slot) {
  if (slot < kEchoSlots) echo_slots_in_use.fetch_and(~(1ull << slot));
}

// A synchronous send. On success the slot stays taken until DecodeHostFrame sees its echo; on
// failure it is given back here.
bool SendActive(const usb_tx_frame_t& frame, std::string& message) {
  const auto handle = get_active_device_handle();
  if (!handle || handle->handle == nullptr) {
    message = LibusbErrorName(LIBUSB_ERROR_NO_DEVICE);
    return false;
  }
  uint32_t slot = kEchoSlots;
  auto bytes = TakeEchoSlot(frame, slot);
  if (!bytes) {
    message = kTransmitQueueFull;
    return false;
  }
  int transferred = 0;
  const int rc = libusb_bulk_transfer(handle->handle, kGsOutEndpoint, bytes->data(),
                                      static_cast<int>(bytes->size()), &transferred, kSendTimeoutMs);
  if (rc < 0) {
    ReleaseEchoSlot(slot);
    message = LibusbErrorName(rc);
    return false;
  }
  return true;
}

}  // namespace fdcan_protocol::gs_usb
