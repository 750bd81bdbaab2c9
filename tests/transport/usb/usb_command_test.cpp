// The adapter's command channel against the emulated adapter: frames on the wire, every command,
// every result code, concurrent exchanges, the heartbeat, and opening and closing around them.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "tests/transport/usb/usb_fixture.h"

namespace usb_test {
namespace {

using namespace fdcan_protocol;

// Runs the driver's command functions, heartbeat, open and close against an EmulatedAdapter, then
// checks what the adapter received: command frames on endpoint 0x02, the heartbeat on 0x01, and
// the claimed interfaces. Replies are shaped through SetReplyPayload, which keeps code 0 and sets
// the payload, or through SetResponder, which builds the whole IN transfer from the received
// command. A responder stays on the adapter until it is replaced, so each loop case installs its
// own before calling. Text turns a string into the bytes used for guard words and reply payloads.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(UsbCommandFrame, MatchesTheDocumentedBytes) {
  // The single channel byte is the payload. Both frames read as start A5, command, a two-byte
  // little-endian length (01 00 for one byte, 00 00 for none), the payload, two CRC bytes and the
  // end byte 5A.
  const uint8_t channel = 1;
  // Frames from the adapter's documentation: CRC-16/ARC over command, length and payload.
  EXPECT_EQ(BuildCommandFrame(kCmdStartCap, &channel, 1),
            (Bytes{0xA5, 0x00, 0x01, 0x00, 0x01, 0x90, 0x00, 0x5A}));
  EXPECT_EQ(BuildCommandFrame(kCmdHello, nullptr, 0), (Bytes{0xA5, 0x06, 0x00, 0x00, 0xE0, 0x01, 0x5A}));
}

TEST(UsbCommandFrame, BitTimingPresetsGiveTheirRates) {
  // Each row pairs a preset, read as prescaler followed by two segment lengths, with the bit rate
  // that preset must give.
  struct Row {
    const uint16_t* values;
    uint32_t bitrate;
  };
  const Row rows[] = {
      {can_seg_table[0], 1000000},    {can_seg_table[1], 500000},     {can_seg_table[2], 250000},
      {can_seg_table[3], 200000},     {can_seg_table[4], 125000},     {can_seg_table[5], 100000},
      {can_fd_seg_table[0], 5000000}, {can_fd_seg_table[1], 4000000}, {can_fd_seg_table[2], 3200000},
      {can_fd_seg_table[3], 2500000}, {can_fd_seg_table[4], 2000000}, {can_fd_seg_table[5], 1000000},
      {can_fd_seg_table[6], 500000},  {can_fd_seg_table[7], 250000},  {can_fd_seg_table[8], 200000},
      {can_fd_seg_table[9], 125000},  {can_fd_seg_table[10], 100000},
  };
  for (const Row& row : rows) {
    // The quantum count includes the one sync quantum. A preset {2, 29, 10} would give 1 + 29 + 10
    // = 40 quanta and 80000000 / (2 * 40) = 1000000.
    const uint32_t quanta = 1u + row.values[1] + row.values[2];
    // The division is integer, so a preset passes only if the truncated quotient equals the listed
    // rate exactly.
    EXPECT_EQ(80000000u / (row.values[0] * quanta), row.bitrate);
  }
}

// What each command puts on the wire, and how it reads the reply.
struct CommandCase {
  // why labels the SCOPED_TRACE, command and payload rebuild the frame expected on 0x02, and call
  // runs the driver function, which returns its result code and writes its report into the string.
  const char* why;
  uint8_t command;
  Bytes payload;
  std::function<uint8_t(std::string&)> call;
};

TEST_F(UsbAdapterTest, EveryCommandSendsExactlyItsFrameAndSucceeds) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  Bytes packet(kIapPacketSize);
  // Each byte is its index times 7, truncated to 8 bits, so a shifted, truncated or reordered
  // packet no longer matches the expected frame.
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7);
  // The packet index 3 goes on the wire as four little-endian bytes ahead of the packet data.
  Bytes iap_payload = {0x03, 0x00, 0x00, 0x00};
  iap_payload.insert(iap_payload.end(), packet.begin(), packet.end());
  const CommandCase cases[] = {
      {"start capture on channel 1",
       kCmdStartCap,
       {1},
       [](std::string& m) { return USB_CMD_START_CAP(1, m); }},
      {"stop capture on channel 0", kCmdStopCap, {0}, [](std::string& m) { return USB_CMD_STOP_CAP(0, m); }},
      {"firmware packet 3: index then 4096 bytes", kCmdIapPack, iap_payload,
       [&](std::string& m) { return USB_CMD_IAP_PACK(3, packet.data(), m); }},
      {"end of firmware", kCmdIapEnd, {}, [](std::string& m) { return USB_CMD_IAP_END(m); }},
      {"start test", kCmdStartTest, {}, [](std::string& m) { return USB_CMD_START_TEST(m); }},
      {"1 Mbit/s + 5 Mbit/s FD on channel 0 (documented payload)",
       kCmdSetupBaud,
       {0x00, 0x01, 0x1D, 0x0A, 0x02, 0x02, 0x05, 0x02, 0x02, 0x02},
       [](std::string& m) { return USB_CMD_SETUP_BUARD(0, m, 1, 2, 2, 29, 10, 5, 2, 2, 2); }},
      {"hello", kCmdHello, {}, [](std::string& m) { return USB_CMD_ACK_HELLO(m); }},
      {"write serial number, guarded", kCmdWriteSn, Text("writesncode"),
       [](std::string& m) { return USB_CMD_WriteSnCode(m); }},
      {"read serial number, guarded", kCmdGetSn, Text("getsncode"),
       [](std::string& m) { return USB_CMD_GetSnCode(m); }},
      {"leave the boot loader, guarded", kCmdJumpOutLoader, Text("jumpoutloader"),
       [](std::string& m) { return USB_CMD_JumpOutLoader(m); }},
      {"factory reset, guarded", kCmdRecoveryFactory, Text("recoveryfactory"),
       [](std::string& m) { return USB_CMD_RecoveryFactory(m); }},
      {"stop periodic sending on channel 1",
       kCmdStopPeriodSend,
       {1},
       [](std::string& m) { return USB_CMD_StopPeriodSend(1, m); }},
      {"save parameters", kCmdSaveParam, {}, [](std::string& m) { return USB_CMD_SaveParam(m); }},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The count is taken before each call so the size check proves the call sent exactly one
    // frame, neither none nor two.
    const size_t before = adapter.OutCount(0x02);
    std::string message;
    EXPECT_EQ(c.call(message), kCmdOk);
    EXPECT_EQ(message, "ACK successful");
    const auto frames = adapter.OutTransfers(0x02);
    ASSERT_EQ(frames.size(), before + 1);
    EXPECT_EQ(frames.back(),
              BuildCommandFrame(c.command, c.payload.data(), static_cast<uint16_t>(c.payload.size())));
  }
  std::string message;
  // FdcanDeviceStop is expected to put a stop-periodic-send frame for channel 0 on the command
  // endpoint.
  EXPECT_TRUE(FdcanDeviceStop(message));
  EXPECT_EQ(adapter.OutTransfers(0x02).back(), BuildCommandFrame(kCmdStopPeriodSend, Bytes{0}.data(), 1));
  // The debug switches are pinned to the results 9 and 12 exactly as they come back.
  EXPECT_EQ(USB_CMD_EnableDebug(message), 9);
  EXPECT_EQ(USB_CMD_DisableDebug(message), 12);
}

