// The CANopen page's tasks end to end against a drive's SDO server, over the serial CAN adapter and
// over the USB adapter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tasks/canopen_tasks.h"
#include "tests/support/canopen_sdo_server.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_fixture.h"

namespace jz::core::can_test {
namespace {

using std::chrono::milliseconds;
using task_test::RunResult;
using ::testing::ElementsAre;
using ::testing::Pair;

// Node id of the simulated drive. SetUp gives it to the drive, to the SDO server and to every
// task, and the NMT and RPDO checks expect it back; for example, RPDO 1's COB-ID comes out as
// 0x200 + 5 = 0x205.
constexpr uint8_t kNode = 5;
// Abort code the server is told to answer with for a chosen entry. The tasks must pass it on
// unchanged, printed as eight hex digits, as in "0x06090011".
constexpr uint32_t kRefused = 0x06090011;  // sub-index does not exist

// Every CANopen task id; SetUp gives each one the node id before any test runs.
const char* const kCanopenIds[] = {
    "sdo_read_canopen",     "sdo_write_canopen",     "nmt_state_canopen",       "pdo_switch_canopen",
    "pdo_mapping_canopen",  "motor_debug_canopen",   "read_param_canopen",      "write_param_canopen",
    "motor_enable_canopen", "motor_disable_canopen", "motor_save_zero_canopen", "motor_clear_error_canopen"};

// Joins up to four bytes, low byte first, into a word: {0x34, 0x12} gives 0x1234, an empty vector
// gives 0, and with a fifth byte the bytes past the fourth are shifted out of the 32 bits.
uint32_t Word(const sim::Bytes& bytes) {
  uint32_t word = 0;
  // `i-- > 0` tests before it decrements, so the body sees size-1 down to 0 and never an unsigned
  // wrap.
  for (size_t i = bytes.size(); i-- > 0;) word = (word << 8) | bytes[i];
  return word;
}

class CanopenTasks : public CanLinkTest {
 public:
  // Builds the bus and engine first (base SetUp), then one drive, then an SDO server on that
  // drive's parameters, so writes through SDO show up in drive->params().record().
  void SetUp() override {
    CanLinkTest::SetUp();
    drive = &bus->AddDrive({kNode, 0}, sim::SampleRecord(ParamVersion::kV39));
    sdo = std::make_shared<sim::CanopenSdoServer>(kNode, &drive->params());
    // Registers the server as a handler on the drive so that it answers the requests the drive
    // receives.
    drive->AddHandler(sdo);
    // What the task gateway does before each start: the node id of the CANopen page.
    for (const char* id : kCanopenIds) engine->GetTask(id)->SetCanParams(kNode, 0x7E, 0);
  }

  // Runs `id` and stops it once `frames` requests were on the bus.
  RunResult RunAndStopAfter(const std::string& id, size_t frames) {
    // The callback waits until the program has put `frames` frames on the bus, then stops the
    // task; a failed ASSERT here only leaves the callback.
    return Run(id, [&] {
      ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, frames));
      engine->Stop(id);
    });
  }

  // The server's write log reduced to (index, sub-index) pairs in arrival order, to compare
  // against ElementsAre or a built vector.
  std::vector<std::pair<uint16_t, uint8_t>> Written() const {
    std::vector<std::pair<uint16_t, uint8_t>> entries;
    for (const auto& write : sdo->writes()) entries.emplace_back(write.index, write.sub);
    return entries;
  }

  // Owned by the bus; the fixture only keeps a pointer for reading its parameter record.
  sim::SimulatedCanDrive* drive = nullptr;
  // Shared with the drive, which holds it as a handler; tests use it to set answers and read what
  // was written.
  std::shared_ptr<sim::CanopenSdoServer> sdo;
};

