// The USB adapter's records into the CAN receive store, as the main window's receive path puts them.
#include "tests/support/usb_can_receive_path.h"

#include <gtest/gtest.h>

#include <cstring>

namespace jz::test {
namespace {

// Builds the adapter record from an 80-byte image: the id word goes little-endian into bytes 0 to
// 3, flags into byte 13, the error code into byte 14, and payload bytes 1 to 64 from byte 16.
// Because the payload is never all zero, each test can check exactly how many bytes were kept.
fdcan_protocol::usb_rx_frame_t Record(uint32_t id_word, uint8_t flags, uint8_t error_code = 0) {
  fdcan_protocol::usb_rx_frame_t record{};
  uint8_t bytes[80] = {};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(id_word >> (8 * i));
  bytes[13] = flags;
  bytes[14] = error_code;
  for (int i = 0; i < 64; ++i) bytes[16 + i] = static_cast<uint8_t>(i + 1);
  std::memcpy(&record, bytes, sizeof bytes);
  return record;
}

TEST(UsbCanReceivePath, RecordsBecomePacketsOfTheirDirectionAndKind) {
  struct Case {
    const char* why;
    fdcan_protocol::usb_rx_frame_t record;
    uint32_t id;
    uint8_t length, extended, remote, status, kind;
    bool to_tasks;
  };
  // Per these expectations, the flags' upper nibble is a length code (8 gives 8 bytes, 9 gives 12,
  // 15 gives 64). Bit 0x01 marks CAN-FD (kind 1, or kind 2 when 0x04 is also set). Bit 0x02 marks
  // an echo, with status 2 when 0x08 is set and 3 otherwise. Id word 0xC0012345 yields id 0x12345,
  // marked both extended and remote.
  const Case cases[] = {
      {"received classic frame, 8 bytes", Record(0x0FD, 8 << 4), 0x0FD, 8, 0, 0, 0, 0, true},
      {"extended remote frame", Record(0xC0012345, 0), 0x12345, 0, 1, 1, 0, 0, true},
      {"echo of a frame sent", Record(0x7FF, 8 << 4 | 0x02 | 0x08), 0x7FF, 8, 0, 0, 2, 0, false},
      {"echo of a frame that failed", Record(0x7FF, 8 << 4 | 0x02), 0x7FF, 8, 0, 0, 3, 0, false},
      {"CAN-FD with bit-rate switch, 64 bytes", Record(0x100, 15 << 4 | 0x01 | 0x04), 0x100, 64, 0, 0, 0, 2,
       true},
      {"CAN-FD without switch, 12 bytes", Record(0x100, 9 << 4 | 0x01), 0x100, 12, 0, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    core::DataCenter store;
    PushUsbRecord(c.record, store);
    ASSERT_EQ(store.display_can_size(), 1u);
    const core::CanPacket shown = *store.TryPullDisplayCan();
    EXPECT_EQ(shown.id, c.id);
    EXPECT_EQ(shown.length, c.length);
    EXPECT_EQ(shown.extended, c.extended);
    EXPECT_EQ(shown.remote, c.remote);
    EXPECT_EQ(shown.status, c.status);
    EXPECT_EQ(shown.kind, c.kind);
    EXPECT_EQ(shown.table_flag, 1);
    for (int i = 0; i < c.length; ++i) EXPECT_EQ(shown.data[i], i + 1);
    // Every record lands in the display store, but echoes of sent frames never reach the task
    // store.
    EXPECT_EQ(store.can_size(), c.to_tasks ? 1u : 0u);
  }
}

TEST(UsbCanReceivePath, TheAdaptersErrorReportGoesNowhere) {
  core::DataCenter store;
  // Even though the frame fields are valid, error code 0xFF means nothing is stored on either
  // side.
  PushUsbRecord(Record(0, 8 << 4, 0xFF), store);
  EXPECT_EQ(store.display_can_size(), 0u);
  EXPECT_EQ(store.can_size(), 0u);
}

}  // namespace
}  // namespace jz::test
