// Feeds a byte stream, raw or mostly sequence calibration frames (whole, corrupted, of unknown types, of unlawful
// lengths) between stray bytes, to FrameSearcher one byte at a time and then in uneven chunks. Every signal
// must stand for a frame of the stream with a valid CRC and the lawful payload length of its type, found in
// the bytes the searcher could still hold, after the previous frame; both feeds give the same signals.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "services/log.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "transport/frameSearcher.h"
#include "transport/sequence_cal_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One signal as the frame it claims: header fields where the signal carries them, payload bytes.
struct Emitted {
  uint8_t type = 0;
  uint8_t calType = 0;
  Bytes payload;
  bool skipByte5 = false;  // a table chunk: payload byte 5 is not passed on
  int session = -1;
  int sequence = -1;
  int64_t timeUs = -1;
  bool operator==(const Emitted&) const = default;
};

template <typename Record>
Bytes Raw(const Record& r) {
  Bytes b(sizeof r);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

void Record(FrameSearcher& s, std::vector<Emitted>* out) {
  QObject::connect(&s, &FrameSearcher::beginReceived, [out](uint8_t t, calibration_begin_frame b, uint16_t se,
                                                            uint16_t sq) {
    out->push_back({seqcal::kBegin, t, Raw(b), false, se, sq, -1});
  });
  QObject::connect(&s, &FrameSearcher::stageReceived, [out](uint8_t t, calibration_stage_frame st, uint16_t se,
                                                            uint16_t sq, uint32_t us) {
    out->push_back({seqcal::kStage, t, Raw(st), false, se, sq, us});
  });
  QObject::connect(&s, &FrameSearcher::sampleReceived, [out](uint8_t t, calibration_sample_frame sa, uint32_t us,
                                                             uint16_t se, uint16_t sq) {
    out->push_back({seqcal::kSample, t, Raw(sa), false, se, sq, us});
  });
  QObject::connect(&s, &FrameSearcher::resultReceived,
                   [out](uint8_t t, uint8_t page, uint8_t count, std::vector<uint8_t> payload) {
                     JZ_FUZZ_CHECK(payload.size() >= 2 && payload[0] == page && payload[1] == count);
                     out->push_back({seqcal::kResult, t, payload, false, -1, -1, -1});
                   });
  QObject::connect(&s, &FrameSearcher::lutReceived, [out](uint8_t t, uint8_t id, uint8_t format, uint16_t start,
                                                          std::vector<uint16_t> values) {
    Bytes p = {id, format, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
               static_cast<uint8_t>(values.size()), 0};
    for (uint16_t v : values) {
      p.push_back(static_cast<uint8_t>(v));
      p.push_back(static_cast<uint8_t>(v >> 8));
    }
    out->push_back({seqcal::kLut, t, p, true, -1, -1, -1});
  });
  QObject::connect(&s, &FrameSearcher::endReceived, [out](uint8_t t, calibration_end_frame e, uint16_t se) {
    out->push_back({seqcal::kEnd, t, Raw(e), false, se, -1, -1});
  });
}

// The frame starting at `at` and ending at or before `end` that `e` stands for.
bool Matches(const Bytes& s, size_t at, size_t end, const Emitted& e) {
  if (at + seqcal::kOverhead > end || s[at] != 'J' || s[at + 1] != 'Z') return false;
  const uint8_t* f = s.data() + at;
  if (!seqcal::HeaderPlausible(f)) return false;
  const size_t n = f[seqcal::kLengthAt];
  if (at + n + seqcal::kOverhead > end || !seqcal::CrcMatches(f)) return false;
  if (f[seqcal::kMsgTypeAt] != e.type || f[seqcal::kCalTypeAt] != e.calType) return false;
  if (!seqcal::PayloadLawful(e.type, n, f + seqcal::kHeaderSize) || n != e.payload.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!(e.skipByte5 && i == 5) && f[seqcal::kHeaderSize + i] != e.payload[i]) return false;
  if (e.session >= 0 && seqcal::ReadU16(f + seqcal::kSessionAt) != e.session) return false;
  if (e.sequence >= 0 && seqcal::ReadU16(f + seqcal::kSequenceAt) != e.sequence) return false;
  if (e.timeUs >= 0 && seqcal::ReadU32(f + seqcal::kTimeAt) != e.timeUs) return false;
  return true;
}

// A stream of frames of every kind and stray bytes, shaped by the input.
Bytes Stream(jz::fuzz::ByteReader& in) {
  static const uint8_t kTypes[] = {seqcal::kBegin, seqcal::kStage, seqcal::kSample, seqcal::kResult,
                                   seqcal::kLut,   seqcal::kEnd,   0,               3,
                                   34,             0x80};
  static const uint8_t kLawful[] = {12, 8, 14, 2, 48, 16, 0, 4, 10, 1};
  constexpr size_t kMaxStream = 2048;  // a few dozen frames: the byte-by-byte feed stays quick
  Bytes out;
  while (in.rest_size() > 0 && out.size() < kMaxStream) {
    const uint8_t op = in.Byte();
    if (op < 0x50) {  // stray bytes
      for (int i = 0; i < op % 8 + 1; ++i) out.push_back(in.Byte());
      continue;
    }
    const size_t k = in.Byte() % sizeof kTypes;
    size_t n = (op & 1) ? kLawful[k] : in.Byte() % 49;
    Bytes payload(n);
    for (auto& b : payload) b = in.Byte();
    if (kTypes[k] == seqcal::kLut && n >= 6 && (op & 1)) payload[4] = 21;
    Bytes f = seqcal::BuildFrame(in.Byte(), kTypes[k], in.Byte(), in.Byte(), in.Byte(), payload);
    if (op & 2) f[in.Byte() % f.size()] ^= static_cast<uint8_t>(1 << (op % 8));
    if (op & 4) f.resize(in.Byte() % f.size());
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without an event loop the logger's queued lines would pile up: unknown types are skipped unlogged.
  static const bool quiet = (Logger::setLogLevel(LogLevel::Warning), true);
  (void)quiet;
  jz::fuzz::ByteReader reader(data, size);
  const uint8_t mode = reader.Byte();
  size_t chunk = mode % 70 + 1;
  // High bit: the rest as it stands; otherwise a stream built from it.
  const Bytes stream = (mode & 0x80) ? Bytes(reader.rest(), reader.rest() + reader.rest_size()) : Stream(reader);

  // Byte by byte: before each byte the searcher holds less than one whole frame, so every frame cut
  // while this byte goes in lies within the last kOverhead + kMaxPayload bytes.
  FrameSearcher one;
  std::vector<Emitted> emitted;
  Record(one, &emitted);
  size_t previous_end = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    const size_t before = emitted.size();
    one.append(reinterpret_cast<const char*>(&stream[i]), 1);
    JZ_FUZZ_CHECK(one.bufferedBytes() < seqcal::kOverhead + seqcal::kMaxPayload);
    const size_t window = i + 1 > seqcal::kOverhead + seqcal::kMaxPayload ? i + 1 - seqcal::kOverhead - seqcal::kMaxPayload : 0;
    for (size_t k = before; k < emitted.size(); ++k) {
      size_t at = std::max(window, previous_end);
      while (at <= i && !Matches(stream, at, i + 1, emitted[k])) ++at;
      JZ_FUZZ_CHECK(at <= i);
      previous_end = at + stream[at + seqcal::kLengthAt] + seqcal::kOverhead;
    }
  }

  // Uneven chunks give the same emitted.
  FrameSearcher chunked;
  std::vector<Emitted> again;
  Record(chunked, &again);
  for (size_t pos = 0; pos < stream.size();) {
    const size_t n = chunk < stream.size() - pos ? chunk : stream.size() - pos;
    chunked.append(reinterpret_cast<const char*>(stream.data() + pos), n);
    pos += n;
    chunk = chunk * 7 % 71 + 1;
  }
  JZ_FUZZ_CHECK(again == emitted);
  return 0;
}
