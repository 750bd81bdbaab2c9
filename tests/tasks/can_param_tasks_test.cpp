// The CAN parameter tasks on the wire: exact request bytes and their spacing, recorded by a transmit
// interface that hands each frame to simulated drives answering into the real CAN receive store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task_manager.h"
#include "tasks/read_param_can_task.h"
#include "tasks/read_version_can_task.h"
#include "tasks/scan_device_task.h"
#include "tasks/task_registry.h"
#include "tasks/write_param_can_task.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/task_run.h"

namespace jz::core::can_test {
namespace {

using std::chrono::milliseconds;
using task_test::RunResult;
using task_test::RunTask;
using Bytes = std::vector<uint8_t>;

// The drive that the read, write and version tasks address; the scan test relies on it lying
// outside the ids 0 to 127 that the scan probes, so that drive is never found.
constexpr uint32_t kCanId = 0x0105;  // bytes 0-1 of every request: 05 01
// Given both to the simulated drive and to the tasks as the master id; the predicate test also
// uses it as the frame id of every packet it builds.
constexpr uint32_t kMasterId = 0x0FD;
// Requests to any drive leave on this one id, which RequestsSpacedAtLeast checks for each send;
// the drive is named inside the data instead.
constexpr uint32_t kRequestId = 0x7FF;

// Engine -> task -> recording interface -> simulated bus -> CAN receive store, with no transport. A
// prompt answer lands in the store on the task's own thread while it sends, so no read window can open
// after the answer was due, however late a loaded machine runs any other thread.
struct DirectCanStack {
  sim::SimulatedCanBus bus;
  test::RecordingIo io;
  TaskManager engine;
  sim::SimulatedCanDrive* drive = nullptr;

  // The drive answers from SampleRecord(version), and the write test gives the task a record of
  // the same version, so both sides hold the same words.
  explicit DirectCanStack(ParamVersion version = ParamVersion::kV39) {
    drive = &bus.AddDrive({kCanId, kMasterId}, sim::SampleRecord(version));
    bus.SetAnswersAtOnce(true);
    // Sink and peer are wired before the tasks are registered, so a run already finds the path out
    // to the bus and back into can_store.
    bus.SetSink([this](const sim::CanFrame& frame) { engine.can_store.PushCan(sim::ToPacket(frame)); });
    io.SetCanPeer([this](uint32_t id, const Bytes& data) { bus.Deliver({id, data}); });
    RegisterAllTasks(engine, &io);
    // scan_device is left out because it picks its own ids, probing each id from 0 to 127 as the
    // scan test expects.
    for (const char* id : {"read_param_can", "write_param_can", "read_version_can"})
      engine.GetTask(id)->SetCanParams(kCanId, kMasterId, 0);
  }
  ~DirectCanStack() {
    // Tasks are stopped and their threads awaited before the peer and sink are cleared, so no
    // running task can still send into a cleared callback; WaitIdle then lets the bus finish its
    // work.
    engine.StopAll();
    task_test::WaitFor([&] { return engine.active_threads() == 0; });
    io.SetCanPeer({});
    bus.SetSink({});
    bus.WaitIdle();
  }

