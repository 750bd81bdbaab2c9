// The adapter's CAN data path against the emulated adapter: send records, receive transfers cut
// into records, echoes, subscribers, stalls and an unplug in the middle of traffic.
#include <QVariant>
#include <cstring>
#include <stdexcept>

#include "tests/transport/usb/usb_fixture.h"

namespace usb_test {
namespace {

using namespace fdcan_protocol;

// GetDlcFromLen returns 0 for any length that is not an exact CAN FD size (9, 10, 11, 13, 15, 65,
// -1). can_pack_dlc_get returns 0 for codes above 15 and for negative codes. GetLenFromDlc goes on
// growing past code 15, so code 64 yields 848.
TEST(UsbLengthCodes, FollowTheCanFdRule) {
  struct Case {
    int input, dlc_from_len, len_from_dlc, pack_len;
  };
  // Lengths 0-8 map to themselves; 12..64 to codes 9..15; codes above 15 keep growing in GetLenFromDlc
  // (its callers clamp) and are invalid for can_pack_dlc_get.
  const Case cases[] = {
      {0, 0, 0, 0},    {8, 8, 8, 8},    {9, 0, 12, 12},  {10, 0, 16, 16},  {11, 0, 20, 20}, {12, 9, 24, 24},
      {13, 0, 32, 32}, {15, 0, 64, 64}, {16, 10, 80, 0}, {64, 15, 848, 0}, {65, 0, 864, 0}, {-1, 0, -16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(GetDlcFromLen(c.input), c.dlc_from_len);
    // GetLenFromDlc is called only for non-negative input, so the -16 in the table is never
    // checked.
    if (c.input >= 0) {
      EXPECT_EQ(GetLenFromDlc(c.input), c.len_from_dlc);
    }
    EXPECT_EQ(can_pack_dlc_get(c.input), c.pack_len);
  }
  // Round trip: each valid FD payload size goes to a code, and can_pack_dlc_get turns that code
  // back into the same size.
  for (int length : {12, 16, 20, 24, 32, 48, 64}) EXPECT_EQ(can_pack_dlc_get(GetDlcFromLen(length)), length);
}

// A classic record is a 16-byte header plus 8 data bytes, so three of them fill 72 bytes. RxRecord
// fills data[i] with the start byte plus i, which is what the data[7] check relies on.
TEST(UsbRecords, AreCutFromATransferInOrder) {
  Bytes three;
  for (int i = 0; i < 3; ++i) {
    const Bytes record = RxRecord(0x100 + i, 8, 0, static_cast<uint8_t>(i * 10));
    three.insert(three.end(), record.begin(), record.end());
  }
  ASSERT_EQ(three.size(), 72u);
  const auto records = UnpackRecords(three.data(), three.size());
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].id, 0x100u + i);
    EXPECT_EQ(records[i].dlc, 8);
    EXPECT_EQ(records[i].data[0], i * 10);
    EXPECT_EQ(records[i].data[7], i * 10 + 7);
  }
  EXPECT_TRUE(UnpackRecords(three.data(), 15).empty());                 // less than a header
  // With 71 bytes the third record is incomplete and is dropped rather than cut into a short
  // record.
  EXPECT_EQ(UnpackRecords(three.data(), three.size() - 1).size(), 2u);  // last record cut short
  // The two top id bits come back as the extended and remote flags, leaving id 0x123. Flag byte
  // 0x05 comes back as fd and brs. Code 13 carries 32 bytes, so the record is 16 + 32 = 48 bytes
  // long.
  const Bytes fd = RxRecord(0x80000123u | 0x40000000u, 13, 0x05, 1);    // extended id, FD, BRS, 32 bytes
  EXPECT_EQ(fd.size(), 48u);
  const auto fd_records = UnpackRecords(fd.data(), fd.size());
  ASSERT_EQ(fd_records.size(), 1u);
  EXPECT_EQ(fd_records[0].id, 0x123u);
  EXPECT_EQ(fd_records[0].extended, 1);
  EXPECT_EQ(fd_records[0].remote, 1);
  EXPECT_EQ(fd_records[0].fd, 1);
  EXPECT_EQ(fd_records[0].brs, 1);
  // The fill byte is 1, so data[31] is 1 + 31 = 32.
  EXPECT_EQ(fd_records[0].data[31], 32);
}

