// The simulated drive on its own, through the real serial port: the console rules it keeps and the
// reply behaviours the task tests rely on.
#include "tests/support/drive_simulator.h"

#include <gtest/gtest.h>

#include <QSerialPort>
#include <chrono>

#include "tests/tasks/task_run.h"

namespace jz::sim {
namespace {

using core::task_test::WaitFor;

// A bound against a hang, not a speed limit: a loaded machine may run the drive's thread late.
constexpr std::chrono::milliseconds kReplyLimit{10000};

// A serial port on the simulator's terminal, read with a deadline.
class Terminal {
 public:
  explicit Terminal(const DriveSimulator& drive) {
    port_.setPortName(QString::fromStdString(drive.port_name()));
    open_ = port_.open(QIODevice::ReadWrite);
  }
  bool open() const { return open_; }
  void Send(const Bytes& bytes) {
    port_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    port_.waitForBytesWritten(static_cast<int>(kReplyLimit.count()));
  }
  // Everything that arrives until `count` bytes are in or `limit` passes.
  Bytes Read(size_t count, std::chrono::milliseconds limit) {
    Bytes got;
    const auto deadline = Clock::now() + limit;
    while (got.size() < count && Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(static_cast<int>(left.count()))) break;
      const QByteArray chunk = port_.readAll();
      got.insert(got.end(), chunk.begin(), chunk.end());
    }
    return got;
  }

 private:
  QSerialPort port_;
  bool open_ = false;
};

const Bytes kVersionGroup{0x55, 0x66, 0xAA};

Bytes Opened(const Bytes& group) {
  Bytes all{kEsc, kConsoleKey};
  all.insert(all.end(), group.begin(), group.end());
  return all;
}

TEST(DriveSimulator, AnswersACommandGroupOnlyAfterTheConsoleOpening) {
  DriveSimulator drive;
  ASSERT_TRUE(drive.ok()) << drive.error();
  drive.SetVersions({1, 2, 3, 4}, {5, 6, 7, 8});
  Terminal terminal(drive);
  ASSERT_TRUE(terminal.open());

  terminal.Send(kVersionGroup);                    // no opening at all
  terminal.Send({kConsoleKey, 0x55, 0x66, 0xAA});  // 's' without ESC before it
  terminal.Send({kEsc, kConsoleKey, 0x55, 0x00});  // an unknown group
  ASSERT_TRUE(WaitFor([&] { return drive.received_bytes().size() == 3 + 4 + 4; }, kReplyLimit));
  EXPECT_EQ(drive.command_count(kReadVersion), 0);

  // The reply to the opened group comes first and alone: an answer to any of the three would be before it.
  terminal.Send(Opened(kVersionGroup));
  EXPECT_EQ(terminal.Read(9, kReplyLimit), VersionReply({1, 2, 3, 4}, {5, 6, 7, 8}));
  EXPECT_EQ(drive.command_count(kReadVersion), 1);
}

TEST(DriveSimulator, TakesARecordWithEscBytesInItAsData) {
  DriveSimulator drive;
  ASSERT_TRUE(drive.ok()) << drive.error();
  core::EscInf record = SampleRecord(core::ParamVersion::kV32);
  drive.SetRecord(record);
  record.words[0] = 0x1B1B1B1Bu;
  Bytes frame = Opened({'U', 'g', 'U'});
  const Bytes payload = record.SerializePayload();
  frame.insert(frame.end(), payload.begin(), payload.end());
  Terminal terminal(drive);
  ASSERT_TRUE(terminal.open());

  terminal.Send(frame);

  EXPECT_EQ(terminal.Read(3, kReplyLimit), (Bytes{'U', 'g', 'U'}));
  EXPECT_EQ(drive.last_payload(kWriteParam), payload);
  EXPECT_EQ(drive.record().words, record.words);
}

TEST(DriveSimulator, ShapesItsRepliesAsTold) {
  struct Case {
    const char* why;
    ReplyBehaviour behaviour;
    Bytes expected;
  };
  const Bytes reply = VersionReply({1, 0, 0, 0}, {4, 3, 2, 1});
  // In order: a byte more than a case's own would come before the next case's bytes and show there; the
  // last case is the drive's own reply again.
  const Case cases[] = {
      {"silent", {.kind = ReplyKind::kSilent}, {}},
      {"half", {.kind = ReplyKind::kHalf}, Bytes(reply.begin(), reply.begin() + 4)},
      {"garbage", {.kind = ReplyKind::kGarbage}, Bytes(9, 0xEE)},
      {"crafted bytes after console text", {.before = {'>'}, .bytes = Bytes{'f', 9}}, {'>', 'f', 9}},
      {"its own reply again", {}, reply},
  };
  DriveSimulator drive;
  ASSERT_TRUE(drive.ok()) << drive.error();
  drive.SetVersions({1, 0, 0, 0}, {4, 3, 2, 1});
  Terminal terminal(drive);
  ASSERT_TRUE(terminal.open());
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    drive.SetBehaviour(kReadVersion, c.behaviour);
    terminal.Send(Opened(kVersionGroup));
    // The drive has taken the request under this case's behaviour before the next case sets its own.
    ASSERT_TRUE(drive.WaitForCommand(kReadVersion, ++asked, kReplyLimit));
    EXPECT_EQ(terminal.Read(c.expected.size(), kReplyLimit), c.expected);
  }
}

TEST(DriveSimulator, PacesItsRepliesLikeALineOfTheGivenRate) {
  DriveSimulator drive;
  ASSERT_TRUE(drive.ok()) << drive.error();
  drive.SetLineRate(9600);  // 158 bytes of 10 bits: 164.6 ms on the wire
  drive.SetBehaviour(kReadParam, {.delay = std::chrono::milliseconds(50)});
  Terminal terminal(drive);
  ASSERT_TRUE(terminal.open());

  const auto sent = Clock::now();  // before the send: the drive may answer before Send returns
  terminal.Send(Opened({0x55, 0x67, 0xAA}));
  const Bytes got = terminal.Read(158, kReplyLimit);

  EXPECT_EQ(got, ReadParamReply(SampleRecord(core::ParamVersion::kV39)));
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(50 + 164));
}

}  // namespace
}  // namespace jz::sim
