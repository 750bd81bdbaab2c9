// gs_usb adapters (type 3) against the emulated adapter: the Linux gs_usb set-up requests, frames
// as gs_host_frame with echo ids, bit timing for other clocks, and the maker-only commands refused.
#include <array>
#include <cstring>

#include "tests/transport/usb/usb_fixture.h"
#include "transport/fdcan_gsusb.h"

namespace usb_test {
namespace {

using namespace fdcan_protocol;

// Four bytes, least significant first: 0x12345 becomes 45 23 01 00.
Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// Twenty bytes: five such words in the order prop, phase1, phase2, sjw, brp, compared with the
// data stage of a bit-timing request.
Bytes Timing(uint32_t prop, uint32_t phase1, uint32_t phase2, uint32_t sjw, uint32_t brp) {
  Bytes bytes;
  for (uint32_t v : {prop, phase1, phase2, sjw, brp}) {
    const Bytes part = Le32(v);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// Eight bytes, the mode word then the flags word; in the open sequence below, mode 0 goes before
// the bit timing and mode 1 after it.
Bytes Mode(uint32_t mode, uint32_t flags) {
  Bytes bytes = Le32(mode);
  const Bytes part = Le32(flags);
  bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A gs_host_frame as the adapter sends it (no timestamp).
Bytes HostFrame(uint32_t echo_id, uint32_t can_id, uint8_t dlc, uint8_t flags, uint8_t first_data) {
  // Header: echo id, CAN id, then dlc, a zero byte, flags and a zero byte, 12 bytes before the
  // data.
  Bytes bytes = Le32(echo_id);
  const Bytes id = Le32(can_id);
  bytes.insert(bytes.end(), id.begin(), id.end());
  bytes.insert(bytes.end(), {dlc, 0, flags, 0});
  // The data length follows the FD flag, not the dlc: a classic frame carries 8 bytes (20 in all)
  // and an FD one 64 (76 in all), counting up from first_data.
  const size_t length = (flags & gs_usb::kFrameFlagFd) ? 64 : 8;
  for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(first_data + i));
  return bytes;
}

// 0x41 is a vendor OUT request to the interface and 0xC1 the IN one; only OUT data is compared,
// since IN data is what the emulation answered.
struct Expected {
  uint8_t type;
  uint8_t request;
  uint16_t value;
  Bytes data;  // checked for OUT requests
};

// Sizes must match first, so a missing or extra request fails before any element is compared; each
// request is then checked for type, request number, value and an index of 0.
void ExpectRequests(const std::vector<VendorRequest>& actual, const std::vector<Expected>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].request_type, expected[i].type);
    EXPECT_EQ(actual[i].request, expected[i].request);
    EXPECT_EQ(actual[i].value, expected[i].value);
    EXPECT_EQ(actual[i].index, 0);  // the interface
    if (expected[i].type == 0x41) {
      EXPECT_EQ(actual[i].data, expected[i].data);
    }
  }
}

TEST(GsUsbBitTiming, FitsThePresetsToTheAdaptersClock) {
  // Limits are positional: tseg1 minimum and maximum, tseg2 minimum and maximum, a fifth field,
  // then brp minimum, maximum and a last field, as the names LimitsProblem reports below confirm.
  const gs_usb::TimingLimits wide = {1, 256, 1, 128, 128, 1, 1024, 1};
  const gs_usb::TimingLimits candle = {1, 16, 1, 8, 4, 1, 1024, 1};  // candleLight's STM32 bxCAN limits
  constexpr uint32_t kMax = 0xFFFFFFFFu;
  const gs_usb::TimingLimits huge = {1, kMax, 1, kMax, kMax, 1, kMax, 1};
  const gs_usb::TimingLimits huge_brp3 = {1, 16, 1, 8, 4, 3, kMax, 1};
  const gs_usb::TimingLimits backwards_brp = {1, 256, 1, 128, 128, 8, 4, 1};
  const gs_usb::TimingLimits backwards_tseg1 = {40, 20, 1, 128, 128, 1, 1024, 1};
  const gs_usb::TimingLimits backwards_tseg2 = {1, 256, 20, 10, 128, 1, 1024, 1};
  struct Case {
    const char* why;
    uint32_t prescaler, seg1, seg2, sjw, clock_hz;
    gs_usb::TimingLimits limits;
    std::optional<gs_usb::BitTiming> expected;
  };
  // A preset takes prescaler × (1 + seg1 + seg2) clock cycles per bit: 2 × 40 = 80 at 80 MHz gives
  // 1 Mbit/s, seg1 split 14 + 15. At 48 MHz that bit takes 48 cycles: brp 1 gives 1 + 35 + 12
  // quanta, sample point 36 / 48 = 75 % like 30 / 40. With tseg1 at most 16, brp 3 gives 16
  // quanta, 1 + 11 + 4. The 5 Mbit/s preset would need 9.6 cycles, so no timing.
  const Case cases[] = {
      {"80 MHz: the preset stands as given", 2, 29, 10, 2, 80000000, wide,
       gs_usb::BitTiming{14, 15, 10, 2, 2}},
      {"1 Mbit/s at 48 MHz, 75 % sample point", 2, 29, 10, 2, 48000000, wide,
       gs_usb::BitTiming{17, 18, 12, 2, 1}},
      {"1 Mbit/s at 48 MHz within bxCAN limits: 16 quanta of brp 3", 2, 29, 10, 2, 48000000, candle,
       gs_usb::BitTiming{5, 6, 4, 2, 3}},
      {"500 kbit/s at 48 MHz, 87.5 %", 2, 69, 10, 2, 48000000, wide, gs_usb::BitTiming{41, 42, 12, 2, 1}},
      {"5 Mbit/s cannot be made from 48 MHz", 2, 5, 2, 2, 48000000, wide, std::nullopt},
      {"zero prescaler is no timing", 0, 29, 10, 2, 80000000, wide, std::nullopt},
      // An adapter may report any 32-bit maximum; the fit looks only at the divisors of clock / bit rate.
      {"1 Mbit/s at 48 MHz with every maximum at 2^32-1", 2, 29, 10, 2, 48000000, huge,
       gs_usb::BitTiming{17, 18, 12, 2, 1}},
      {"1 Mbit/s from an odd clock with every maximum at 2^32-1", 2, 29, 10, 2, 4294967291u, huge,
       std::nullopt},
      {"huge limits, prescaler minimum above 1", 2, 29, 10, 2, 48000000, huge_brp3,
       gs_usb::BitTiming{5, 6, 4, 2, 3}},
      {"minimum above maximum: brp", 2, 29, 10, 2, 48000000, backwards_brp, std::nullopt},
      {"minimum above maximum: tseg1", 2, 29, 10, 2, 80000000, backwards_tseg1, std::nullopt},
      {"minimum above maximum: tseg2", 2, 29, 10, 2, 48000000, backwards_tseg2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // 500 kbit/s is 160 cycles at 80 MHz and 96 at 48 MHz: 1 + 83 + 12, sample 84 / 96 = 87.5 % as
    // 70 / 80. The odd clock is no whole multiple of 1 Mbit/s.
    const auto timing = gs_usb::FitBitTiming(c.prescaler, c.seg1, c.seg2, c.sjw, c.clock_hz, c.limits);
    // A timing on one side and none on the other fails at once; fields are compared only when both
    // have one.
    ASSERT_EQ(timing.has_value(), c.expected.has_value());
    if (!timing) continue;
    EXPECT_EQ(timing->prop_seg, c.expected->prop_seg);
    EXPECT_EQ(timing->phase_seg1, c.expected->phase_seg1);
    EXPECT_EQ(timing->phase_seg2, c.expected->phase_seg2);
    EXPECT_EQ(timing->sjw, c.expected->sjw);
    EXPECT_EQ(timing->brp, c.expected->brp);
  }
}

// Opening a gs_usb adapter claims only interface 0 and does its set-up through vendor control
// requests; the bit timing sent is the 80 MHz preset case above. Closing ends with a mode 0
// request and releases the interface, again with no bulk command frame.
TEST_F(UsbAdapterTest, GsUsbOpenRunsTheSetUpRequestsAndSendsNoCommandFrames) {
  std::string report;
  EmulatedAdapter& adapter = AddAndOpen(GsUsbOptions(), &report);
  EXPECT_EQ(report,
            "Successfully opened FDCAN device: bytewerk candleLight USB to CAN adapter (S/N: 0038003B)\n");
  EXPECT_TRUE(GetConnect());
  EXPECT_EQ(adapter.ClaimedInterfaces(), (std::set<int>{0}));
  // Host format, device configuration, the two bit-timing constant reads, mode 0, bit timing, then
  // mode 1.
  ExpectRequests(adapter.VendorRequests(), {
                                               {0x41, gs_usb::kHostFormat, 1, Le32(0x0000BEEF)},
                                               {0xC1, gs_usb::kDeviceConfig, 1, {}},
                                               {0xC1, gs_usb::kBtConst, 0, {}},
                                               {0xC1, gs_usb::kBtConstExt, 0, {}},
                                               {0x41, gs_usb::kMode, 0, Mode(0, 0)},
                                               {0x41, gs_usb::kBitTiming, 0, Timing(14, 15, 10, 2, 2)},
                                               {0x41, gs_usb::kMode, 0, Mode(1, 0)},
                                           });
  EXPECT_EQ(adapter.OutCount(0x02), 0u);  // no 0xA5 command frame may reach the bus endpoint

  std::string close_report;
  EXPECT_TRUE(CloseFdcanDevice(close_report));
  EXPECT_EQ(close_report, "Successfully closed FDCAN device!\n");
  const auto requests = adapter.VendorRequests();
  EXPECT_EQ(requests.back().request, gs_usb::kMode);
  EXPECT_EQ(requests.back().data, Mode(0, 0));
  EXPECT_TRUE(adapter.ClaimedInterfaces().empty());
  EXPECT_EQ(adapter.OutCount(0x02), 0u);
}

// Sends become host frames with echo ids 0 and 1 in send order. Incoming echoes arrive as sent
// frames (echo 1, sent_ok 1), bus frames as plain ones, the error frame as a status record, while
// an unused echo id and a short transfer are dropped.
TEST_F(UsbAdapterTest, GsUsbFramesTravelAsHostFramesWithEchoes) {
  EmulatedAdapter& adapter = AddAndOpen(GsUsbOptions());
  StartDataPath();

  usb_tx_frame_t classic{};
  classic.head.id = 0x12345;
  classic.head.extended = 1;
  classic.head.dlc = 8;
  classic.head.send_count = 1;
  for (int i = 0; i < 8; ++i) classic.data[i] = static_cast<uint8_t>(i + 1);
  usb_tx_frame_t fd{};
  fd.head.id = 0x321;
  fd.head.fd = 1;
  fd.head.brs = 1;
  fd.head.dlc = 13;
  for (int i = 0; i < 32; ++i) fd.data[i] = static_cast<uint8_t>(0x80 + i);
  std::string message;
  // Both go out before the readers start: the first frame's echo cannot come back and free its echo id
  // before the second frame takes one.
  ASSERT_TRUE(FdcanDeviceSend(classic, message)) << message;
  ASSERT_TRUE(FdcanDeviceSend(fd, message)) << message;
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));