// Pins the 22-byte send header byte by byte. Any change in the field order or bit-field packing of
// usb_tx_frame_t changes this image.
TEST(UsbRecords, SendRecordFieldsSitWhereTheAdapterReadsThem) {
  usb_tx_frame_t frame{};
  frame.head.id = 0x1234567;
  frame.head.extended = 1;
  frame.head.remote = 1;
  frame.head.fd = 1;
  frame.head.brs = 1;
  frame.head.id_increment = 1;
  frame.head.dlc = 13;
  frame.head.channel = 1;
  frame.head.id_step = 0x0102;
  frame.head.id_stop = 0x7FF;
  frame.head.send_interval = 0x10;
  frame.head.send_count = 1;
  // Only the header is compared, so the payload that follows it is ignored.
  Bytes raw(22);
  std::memcpy(raw.data(), &frame, raw.size());
  EXPECT_EQ(raw, (Bytes{0x67, 0x45, 0x23, 0xC1, 0xD7, 0x01, 0, 0, 0x02, 0x01, 0xFF,
                        0x07, 0,    0,    0x10, 0,    0,    0, 1, 0,    0,    0}));
}

// Queued signal connections need the record registered under both the qualified and the
// unqualified name. Its size of 80 bytes is the 16-byte header plus 64 data bytes.
TEST(UsbRecords, ReceivedRecordIsAKnownMetaTypeForQueuedSignals) {
  for (const char* name : {"fdcan_protocol::usb_rx_frame_t", "usb_rx_frame_t"}) {
    SCOPED_TRACE(name);
    const QMetaType type = QMetaType::fromName(name);
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type.sizeOf(), 80);
    usb_rx_frame_t record{};
    record.id = 0x123;
    record.data[63] = 0xEE;
    const QVariant copy(type, &record);  // what a queued call stores
    const auto back = copy.value<usb_rx_frame_t>();
    EXPECT_EQ(back.id, 0x123u);
    EXPECT_EQ(back.data[63], 0xEE);
  }
}

// FillFdcanFrame takes the channel from the global SetChannel. It sets id 0x7FF and send_count
// 1000 itself.
TEST(UsbRecords, FillFdcanFrameKeepsTheOldLayout) {
  SetChannel(1);
  const usb_tx_frame_t frame = FillFdcanFrame({1, 2, 3});
  // The channel is put back to 0 at once, because the setting is shared with every later test.
  SetChannel(0);
  EXPECT_EQ(frame.head.id, 0x7FFu);
  EXPECT_EQ(frame.head.channel, 1);
  EXPECT_EQ(uint32_t{frame.head.send_count}, 1000u);
  // Byte 4 carries the length 3 in its upper four bits.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&frame)[4], 3 * 16 + 8);
  EXPECT_EQ(frame.data[2], 3);
}

