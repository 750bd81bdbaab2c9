// Frame extractor: header search, resynchronisation after garbage and false headers, frames split
// across reads, scrap and residual.
#include "engine/frame_extractor.h"

#include <gtest/gtest.h>

#include <numeric>

namespace jz::core {
namespace {

using Bytes = std::vector<uint8_t>;

// A variable frame: AA 55 len payload[len] sum, where sum is the low byte of all bytes before it.
FrameSpec SumFrameSpec() {
  // min_length 4 is the header, the length byte and the sum around an empty payload.
  FrameSpec spec;
  spec.header = {0xAA, 0x55};
  spec.min_length = 4;
  spec.length = [](const uint8_t* data, size_t available) -> std::optional<size_t> {
    // Until the length byte at index 2 has arrived the length is undecided, and the extractor
    // waits for more bytes.
    if (available < 3) return std::nullopt;
    // The total counts 2 header bytes, the length byte, the payload and the sum: a payload of 3
    // gives a 7-byte frame.
    return size_t{4} + data[2];
  };
  spec.validate = [](const uint8_t* data, size_t length) {
    const uint8_t sum = static_cast<uint8_t>(std::accumulate(data, data + length - 1, 0));
    return sum == data[length - 1];
  };
  spec.name = "sum_frame";
  return spec;
}

Bytes SumFrame(const Bytes& payload) {
  Bytes frame = {0xAA, 0x55, static_cast<uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  // The sum covers header, length byte and payload; for an empty payload AA + 55 + 00 = 0xFF.
  frame.push_back(static_cast<uint8_t>(std::accumulate(frame.begin(), frame.end(), 0)));
  return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Feeds a stream in chunks of `chunk` bytes and collects every frame and the scrap.
struct Cut {
  std::vector<Bytes> frames;
  Bytes scrap;
  Bytes residual;
};
Cut CutStream(const FrameSpec& spec, const Bytes& stream, size_t chunk) {
  FrameExtractor extractor(spec);
  Cut cut;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    extractor.Append(stream.data() + at, std::min(chunk, stream.size() - at));
    Bytes frame;
    while (extractor.TryNextFrame(&frame)) cut.frames.push_back(frame);
  }
  cut.scrap = extractor.TakeScrap();
  cut.residual = extractor.TakeResidual();
  return cut;
}

struct StreamCase {
  const char* why;
  Bytes stream;
  std::vector<Bytes> frames;
  Bytes scrap;
  Bytes residual;
};

TEST(FrameExtractor, CutsFramesOutOfNoisyStreamsWhateverTheChunking) {
  const Bytes a = SumFrame({1, 2, 3});
  const Bytes b = SumFrame({});
  const Bytes bad = {0xAA, 0x55, 0x01, 0x07, 0x00};  // wrong sum: costs one byte, then 55 01 07 00 scrap
  // For the bad frame AA + 55 + 01 + 07 = 0x107, whose low byte 07 differs from the 00 sent, so
  // validation fails and the search resumes after AA, where 55 01 07 00 hold no header.
  const StreamCase cases[] = {
      {"one frame", a, {a}, {}, {}},
      {"garbage before and between frames",
       Concat({{0x10, 0x20}, a, {'o', 'k', '\r'}, b}),
       {a, b},
       {0x10, 0x20, 'o', 'k', '\r'},
       {}},
      {"false header with a bad sum, then a real frame", Concat({bad, a}), {a}, bad, {}},
      {"header byte inside the garbage", Concat({{0xAA, 0x00}, a}), {a}, {0xAA, 0x00}, {}},
      {"unfinished frame stays as residual",
       Concat({a, {0xAA, 0x55, 0x05, 0x01}}),
       {a},
       {},
       {0xAA, 0x55, 0x05, 0x01}},
      {"trailing first header byte kept", Concat({{0x01, 0x02}, {0xAA}}), {}, {0x01, 0x02}, {0xAA}},
      {"garbage only: all but the last H-1 bytes to scrap", {1, 2, 3, 4}, {}, {1, 2, 3}, {4}},
  };
  for (const auto& c : cases) {
    // Chunks of 1, 2 and 3 bytes split headers and frames at every point; 1000 hands each stream
    // over in one Append.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1000}}) {
      SCOPED_TRACE(::testing::Message() << c.why << ", chunk " << chunk);
      const Cut cut = CutStream(SumFrameSpec(), c.stream, chunk);
      EXPECT_EQ(cut.frames, c.frames);
      // Scrap and residual together are always the non-frame bytes in order; how they split at the
      // very end depends on where the last step stopped, so compare them joined.
      EXPECT_EQ(Concat({cut.scrap, cut.residual}), Concat({c.scrap, c.residual}));
    }
  }
}

TEST(FrameExtractor, TwoByteHeaderWhoseFirstByteArrivesAlone) {
  const Bytes frame = SumFrame({9});
  FrameExtractor extractor(SumFrameSpec());
  extractor.Append(frame.data(), 1);
  // A lone AA could still start a header, so it stays buffered instead of going to scrap; nullptr
  // is passed as out only where no frame can come out.
  EXPECT_FALSE(extractor.TryNextFrame(nullptr));
  EXPECT_EQ(extractor.scrap_size(), 0u);
  EXPECT_EQ(extractor.buffered_size(), 1u);
  extractor.Append(frame.data() + 1, frame.size() - 1);
  Bytes out;
  ASSERT_TRUE(extractor.TryNextFrame(&out));
  EXPECT_EQ(out, frame);
}

TEST(FrameExtractor, FrameSplitAcrossManyChunks) {
  // A 200-byte payload still fits the single length byte, making a 204-byte frame.
  Bytes payload(200);
  std::iota(payload.begin(), payload.end(), 0);
  const Bytes frame = SumFrame(payload);
  FrameExtractor extractor(SumFrameSpec());
  Bytes out;
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    extractor.Append(&frame[i], 1);
    // Every prefix short of the last byte yields no frame, and, as checked after the loop, drops
    // nothing to scrap.
    ASSERT_FALSE(extractor.TryNextFrame(&out)) << i;
  }
  EXPECT_EQ(extractor.scrap_size(), 0u);
  extractor.Append(&frame.back(), 1);
  ASSERT_TRUE(extractor.TryNextFrame(&out));
  EXPECT_EQ(out, frame);
}

TEST(FrameExtractor, UndecidedLengthDropsNothing) {
  FrameSpec spec;
  spec.header = {0x5A};
  spec.length = [](const uint8_t*, size_t) -> std::optional<size_t> { return std::nullopt; };
  FrameExtractor extractor(spec);
  const Bytes bytes(100, 0x5A);
  // Every byte is a header, but with a length that never decides, the extractor keeps all 100
  // bytes instead of resynchronising past them.
  extractor.Append(bytes);
  EXPECT_FALSE(extractor.TryNextFrame(nullptr));
  EXPECT_EQ(extractor.buffered_size(), 100u);
  EXPECT_EQ(extractor.scrap_size(), 0u);
}

TEST(FrameExtractor, HeaderlessFixedKindResynchronisesByteByByte) {
  FrameSpec spec;
  spec.fixed = true;
  spec.fixed_length = 3;
  // Offsets are tried one byte at a time: 00 01 11 and 01 11 22 fail, 11 22 33 passes, so 00 01
  // become scrap.
  spec.validate = [](const uint8_t* data, size_t) { return data[0] == 0x11 && data[2] == 0x33; };
  FrameExtractor extractor(spec);
  extractor.Append(Bytes{0x00, 0x01, 0x11, 0x22, 0x33, 0x11});
  Bytes out;
  ASSERT_TRUE(extractor.TryNextFrame(&out));
  EXPECT_EQ(out, (Bytes{0x11, 0x22, 0x33}));
  EXPECT_EQ(extractor.TakeScrap(), (Bytes{0x00, 0x01}));
  EXPECT_TRUE(extractor.TakeScrap().empty());  // taken once
  EXPECT_FALSE(extractor.TryNextFrame(&out));  // fixed frame not complete: nothing dropped
  // The trailing 11 is one byte short of a fixed frame, so it stays as residual.
  EXPECT_EQ(extractor.TakeResidual(), Bytes{0x11});
}

TEST(FrameExtractor, ZeroLengthFromTheLengthCallbackIsNotAFrame) {
  FrameSpec spec;
  spec.header = {0x5A};
  // A length of 0 counts as invalid: each 5A is dropped to scrap in turn, giving 2 scrap bytes.
  spec.length = [](const uint8_t*, size_t) -> std::optional<size_t> { return 0; };
  FrameExtractor extractor(spec);
  extractor.Append(Bytes{0x5A, 0x5A});
  EXPECT_FALSE(extractor.TryNextFrame(nullptr));
  EXPECT_EQ(extractor.scrap_size(), 2u);
}

TEST(FrameExtractor, ScrapToScrapClearAndSpecCopy) {
  FrameSpec spec = SumFrameSpec();
  FrameExtractor extractor(spec);
  spec.header = {0x00};  // later changes do not reach the extractor
  extractor.Append(Bytes{1, 2, 3});
  // ScrapToScrap(n) moves up to n buffered bytes to scrap: 0 moves none, 2 moves two, and 10 moves
  // only the one byte left.
  extractor.ScrapToScrap(0);
  EXPECT_EQ(extractor.scrap_size(), 0u);
  extractor.ScrapToScrap(2);
  EXPECT_EQ(extractor.scrap_size(), 2u);
  extractor.ScrapToScrap(10);
  EXPECT_EQ(extractor.TakeScrap(), (Bytes{1, 2, 3}));
  extractor.Append(Bytes{4});
  extractor.Clear();
  EXPECT_EQ(extractor.buffered_size(), 0u);
  // The extractor holds its own copy of the spec, so the header changed after construction is not
  // seen.
  EXPECT_EQ(extractor.spec().header, (Bytes{0xAA, 0x55}));
}

TEST(FrameExtractor, LongBurstsOfFramesAreCutWithoutLoss) {
  Bytes stream;
  std::vector<Bytes> expected;
  for (int i = 0; i < 3000; ++i) {
    expected.push_back(SumFrame({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
    stream.insert(stream.end(), expected.back().begin(), expected.back().end());
    // Noise follows frames 0, 7, ..., 2996: 2996 / 7 + 1 = 429 bytes of 0x42, which never start a
    // header, so all become scrap.
    if (i % 7 == 0) stream.push_back(0x42);  // noise between frames
  }
  // At 6 bytes per frame the 18429-byte stream goes in as 4096-byte chunks, so several frames
  // straddle a chunk boundary.
  const Cut cut = CutStream(SumFrameSpec(), stream, 4096);
  EXPECT_EQ(cut.frames, expected);
  EXPECT_EQ(cut.scrap.size(), 429u);
  EXPECT_TRUE(cut.residual.empty());
}

}  // namespace
}  // namespace jz::core