  const auto sent = adapter.OutTransfers(0x02);
  ASSERT_EQ(sent.size(), 2u);
  // Echo id 0 for the first send, and the extended id carries kCanEffFlag in the id word.
  Bytes expected_classic = HostFrame(0, 0x12345u | gs_usb::kCanEffFlag, 8, 0, 1);
  EXPECT_EQ(sent[0], expected_classic);
  ASSERT_EQ(sent[1].size(), 76u);
  // Echo id 1, id 0x321 as 21 03, dlc 13, then the FD and BRS flags; dlc 13 means 32 data bytes.
  EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 12),
            (Bytes{1, 0, 0, 0, 0x21, 0x03, 0, 0, 13, 0, gs_usb::kFrameFlagFd | gs_usb::kFrameFlagBrs, 0}));
  EXPECT_EQ(sent[1][12 + 31], 0x80 + 31);
  EXPECT_EQ(sent[1][12 + 32], 0);  // beyond the frame's 32 bytes

  // From the bus: a remote frame, a CAN error frame with counters, and an echo id nobody used.
  adapter.PushIn(0x81, HostFrame(gs_usb::kRxEchoId, 0x7FF | gs_usb::kCanRtrFlag, 0, 0, 0));
  Bytes error_frame = HostFrame(gs_usb::kRxEchoId, gs_usb::kCanErrFlag | 0x04, 8, 0, 0);
  error_frame[12 + 6] = 96;   // transmit error counter
  error_frame[12 + 7] = 128;  // receive error counter
  adapter.PushIn(0x81, error_frame);
  // Echo id 40 was never handed out, so this frame must not reach the subscriber.
  adapter.PushIn(0x81, HostFrame(40, 0x1, 1, 0, 0));
  adapter.PushIn(0x81, Bytes{1, 2, 3});  // a transfer too short to be a frame
  // Four frames are expected: two echoes, the remote and the error frame; the extra 30 ms lets a
  // wrongly delivered fifth one show in the size check.
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto frames = sink_.Copy();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].echo, 1);
  EXPECT_EQ(frames[0].sent_ok, 1);
  EXPECT_EQ(frames[0].id, 0x12345u);
  EXPECT_EQ(frames[0].extended, 1);
  EXPECT_EQ(frames[0].data[7], 8);
  EXPECT_EQ(frames[1].echo, 1);
  EXPECT_EQ(frames[1].fd, 1);
  EXPECT_EQ(frames[1].brs, 1);
  EXPECT_EQ(frames[1].dlc, 13);
  EXPECT_EQ(frames[2].echo, 0);
  EXPECT_EQ(frames[2].remote, 1);
  EXPECT_EQ(frames[2].id, 0x7FFu);
  // The error frame's data bytes 6 and 7 carry the transmit and receive counters.
  EXPECT_EQ(frames[3].error_code, kStatusRecordCode);
  EXPECT_EQ(frames[3].dlc, 8);
  EXPECT_EQ(frames[3].data[6], 96);
  EXPECT_EQ(frames[3].data[7], 128);
}