TEST_F(UsbAdapterTest, RepliesAreCopiedOutForTheCaller) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  adapter.SetReplyPayload(kCmdHello, Text("FDCAN app v1.4.2"));
  adapter.SetReplyPayload(kCmdGetBaudRate, {0x01, 0x01, 0x1D, 0x0A, 0x02, 0x02, 0x05, 0x02, 0x02, 0x02});
  adapter.SetReplyPayload(kCmdGetUuid, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

  std::vector<uint8_t> version;
  std::string message;
  ASSERT_EQ(USB_CMD_ReadVersion(version, message), kCmdOk);
  // The next exchange reuses the receive buffer; the caller's copy must not change.
  const std::vector<uint8_t> timing = USB_CMD_GetBaudRate(1, message);
  EXPECT_EQ(std::string(version.begin(), version.end()), "FDCAN app v1.4.2");
  EXPECT_EQ(timing, (Bytes{0x01, 0x01, 0x1D, 0x0A, 0x02, 0x02, 0x05, 0x02, 0x02, 0x02}));
  EXPECT_EQ(adapter.OutTransfers(0x02).back(), BuildCommandFrame(kCmdGetBaudRate, Bytes{1}.data(), 1));
  std::vector<uint8_t> uuid;
  EXPECT_EQ(USB_CMD_GetUUID(uuid, message), kCmdOk);
  EXPECT_EQ(uuid.size(), 12u);
  // CheckIsBoot follows the hello reply: the application version text gives false and the boot
  // text gives true.
  EXPECT_FALSE(CheckIsBoot());

  adapter.SetReplyPayload(kCmdHello, Text("FDCAN boot v1.0"));
  EXPECT_TRUE(CheckIsBoot());
  adapter.SetReplyPayload(kCmdHello, {});
  EXPECT_EQ(USB_CMD_ReadVersion(version, message), kCmdOk);
  EXPECT_TRUE(version.empty());  // an empty reply hands back nothing
}