// Lengths 1 to 4 each get their own sub-index (sub 1 holds one byte, sub 4 holds four), so a wrong
// length or a value left over from an earlier case shows up.
TEST_P(CanopenTasks, SdoReadGivesTheEntrysBytesAndItsLength) {
  auto& t = task<SdoReadCanopenTask>("sdo_read_canopen");
  for (const sim::Bytes& value : {sim::Bytes{0xA1}, sim::Bytes{0xA1, 0xB2}, sim::Bytes{0xA1, 0xB2, 0xC3},
                                  sim::Bytes{0xA1, 0xB2, 0xC3, 0xD4}}) {
    SCOPED_TRACE(value.size());
    sdo->SetValue(0x2100, static_cast<uint8_t>(value.size()), value);
    t.index = 0x2100;
    t.sub_index = static_cast<uint8_t>(value.size());
    const RunResult run = Run("sdo_read_canopen");
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_TRUE(t.read_ok);
    EXPECT_EQ(t.data_len, value.size());
    // Only the first data_len bytes are compared, because `data` can be longer than the answer.
    EXPECT_EQ(sim::Bytes(t.data.begin(), t.data.begin() + t.data_len), value);
    EXPECT_THAT(run.progress, ElementsAre("sdo_read done"));
  }
}

// Three failure paths on one entry, in order: a node abort, no answer, and a stop during the wait;
// each step replaces the server's behaviour for 0x2000 sub 4.
TEST_P(CanopenTasks, SdoReadReportsAnAbortATimeoutAndAStop) {
  auto& t = task<SdoReadCanopenTask>("sdo_read_canopen");
  t.index = 0x2000;
  t.sub_index = 4;
  sdo->SetBehaviour(0x2000, 4, {.abort = kRefused});
  RunResult run = Run("sdo_read_canopen");
  EXPECT_FALSE(run.outcome.success);
  EXPECT_EQ(run.outcome.message, "sdo_read aborted: 0x06090011");
  EXPECT_TRUE(t.aborted);
  EXPECT_EQ(t.abort_code, kRefused);

  // With no answer, the task's own timeout ends the run.
  sdo->SetBehaviour(0x2000, 4, {.silent = true});
  // Cleared so that the check below shows this run alone, not the abort flag left over from the
  // run before.
  t.aborted = false;
  run = Run("sdo_read_canopen");
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "sdo_read timeout");
  EXPECT_FALSE(t.aborted);

  // A stop ends the wait for the answer: cancelled, not timed out.
  run = RunAndStopAfter("sdo_read_canopen", Requests().size() + 1);
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
}