// The asynchronous send writes the same host frame layout to endpoint 0x02; its echo reaches the
// subscriber through the running reader.
TEST_F(UsbAdapterTest, GsUsbAsyncSendGoesOutAsAHostFrameAndComesBackAsItsEcho) {
  EmulatedAdapter& adapter = AddAndOpen(GsUsbOptions());
  StartDataPath();
  start_receive();  // the reader also runs libusb's event handling, which completes the send
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  usb_tx_frame_t frame{};
  frame.head.id = 0x42;
  frame.head.dlc = 3;
  frame.data[0] = 0xA1;
  frame.data[1] = 0xA2;
  frame.data[2] = 0xA3;
  std::string message;
  ASSERT_TRUE(FdcanDeviceAsyncSend(frame, message)) << message;
  ASSERT_TRUE(adapter.WaitOutCount(0x02, 1));
  // Echo id 0, id 0x42, dlc 3, the three data bytes, then zeros up to kClassicFrameSize.
  Bytes expected = {0, 0, 0, 0, 0x42, 0, 0, 0, 3, 0, 0, 0, 0xA1, 0xA2, 0xA3};
  expected.resize(gs_usb::kClassicFrameSize, 0);
  EXPECT_EQ(adapter.OutTransfers(0x02)[0], expected);
  EXPECT_EQ(adapter.OutCount(0x03), 0u);  // not the maker's data endpoint
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() == 1; }));
  const usb_rx_frame_t echo = sink_.Copy()[0];
  EXPECT_EQ(echo.echo, 1);
  EXPECT_EQ(echo.id, 0x42u);
  EXPECT_EQ(echo.data[2], 0xA3);
}