// One faulty acknowledgement and the result and text it must give.
struct AckCase {
  // reply builds the raw IN transfer from the command that was sent; an empty text means only the
  // CRC report's prefix is checked.
  const char* why;
  std::function<std::optional<Bytes>(uint8_t command)> reply;
  uint8_t expected;
  std::string text;
};

TEST_F(UsbAdapterTest, FaultyAcknowledgementsGiveTheirCodeAndText) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  const AckCase cases[] = {
      {"adapter error code 6 (damaged flash)", [](uint8_t c) { return BuildAck(c, 6, {}); }, 6,
       "ACK ack_code err , ack_code = 0x6\n"},
      {"adapter error code 0x1f, shown without padding", [](uint8_t c) { return BuildAck(c, 0x1F, {}); },
       0x1F, "ACK ack_code err , ack_code = 0x1f\n"},
      {"answer to another command (0x10 while 0x06 was sent)",
       [](uint8_t) { return BuildAck(kCmdSaveParam, 0, {}); }, kCmdNoAck,
       "ACK cmd_code err , cmd_code = 0x10\n"},
      {"wrong CRC",
       [](uint8_t c) {
         Bytes ack = BuildAck(c, 0, {0x11, 0x22});
         // In an acknowledgement the 2 payload bytes sit at offsets 5 and 6, so offset 7 is the
         // first CRC byte. Flipping it breaks only the checksum.
         ack[7] ^= 0xFF;
         return ack;
       },
       kCmdCrcError, ""},
      {"wrong end byte",
       [](uint8_t c) {
         Bytes ack = BuildAck(c, 0, {});
         // The end marker 5A becomes 0, which the report shows as frame_end = 0x0000.
         ack.back() = 0x00;
         return ack;
       },
       kCmdFrameError, "ACK frame err , frame_start = 0xa5 , frame_end = 0x0000\n"},
      {"wrong start byte",
       [](uint8_t c) {
         Bytes ack = BuildAck(c, 0, {});
         // The start byte is the failing field here; the intact end byte still appears as 0x005a.
         ack[0] = 0x5A;
         return ack;
       },
       kCmdFrameError, "ACK frame err , frame_start = 0x5a , frame_end = 0x005a\n"},
      {"length field larger than the bytes received",
       [](uint8_t c) {
         Bytes ack = BuildAck(c, 0, {0x11, 0x22});
         // Offset 3 is the low byte of the length. The frame still carries 5 header bytes, 2
         // payload bytes, 2 CRC bytes and the end byte, so 10 bytes arrive against a claimed 40.
         ack[3] = 40;
         return ack;
       },
       kCmdFrameError, "ACK length err , length = 40 , received = 10\n"},
      {"length field smaller than the bytes received",
       [](uint8_t c) {
         Bytes ack = BuildAck(c, 0, {0x11, 0x22, 0x33});
         // With 3 payload bytes the frame is 11 bytes long, while the length field now claims 0.
         ack[3] = 0;
         return ack;
       },
       kCmdFrameError, "ACK length err , length = 0 , received = 11\n"},
      {"a frame too short to hold its fields",
       [](uint8_t) {
         // Only a start and an end byte arrive, and this is reported as a frame error in the same
         // form as a bad start or end byte.
         return Bytes{0xA5, 0x5A};
       },
       kCmdFrameError, "ACK frame err , frame_start = 0xa5 , frame_end = 0x005a\n"},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The responder holds a reference to c, which lives only for this iteration. The next
    // iteration, and the code after the loop, replace the responder before any further command.
    adapter.SetResponder([&c](uint8_t command, const Bytes&) { return c.reply(command); });
    std::string message;
    // version starts non-empty so that the check below proves a failed exchange clears it rather
    // than leaving it as it was.
    std::vector<uint8_t> version = {1};
    EXPECT_EQ(USB_CMD_ReadVersion(version, message), c.expected);
    EXPECT_TRUE(version.empty());
    if (!c.text.empty()) {
      EXPECT_EQ(message, c.text);
    } else {
      // The CRC report carries the locally computed values, so only its fixed prefix is compared.
      EXPECT_EQ(message.rfind("ACK crc err , crc_local = 0x", 0), 0u) << message;
    }
  }
  std::string message;
  adapter.SetResponder(
      [](uint8_t, const Bytes&) { return std::optional<Bytes>(BuildAck(kCmdHello, 0, {})); });
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdNoAck);
  // The command code is printed with two hex digits here, while an acknowledgement code is printed
  // unpadded, as 0x6 above.
  EXPECT_EQ(message, "ACK cmd_code err , cmd_code = 0x06\n");
  adapter.SetResponder([](uint8_t c, const Bytes&) { return BuildAck(c, 0, {0xAB}); });
  // A single payload byte with code 0 comes back as a one-byte vector.
  EXPECT_TRUE(USB_CMD_GetBaudRate(0, message).size() == 1);
  adapter.SetResponder([](uint8_t c, const Bytes&) { return BuildAck(c, 3, {}); });
  EXPECT_TRUE(USB_CMD_GetBaudRate(0, message).empty());  // nothing unless the exchange succeeded
}