// Echoes are off, so the only traffic is the out transfers. For each code 0..15, the transfer on
// endpoint 0x03 is the header plus can_pack_dlc_get(dlc) bytes, never the whole 64-byte buffer.
// For example, code 13 sends 22 + 32 = 54 bytes.
TEST_F(UsbAdapterTest, SendRecordsOfEveryLengthGoOutWithTheirDataOnly) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  adapter.SetEchoSends(false);
  for (int dlc = 0; dlc <= 15; ++dlc) {
    SCOPED_TRACE(dlc);
    usb_tx_frame_t frame{};
    frame.head.id = 0x1ABCDEF;
    frame.head.extended = 1;
    frame.head.fd = dlc > 8 ? 1 : 0;
    frame.head.brs = frame.head.fd;
    frame.head.dlc = static_cast<uint8_t>(dlc);
    frame.head.channel = 1;
    frame.head.send_count = 1;
    // Each data byte is filled with a nonzero, position-dependent value, so a shifted or padded
    // payload fails the memcmp.
    for (int i = 0; i < 64; ++i) frame.data[i] = static_cast<uint8_t>(0xC0 + i);
    std::string message;
    ASSERT_TRUE(SendRecord(frame, message)) << message;
    const Bytes sent = adapter.OutTransfers(0x03).back();
    ASSERT_EQ(sent.size(), 22u + can_pack_dlc_get(dlc));
    EXPECT_EQ(std::memcmp(sent.data(), &frame, sent.size()), 0);
  }
  // Raw byte vectors go out unchanged: FdcanDeviceSend writes them to endpoint 0x03 and
  // CDCDeviceSend writes them to 0x04.
  std::vector<uint8_t> raw = {1, 2, 3};
  std::string message;
  EXPECT_TRUE(FdcanDeviceSend(raw, message));
  EXPECT_EQ(adapter.OutTransfers(0x03).back(), raw);
  EXPECT_TRUE(CDCDeviceSend({9, 8, 7}, message));
  EXPECT_EQ(adapter.OutTransfers(0x04).back(), (Bytes{9, 8, 7}));
}

TEST_F(UsbAdapterTest, AsyncSendAndOneShotReadersMoveTheSameRecords) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  usb_tx_frame_t frame{};
  frame.head.id = 0x42;
  frame.head.dlc = 3;
  std::string message;
  ASSERT_TRUE(FdcanDeviceAsyncSend(frame, message)) << message;
  ASSERT_TRUE(adapter.WaitOutCount(0x03, 1));
  // 22 header bytes plus 3 data bytes.
  EXPECT_EQ(adapter.OutTransfers(0x03)[0].size(), 25u);
  // The echo of that frame and a received frame, each fetched by one call of the older readers,
  // which also complete the asynchronous transfer while they handle libusb's events.
  adapter.PushIn(0x81, RxRecord(0x43, 1));
  can_sent_thread_func();
  can_rec_thread_func();
  // The two readers run in no fixed order, so the checks below use sums instead of positions.
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() == 2; }));
  const auto frames = sink_.Copy();
  EXPECT_EQ(frames[0].echo + frames[1].echo, 1);
  EXPECT_EQ(frames[0].id + frames[1].id, 0x42u + 0x43u);
}

TEST_F(UsbAdapterTest, ReceivedTransfersReachTheSubscriberAsRecordsWithEchoes) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  start_receive();
  // start_receive keeps one read pending on each of the two in endpoints.
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  ASSERT_TRUE(adapter.WaitPendingIn(0x83, 1));

  // One transfer: three classic frames, a status record and a record cut short.
  Bytes transfer;
  // Three classic frames and a status record; the data bytes count up from the fill byte, so
  // 0x101's data[7] is 1 + 7 = 8.
  for (const Bytes& record : {RxRecord(0x101, 8, 0, 1), RxRecord(0x102, 2, 0, 2), RxRecord(0x103, 0),
                              RxRecord(0, 8, 0, 0, kStatusRecordCode)}) {
    transfer.insert(transfer.end(), record.begin(), record.end());
  }
  // Code 15 needs 16 + 64 = 80 bytes, but only 40 are pushed, so this record must produce nothing.
  const Bytes cut = RxRecord(0x104, 15);
  transfer.insert(transfer.end(), cut.begin(), cut.begin() + 40);
  adapter.PushIn(0x81, transfer);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 4; }));

  usb_tx_frame_t frame{};
  frame.head.id = 0x222;
  frame.head.dlc = 4;
  frame.head.send_count = 1;
  frame.data[0] = 0x5A;
  std::string message;
  ASSERT_TRUE(FdcanDeviceSend(frame, message));
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing more may arrive

  const auto frames = sink_.Copy();
  // Exactly five: the four whole records plus the echo; the cut record added nothing.
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0].id, 0x101u);
  EXPECT_EQ(frames[0].data[7], 8);
  EXPECT_EQ(frames[1].id, 0x102u);
  EXPECT_EQ(frames[1].dlc, 2);
  EXPECT_EQ(frames[2].id, 0x103u);
  EXPECT_EQ(frames[3].error_code, kStatusRecordCode);
  EXPECT_EQ(frames[3].data[6], 6);
  EXPECT_EQ(frames[4].id, 0x222u);
  // With echoes on by default, the emulated adapter returns the sent frame marked as an echo with
  // sent_ok set.
  EXPECT_EQ(frames[4].echo, 1);
  EXPECT_EQ(frames[4].sent_ok, 1);
  EXPECT_EQ(frames[4].data[0], 0x5A);
  // Neither the status record nor the cut tail counts as an error.
  EXPECT_EQ(errors_.load(), 0);
}