// With echoes withheld no echo id is freed: after kEchoSlots accepted sends the next is refused
// with the queue-full message.
TEST_F(UsbAdapterTest, GsUsbRefusesSendsWhenEveryEchoIsOutstanding) {
  EmulatedAdapter& adapter = AddAndOpen(GsUsbOptions());
  adapter.SetEchoSends(false);  // frames stay unacknowledged, e.g. nobody else on the bus
  usb_tx_frame_t frame{};
  frame.head.dlc = 1;
  std::string message;
  uint32_t accepted = 0;
  // A send that times out gives its echo slot back, so only the accepted ones count.
  for (int i = 0; i < 200 && message != "adapter transmit queue full"; ++i) {
    if (FdcanDeviceSend(frame, message)) ++accepted;
  }
  EXPECT_EQ(message, "adapter transmit queue full");
  EXPECT_EQ(accepted, gs_usb::kEchoSlots);
  // Timed-out sends may also have reached the endpoint, so the transfer count is only bounded
  // below.
  EXPECT_GE(adapter.OutCount(0x02), gs_usb::kEchoSlots);
}

// With a 48 MHz adapter clock the presets are refitted before being sent; an unfittable data rate
// or a second channel is refused without any request.
TEST_F(UsbAdapterTest, GsUsbBitTimingFollowsTheAdaptersClock) {
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(GsUsbOptions());
  GsConfig config;
  config.clock_hz = 48000000;
  adapter.SetGsConfig(config);
  std::string message;
  ASSERT_TRUE(EnumerateAndOpen(message)) << message;
  const size_t before = adapter.VendorRequests().size();
  // 500 kbit/s nominal, 2 Mbit/s data, FD: the adapter panel's preset path.
  EXPECT_EQ(USB_CMD_SETUP_BUARD(0, message, 1, 2, 2, 69, 10, 14, 5, 2, 2), kCmdOk) << message;
  const auto requests = adapter.VendorRequests();
  // Only requests after the open are compared. Nominal: 96 cycles at 48 MHz, 1 + 83 + 12. Data: 2
  // × (1 + 14 + 5) = 40 cycles at 80 MHz become 24 quanta, 1 + 17 + 6, keeping 75 % as 15 / 20.
  ExpectRequests(std::vector<VendorRequest>(requests.begin() + static_cast<long>(before), requests.end()),
                 {
                     {0x41, gs_usb::kMode, 0, Mode(0, 0)},
                     {0x41, gs_usb::kBitTiming, 0, Timing(41, 42, 12, 2, 1)},
                     {0x41, gs_usb::kDataBitTiming, 0, Timing(8, 9, 6, 2, 1)},
                     {0x41, gs_usb::kMode, 0, Mode(1, gs_usb::kModeFlagFd)},
                 });
  // 5 Mbit/s data cannot be made from 48 MHz: refused, the adapter keeps running as it was.
  EXPECT_EQ(USB_CMD_SETUP_BUARD(0, message, 1, 2, 2, 29, 10, 5, 2, 2, 2), kCmdNotSupported);
  EXPECT_EQ(message, "data bit timing not supported by this adapter\n");
  EXPECT_EQ(USB_CMD_SETUP_BUARD(1, message, 0, 2, 0, 29, 10, 0, 0, 2, 0), kCmdNotSupported);
  EXPECT_EQ(message, "channel 1 not supported by this adapter\n");
  // Neither refused call sent a request, not even the mode 0 that precedes a new timing, so the
  // adapter keeps its earlier settings.
  EXPECT_EQ(adapter.VendorRequests().size(), requests.size());
}

