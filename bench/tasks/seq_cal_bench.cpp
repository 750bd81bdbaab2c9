// The sequence calibration against the line it arrives on: a 4 Mbaud console carries 400,000 bytes a
// second (10 bits a byte).
//  - bytes per second through FrameSearcher (cut and signals) and through the "seq_cal" extractor, as a
//    ratio to the line's rate ("x_line", printed with a "/s": at least 1 keeps up);
//  - one PullNewSamples of the live plot (the 50 samples past its cursor) with 100 and with 100,000
//    samples stored: the pull must not grow with the run.
#include <benchmark/benchmark.h>

#include <QObject>
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <vector>

#include "engine/frame_extractor.h"
#include "tasks/calibration_motor_wren_task.h"
#include "tests/support/seq_cal_stream.h"
#include "transport/frameSearcher.h"
#include "transport/sequence_cal_frames.h"

namespace jz::core {
namespace {

constexpr double kLineBytesPerSecond = 4'000'000.0 / 10.0;
constexpr size_t kSeqCalReadChunk = 4096;  // bytes of one serial read

// A whole calibration as the drive streams it, with some noise of the line.
std::vector<uint8_t> Stream() {
  sim::SeqCalScript script;
  script.samples = 4000;
  script.table_entries = 1024;
  script.bad_crc = true;
  script.garbage = true;
  return sim::SeqCalStream(script);
}

void ReportLineRatio(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["x_line"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / kLineBytesPerSecond,
                                                benchmark::Counter::kIsRate);
}

void BM_FrameSearcher(benchmark::State& state) {
  const std::vector<uint8_t> stream = Stream();
  FrameSearcher searcher;
  size_t samples = 0;
  QObject::connect(&searcher, &FrameSearcher::sampleReceived, [&samples] { ++samples; });
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kSeqCalReadChunk)
      searcher.append(reinterpret_cast<const char*>(stream.data() + at), std::min(kSeqCalReadChunk, stream.size() - at));
  }
  if (samples != 4000 * static_cast<size_t>(state.iterations())) state.SkipWithError("samples lost");
  ReportLineRatio(state, stream.size());
}
BENCHMARK(BM_FrameSearcher)->Unit(benchmark::kMillisecond);

void BM_SeqCalExtractor(benchmark::State& state) {
  const std::vector<uint8_t> stream = Stream();
  FrameExtractor extractor(seqcal::SeqCalFrameSpec());
  std::vector<uint8_t> frame;
  size_t frames = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kSeqCalReadChunk) {
      extractor.Append(stream.data() + at, std::min(kSeqCalReadChunk, stream.size() - at));
      while (extractor.TryNextFrame(&frame)) ++frames;
    }
    extractor.TakeScrap();
  }
  benchmark::DoNotOptimize(frames);
  ReportLineRatio(state, stream.size());
}
BENCHMARK(BM_SeqCalExtractor)->Unit(benchmark::kMillisecond);

// The live plot's pull every 16 ms: the samples that came since its cursor.
void BM_PullNewSamples(benchmark::State& state) {
  const auto stored = static_cast<size_t>(state.range(0));
  constexpr size_t kNew = 50;
  TaskConfig config;
  config.id = config.name = "calibration_motor_Wren";
  CalibrationMotorWrenTask task(config);
  sim::SeqCalScript script;
  for (size_t k = 0; k < stored; ++k) {
    const calibration_sample_frame s = script.Sample(static_cast<int>(k));
    std::vector<uint8_t> payload(sizeof s);
    std::memcpy(payload.data(), &s, sizeof s);
    task.OnSample(seqcal::BuildFrame(seqcal::kMotorSide, seqcal::kSample, 1, static_cast<uint16_t>(k), 0, payload),
                  0, static_cast<uint16_t>(k));
  }
  std::vector<CalibrationMotorWrenTask::SamplePoint> out;
  out.reserve(kNew);
  for (auto _ : state) {
    task.PullNewSamples(stored - kNew, &out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.size() != kNew) state.SkipWithError("wrong pull");
}
BENCHMARK(BM_PullNewSamples)->Arg(100)->Arg(100000);

}  // namespace
}  // namespace jz::core
