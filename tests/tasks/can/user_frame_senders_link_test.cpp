// The CAN user-frame senders end to end: over the serial CAN adapter on a pseudo-terminal and over
// real libusb to the emulated USB adapter, each frame arriving on the bus as the task described it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/data_center.h"
#include "tasks/can_analyzer_send_task.h"
#include "tasks/custom_proto_task.h"
#include "tasks/data_list_tasks.h"
#include "tests/tasks/can/can_link_fixture.h"
#include "tests/tasks/user_frame_fixture.h"

namespace jz::core::can_test {
namespace {

using Bytes = std::vector<uint8_t>;
using user_frame_test::Packet;

// Only the frames the program put on the bus are kept, without their times and without the drive's
// own frames, so tests compare identifiers and bytes in the order the bus recorded them.
std::vector<sim::CanFrame> ProgramFrames(const sim::SimulatedCanBus& bus) {
  std::vector<sim::CanFrame> frames;
  for (const auto& sent : bus.frames(sim::FrameSource::kProgram)) frames.push_back(sent.frame);
  return frames;
}

// Non-fatal checks on all three fields, so a wrong frame reports identifier, bytes and extended
// flag together and the test goes on to the frames after it.
void ExpectFrame(const sim::CanFrame& frame, uint32_t id, const Bytes& data, bool extended) {
  EXPECT_EQ(frame.id, id);
  EXPECT_EQ(frame.data, data);
  EXPECT_EQ(frame.extended, extended);
}

// Adds nothing to CanLinkTest; the suite is instantiated below once per link.
class UserFrameSenders : public CanLinkTest {};

TEST_P(UserFrameSenders, CustomFramesReachTheBusAndAReceivedFrameIsStored) {
  // The drive's frame goes out and is waited for in the CAN store before the sender runs, so
  // PullNewRx at the end finds it already stored.
  bus->SendFromDrive({0x321, {0xDE, 0xAD}, false});
  ASSERT_TRUE(task_test::WaitFor([&] { return engine->can_store.can_size() >= 1; }));
  auto& sender = task<CustomProtoTask>("custom_proto_can");
  CustomProtoConfig config;
  config.channel = 1;
  config.canId = 0x456;
  config.count = 3;
  config.intervalUs = 2000;
  CustomFrameDef def;
  // A one-byte fixed field of 0x5A, then a two-byte counter; the frames below show the counter low
  // byte first, so frame 2 is {0x5A, 0x02, 0x00}.
  def.fields = {{"k", static_cast<uint32_t>(CustomSource::kFixedByte), 1, 0, 0x5A},
                {"n", static_cast<uint32_t>(CustomSource::kCounter), 2, 0, 0}};
  sender.SetConfig(config, def);
  const auto run = Run("custom_proto_can");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  // The run can report success before the link has carried every frame to the bus, hence the wait
  // for all three.
  ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, 3));
  const auto frames = ProgramFrames(*bus);
  ASSERT_EQ(frames.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) ExpectFrame(frames[i], 0x456, {0x5A, i, 0}, false);
  std::vector<Bytes> stored;
  sender.PullNewRx(0, &stored);
  EXPECT_EQ(stored, std::vector<Bytes>{(Bytes{0xDE, 0xAD})});
}

TEST_P(UserFrameSenders, DataListPacketsKeepTheirIdentifierType) {
  auto& sender = task<DataListCanTask>("data_list_can");
  // The first row is sent once and the second twice, as the three expected frames show; the last
  // Packet argument marks only the 29-bit identifier as extended.
  sender.SetCommands({{Packet(0x1ABCDE01, {1, 2, 3}, 0, 0, 1), 2, 1}, {Packet(0x7F0, {4}, 0, 0, 0), 2, 2}},
                     1);
  const auto run = Run("data_list_can");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, 3));
  const auto frames = ProgramFrames(*bus);
  ASSERT_EQ(frames.size(), 3u);
  ExpectFrame(frames[0], 0x1ABCDE01, {1, 2, 3}, true);
  ExpectFrame(frames[1], 0x7F0, {4}, false);
  ExpectFrame(frames[2], 0x7F0, {4}, false);
}