// Maker-only commands return kCmdNotSupported with a fixed message and cause no bulk or control
// traffic.
TEST_F(UsbAdapterTest, GsUsbAnswersMakerOnlyCommandsWithNotSupported) {
  EmulatedAdapter& adapter = AddAndOpen(GsUsbOptions());
  const size_t requests = adapter.VendorRequests().size();
  const uint8_t packet[kIapPacketSize] = {};
  const std::function<uint8_t(std::string&)> calls[] = {
      [](std::string& m) {
        std::vector<uint8_t> version;
        return USB_CMD_ReadVersion(version, m);
      },
      [](std::string& m) { return USB_CMD_GetSnCode(m); },
      [](std::string& m) { return USB_CMD_WriteSnCode(m); },
      [](std::string& m) { return USB_CMD_SaveParam(m); },
      [](std::string& m) { return USB_CMD_RecoveryFactory(m); },
      [&](std::string& m) { return USB_CMD_IAP_PACK(0, packet, m); },
      [](std::string& m) { return USB_CMD_IAP_END(m); },
      [](std::string& m) { return USB_CMD_ACK_HELLO(m); },
      [](std::string& m) { return USB_CMD_JumpOutLoader(m); },
      [](std::string& m) { return USB_CMD_START_TEST(m); },
      [](std::string& m) {
        std::vector<uint8_t> uuid;
        return USB_CMD_GetUUID(uuid, m);
      },
  };
  for (const auto& call : calls) {
    std::string message;
    EXPECT_EQ(call(message), kCmdNotSupported);
    EXPECT_EQ(message, "not supported by this adapter\n");
  }
  std::string message;
  // Calls with other return types refuse in their own form: an empty baud list, false, and a
  // libusb error code.
  EXPECT_TRUE(USB_CMD_GetBaudRate(0, message).empty());
  EXPECT_FALSE(CheckIsBoot());
  EXPECT_EQ(USB_CMD_HEART(), LIBUSB_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(USB_CMD_StopPeriodSend(0, message), kCmdOk);  // nothing repeats on its own: nothing to stop
  EXPECT_EQ(adapter.OutCount(0x02), 0u);
  EXPECT_EQ(adapter.OutCount(0x01), 0u);
  EXPECT_EQ(adapter.VendorRequests().size(), requests);
}

// Once the gs_usb adapter is closed a command finds no adapter, as before any open.
TEST_F(UsbAdapterTest, AfterAGsUsbAdapterIsClosedCommandsFindNoAdapter) {
  // With the adapter open a maker-only command is unsupported; after the close it reports
  // kCmdNoAdapter, and the heartbeat turns from not supported to no device.
  AddAndOpen(GsUsbOptions());
  std::string message;
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdNotSupported);
  ASSERT_TRUE(CloseFdcanDevice(message));
  message.clear();
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdNoAdapter);
  EXPECT_EQ(message, "No FDCAN device is open\n");
  EXPECT_EQ(USB_CMD_HEART(), LIBUSB_ERROR_NO_DEVICE);
}