// The guard words unlock serial-number writes, leaving the boot loader and the factory reset. They go
// on the wire only, never into a report line that a caller shows or logs, whatever the adapter answers.
TEST_F(UsbAdapterTest, GuardWordsNeverAppearInReportLines) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  struct Guarded {
    const char* why;
    // letters is the length of the guard word each call must send, matching the texts in the
    // command table above.
    size_t letters;
    uint8_t (*call)(std::string&);
  };
  const Guarded guarded[] = {
      {"write serial number", 11, USB_CMD_WriteSnCode},
      {"read serial number", 9, USB_CMD_GetSnCode},
      {"leave the boot loader", 13, USB_CMD_JumpOutLoader},
      {"factory reset", 15, USB_CMD_RecoveryFactory},
  };
  // Adapter answers that hand the received payload (the guard word) straight back.
  const EmulatedAdapter::Responder answers[] = {
      [](uint8_t c, const Bytes& p) { return std::optional<Bytes>(BuildAck(c, 0, p)); },
      [](uint8_t c, const Bytes& p) { return std::optional<Bytes>(BuildAck(c, 7, p)); },
      [](uint8_t, const Bytes& p) { return std::optional<Bytes>(BuildAck(kCmdHello, 0, p)); },
      [](uint8_t c, const Bytes& p) {
        Bytes ack = BuildAck(c, 0, p);
        // Offset 5 is the first payload byte. Changing it leaves the CRC no longer matching the
        // frame's contents.
        ack[5] ^= 0x20;  // checksum no longer fits
        return std::optional<Bytes>(ack);
      },
      [](uint8_t c, const Bytes& p) {
        Bytes ack = BuildAck(c, 0, p);
        // The end byte is replaced by the guard word's last letter.
        ack.back() = p.back();  // no end marker
        return std::optional<Bytes>(ack);
      },
  };
  std::vector<std::string> guards;
  std::vector<std::string> reports;
  for (const Guarded& g : guarded) {
    SCOPED_TRACE(g.why);
    std::set<uint8_t> results;
    for (const auto& answer : answers) {
      adapter.SetResponder(answer);
      std::string message;
      results.insert(g.call(message));
      reports.push_back(message);
    }
    // The set proves each of the five answers reached a different result path for every guarded
    // call.
    EXPECT_EQ(results, (std::set<uint8_t>{kCmdOk, 7, kCmdNoAck, kCmdCrcError, kCmdFrameError}));
    const Bytes frame = adapter.OutTransfers(0x02).back();
    ASSERT_GE(frame.size(), 7u);
    // A command frame has 4 header bytes (start, command, two length bytes) and 3 trailing ones
    // (two CRC bytes and the end byte). What lies between is the guard word; the size check just
    // above keeps this range valid.
    guards.emplace_back(frame.begin() + 4, frame.end() - 3);
    EXPECT_EQ(guards.back().size(), g.letters);
    // Requiring lowercase letters of the expected length keeps the later search from matching an
    // empty or damaged guard.
    EXPECT_TRUE(std::all_of(guards.back().begin(), guards.back().end(), [](char c) {
      return c >= 'a' && c <= 'z';
    })) << guards.back();
  }
  // Sends that fail, then no adapter at all.
  adapter.Unplug();
  for (const Guarded& g : guarded) {
    std::string message;
    // After Unplug every call fails with kCmdClearHaltFailed, the result of the halt clearing that
    // comes before each send.
    EXPECT_EQ(g.call(message), kCmdClearHaltFailed);
    reports.push_back(message);
  }
  std::string close_report;
  CloseFdcanDevice(close_report);
  reports.push_back(close_report);
  // Once closed, the same calls are refused with kCmdNoAdapter, and those reports are checked as
  // well.
  for (const Guarded& g : guarded) {
    std::string message;
    EXPECT_EQ(g.call(message), kCmdNoAdapter);
    reports.push_back(message);
  }
  for (const std::string& report : reports) {
    // Every report must be non-empty, so the guard search cannot pass on a blank message.
    EXPECT_FALSE(report.empty());
    for (const std::string& guard : guards) EXPECT_EQ(report.find(guard), std::string::npos) << report;
  }
}