// Subscribers are called in order of subscription. A throw from the first skips the later ones for
// that record only, and the next record reaches everyone.
TEST_F(UsbAdapterTest, ThrowingFrameSubscriberCostsOnlyThatRecordOfLaterSubscribers) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  start_unpack_center();
  FrameSink first;
  can_echo_topic_subscribe([&](usb_rx_frame_t frame) {
    first.Add(frame);
    if (frame.id == 0x1) throw std::runtime_error("subscriber failed");
  });
  // Subscribed after the throwing one, so it misses record 0x1.
  can_echo_topic_subscribe([this](usb_rx_frame_t frame) { sink_.Add(frame); });
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  Bytes transfer = RxRecord(0x1, 1);
  const Bytes second = RxRecord(0x2, 1);
  transfer.insert(transfer.end(), second.begin(), second.end());
  adapter.PushIn(0x81, transfer);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() == 1 && first.Count() == 2; }));
  EXPECT_EQ(sink_.Copy()[0].id, 0x2u);
}

TEST_F(UsbAdapterTest, NonFatalReadErrorsAreReportedOnceUntilRestart) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  // An overflow on a read is non-fatal: it is reported once and the connection stays up.
  adapter.PushInFailure(0x81, -EOVERFLOW);
  ASSERT_TRUE(WaitFor([&] { return errors_.load() == 1; }));
  adapter.PushInFailure(0x81, -EOVERFLOW);
  adapter.PushIn(0x81, RxRecord(0x1, 1));
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() == 1; }));  // the reader went on reading
  EXPECT_EQ(errors_.load(), 1);
  EXPECT_TRUE(GetConnect());

  StartDataPath();  // a restart clears the flag and the lists
  // The counter is reset so that only reports made after the restart are counted.
  errors_ = 0;
  adapter.PushInFailure(0x81, -EOVERFLOW);
  ASSERT_TRUE(WaitFor([&] { return errors_.load() == 1; }));
}

// libusb ends a read whose time ran out with a timeout and the bytes that came before the cancel.
TEST_F(UsbAdapterTest, RecordsThatArriveAsAReadTimesOutAreDelivered) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  Bytes transfer = RxRecord(0x301, 8, 0, 1);
  const Bytes second = RxRecord(0x302, 15, 0, 2);
  transfer.insert(transfer.end(), second.begin(), second.end());
  // The read completes with a timeout status yet carries both records, which must still be
  // unpacked.
  adapter.ArriveAtTimeout(0x81, transfer);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() >= 2; }));
  const auto frames = sink_.Copy();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].id, 0x301u);
  EXPECT_EQ(frames[1].id, 0x302u);
  // Code 15 carries 64 bytes, and the fill byte is 2, so data[63] is 65.
  EXPECT_EQ(frames[1].data[63], 2 + 63);
  EXPECT_EQ(errors_.load(), 0) << "a timeout is no error";
}

TEST_F(UsbAdapterTest, StopUnpackCenterDropsTheFrameSubscribers) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  // StartDataPath subscribed sink_. stop_unpack_center drops that subscription, so after the
  // restart only the new subscriber receives frames.
  stop_unpack_center();
  start_unpack_center();
  FrameSink second;
  can_echo_topic_subscribe([&](usb_rx_frame_t frame) { second.Add(frame); });
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  adapter.PushIn(0x81, RxRecord(0x7, 1));
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 1; }));
  EXPECT_EQ(sink_.Count(), 0u);
}