// A failing DEVICE_CONFIG request aborts the open; the report collects the capture error, the
// failed request with its libusb error and the failed-open line, and nothing stays open.
TEST_F(UsbAdapterTest, GsUsbOpenFailsCleanlyWhenTheAdapterRefusesItsSetUp) {
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(GsUsbOptions());
  GsConfig config;
  config.fail_request = gs_usb::kDeviceConfig;
  adapter.SetGsConfig(config);
  std::string report;
  EXPECT_FALSE(EnumerateAndOpen(report));
  EXPECT_EQ(report,
            "Error opening capture on channel {0}: command transfer failed\n"
            "gs_usb DEVICE_CONFIG failed: LIBUSB_ERROR_PIPE\n"
            "Failed to open FDCAN device: bytewerk candleLight USB to CAN adapter (S/N: 0038003B)\n");
  ExpectNothingLeftOpen(adapter);
  std::string message;
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdNoAdapter) << "no adapter is open, whatever the failed one spoke";
  EXPECT_EQ(message, "No FDCAN device is open\n");
}

// An empty string means consistent limits; otherwise the backwards range is named as "name
// minimum..maximum", and a tseg2 maximum of 0 gets its own message though 0..0 is not backwards.
TEST(GsUsbBitTiming, LimitsProblemNamesTheRangeThatIsBackwards) {
  EXPECT_EQ(gs_usb::LimitsProblem({1, 16, 1, 8, 4, 1, 1024, 1}), "");
  EXPECT_EQ(gs_usb::LimitsProblem({1, 16, 1, 8, 4, 8, 4, 1}), "brp 8..4");
  EXPECT_EQ(gs_usb::LimitsProblem({9, 8, 1, 8, 4, 1, 4, 1}), "tseg1 9..8");
  EXPECT_EQ(gs_usb::LimitsProblem({1, 16, 3, 2, 4, 1, 4, 1}), "tseg2 3..2");
  EXPECT_EQ(gs_usb::LimitsProblem({1, 16, 0, 0, 4, 1, 4, 1}), "tseg2 maximum 0");
}