// The 1300 ms delay outlasts the read's timeout, since the first run must time out. Sub-index n
// holds word n-1, so the second read has to give words[4] and not the late words[3] from sub 4.
TEST_P(CanopenTasks, ALateAnswerIsNotTakenForTheNextReads) {
  auto& t = task<SdoReadCanopenTask>("sdo_read_canopen");
  t.index = 0x2000;
  t.sub_index = 4;
  sdo->SetBehaviour(0x2000, 4, {.delay = milliseconds(1300)});
  EXPECT_EQ(Run("sdo_read_canopen").outcome.message, "sdo_read timeout");
  // The answer to sub-index 4 arrives while sub-index 5 is being read.
  t.sub_index = 5;
  const RunResult run = Run("sdo_read_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(Word(sim::Bytes(t.data.begin(), t.data.end())), drive->params().record().words[4]);
  // Lets the delayed answer reach the bus before the fixture is torn down.
  ASSERT_TRUE(bus->WaitIdle());
}

// Lengths 0 and 5 must be refused before sending, with abort code 0 and no write at the server;
// lengths 1 to 4 must arrive unchanged.
TEST_P(CanopenTasks, SdoWriteSendsOneToFourBytesAndRefusesOtherLengths) {
  auto& t = task<SdoWriteCanopenTask>("sdo_write_canopen");
  t.index = 0x1600;
  t.sub_index = 1;
  t.timeout_ms = 1000;
  for (size_t length = 0; length <= 5; ++length) {
    SCOPED_TRACE(length);
    // Empties the entry first so that the Value check cannot pass on bytes from the previous
    // length.
    sdo->SetValue(0x1600, 1, {});
    const size_t writes_before = sdo->writes().size();
    t.data.assign(length, 0);
    // Bytes 0x11, 0x22, 0x33… differ per position, so a byte-order mistake fails the comparison.
    for (size_t i = 0; i < length; ++i) t.data[i] = static_cast<uint8_t>(0x11 * (i + 1));
    const RunResult run = Run("sdo_write_canopen");
    if (length >= 1 && length <= 4) {
      ASSERT_TRUE(run.outcome.success) << run.outcome.message;
      EXPECT_TRUE(t.write_ok);
      EXPECT_EQ(sdo->Value(0x1600, 1), t.data);
      EXPECT_THAT(run.progress, ElementsAre("sdo_write request sent", "sdo_write done"));
    } else {
      EXPECT_FALSE(run.outcome.success);
      EXPECT_EQ(run.outcome.message, "sdo_write aborted: 0x00000000");
      EXPECT_EQ(sdo->writes().size(), writes_before) << "nothing goes on the bus";
    }
  }
}

// The abort code must come from the node's answer: the message shows 0x06010002, and abort_code
// equals the server's kReadOnly.
TEST_P(CanopenTasks, SdoWriteCarriesTheNodesAbortCode) {
  auto& t = task<SdoWriteCanopenTask>("sdo_write_canopen");
  t.index = 0x2000;
  t.sub_index = 9;  // ESC_ID: the drive refuses it
  t.data = {1, 0, 0, 0};
  t.timeout_ms = 1000;
  const RunResult run = Run("sdo_write_canopen");
  EXPECT_EQ(run.outcome.message, "sdo_write aborted: 0x06010002");
  EXPECT_TRUE(t.aborted);
  EXPECT_EQ(t.abort_code, sim::CanopenSdoServer::kReadOnly);
}

// The NMT command goes out on identifier 0 with the data {command, node}; there is no answer to
// wait for, so "sent" is the whole result.
TEST_P(CanopenTasks, NmtSendsCommandAndNodeOnIdentifierZero) {
  task<NmtStateCanopenTask>("nmt_state_canopen").nmt_command = 0x01;
  const RunResult run = Run("nmt_state_canopen");
  ASSERT_TRUE(run.outcome.success);
  EXPECT_TRUE(task<NmtStateCanopenTask>("nmt_state_canopen").sent);
  EXPECT_THAT(run.progress, ElementsAre("nmt_state sent"));
  // Waits for the frame before reading Requests().back(), so the check never sees an older frame.
  ASSERT_TRUE(bus->WaitForFrames(sim::FrameSource::kProgram, 1));
  EXPECT_EQ(Requests().back().frame.id, 0u);
  // The bus records the frame before its drives take it in.
  ASSERT_TRUE(task_test::WaitFor([&] { return !sdo->nmt().empty(); }));
  EXPECT_THAT(sdo->nmt(), ElementsAre(sim::Bytes{0x01, kNode}));
}

// The nine values form three triples. The first writes 0x1400 sub 1 and succeeds, the second
// writes 0x1801 sub 1 and is refused, and the third is never sent.
TEST_P(CanopenTasks, PdoSwitchStopsAtTheFirstFailingTriple) {
  auto& t = task<PdoSwitchCanopenTask>("pdo_switch_canopen");
  t.pdo_switches = {1, 1, 1, 2, 0, 0, 3, 1, 1};
  sdo->SetBehaviour(0x1801, 1, {.abort = kRefused});
  const RunResult run = Run("pdo_switch_canopen");
  EXPECT_EQ(run.outcome.message, "pdo_switch aborted: 0x06090011");
  EXPECT_TRUE(t.aborted);
  EXPECT_FALSE(t.done);
  EXPECT_THAT(Written(), ElementsAre(Pair(0x1400, 1), Pair(0x1801, 1)));
  // RPDO 1 enabled: valid, no remote frames, COB-ID 0x200 + node.
  EXPECT_EQ(Word(sdo->writes()[0].data), 0x40000000u | (0x200 + kNode));

  // With the refusal removed, the same triples run to the end, and `done` is set by the task
  // itself.
  sdo->SetBehaviour(0x1801, 1, {});
  const RunResult again = Run("pdo_switch_canopen");
  ASSERT_TRUE(again.outcome.success) << again.outcome.message;
  EXPECT_TRUE(t.done);
  EXPECT_THAT(again.progress, ElementsAre("pdo_switch done"));
}

// Transmit PDO 2 maps at 0x1A01. The count in sub 0 is cleared, then the entries go in subs 1 and
// 2, then the count is set to 2. Each entry word is index << 16 | sub << 8 | bits, so {0x6041, 0,
// 16} becomes 0x60410010.
TEST_P(CanopenTasks, PdoMappingClearsWritesEntriesAndSetsTheCount) {
  auto& t = task<PdoMappingCanopenTask>("pdo_mapping_canopen");
  t.pdo_number = 2;
  t.is_receive = false;
  t.entries = {{0x6041, 0, 16}, {0x6064, 0, 32}};
  const RunResult run = Run("pdo_mapping_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_TRUE(t.done);
  EXPECT_THAT(Written(), ElementsAre(Pair(0x1A01, 0), Pair(0x1A01, 1), Pair(0x1A01, 2), Pair(0x1A01, 0)));
  const auto writes = sdo->writes();
  EXPECT_EQ(writes[0].data, sim::Bytes{0});
  EXPECT_EQ(Word(writes[1].data), 0x60410010u);
  EXPECT_EQ(Word(writes[2].data), 0x60640020u);
  EXPECT_EQ(writes[3].data, sim::Bytes{2});

  // Refusing the second entry fails the whole mapping, with the task's own message format.
  sdo->SetBehaviour(0x1A01, 2, {.abort = kRefused});
  const RunResult refused = Run("pdo_mapping_canopen");
  EXPECT_EQ(refused.outcome.message, "pdo mapping failed, abort=0x06090011");
}

// Six values go to 0x2002 subs 2 to 7 in order. Each write reaches the server at least 1 ms after
// the one before.
TEST_P(CanopenTasks, DebugValuesGoToSubIndexesTwoToSevenApart) {
  auto& t = task<MotorDebugCanopenTask>("motor_debug_canopen");
  t.debug_param = {0x1234, 3, 4, 5, 6, 0xFFFFFFFF};
  const RunResult run = Run("motor_debug_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_THAT(run.progress, ElementsAre("debug_param done"));
  const auto writes = sdo->writes();
  ASSERT_EQ(writes.size(), 6u);
  // The first value arrives as just two bytes, low byte first.
  EXPECT_EQ(writes[0].data, (sim::Bytes{0x34, 0x12}));
  const uint32_t expected[] = {0x1234, 3, 4, 5, 6, 0xFFFFFFFF};
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].index, 0x2002);
    EXPECT_EQ(writes[i].sub, i + 2);
    EXPECT_EQ(Word(writes[i].data), expected[i]);
    if (i > 0) {
      EXPECT_GE(writes[i].at - writes[i - 1].at, milliseconds(1));
    }
  }

  // Sub 5 holds the fourth value; its refusal ends the run with that abort code.
  sdo->SetBehaviour(0x2002, 5, {.abort = kRefused});
  EXPECT_EQ(Run("motor_debug_canopen").outcome.message, "send debug param failed, abort=0x06090011");
}