// A stall on an in endpoint is fatal: it is reported, the connection drops, and stop_receive must
// then return quickly.
TEST_F(UsbAdapterTest, StalledEndpointIsFatalForTheReaders) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x83, 1));
  adapter.Stall(0x83);
  ASSERT_TRUE(WaitFor([&] { return errors_.load() >= 1; }));
  EXPECT_FALSE(GetConnect());
  const auto start = std::chrono::steady_clock::now();
  stop_receive();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// Every refused send raises the failed-send count, but the error callback fires only once.
TEST_F(UsbAdapterTest, FailedSendsAreCountedAndReported) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  adapter.Stall(0x03);
  const uint64_t before = GetFailedSendCount();
  usb_tx_frame_t frame{};
  frame.head.dlc = 1;
  std::string message;
  EXPECT_FALSE(FdcanDeviceSend(frame, message));
  // The message is the libusb error name.
  EXPECT_EQ(message, "LIBUSB_ERROR_PIPE");
  EXPECT_FALSE(FdcanDeviceSend(frame, message));
  EXPECT_EQ(GetFailedSendCount(), before + 2);
  EXPECT_EQ(errors_.load(), 1);  // a non-fatal error: once until the next restart
}

TEST_F(UsbAdapterTest, AsyncSendsRefusedAfterAnUnplugAreCountedAndReported) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  adapter.Unplug();
  const uint64_t before = GetFailedSendCount();
  usb_tx_frame_t frame{};
  frame.head.dlc = 2;
  std::string message;
  EXPECT_FALSE(FdcanDeviceAsyncSend(frame, message));
  // Once the device is unplugged, libusb refuses to submit the transfer, and the message is the
  // libusb error name.
  EXPECT_EQ(message, "LIBUSB_ERROR_NO_DEVICE");
  EXPECT_FALSE(FdcanDeviceAsyncSend(frame, message));
  EXPECT_EQ(GetFailedSendCount(), before + 2);
  EXPECT_EQ(errors_.load(), 1);  // reported once, like a refused synchronous send
}

TEST_F(UsbAdapterTest, UnplugDuringTrafficEndsReadersAndALaterOpenWorks) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  StartDataPath();
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  // Each loop sends one frame and queues one received record, so both directions are busy when the
  // unplug lands.
  std::atomic<bool> sending{true};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    usb_tx_frame_t frame{};
    frame.head.dlc = 8;
    std::string message;
    while (sending.load()) {
      if (FdcanDeviceSend(frame, message)) ++sent;
      adapter.PushIn(0x81, RxRecord(0x55, 8));
    }
  });
  ASSERT_TRUE(WaitFor([&] { return sent.load() > 20 && sink_.Count() > 20; }));
  adapter.Unplug();
  ASSERT_TRUE(WaitFor([&] { return errors_.load() >= 1 && !GetConnect(); }));
  // The sender is stopped and joined before stop_receive and the close, so no send overlaps the
  // teardown.
  sending = false;
  sender.join();
  const auto start = std::chrono::steady_clock::now();
  stop_receive();
  std::string message;
  EXPECT_TRUE(CloseFdcanDevice(message));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_NE(message.find("Successfully closed FDCAN device!\n"), std::string::npos);

  adapter.Replug();
  // The device must be enumerated again after the replug, because the old list entry belongs to
  // the unplugged device.
  ASSERT_TRUE(FindFdcanDevices(context_->context, message));
  ASSERT_EQ(GetDeviceInfoLists().size(), 1u);
  ASSERT_TRUE(OpenFdcanDevice(GetDeviceInfoLists()[0], message)) << message;
  EXPECT_TRUE(GetConnect());
  // sink_ still holds the frames from before the unplug, so only growth past this count shows the
  // reopened path works.
  const size_t before = sink_.Count();
  start_receive();
  ASSERT_TRUE(adapter.WaitPendingIn(0x81, 1));
  adapter.PushIn(0x81, RxRecord(0x66, 1));
  ASSERT_TRUE(WaitFor([&] { return sink_.Count() > before; }));
}

}  // namespace
}  // namespace usb_test