// A gs_usb adapter whose BT_CONST (without BT_CONST_EXT) reports the given nominal limits.
class GsUsbLimitsTest : public UsbAdapterTest {
 protected:
  // Adds a gs_usb adapter whose BT_CONST answer carries the eight given values, in TimingLimits'
  // order, and tries to open it through the fixture.
  bool OpenWithNominalLimits(const std::array<uint32_t, 8>& nominal, std::string& report) {
    adapter_ = &UsbTestbed::Instance().Add(GsUsbOptions());
    GsConfig config;
    config.feature = 0;  // no BT_CONST_EXT: the nominal limits are all there is
    std::copy(nominal.begin(), nominal.end(), config.nominal);
    adapter_->SetGsConfig(config);
    return EnumerateAndOpen(report);
  }
  EmulatedAdapter* adapter_ = nullptr;
};

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr const char* kFailedOpenLine =
    "Failed to open FDCAN device: bytewerk candleLight USB to CAN adapter (S/N: 0038003B)\n";

// Maxima at 2^32-1 do not disturb the fit: the bit timing, just before the final mode request, is
// the 80 MHz preset unchanged.
TEST_F(GsUsbLimitsTest, OpenTakesAdapterLimitsAtTheirLargest) {
  std::string report;
  EXPECT_TRUE(OpenWithNominalLimits({1, kMax32, 1, kMax32, kMax32, 1, kMax32, 1}, report)) << report;
  // 1 Mbit/s from 80 MHz, whatever the maximum prescaler.
  const auto requests = adapter_->VendorRequests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].data, Timing(14, 15, 10, 2, 2));
}

// A backwards prescaler range fails the open with LimitsProblem's text in the report and leaves
// nothing open.
TEST_F(GsUsbLimitsTest, OpenRefusesAPrescalerRangeThatIsBackwards) {
  std::string report;
  EXPECT_FALSE(OpenWithNominalLimits({1, 256, 1, 128, 128, 9, 8, 1}, report));
  EXPECT_EQ(report, std::string("Error opening capture on channel {0}: acknowledgement frame error\n"
                                "gs_usb BT_CONST reports inconsistent nominal limits: brp 9..8\n") +
                        kFailedOpenLine);
  ExpectNothingLeftOpen(*adapter_);
}

TEST_F(GsUsbLimitsTest, OpenRefusesASegmentRangeThatIsBackwards) {
  std::string report;
  EXPECT_FALSE(OpenWithNominalLimits({300, 256, 1, 128, 128, 1, 512, 1}, report));
  EXPECT_EQ(report, std::string("Error opening capture on channel {0}: acknowledgement frame error\n"
                                "gs_usb BT_CONST reports inconsistent nominal limits: tseg1 300..256\n") +
                        kFailedOpenLine);
  ExpectNothingLeftOpen(*adapter_);
}

}  // namespace
}  // namespace usb_test
