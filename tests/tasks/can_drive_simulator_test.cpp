// The simulated CAN drives the CAN task tests stand on: what a drive answers, when, and what the bus
// records, with the bus's frames going straight into a list.
#include "tests/support/can_drive_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "tests/support/drive_simulator.h"

namespace jz::sim {
namespace {

using std::chrono::milliseconds;
// Short names for the parameter protocol's command codes used in the requests below.
constexpr uint8_t kRead = ParamProtocolHandler::kRead;
constexpr uint8_t kWrite = ParamProtocolHandler::kWrite;
constexpr uint8_t kSave = ParamProtocolHandler::kSave;

// Frames reach the sink while the test thread reads them, so Copy takes a snapshot under the same
// mutex the sink locks.
struct Received {
  std::mutex mutex;
  std::vector<CanFrame> frames;
  std::vector<CanFrame> Copy() {
    std::lock_guard lock(mutex);
    return frames;
  }
};

class CanDriveSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.SetSink([this](const CanFrame& frame) {
      std::lock_guard lock(received.mutex);
      received.frames.push_back(frame);
    });
  }
  void Request(uint16_t can_id, uint8_t command, uint8_t rid, uint32_t value = 0) {
    // The request bytes use the same ParamAnswer layout as the drive's answers, addressed by
    // can_id and sent on the protocol's request identifier.
    bus.Deliver({ParamProtocolHandler::kRequestId, ParamAnswer(can_id, command, rid, value)});
  }

  // Declared before bus, so bus, whose sink refers to it, is destroyed first.
  Received received;
  SimulatedCanBus bus;
};

TEST_F(CanDriveSimulator, EachDriveAnswersOnlyItsOwnIdOnItsMasterId) {
  const core::EscInf first = SampleRecord(core::ParamVersion::kV39);
  const core::EscInf second = SampleRecord(core::ParamVersion::kV37);
  bus.AddDrive({0x21, 0x121}, first);
  bus.AddDrive({0x42, 0x142}, second);
  Request(0x42, kRead, 3);
  Request(0x21, kRead, 40);
  Request(0x42, kRead, 40);  // a version-37 drive has no RID 40
  Request(0x07, kRead, 3);   // nobody
  // The four program frames prove every request was delivered, and WaitIdle that no answer is
  // still pending, before only two answers are counted, each on its drive's master identifier.
  ASSERT_TRUE(bus.WaitForFrames(FrameSource::kProgram, 4));
  ASSERT_TRUE(bus.WaitIdle());
  const std::vector<CanFrame> frames = received.Copy();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].id, 0x142u);
  EXPECT_EQ(frames[0].data, ParamAnswer(0x42, kRead, 3, second.words[3]));
  EXPECT_EQ(frames[1].id, 0x121u);
  EXPECT_EQ(frames[1].data, ParamAnswer(0x21, kRead, 40, first.words[40]));
}

TEST_F(CanDriveSimulator, WritesAnswerTheStoredValueAndOnlyASaveMakesThemLast) {
  const core::EscInf record = SampleRecord(core::ParamVersion::kV39);
  SimulatedCanDrive& drive = bus.AddDrive({0x21, 0x121}, record);
  Request(0x21, kWrite, 4, 0x11112222);
  // A write answers the value the drive now holds; for RID 15 that is the record's own word, not
  // the one sent.
  Request(0x21, kWrite, 15, 0x33334444);  // the serial number is the drive's own
  ASSERT_TRUE(bus.WaitForFrames(FrameSource::kDrive, 2));
  EXPECT_EQ(received.Copy()[0].data, ParamAnswer(0x21, kWrite, 4, 0x11112222));
  EXPECT_EQ(received.Copy()[1].data, ParamAnswer(0x21, kWrite, 15, record.words[15]));
  // Writes change only the working record; the saved record still equals the original until the
  // save below.
  EXPECT_EQ(drive.params().saved_record().words, record.words);

  Request(0x21, kSave, 0);
  ASSERT_TRUE(bus.WaitForFrames(FrameSource::kDrive, 3));
  EXPECT_EQ(received.Copy()[2].data, ParamAnswer(0x21, kSave, 0, 0));
  EXPECT_EQ(drive.params().saved_record().words[4], 0x11112222u);
  EXPECT_EQ(drive.params().save_count(), 1);
}

TEST_F(CanDriveSimulator, BehavioursShapeTheAnswerOfOneRidAndCommand) {
  SimulatedCanDrive& drive = bus.AddDrive({0x21, 0x121}, SampleRecord(core::ParamVersion::kV39));
  const uint32_t word = drive.params().record().words[9];
  // RID 9 answers twice, 40 ms late, with value 7 under identifier 0x22; RID 10 is counted but
  // never answered.
  drive.params().SetBehaviour(kRead, 9, {.delay = milliseconds(40), .value = 7, .named = 0x22, .times = 2});
  drive.params().SetBehaviour(kRead, 10, {.silent = true});
  Request(0x21, kRead, 9);
  Request(0x21, kRead, 10);
  Request(0x21, kRead, 8);  // not late: overtakes the answer to RID 9
  ASSERT_TRUE(bus.WaitForFrames(FrameSource::kDrive, 3));
  ASSERT_TRUE(bus.WaitIdle());
  const std::vector<CanFrame> frames = received.Copy();
  ASSERT_EQ(frames.size(), 3u);
  // Byte 3 of the first answer holds RID 8, the request sent last but answered first.
  EXPECT_EQ(frames[0].data[3], 8);
  EXPECT_EQ(frames[1].data, ParamAnswer(0x22, kRead, 9, 7));
  EXPECT_EQ(frames[2].data, ParamAnswer(0x22, kRead, 9, 7));
  EXPECT_NE(word, 7u);
  EXPECT_EQ(drive.params().request_count(kRead, 10), 1);

  // The record: every frame of both directions with its time, the late ones at least 40 ms on.
  const std::vector<BusFrame> log = bus.frames();
  // Three requests and three answers, all six kept in the bus record with their times.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(bus.frames(FrameSource::kProgram).size(), 3u);
  EXPECT_GE(log[5].at - log[0].at, milliseconds(40));
}

}  // namespace
}  // namespace jz::sim