TEST_P(UserFrameSenders, AnalyzerFramesStepTheirIdentifierAndCounter) {
  auto& sender = task<CanAnalyzerSendTask>("can_analyzer_send");
  // Interval 2, count 4; step 1 with wrap 0x7FF, and two counter bytes that replace the 0xAA bytes
  // with the frame number.
  sender.SetFrame(Packet(0x7FE, {0xAA, 0xAA, 0x77}, 0, 0, 0), 2, 4);
  sender.SetIdInc(true, 1, 0x7FF);
  sender.SetDataInc(true, 2);
  const auto run = Run("can_analyzer_send");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, 4));
  const auto frames = ProgramFrames(*bus);
  ASSERT_EQ(frames.size(), 4u);
  // The wrap acts as a modulus of 0x800: frame 2 is 0x7FE + 2 = 0x800, which goes out as 0x000.
  const uint32_t ids[] = {0x7FE, 0x7FF, 0x000, 0x001};
  for (uint8_t n = 0; n < 4; ++n) ExpectFrame(frames[n], ids[n], {n, 0, 0x77}, false);
}

INSTANTIATE_TEST_SUITE_P(Links, UserFrameSenders, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

// Through the USB adapter the packet's kind and flags reach the adapter's send record.
class UsbPacketFlags : public usb_test::UsbAdapterTest {
 protected:
  void SetUp() override {
    // Qt allows one QCoreApplication per process, so one is made only when none exists; app_ owns
    // it and TearDown destroys it last.
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    adapter_ = &AddAndOpen(usb_test::TolvexOptions());
    stack_ = std::make_unique<CanLinkStack>(Link::kUsbAdapter, adapter_);
    ASSERT_TRUE(stack_->ok()) << stack_->error();
    // Records may arrive while the test thread reads them, so the listener appends under mutex_
    // and Records() copies under the same lock.
    adapter_->SetDataOutListener([this](const usb_test::Bytes& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    });
  }
  void TearDown() override {
    // The stack goes before the base fixture tears down the adapter it was built on, and the
    // application after both.
    stack_.reset();
    UsbAdapterTest::TearDown();
    app_.reset();
  }

  std::vector<usb_test::Bytes> Records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

  std::unique_ptr<CanLinkStack> stack_;

 private:
  // Qt needs argc and argv to stay valid while the application lives, so they are members rather
  // than locals of SetUp.
  int argc_ = 1;
  char arg0_[16] = "can_task_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
  usb_test::EmulatedAdapter* adapter_ = nullptr;
  std::mutex mutex_;
  std::vector<usb_test::Bytes> records_;
};

TEST_F(UsbPacketFlags, FdExtendedAndRemotePacketsArriveAsDescribed) {
  Bytes twelve;
  for (uint8_t i = 0; i < 12; ++i) twelve.push_back(static_cast<uint8_t>(0xB0 + i));
  struct Case {
    CanTxPacket packet;
    uint8_t dlc;
  };
  // Expected DLCs are CAN FD length codes: 12 bytes is code 9, 16 bytes code 10, and the remote
  // frame with no data code 0.
  const Case cases[] = {
      {Packet(0x123, twelve, 2, 0, 0), 9},  // CAN FD with bit-rate switch, 12 bytes
      {Packet(0x1FFFFFF0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 1, 0, 1),
       10},                             // FD, extended
      {Packet(0x0AB, {}, 0, 1, 0), 0},  // classic remote frame
  };
  std::vector<CanQueueItem> rows;
  for (const Case& c : cases) rows.push_back({c.packet, 1, 1});
  stack_->task<DataListCanTask>("data_list_can").SetCommands(rows, 1);
  const auto run = task_test::RunTask(stack_->engine, "data_list_can");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  ASSERT_TRUE(task_test::WaitFor([&] { return Records().size() >= 3; }));
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CanTxPacket& p = cases[i].packet;
    // Each record is a usb_tx_frame_head_t followed by the payload; the size check comes first so
    // the memcpy and the slice below stay inside the record.
    ASSERT_GE(records[i].size(), sizeof(fdcan_protocol::usb_tx_frame_head_t) + p.data.size());
    fdcan_protocol::usb_tx_frame_head_t head;
    std::memcpy(&head, records[i].data(), sizeof(head));
    EXPECT_EQ(head.id, p.id);
    EXPECT_EQ(head.extended, p.extended);
    EXPECT_EQ(head.remote, p.remote);
    // Any non-zero kind sets fd, but only kind 2 sets brs, so the second case is FD without
    // bit-rate switch.
    EXPECT_EQ(head.fd, p.kind != 0 ? 1 : 0);
    EXPECT_EQ(head.brs, p.kind == 2 ? 1 : 0);
    EXPECT_EQ(head.dlc, cases[i].dlc);
    EXPECT_EQ(head.channel, 0);
    const Bytes data(records[i].begin() + sizeof(head), records[i].begin() + sizeof(head) + p.data.size());
    EXPECT_EQ(data, p.data);
  }
}

}  // namespace
}  // namespace jz::core::can_test
