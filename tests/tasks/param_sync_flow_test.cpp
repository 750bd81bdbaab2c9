// The parameter sync flow with the real engine, flow and CAN tasks against a simulated drive, and
// its comparisons and merge as tables.
#include "tasks/param_sync_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/task_flow.h"
#include "engine/task_manager.h"
#include "tasks/motor_debug_task.h"
#include "tasks/task_registry.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/recording_io.h"
#include "tests/tasks/task_run.h"

namespace jz::flow {
namespace {

using core::EscInf;
using core::ParamVersion;
using core::StepState;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCanId = 0x0105;
constexpr uint32_t kMasterId = 0x0FD;

uint32_t Word(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

EscInf Record(ParamVersion version) { return sim::SampleRecord(version); }

// ---- Comparisons and merge --------------------------------------------------------------------

struct DiffCase {
  const char* name;
  uint8_t rid;
  uint32_t a;
  uint32_t b;
  bool equal;
};

TEST(DiffEscInf, ToleranceEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const DiffCase cases[] = {
      {"same float", 0, Word(1.0f), Word(1.0f), true},
      {"float within 1e-5 relative", 1, Word(100.0f), Word(100.0009f), true},
      {"float past 1e-5 relative", 1, Word(100.0f), Word(100.002f), false},
      {"tiny floats within 1e-35", 2, Word(1e-31f), Word(1e-31f + 5e-36f), true},
      {"tiny floats past 1e-35", 2, Word(1e-31f), Word(1.2e-31f), false},
      {"NaN against itself", 3, Word(nan), Word(nan), false},
      {"NaN against a number", 3, Word(nan), Word(1.0f), false},
      {"the same infinity", 4, Word(inf), Word(inf), true},
      {"integer RID one apart", 7, 100, 101, false},
      {"integer RID equal", 8, 5, 5, true},
      {"float RID 39 within tolerance", 39, Word(2.0f), Word(2.000001f), true},
      {"float RID 40 differs", 40, Word(2.0f), Word(3.0f), false},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscInf a = Record(ParamVersion::kV39);
    EscInf b = a;
    a.words[c.rid] = c.a;
    b.words[c.rid] = c.b;
    const auto changes = DiffEscInf(a, b);
    if (c.equal) {
      EXPECT_TRUE(changes.empty());
    } else {
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0], (ParamChange{c.rid, c.b}));
    }
  }
}

TEST(DiffEscInf, ComparesTheCarriedRidsOfTheSmallerRecord) {
  EscInf v39 = Record(ParamVersion::kV39);
  EscInf other = v39;
  // RIDs 37 and 38 are never carried: a difference there is none.
  other.words[37] ^= 1;
  other.words[38] ^= 1;
  EXPECT_TRUE(DiffEscInf(v39, other).empty());
  other = v39;
  other.words[39] = Word(123.0f);
  EXPECT_EQ(DiffEscInf(v39, other), (std::vector<ParamChange>{{39, Word(123.0f)}}));

  EscInf v37 = v39;
  v37.version = ParamVersion::kV37;
  EXPECT_TRUE(DiffEscInf(v37, other).empty()) << "a version-37 record has no RID 39";
  other.words[36] += 1;
  EXPECT_EQ(DiffEscInf(v37, other).size(), 1u);

  for (int version : {0, 31, 33, 38, 40}) {
    EscInf odd = v39;
    odd.version = static_cast<ParamVersion>(version);
    EXPECT_TRUE(DiffEscInf(odd, other).empty()) << version;
    EXPECT_TRUE(DiffEscInf(other, odd).empty()) << version;
  }
}

TEST(MergeValidate, RefusalsAndTheMergedRecord) {
  const EscInf base = Record(ParamVersion::kV39);
  EscInf unknown = base;
  unknown.version = static_cast<ParamVersion>(0);
  EscInf v40 = base;
  v40.version = static_cast<ParamVersion>(40);
  EscInf v37 = base;
  v37.version = ParamVersion::kV37;
  struct Case {
    const char* name;
    EscInf base;
    std::vector<ParamChange> changes;
    std::string message;
  };
  const Case cases[] = {
      {"version 0", unknown, {{1, 5}}, "unknown param version"},
      {"no changes", base, {}, "empty change list"},
      {"version outside", v40, {{3, 5}, {4, 6}}, "rid out of range: 3"},
      {"RID 37 is not carried", base, {{1, 5}, {37, 1}}, "rid out of range: 37"},
      {"RID 39 of a version-37 record", v37, {{39, 1}}, "rid out of range: 39"},
      {"nothing changes", base, {{2, base.words[2]}}, "no effective change"},
      {"RID 40 of a version-39 record", base, {{40, 77}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EscInf out;
    EXPECT_EQ(MergeValidate(c.base, c.changes, &out), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(out.words[40], 77u);
      EXPECT_TRUE(EqualsOnRids(out, ApplyChanges(c.base, c.changes), c.changes));
      EXPECT_FALSE(EqualsOnRids(out, c.base, c.changes));
    }
  }
}

struct ProtectCase {
  const char* name;
  bool is_can;
  ParamVersion before;
  ParamVersion target;
  std::vector<uint8_t> kept;  // take the drive's word whatever the target holds
};

TEST(ParamSyncMerge, KeepsTheProtectedWordsOfEachLink) {
  const ProtectCase cases[] = {
      {"CAN", true, ParamVersion::kV39, ParamVersion::kV39, {8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 36, 37}},
      {"UART", false, ParamVersion::kV39, ParamVersion::kV39, {13, 14, 36}},
      {"UART, version 37 drive", false, ParamVersion::kV37, ParamVersion::kV39, {13, 14, 36}},
  };
  for (const ProtectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscInf before = Record(ParamVersion::kV39);
    before.version = c.before;
    EscInf target = before;
    target.version = c.target;
    for (uint32_t& word : target.words) word = ~word;
    core::TaskFlowContext context;
    context.Set(kEscInfBefore, before);
    context.Set(kWriteTarget, target);
    ASSERT_TRUE(MakeMergeStep({"r", "w", c.is_can}).custom(context));
    const EscInf* merged = context.Get<EscInf>(kWriteTarget);
    ASSERT_NE(merged, nullptr);
    for (size_t rid = 0; rid < 41; ++rid) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), rid) != c.kept.end();
      EXPECT_EQ(merged->words[rid], kept ? before.words[rid] : target.words[rid]) << "RID " << rid;
    }
    // The change list runs over the RIDs both records carry.
    const auto* changes = context.Get<std::vector<ParamChange>>(kWriteChanges);
    ASSERT_NE(changes, nullptr);
    const size_t carried = c.before == ParamVersion::kV37 ? 37 : 39;
    EXPECT_EQ(changes->size(), carried - c.kept.size() + (c.is_can ? 1 : 0)) << "RID 37 is kept but never carried";
    EXPECT_FALSE(context.Has(kNeedConfirm));
  }
}

}  // namespace
}  // namespace jz::flow
