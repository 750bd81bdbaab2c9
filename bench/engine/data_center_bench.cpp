// Receive store throughput: UART bytes through DataCenter and FrameExtractor into frames, and CAN
// packets pushed and pulled by identifier.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "engine/data_center.h"
#include "engine/frame_extractor.h"

namespace jz::core {
namespace {

constexpr size_t kChunkBytes = 4096;  // about what the serial worker hands over per read at high baud
constexpr size_t kPayloadBytes = 60;

// 5A A5 len payload sum: the shape of the drive's variable replies (header, length, check byte).
FrameSpec BenchSpec() {
  FrameSpec spec;
  spec.header = {0x5A, 0xA5};
  spec.min_length = 4;
  spec.length = [](const uint8_t* data, size_t available) -> std::optional<size_t> {
    if (available < 3) return std::nullopt;
    return size_t{4} + data[2];
  };
  spec.validate = [](const uint8_t* data, size_t length) {
    return static_cast<uint8_t>(std::accumulate(data, data + length - 1, 0u)) == data[length - 1];
  };
  return spec;
}

// A stream of frames with a little console noise between some of them, cut into chunks.
struct Stream {
  std::vector<std::vector<uint8_t>> chunks;
  size_t frames = 0;
  size_t bytes = 0;
};

Stream MakeStream(size_t total_bytes) {
  std::vector<uint8_t> all;
  size_t frames = 0;
  while (all.size() < total_bytes) {
    std::vector<uint8_t> frame = {0x5A, 0xA5, static_cast<uint8_t>(kPayloadBytes)};
    for (size_t i = 0; i < kPayloadBytes; ++i) frame.push_back(static_cast<uint8_t>(frames + i));
    frame.push_back(static_cast<uint8_t>(std::accumulate(frame.begin(), frame.end(), 0u)));
    all.insert(all.end(), frame.begin(), frame.end());
    if (frames % 16 == 0) all.insert(all.end(), {'o', 'k', '\r', '\n'});
    ++frames;
  }
  Stream stream;
  stream.frames = frames;
  stream.bytes = all.size();
  for (size_t at = 0; at < all.size(); at += kChunkBytes) {
    stream.chunks.emplace_back(all.begin() + at, all.begin() + std::min(all.size(), at + kChunkBytes));
  }
  return stream;
}

void PushAll(DataCenter& store, const Stream& stream) {
  for (const auto& chunk : stream.chunks) store.PushUart(chunk.data(), chunk.size());
}

// One-shot pulls, as the UART tasks make them: a fresh extractor per reply.
void BM_UartPullFrame(benchmark::State& state) {
  const Stream stream = MakeStream(1 << 20);
  const FrameSpec spec = BenchSpec();
  DataCenter store;
  std::vector<uint8_t> frame;
  for (auto _ : state) {
    PushAll(store, stream);
    for (size_t i = 0; i < stream.frames; ++i) {
      if (!store.PullFrame(spec, &frame, 100, nullptr)) state.SkipWithError("frame lost");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * stream.frames),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UartPullFrame)->Unit(benchmark::kMillisecond);

// Stream pulls, as the calibration tasks make them: one extractor for the whole run.
void BM_UartPullStreamFrame(benchmark::State& state) {
  const Stream stream = MakeStream(1 << 20);
  FrameExtractor extractor(BenchSpec());
  DataCenter store;
  std::vector<uint8_t> frame;
  for (auto _ : state) {
    PushAll(store, stream);
    for (size_t i = 0; i < stream.frames; ++i) {
      if (!store.PullStreamFrame(&extractor, &frame, 100, nullptr)) state.SkipWithError("frame lost");
    }
    extractor.TakeScrap();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * stream.frames),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UartPullStreamFrame)->Unit(benchmark::kMillisecond);

// CAN replies from several nodes interleaved; a task pulls each node's replies by identifier.
void BM_CanPushPullById(benchmark::State& state) {
  const auto nodes = static_cast<uint32_t>(state.range(0));
  constexpr size_t kBatch = 1024;
  DataCenter store;
  CanPacket packet;
  packet.length = 8;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) {
      packet.id = 0x580 + static_cast<uint32_t>(i % nodes);
      store.PushCan(packet);
    }
    for (size_t i = 0; i < kBatch; ++i) {
      auto pulled = store.TryPullCan(0x580 + static_cast<uint32_t>(i % nodes));
      benchmark::DoNotOptimize(pulled);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_CanPushPullById)->Arg(1)->Arg(4);

}  // namespace
}  // namespace jz::core