TEST_F(UsbAdapterTest, SilentAdapterGivesNoAcknowledgementAfterOneSecond) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  adapter.SetResponder([](uint8_t, const Bytes&) { return std::nullopt; });
  std::string message;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdNoAck);
  // The wait for the acknowledgement is about one second; 950 ms leaves room for timer
  // granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(message.rfind("usb_control_ack receive failed:[", 0), 0u) << message;
  // A late reply to that command must not answer the next one.
  adapter.SetResponder({});
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdOk);
}

TEST_F(UsbAdapterTest, StalledCommandEndpointIsClearedBeforeEachSend) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  // The stall sits on the command endpoint, yet the send must still succeed, and halts must have
  // been cleared on both the command endpoint and the reply endpoint 0x82.
  adapter.Stall(0x02);
  std::string message;
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdOk);
  EXPECT_GE(adapter.ClearHaltCount(0x02), 1);
  EXPECT_GE(adapter.ClearHaltCount(0x82), 1);
}

TEST_F(UsbAdapterTest, ConcurrentExchangesEachGetTheirOwnReply) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  adapter.SetReplyPayload(kCmdHello, Text("version"));
  adapter.SetReplyPayload(kCmdGetBaudRate, Bytes(10, 0x42));
  // Counts wrong results from both threads without a lock.
  std::atomic<int> wrong{0};
  auto versions = [&] {
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> version;
      std::string message;
      // The two replies differ in both length and contents (7 text bytes against 10 bytes of
      // 0x42), so a crossed reply always counts as wrong.
      if (USB_CMD_ReadVersion(version, message) != kCmdOk || version != Text("version")) ++wrong;
    }
  };
  auto timings = [&] {
    for (int i = 0; i < 40; ++i) {
      std::string message;
      if (USB_CMD_GetBaudRate(0, message) != Bytes(10, 0x42)) ++wrong;
    }
  };
  std::thread a(versions), b(timings);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(UsbAdapterTest, HeartbeatIsItsTwentyFourBytesOnEndpointOne) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  EXPECT_EQ(USB_CMD_HEART(), 0);
  ASSERT_EQ(adapter.OutCount(0x01), 1u);
  // 4 header bytes (start, 0x10, length 17 little-endian), 17 bytes of 0xFF and 3 trailing bytes
  // make the 24.
  Bytes expected = {0xA5, 0x10, 0x11, 0x00};
  expected.insert(expected.end(), 17, 0xFF);
  expected.insert(expected.end(), {0x0A, 0x1C, 0x5A});
  EXPECT_EQ(adapter.OutTransfers(0x01)[0], expected);
  EXPECT_EQ(adapter.OutCount(0x82), 0u);  // no acknowledgement is read for it
}

TEST_F(UsbAdapterTest, CommandsAndCloseWithoutAnAdapterAreRefused) {
  std::string message;
  EXPECT_EQ(USB_CMD_SaveParam(message), kCmdNoAdapter);
  EXPECT_EQ(message, "No FDCAN device is open\n");
  // Without an open adapter the heartbeat returns a libusb error code instead of a command result.
  EXPECT_EQ(USB_CMD_HEART(), LIBUSB_ERROR_NO_DEVICE);
  std::string close_report;
  EXPECT_TRUE(CloseFdcanDevice(close_report));
  EXPECT_EQ(close_report, "No FDCAN device is open\n");
  EXPECT_FALSE(GetConnect());
  std::string open_report = "untouched";
  // Neither argument opens anything, and the report string is left untouched.
  EXPECT_FALSE(OpenFdcanDevice(0, open_report));
  EXPECT_FALSE(OpenFdcanDevice(-1, open_report));
  EXPECT_EQ(open_report, "untouched");
}

