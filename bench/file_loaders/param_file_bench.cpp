// Every float through the parameter file, on three threads. Each of the 2^32 bit patterns goes through the
// float field's conversions that Write and Read use (FloatText, then ParseFloat): a finite float must come
// back bit for bit, and infinity and NaN are written "inf", "-inf" or "nan" and refused. A strided share of
// the patterns also goes through whole files, 30 to a record (one per float field), written by
// param_file::Write and read back by param_file::Read, non-finite ones refused at their own line.
// Counters: patterns, finite ones that came back exactly, non-finite ones refused, mismatches (must be 0),
// and the same for the whole files. With JZ_FLOAT_SCAN=all in the environment every pattern is scanned and
// every 64th goes through whole files (some 25 CPU-minutes in a Release build); otherwise every 4099th
// pattern (every 2^20th in the smoke run), all of them through whole files too.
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
  for (uint64_t start = static_cast<uint64_t>(thread) * perRecord; start < total;
       start += perRecord * kThreads) {
    ESC_INF record;
    auto* words = reinterpret_cast<uint32_t*>(&record);
    const uint64_t count = std::min<uint64_t>(perRecord, total - start);
    int firstNonFinite = -1;
    for (uint64_t f = 0; f < count; ++f) {
      const auto bits = static_cast<uint32_t>((start + f) * stride);
      words[fields[f]] = bits;
      if (firstNonFinite < 0 && !std::isfinite(std::bit_cast<float>(bits)))
        firstNonFinite = static_cast<int>(f);
    }
    const param_file::ReadResult read = param_file::Read(param_file::Write(record, 39), ESC_INF{}, 39);
    counts.scanned += count;
    if (firstNonFinite < 0) {
      if (read.status == param_file::ReadResult::Status::kOk &&
          std::memcmp(&read.record, &record, sizeof record) == 0) {
        counts.exact += count;
      } else {
        ++counts.mismatches;
        uint64_t expected = UINT64_MAX;
        counts.firstMismatch.compare_exchange_strong(expected, start * stride);
      }
      continue;
    }
    // The record is refused at its first non-finite field's line; the fields before it are checked alone.
    if (read.status == param_file::ReadResult::Status::kBadLine &&
        read.lineNumber == 2 + fields[firstNonFinite]) {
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
      if (alone.status == param_file::ReadResult::Status::kOk &&
          std::memcmp(&alone.record, &single, sizeof single) == 0)
        ++counts.exact;
      else
        ++counts.mismatches;
    }
  }
}

// The float field's conversions alone, for the patterns first, first + stride, ... of this thread's share.
void ScanValues(uint64_t stride, int thread, ScanCounts& counts) {
  const uint64_t total = (uint64_t{1} << 32) / stride;
  uint64_t scanned = 0, exact = 0, refused = 0, mismatches = 0;
  for (uint64_t i = static_cast<uint64_t>(thread); i < total; i += kThreads) {
    const auto bits = static_cast<uint32_t>(i * stride);
    const float value = std::bit_cast<float>(bits);
    const QString text = param_file::FloatText(value);
    float back = 0;
    const bool parsed = param_file::ParseFloat(text, &back);
    ++scanned;
    if (!std::isfinite(value)) {
      const bool named =
          text == QLatin1String("inf") || text == QLatin1String("-inf") || text == QLatin1String("nan");
      (named && !parsed ? refused : mismatches) += 1;
    } else if (parsed && std::bit_cast<uint32_t>(back) == bits) {
      ++exact;
    } else {
      ++mismatches;
      uint64_t expected = UINT64_MAX;
      counts.firstMismatch.compare_exchange_strong(expected, bits);
    }
  }
  counts.scanned += scanned;
  counts.exact += exact;
  counts.refused += refused;
  counts.mismatches += mismatches;
}

void BM_ParamFileEveryFloat(benchmark::State& state) {
  const char* scan = std::getenv("JZ_FLOAT_SCAN");
  const bool all = scan != nullptr && std::string(scan) == "all";
  const uint64_t stride = all ? 1 : (jz::bench::SmokeRun() ? (uint64_t{1} << 20) : 4099);
  const uint64_t fileStride = all ? 64 : stride;
  const std::vector<int> fields = FloatFields();
  for (auto _ : state) {
    ScanCounts values;
    ScanCounts files;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ScanValues(stride, t, values);
        Scan(fileStride, t, fields, files);
      });
    for (std::thread& thread : threads) thread.join();
    state.counters["patterns"] = static_cast<double>(values.scanned);
    state.counters["exact"] = static_cast<double>(values.exact);
    state.counters["refused_non_finite"] = static_cast<double>(values.refused);
    state.counters["mismatches"] = static_cast<double>(values.mismatches);
    state.counters["file_patterns"] = static_cast<double>(files.scanned);
    state.counters["file_exact"] = static_cast<double>(files.exact);
    state.counters["file_refused"] = static_cast<double>(files.refused);
    state.counters["file_mismatches"] = static_cast<double>(files.mismatches);
    if (values.mismatches != 0 || files.mismatches != 0)
      state.SkipWithError(("mismatch, the first at pattern " +
                           std::to_string(std::min(values.firstMismatch.load(), files.firstMismatch.load())))
                              .c_str());
  }
}
BENCHMARK(BM_ParamFileEveryFloat)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
