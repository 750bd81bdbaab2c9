// Every float through the parameter file: each of the 2^32 bit patterns, 30 to a record (one per float
// field), written by param_file::Write and read back by param_file::Read on three threads. A finite float
// must come back bit for bit; infinity and NaN are written "inf", "-inf" or "nan" and their line refused.
// Counters: patterns scanned, finite ones that came back exactly, non-finite ones refused, and mismatches
// (must be 0). The full scan takes minutes in a Release build: it runs with JZ_FLOAT_SCAN=all in the
// environment; otherwise every 4099th pattern is scanned (every 2^20th in the smoke run).
#include <benchmark/benchmark.h>

#include <QMetaProperty>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/pages/param_file_format.h"
#include "bench/window_bench_home.h"

namespace {

constexpr int kThreads = 3;

struct ScanCounts {
  std::atomic<uint64_t> scanned{0}, exact{0}, refused{0}, mismatches{0};
  std::atomic<uint64_t> firstMismatch{UINT64_MAX};
};

std::vector<int> FloatFields() {
  std::vector<int> fields;
  const QMetaObject& meta = ESC_INF::staticMetaObject;
  for (int i = 0; i < kEscInfFieldCount; ++i)
    if (meta.property(meta.propertyOffset() + i).metaType().id() == QMetaType::Float) fields.push_back(i);
  return fields;
}

// Scans the patterns first, first + stride, ... below 2^32 that fall to this thread.
void Scan(uint64_t stride, int thread, const std::vector<int>& fields, ScanCounts& counts) {
  const uint64_t perRecord = fields.size();
  const uint64_t total = (uint64_t{1} << 32) / stride;
  for (uint64_t start = static_cast<uint64_t>(thread) * perRecord; start < total; start += perRecord * kThreads) {
    ESC_INF record;
    auto* words = reinterpret_cast<uint32_t*>(&record);
    const uint64_t count = std::min<uint64_t>(perRecord, total - start);
    int firstNonFinite = -1;
    for (uint64_t f = 0; f < count; ++f) {
      const auto bits = static_cast<uint32_t>((start + f) * stride);
      words[fields[f]] = bits;
      if (firstNonFinite < 0 && !std::isfinite(std::bit_cast<float>(bits))) firstNonFinite = static_cast<int>(f);
    }
    const param_file::ReadResult read = param_file::Read(param_file::Write(record, 39), ESC_INF{}, 39);
    counts.scanned += count;
    if (firstNonFinite < 0) {
      if (read.status == param_file::ReadResult::Status::kOk && std::memcmp(&read.record, &record, sizeof record) == 0) {
        counts.exact += count;
      } else {
        ++counts.mismatches;
        uint64_t expected = UINT64_MAX;
        counts.firstMismatch.compare_exchange_strong(expected, start * stride);
      }
      continue;
    }
    // The record is refused at its first non-finite field's line; the fields before it are checked alone.
    if (read.status == param_file::ReadResult::Status::kBadLine && read.lineNumber == 2 + fields[firstNonFinite]) {
      ++counts.refused;
    } else {
      ++counts.mismatches;
    }
    for (uint64_t f = 0; f < count; ++f) {
      const auto bits = static_cast<uint32_t>((start + f) * stride);
      if (!std::isfinite(std::bit_cast<float>(bits))) {
        if (f != static_cast<uint64_t>(firstNonFinite)) ++counts.refused;  // refused alike, by its own line
        continue;
      }
      ESC_INF single;
      std::memcpy(reinterpret_cast<uint32_t*>(&single) + fields[0], &bits, sizeof bits);
      const param_file::ReadResult alone = param_file::Read(param_file::Write(single, 39), ESC_INF{}, 39);
      if (alone.status == param_file::ReadResult::Status::kOk && std::memcmp(&alone.record, &single, sizeof single) == 0)
        ++counts.exact;
      else
        ++counts.mismatches;
    }
  }
}

void BM_ParamFileEveryFloat(benchmark::State& state) {
  const char* scan = std::getenv("JZ_FLOAT_SCAN");
  const bool all = scan != nullptr && std::string(scan) == "all";
  const uint64_t stride = all ? 1 : (jz::bench::SmokeRun() ? (uint64_t{1} << 20) : 4099);
  const std::vector<int> fields = FloatFields();
  for (auto _ : state) {
    ScanCounts counts;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { Scan(stride, t, fields, counts); });
    for (std::thread& thread : threads) thread.join();
    state.counters["patterns"] = static_cast<double>(counts.scanned);
    state.counters["exact"] = static_cast<double>(counts.exact);
    state.counters["refused_non_finite"] = static_cast<double>(counts.refused);
    state.counters["mismatches"] = static_cast<double>(counts.mismatches);
    if (counts.mismatches != 0)
      state.SkipWithError(("mismatch, the first record at pattern " + std::to_string(counts.firstMismatch)).c_str());
  }
}
BENCHMARK(BM_ParamFileEveryFloat)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