TEST_F(UsbAdapterTest, OpenFailsCleanlyWhenCaptureDoesNotStart) {
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(TolvexOptions());
  adapter.SetResponder([](uint8_t command, const Bytes&) {
    // Only capture start answers with code 4; every other command succeeds, so the failure is
    // placed at that step of opening.
    return std::optional<Bytes>(BuildAck(command, command == kCmdStartCap ? 4 : 0, {}));
  });
  std::string report;
  EXPECT_FALSE(EnumerateAndOpen(report));
  EXPECT_EQ(report,
            "Error opening capture on channel {0}: adapter error 4\n"
            "Failed to open FDCAN device: Tolvex CANFD Adapter (S/N: TV000001)\n");
  // The failed open must leave no interface claimed and no session behind.
  ExpectNothingLeftOpen(adapter);
}

TEST_F(UsbAdapterTest, OpenFailsCleanlyWhenTheDataInterfaceIsHeldElsewhere) {
  AdapterOptions options = TolvexOptions();
  // Interface 0 answers EBUSY; the report shows the claim error first, then the open failure.
  options.busy_interfaces = {0};
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(options);
  std::string report;
  EXPECT_FALSE(EnumerateAndOpen(report));
  EXPECT_EQ(report,
            "Error claiming interface {0}: LIBUSB_ERROR_BUSY\n"
            "Failed to open FDCAN device: Tolvex CANFD Adapter (S/N: TV000001)\n");
  ExpectNothingLeftOpen(adapter);         // interfaces 1 and 2 were claimed and are released again
  EXPECT_EQ(adapter.OutCount(0x02), 0u);  // no capture started
}

TEST_F(UsbAdapterTest, MissingExtraInterfacesAreReportedButOpenSucceeds) {
  AdapterOptions options = TolvexOptions();
  options.interface_count = 1;
  // The channel set before opening appears in both the start frame and the stop report.
  SetChannel(1);
  std::string report;
  EmulatedAdapter& adapter = AddAndOpen(options, &report);
  EXPECT_EQ(report,
            "Error claiming interface {1}: LIBUSB_ERROR_NOT_FOUND\n"
            "Error claiming interface {2}: LIBUSB_ERROR_NOT_FOUND\n"
            "Successfully opened FDCAN device: Tolvex CANFD Adapter (S/N: TV000001)\n");
  EXPECT_TRUE(GetConnect());
  EXPECT_EQ(adapter.OutTransfers(0x02)[0], BuildCommandFrame(kCmdStartCap, Bytes{1}.data(), 1));
  std::string close_report;
  adapter.SetResponder(
      [](uint8_t command, const Bytes&) { return std::optional<Bytes>(BuildAck(command, 3, {})); });
  EXPECT_TRUE(CloseFdcanDevice(close_report));
  EXPECT_EQ(close_report,
            "Error stopping capture on channel {1}: adapter error 3\nSuccessfully closed FDCAN device!\n");
  EXPECT_FALSE(GetConnect());
}

TEST_F(UsbAdapterTest, OpeningOverAnOpenAdapterClosesItFirst) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  // The listed device is the one already open, so opening it again must close the old session
  // first.
  const auto info = GetDeviceInfoLists()[0];
  std::string report;
  ASSERT_TRUE(OpenFdcanDevice(info, report));
  EXPECT_EQ(report,
            "Successfully closed FDCAN device!\n"
            "Successfully opened FDCAN device: Tolvex CANFD Adapter (S/N: TV000001)\n");
  const auto frames = adapter.OutTransfers(0x02);
  ASSERT_EQ(frames.size(), 3u);  // start, stop of the old session, start
  // Offset 1 of a command frame is the command, so the middle frame is the old session's stop
  // capture.
  EXPECT_EQ(frames[1][1], kCmdStopCap);
  // After reopening, all three interfaces are claimed again.
  EXPECT_EQ(adapter.ClaimedInterfaces(), (std::set<int>{0, 1, 2}));
}

}  // namespace
}  // namespace usb_test