// Subs 1 to 37 of 0x2000 fill words[0] to words[36]. Words past that, and the version field, stay
// at their zero start.
TEST_P(CanopenTasks, ParameterObjectReadsWholeOrFailsAtTheFirstUnreadSubIndex) {
  auto& t = task<ReadParamCanopenTask>("read_param_canopen");
  const EscInf record = drive->params().record();
  RunResult run = Run("read_param_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_TRUE(t.done);
  EXPECT_THAT(run.progress, ElementsAre("read_param_canopen done"));
  for (int rid = 0; rid < 37; ++rid) EXPECT_EQ(t.esc_inf.words[rid], record.words[rid]) << rid;
  EXPECT_EQ(t.esc_inf.words[37], 0u) << "RIDs past sub-index 37 are not read";
  EXPECT_EQ(static_cast<int>(t.esc_inf.version), 0);

  // One word the drive refuses: the record must not pass for read, so nothing of it is kept.
  t.esc_inf = EscInf{};
  t.done = false;
  sdo->SetBehaviour(0x2000, 5, {.abort = kRefused});
  const size_t reads_before = sdo->reads().size();
  run = Run("read_param_canopen");
  EXPECT_EQ(run.outcome.final_state, TaskState::Failed);
  EXPECT_EQ(run.outcome.message, "sdo read failed at sub 5, abort=0x06090011");
  EXPECT_FALSE(t.done);
  EXPECT_EQ(t.esc_inf.words[0], 0u);
  // Five reads: subs 1 to 4 succeed, sub 5 is refused, and nothing follows it.
  EXPECT_EQ(sdo->reads().size() - reads_before, 5u) << "no read after the failing one";
}

// Gives all 41 words distinct values. Only subs 1 to 37 that the server does not hold read-only
// may be written; the task's IsReadOnly(rid) must agree with the server's ParamReadOnly(rid + 1).
TEST_P(CanopenTasks, ParameterObjectWriteSkipsReadOnlyWordsAndStopsAtARefusal) {
  auto& t = task<WriteParamCanopenTask>("write_param_canopen");
  for (int rid = 0; rid < 41; ++rid) t.esc_inf.words[rid] = 0xA0000000u + static_cast<uint32_t>(rid);
  const EscInf before = drive->params().record();
  RunResult run = Run("write_param_canopen");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_TRUE(t.done);
  EXPECT_THAT(run.progress, ElementsAre("write_param_canopen done"));
  std::vector<std::pair<uint16_t, uint8_t>> expected;
  for (uint8_t sub = 1; sub <= 37; ++sub)
    if (!sim::CanopenSdoServer::ParamReadOnly(sub)) expected.emplace_back(0x2000, sub);
  EXPECT_EQ(Written(), expected);
  const EscInf after = drive->params().record();
  for (int rid = 0; rid < 41; ++rid) {
    // A word changes only if it was sent; read-only words and rid 37 to 40 must keep the drive's
    // earlier values.
    const bool written = rid < 37 && !WriteParamCanopenTask::IsReadOnly(rid);
    EXPECT_EQ(after.words[rid], written ? t.esc_inf.words[rid] : before.words[rid]) << rid;
  }

  sdo->SetBehaviour(0x2000, 3, {.abort = kRefused});
  const size_t writes_before = sdo->writes().size();
  run = Run("write_param_canopen");
  EXPECT_EQ(run.outcome.message, "sdo write failed at sub 3, abort=0x06090011");
  EXPECT_FALSE(run.outcome.success);
  // Counts the writes up to and including the refused sub 3; nothing is written after it.
  EXPECT_EQ(sdo->writes().size() - writes_before, 3u);
}

// Sub 2's answer is held back 800 ms. The stop comes once the requests for sub 1 and sub 2 are on
// the bus, so it lands during that wait, and no third read may follow.
TEST_P(CanopenTasks, ParameterObjectStopsBetweenSubIndexes) {
  sdo->SetBehaviour(0x2000, 2, {.delay = milliseconds(800)});
  const RunResult run = RunAndStopAfter("read_param_canopen", 2);
  EXPECT_EQ(run.outcome.final_state, TaskState::Cancelled);
  EXPECT_EQ(run.outcome.message, "stop requested");
  EXPECT_EQ(sdo->reads().size(), 2u);
}

// The four motor tasks share one class. Each writes its own 4-byte value to 0x2002 sub 1, and the
// server records them as 1 to 4 in run order.
TEST_P(CanopenTasks, MotorCommandsWriteTheirValueToTheCommandObject) {
  const struct {
    const char* id;
    const char* name;
  } cases[] = {{"motor_enable_canopen", "canopen_enable"},
               {"motor_disable_canopen", "canopen_disable"},
               {"motor_save_zero_canopen", "canopen_save_zero"},
               {"motor_clear_error_canopen", "canopen_clear_error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(task<MotorCommandCanopenTask>(c.id).CommandName(), c.name);
    const RunResult run = Run(c.id);
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;
    EXPECT_THAT(run.progress, ElementsAre(std::string("canopen motor command: ") + c.name,
                                          std::string("canopen motor command done: ") + c.name));
  }
  EXPECT_THAT(sdo->motor_commands(), ElementsAre(1u, 2u, 3u, 4u));
  for (const auto& write : sdo->writes()) {
    EXPECT_EQ(write.index, 0x2002);
    EXPECT_EQ(write.sub, 1);
    EXPECT_EQ(write.data.size(), 4u);
  }

  // With no answer to the command write, the run fails with the command's name in the message.
  sdo->SetBehaviour(0x2002, 1, {.silent = true});
  const RunResult silent = Run("motor_disable_canopen");
  EXPECT_EQ(silent.outcome.message, "canopen command failed: canopen_disable");
}

// Every test runs twice, once over each adapter link, and LinkName names each instance.
INSTANTIATE_TEST_SUITE_P(Links, CanopenTasks, ::testing::Values(Link::kSerialAdapter, Link::kUsbAdapter),
                         LinkName);

}  // namespace
}  // namespace jz::core::can_test
