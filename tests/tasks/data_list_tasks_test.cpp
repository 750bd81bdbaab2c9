// The UART and CAN data-list senders: turns, rows, progress texts, hexadecimal rows, the pause with
// stop and suspension, and runs over lists with nothing to send.
#include "tasks/data_list_tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/tasks/user_frame_fixture.h"

namespace jz::core::user_frame_test {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

// A row sent as its own characters: the second field is true here and false in Hex, whose rows the
// hex test shows being parsed as tokens instead. The interval and repeat count follow. The skip
// test shows that a zero interval or zero repeats leaves the row out.
DataListCommand Ascii(std::string text, int interval, int repeat = 1) {
  return {std::move(text), true, interval, repeat};
}
DataListCommand Hex(std::string text, int interval = 1, int repeat = 1) {
  return {std::move(text), false, interval, repeat};
}

// The bytes an ASCII row puts on the line: one byte per character, with no terminator.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Rows A (once) and B (three times) over two turns.
const std::vector<std::string> kTwoTurnTexts = {"0;0;1", "0;1;1", "0;1;0", "0;1;1", "0;1;0",
                                                "0;1;1", "0;1;0", "1;0;1", "1;1;1", "1;1;0",
                                                "1;1;1", "1;1;0", "1;1;1", "1;1;0"};

class DataList : public UserFrameTest {
 protected:
  // The fixture hands back the same registered task on each call. That is why a list set once is
  // still there for later runs.
  DataListUartTask& uart() { return task<DataListUartTask>("data_list_uart"); }
  DataListCanTask& can() { return task<DataListCanTask>("data_list_can"); }
};

// Two turns of A once, then B three times. The sends come out turn by turn, each row with all its
// repeats before the next row. The progress texts start with the turn and the row's index in the
// list.
TEST_F(DataList, UartRowsAreSentRowByRowTurnByTurnWithTheirTexts) {
  uart().SetCommands({Ascii("A", 4), Ascii("B", 4, 3)}, 2);
  const auto run = Run("data_list_uart");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(SentData(), (std::vector<Bytes>{B("A"), B("B"), B("B"), B("B"), B("A"), B("B"), B("B"), B("B")}));
  EXPECT_EQ(run.progress, kTwoTurnTexts);
}

TEST_F(DataList, CanRowsGoOutAsTheirPacketsDescribeThem) {
  const CanTxPacket a = Packet(0x12345678, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 0, 1, 1);
  const CanTxPacket b = Packet(0x321, {}, 0, 1, 0, 0);
  // Over the CAN task, send i is packet a whenever i % 4 == 0. In each four-send turn, row A comes
  // first and the three B repeats follow.
  can().SetCommands({{a, 4, 1}, {b, 4, 3}}, 2);
  const auto run = Run("data_list_can");
  EXPECT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(run.progress, kTwoTurnTexts);
  const auto packets = io.packets();
  ASSERT_EQ(packets.size(), 8u);
  for (size_t i = 0; i < packets.size(); ++i)
    EXPECT_TRUE(SamePacket(packets[i], i % 4 == 0 ? a : b)) << "send " << i;
}

// The rows with a zero interval or zero repeats are left out entirely. The progress still numbers
// rows by their place in the list, so "x" is reported as row 1.
TEST_F(DataList, SkippedRowsAreNeitherSentNorReported) {
  uart().SetCommands({Ascii("zero interval", 0, 3), Ascii("x", 2), Ascii("no repeats", 5, 0)}, 1);
  const auto run = Run("data_list_uart");
  EXPECT_TRUE(run.outcome.success);
  EXPECT_EQ(SentData(), std::vector<Bytes>{B("x")});
  EXPECT_EQ(run.progress, std::vector<std::string>{"0;1;1"});
}

TEST_F(DataList, HexRowsSendOneByteForEachToken) {
  struct Case {
    const char* why;
    std::string text;
    // When the run fails, the progress holds only "0;0;1". The row is reported before its text is
    // parsed, and nothing of it is sent.
    std::optional<Bytes> sent;  // none: the run fails on this token
    std::string bad_token;
  };
  const Case cases[] = {
      {"blanks around and between, with and without 0x", "  aa \t 0x55   7 ", Bytes{0xAA, 0x55, 0x07}, ""},
      {"upper-case prefix and digits", "0XfF 0A", Bytes{0xFF, 0x0A}, ""},
      {"empty text: zero bytes, counted as sent", "", Bytes{}, ""},
      {"two bytes run together are not one byte", "AA55", std::nullopt, "AA55"},
      {"three digits do not fit a byte", "1FF", std::nullopt, "1FF"},
      {"characters after the digits", "12 12zz", std::nullopt, "12zz"},
      {"a sign", "-1", std::nullopt, "-1"},
      {"no digit", "zz", std::nullopt, "zz"},
      {"a prefix without digits", "0x", std::nullopt, "0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The fixture is shared by every case, so earlier sends are cleared first. Otherwise SentData
    // and send_count would still hold the previous case's rows.
    io.Clear();
    uart().SetCommands({Hex(c.text)}, 1);
    const auto run = Run("data_list_uart");
    if (c.sent) {
      EXPECT_TRUE(run.outcome.success) << run.outcome.message;
      EXPECT_EQ(SentData(), std::vector<Bytes>{*c.sent});
    } else {
      ExpectFailed(run, "invalid hex token: " + c.bad_token);
      // In "12 12zz", the valid first token is not sent either. The whole row is parsed before any
      // byte goes out.
      EXPECT_EQ(io.send_count(), 0u) << "nothing of the row is sent";
      EXPECT_EQ(run.progress, std::vector<std::string>{"0;0;1"});
    }
  }
}

TEST_F(DataList, ABadHexRowEndsTheRunAfterTheRowsBeforeIt) {
  // Three turns are asked for, but the bad hex row ends the run in the first turn. So "ok" goes
  // out once and "never" not at all.
  uart().SetCommands({Ascii("ok", 1), Hex("01 zz"), Ascii("never", 1)}, 3);
  ExpectFailed(Run("data_list_uart"), "invalid hex token: zz");
  EXPECT_EQ(SentData(), std::vector<Bytes>{B("ok")});
}

TEST_F(DataList, AStopEndsALongPauseAndTheRunBeforeTheNextSend) {
  // A loop count of -1 runs endlessly, and the 60 s interval keeps the task in its pause. The stop
  // must break that pause, leaving exactly one send.
  uart().SetCommands({Ascii("slow", 60'000)}, -1);
  const auto run = Run("data_list_uart", [&] {
    ASSERT_TRUE(io.WaitForSends(1));
    engine.Stop("data_list_uart");
  });
  ExpectStopped(run);
  EXPECT_EQ(io.send_count(), 1u);
}

TEST_F(DataList, APauseWhoseDeadlinePassedWhileSuspendedEndsAtTheResume) {
  // The 8 s suspension outlasts the 5000 ms interval after "first", so the pause's deadline
  // expires while the task is held.
  uart().SetCommands({Ascii("first", 5000), Ascii("second", 1)}, 1);
  std::chrono::steady_clock::time_point resumed;
  const auto run = Run(
      "data_list_uart",
      [&] {
        ASSERT_TRUE(io.WaitForSends(1));
        engine.Suspend("data_list_uart");
        std::this_thread::sleep_for(milliseconds(8000));
        EXPECT_EQ(io.send_count(), 1u) << "held while suspended";
        resumed = std::chrono::steady_clock::now();
        engine.Resume("data_list_uart");
      },
      milliseconds(20000));
  EXPECT_TRUE(run.outcome.success);
  const auto sends = io.sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_GE(sends[1].at, resumed);
  // The deadline is long gone: the next send follows at the next 10 ms step, far below the interval.
  EXPECT_LT(sends[1].at - resumed, milliseconds(2500));
}

// Each case must end with success and nothing sent, rather than loop forever. That includes
// endless runs whose list has no row that can be sent.
TEST_F(DataList, RunsWithNothingToSendEnd) {
  struct Case {
    const char* why;
    std::vector<DataListCommand> rows;
    int loops;
  };
  const Case cases[] = {
      {"no turns", {Ascii("x", 1)}, 0},
      {"endless over an empty list", {}, -1},
      {"endless over skipped rows", {Ascii("x", 0), Ascii("y", 5, 0)}, -1},
      {"counted turns over an empty list", {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    io.Clear();
    uart().SetCommands(c.rows, c.loops);
    EXPECT_TRUE(Run("data_list_uart").outcome.success);
    std::vector<CanQueueItem> can_rows;
    // The CAN items keep each row's interval and repeat count. The CAN task therefore meets the
    // same skips and turns as the UART task.
    for (const auto& row : c.rows) can_rows.push_back({Packet(1, {}), row.intervalMs, row.repeatCount});
    can().SetCommands(can_rows, c.loops);
    EXPECT_TRUE(Run("data_list_can").outcome.success);
    EXPECT_EQ(io.send_count(), 0u);
  }
}

TEST_F(DataList, TheListStaysForTheNextRun) {
  uart().SetCommands({Ascii("again", 1)}, 1);
  EXPECT_TRUE(Run("data_list_uart").outcome.success);
  EXPECT_TRUE(Run("data_list_uart").outcome.success);
  EXPECT_EQ(SentData(), (std::vector<Bytes>{B("again"), B("again")}));
}

TEST_F(DataList, WithoutTransmitInterfaceNothingIsSent) {
  // With no transmit interface bound, both senders fail with "io not bound".
  engine.io.store(nullptr);
  uart().SetCommands({Ascii("x", 1)}, 1);
  ExpectFailed(Run("data_list_uart"), "io not bound");
  can().SetCommands({{Packet(1, {1}), 1, 1}}, 1);
  ExpectFailed(Run("data_list_can"), "io not bound");
}

}  // namespace
}  // namespace jz::core::user_frame_test