  template <typename Task>
  Task& task(const std::string& id) {
    // Gives the registered task as its concrete type, so a test can set its inputs before a run
    // and read its results after.
    return *std::dynamic_pointer_cast<Task>(engine.GetTask(id));
  }
};

Bytes Request(uint32_t can_id, uint8_t command, uint8_t rid, uint32_t value = 0) {
  // The same byte layout serves as a request and as the drive's answer, which is why the predicate
  // test can feed it back as a received packet; can_id is cut to 16 bits.
  return sim::ParamAnswer(static_cast<uint16_t>(can_id), command, rid, value);
}

// Every send must be one classic frame to 0x7FF; gives their data and checks the pause before each.
std::vector<Bytes> RequestsSpacedAtLeast(const std::vector<test::RecordingIo::Send>& sends,
                                         milliseconds spacing) {
  // Data is collected even when an expectation fails, so the caller's comparison still shows what
  // was sent.
  std::vector<Bytes> data;
  for (size_t i = 0; i < sends.size(); ++i) {
    EXPECT_EQ(sends[i].kind, test::RecordingIo::Kind::kCan) << i;
    EXPECT_EQ(sends[i].id, kRequestId) << i;
    // Only the pauses between consecutive sends are measured; nothing bounds the time before the
    // first send.
    if (i > 0) {
      EXPECT_GE(sends[i].at - sends[i - 1].at, spacing) << "before send " << i;
    }
    data.push_back(sends[i].data);
  }
  return data;
}

TEST(CanParamTasksOnTheWire, ReadAsksEveryRidOfTheRecordOneMillisecondApart) {
  DirectCanStack stack;
  const RunResult run = RunTask(stack.engine, "read_param_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;

  std::vector<Bytes> expected;
  // RIDs 0 to 40 without 37 and 38 give 39 read requests (command 0x33), in RID order.
  for (uint8_t rid = 0; rid <= 40; ++rid)
    if (rid != 37 && rid != 38) expected.push_back(Request(kCanId, 0x33, rid));
  EXPECT_EQ(RequestsSpacedAtLeast(stack.io.sends(), milliseconds(1)), expected);
  // The first progress line reports that every request has gone out, and the last reports the
  // finished run.
  EXPECT_EQ(run.progress.front(), "read_param_can requests sent");
  EXPECT_EQ(run.progress.back(), "read_param_can done");
}

TEST(CanParamTasksOnTheWire, WriteSendsEachWritableWordTwoMillisecondsApartThenTheSave) {
  for (ParamVersion version : {ParamVersion::kV39, ParamVersion::kV37}) {
    SCOPED_TRACE(static_cast<int>(version));
    DirectCanStack stack(version);
    auto& task = stack.task<WriteParamCanTask>("write_param_can");
    // The record the task writes from; the drive was built from the same version, so the writes
    // carry real values.
    task.esc_inf = sim::SampleRecord(version);
    // Words the write must never carry: a read-only RID and the two that are no parameters.
    task.esc_inf.words[15] = 0xBADBAD15;
    task.esc_inf.words[37] = 0xBADBAD37;
    const RunResult run = RunTask(stack.engine, "write_param_can");
    ASSERT_TRUE(run.outcome.success) << run.outcome.message;

    std::vector<test::RecordingIo::Send> sends = stack.io.sends();
    ASSERT_FALSE(sends.empty());
    // The final send is the save; it is split off so that the spacing and content checks cover
    // only the parameter writes.
    const Bytes save = sends.back().data;
    sends.pop_back();
    std::vector<Bytes> expected;
    for (uint8_t rid = 0; rid <= 40; ++rid) {
      const bool read_only = rid >= 11 && rid <= 20;
      // Skipped: read-only RIDs 11 to 20, the non-parameters 37 and 38, and RIDs 39 and 40 unless
      // the record is V39.
      if (read_only || rid == 37 || rid == 38 || (rid >= 39 && version != ParamVersion::kV39)) continue;
      expected.push_back(Request(kCanId, 0x55, rid, task.esc_inf.words[rid]));
    }
    // 41 RIDs minus 10 read-only minus 2 non-parameters gives 29; without RIDs 39 and 40, V37
    // gives 27.
    EXPECT_EQ(expected.size(), version == ParamVersion::kV39 ? 29u : 27u);
    EXPECT_EQ(RequestsSpacedAtLeast(sends, milliseconds(2)), expected);
    EXPECT_EQ(save, Request(kCanId, 0xAA, 0));
    EXPECT_TRUE(task.saved);
    // One acknowledgement is counted per write, and the save is not among them.
    EXPECT_EQ(task.ack_count, static_cast<int>(expected.size()));
    EXPECT_EQ(run.progress, std::vector<std::string>{"write_param_can done"});
  }
}

TEST(CanParamTasksOnTheWire, VersionReadAsksRid14ThenRid37TenMillisecondsLater) {
  DirectCanStack stack;
  // A loader version that differs from every sample word, so the test can tell the answer to RID
  // 37 apart from the record.
  stack.drive->params().SetLoaderVersion(0x01020304);
  const RunResult run = RunTask(stack.engine, "read_version_can");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  EXPECT_EQ(RequestsSpacedAtLeast(stack.io.sends(), milliseconds(10)),
            (std::vector<Bytes>{Request(kCanId, 0x33, 14), Request(kCanId, 0x33, 37)}));
  const auto& task = stack.task<ReadVersionCanTask>("read_version_can");
  // RID 14 (sw_ver in the table test) supplies the application version straight from the drive's
  // record.
  EXPECT_EQ(task.app_version, sim::SampleRecord(ParamVersion::kV39).words[14]);
  EXPECT_EQ(task.loader_version, 0x01020304u);
  EXPECT_TRUE(task.version_valid);
  EXPECT_EQ(run.progress, std::vector<std::string>{"read_version_can done"});
}

TEST(CanParamTasksOnTheWire, ScanProbesEveryIdForItsBitRateWordTwoMillisecondsApart) {
  DirectCanStack stack;  // its drive's CAN id is beyond the scanned range
  EscInf record = sim::SampleRecord(ParamVersion::kV37);
  // Word 35 is can_br in the RID table; the value 4 comes back from the scan as baud_code.
  record.words[35] = 0x00000004;
  stack.bus.AddDrive({0x21, 0x121}, record);
  const RunResult run = RunTask(stack.engine, "scan_device");
  ASSERT_TRUE(run.outcome.success) << run.outcome.message;
  std::vector<Bytes> expected;
  // One probe per id, 128 in all, each reading RID 35 (the bit-rate word) with command 0x33.
  for (uint32_t id = 0; id <= 127; ++id) expected.push_back(Request(id, 0x33, 35));
  EXPECT_EQ(RequestsSpacedAtLeast(stack.io.sends(), milliseconds(2)), expected);
  // 128 probes 2 ms apart, then 500 ms of listening.
  EXPECT_GE(run.elapsed, milliseconds(128 * 2 + 500));
  const auto& task = stack.task<ScanDeviceTask>("scan_device");
  // Only the drive at 0x21 is found, because the stack's own drive sits above the probed ids.
  ASSERT_EQ(task.devices.size(), 1u);
  EXPECT_EQ(task.devices[0].can_id, 0x21u);
  EXPECT_EQ(task.devices[0].master_id, 0x121u);
  EXPECT_EQ(task.devices[0].baud_code, 4u);
  EXPECT_TRUE(task.scan_done);
  EXPECT_EQ(run.progress, std::vector<std::string>{"scan_device done"});
}

TEST(CanParamTasksOnTheWire, WithoutATransmitInterfaceNothingIsSent) {
  for (const char* id : {"read_param_can", "write_param_can", "read_version_can", "scan_device"}) {
    SCOPED_TRACE(id);
    TaskManager engine;
    // With nullptr as the transmit interface, each task must refuse with the same message.
    RegisterAllTasks(engine, nullptr);
    const RunResult run = RunTask(engine, id);
    EXPECT_FALSE(run.outcome.success);
    EXPECT_EQ(run.outcome.message, "io not bound");
  }
}

TEST(CanParamTasksOnTheWire, WriteRefusesARecordThatDoesNotFillEveryWrittenWord) {
  // The registry's empty record (version 0) and a console-only version-32 record would write zeros
  // into RIDs the record does not carry, the bit-rate word among them.
  for (ParamVersion version : {static_cast<ParamVersion>(0), ParamVersion::kV32}) {
    SCOPED_TRACE(static_cast<int>(version));
    DirectCanStack stack;
    // Only the task's record changes; the drive stays V39, so the refusal comes from the record
    // alone.
    stack.task<WriteParamCanTask>("write_param_can").esc_inf = sim::SampleRecord(version);
    const RunResult run = RunTask(stack.engine, "write_param_can");
    EXPECT_FALSE(run.outcome.success);
    EXPECT_EQ(run.outcome.message,
              "write param can: unsupported version " + std::to_string(static_cast<int>(version)));
    // The refusal comes before the first write, so nothing at all reaches the interface.
    EXPECT_EQ(stack.io.send_count(), 0u);
  }
}

TEST(CanParamTasksOnTheWire, WritePredicatesJudgeTheDriveAndTheSaveAcknowledgement) {
  // Built outside any engine: the predicates need only the CAN parameters set on the next line.
  WriteParamCanTask task(TaskConfig{}, EscInf{}, 0x7FF);
  task.SetCanParams(kCanId, kMasterId, 3);
  for (int rid = 0; rid <= 40; ++rid)
    EXPECT_EQ(WriteParamCanTask::IsReadOnly(rid), rid >= 11 && rid <= 20) << rid;
  struct Case {
    const char* why;
    Bytes data;
    bool target;
    bool save;
  };
  // "target" means bytes 0 and 1 name kCanId (05 01); "save" additionally needs command 0xAA and
  // at least four bytes.
  const Case cases[] = {
      {"save acknowledgement of this drive", Request(kCanId, 0xAA, 0), true, true},
      {"four bytes are enough for the save", {0x05, 0x01, 0xAA, 0x00}, true, true},
      {"three bytes are not", {0x05, 0x01, 0xAA}, true, false},
      {"another drive's save", Request(kCanId + 1, 0xAA, 0), false, false},
      {"a write acknowledgement", Request(kCanId, 0x55, 3, 7), true, false},
      {"one byte names no drive", {0x05}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every packet carries the frame id kMasterId, yet "another drive's save" is not a target, so
    // the drive is judged from the data bytes.
    const CanPacket packet = sim::ToPacket({kMasterId, c.data});
    EXPECT_EQ(task.IsTargetCanId(packet), c.target);
    EXPECT_EQ(task.ParseSaveRidFram(packet), c.save);
  }
}

TEST(CanParamTasksOnTheWire, RecordTableNamesAndReadsEveryRidAsTheProtocolDoes) {
  // The protocol's RID table: name and how the word is read (f float, u unsigned); 37 and 38 are no
  // parameters of the record.
  struct Rid {
    std::string_view name;
    char kind;
  };
  const Rid expected[] = {
      {"UV_Value", 'f'}, {"KT_Value", 'f'}, {"OT_Value", 'f'}, {"OC_Value", 'f'}, {"ACC", 'f'},
      {"DEC", 'f'},      {"MAX_SPD", 'f'},  {"MST_ID", 'u'},   {"ESC_ID", 'u'},   {"TIMEOUT", 'u'},
      {"cmode", 'u'},    {"Damp", 'f'},     {"Inertia", 'f'},  {"hw_ver", 'u'},   {"sw_ver", 'u'},
      {"SN", 'u'},       {"POLE", 'u'},     {"Rs", 'f'},       {"Ls", 'f'},       {"Flux", 'f'},
      {"Gr", 'f'},       {"PMAX", 'f'},     {"VMAX", 'f'},     {"TMAX", 'f'},     {"I_BW", 'f'},
      {"KP_ASR", 'f'},   {"KI_ASR", 'f'},   {"KP_APR", 'f'},   {"KI_APR", 'f'},   {"OV_Value", 'f'},
      {"GREF", 'f'},     {"GREF2", 'f'},    {"V_BW", 'f'},     {"IQ_cl", 'f'},    {"VL_cl", 'f'},
      {"can_br", 'u'},   {"sub_ver", 'u'},  {"", 'u'},         {"", 'u'},         {"KP_MAX", 'f'},
      {"KD_MAX", 'f'},
  };
  // 41 entries, one for each RID from 0 to 40; a size mismatch stops the test before the lookups
  // below.
  ASSERT_EQ(std::size(expected), kParamInfo.size());
  for (size_t rid = 0; rid < kParamInfo.size(); ++rid) {
    SCOPED_TRACE(rid);
    EXPECT_EQ(kParamInfo[rid].name, expected[rid].name);
    // 'f' maps to ParamKind::kFloat and any other letter to kUnsigned, so the nameless RIDs 37 and
    // 38 must be kUnsigned.
    EXPECT_EQ(kParamInfo[rid].kind, expected[rid].kind == 'f' ? ParamKind::kFloat : ParamKind::kUnsigned);
  }
}

}  // namespace
}  // namespace jz::core::can_test
