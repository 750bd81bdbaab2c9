/*
 * Builds the byte stream a simulated drive sends during a sequence calibration, as SeqCalScript
 * describes it: a begin frame, stage frames placed between samples, result pages, table chunks, an
 * optional end frame and optional trailing samples. Each frame goes through the `put` lambda,
 * which counts frames, adds the script's fault frames ahead of the real one, and advances sequence
 * number and time only for the real one. SeqCalExpectedLut walks the same chunking and drop list
 * and returns what a receiver should rebuild, so the two loops must keep the same chunk indexing.
 */
#include "tests/support/seq_cal_stream.h"

#include <algorithm>
#include <cstring>

namespace jz::sim {

namespace {

// Copies the record's in-memory bytes, padding included, in host byte order.
template <typename Record>
std::vector<uint8_t> RecordBytes(const Record& r) {
  std::vector<uint8_t> b(sizeof(Record));
  std::memcpy(b.data(), &r, sizeof(Record));
  return b;
}

}  // namespace

// Every field follows from k alone, so tests can predict each sample: k = 2 gives ref 2000, fb
// 2003, err -2, raw1 4, raw2 6, stage 2.
calibration_sample_frame SeqCalScript::Sample(int k) const {
  calibration_sample_frame s{};
  s.ref = static_cast<uint16_t>(k * 1000);
  s.fb = static_cast<uint16_t>(k * 1000 + 3);
  s.err = static_cast<int16_t>(-k);
  s.raw0 = static_cast<uint16_t>(0x0ABC + k);
  s.raw1 = static_cast<uint16_t>(k * 2);
  s.raw2 = static_cast<uint16_t>(k * 3);
  s.stage = static_cast<uint8_t>(k % 4);
  s.flags = 0x07;
  return s;
}

std::vector<uint8_t> SeqCalStream(const SeqCalScript& sc) {
  std::vector<uint8_t> out;
  uint16_t sequence = 0;
  uint32_t time_us = 1000;
  int frame_no = 0;
  const uint8_t other_type = sc.cal_type == seqcal::kMotorSide ? seqcal::kOutputSide : seqcal::kMotorSide;
  // Fault copies reuse the real frame's sequence number and time; only the real frame advances
  // them, by one and by period_us.
  auto put = [&](uint8_t type, const std::vector<uint8_t>& payload, bool session_bound) {
    ++frame_no;
    if (sc.garbage) {
      static const uint8_t kNoise[] = {'J', 0x00, 'Z', 'J', 'J', 0x10, 0x01, 0xFF};
      out.insert(out.end(), std::begin(kNoise), std::end(kNoise));
    }
    if (sc.mix_other_type) {
      auto f = seqcal::BuildFrame(other_type, type, sc.session, sequence, time_us, payload);
      out.insert(out.end(), f.begin(), f.end());
    }
    // Applied only to session-bound frames (stages, samples, end), not to begin, result pages or
    // table chunks.
    if (sc.mix_other_session && session_bound) {
      auto f = seqcal::BuildFrame(sc.cal_type, type, static_cast<uint16_t>(sc.session + 1), sequence, time_us,
                                  payload);
      out.insert(out.end(), f.begin(), f.end());
    }
    if (sc.unknown_types) {
      auto f = seqcal::BuildFrame(sc.cal_type, 0x22, sc.session, sequence, time_us, {1, 2, 3});
      out.insert(out.end(), f.begin(), f.end());
    }
    if (sc.wrong_lengths) {
      auto f = seqcal::BuildFrame(sc.cal_type, seqcal::kStage, sc.session, sequence, time_us, {9, 1, 0, 0, 0, 0, 0});
      out.insert(out.end(), f.begin(), f.end());
    }
    auto f = seqcal::BuildFrame(sc.cal_type, type, sc.session, sequence, time_us, payload);
    // frame_no counts put calls, so with bad_crc the 5th, 10th and later frames are preceded by a
    // copy whose last byte is flipped.
    if (sc.bad_crc && frame_no % 5 == 0) {
      auto bad = f;
      bad[bad.size() - 1] ^= 0x5A;
      out.insert(out.end(), bad.begin(), bad.end());
    }
    out.insert(out.end(), f.begin(), f.end());
    ++sequence;
    time_us += sc.period_us;
  };

  calibration_begin_frame begin{};
  begin.algo = 2;
  begin.capabilities = 0x3C;
  begin.periodUs = sc.period_us;
  begin.tableEntries = sc.table_entries;
  begin.rawCh = sc.raw_ch;
  begin.fwMajor = 4;
  begin.fwMinor = 7;
  put(seqcal::kBegin, RecordBytes(begin), false);

  // With 40 samples and 3 stages, per_stage is 13 and stages go out before samples 0, 13 and 26;
  // sample 39 gets none because stage_no has reached 3. With no stages the modulus is samples+1,
  // but stage_no < 0 never holds, so no stage frame is sent.
  const int per_stage = sc.stages > 0 ? std::max(1, sc.samples / sc.stages) : sc.samples + 1;
  int stage_no = 0;
  for (int k = 0; k < sc.samples; ++k) {
    if (stage_no < sc.stages && k % per_stage == 0) {
      calibration_stage_frame st{};
      st.stage = static_cast<uint8_t>(stage_no + 1);
      // Direction alternates 1, -1, 1 for stages 1, 2, 3.
      st.dir = static_cast<int8_t>(stage_no % 2 ? -1 : 1);
      st.progress = static_cast<uint16_t>(k);
      st.extra[0] = 0xEE;
      put(seqcal::kStage, RecordBytes(st), true);
      ++stage_no;
    }
    put(seqcal::kSample, RecordBytes(sc.Sample(k)), true);
  }
  for (int p = 0; p < sc.result_pages; ++p) {
    // Each page holds its index, the page count and ten bytes p*16+i, e.g. page 1 holds 16..25.
    std::vector<uint8_t> page = {static_cast<uint8_t>(p), static_cast<uint8_t>(sc.result_pages)};
    for (int i = 0; i < 10; ++i) page.push_back(static_cast<uint8_t>(p * 16 + i));
    put(seqcal::kResult, page, false);
  }
  int chunk = 0;
  // The chunk index advances for dropped chunks too, so drop_chunks keeps naming the same chunks;
  // if kMaxLutCount is 21, 64 entries give chunks 0 to 3 of 21, 21, 21 and 1 entries.
  for (size_t start = 0; start < sc.table_entries; start += seqcal::kMaxLutCount, ++chunk) {
    const size_t count = std::min<size_t>(seqcal::kMaxLutCount, sc.table_entries - start);
    if (std::find(sc.drop_chunks.begin(), sc.drop_chunks.end(), chunk) != sc.drop_chunks.end()) continue;
    // Header bytes 1 and 2, the start index in little-endian order, the count in one byte and a 0,
    // followed by each value low byte first.
    std::vector<uint8_t> payload = {1, 2, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                    static_cast<uint8_t>(count), 0};
    for (size_t k = 0; k < count; ++k) {
      const uint16_t v = sc.LutValue(start + k);
      payload.push_back(static_cast<uint8_t>(v));
      payload.push_back(static_cast<uint8_t>(v >> 8));
    }
    put(seqcal::kLut, payload, false);
  }
  if (sc.send_end) {
    calibration_end_frame end{};
    end.result = sc.result;
    end.error = sc.error;
    end.lastStage = static_cast<uint8_t>(sc.stages);
    // Counts every put call including this end frame, but no fault copies.
    end.sent = static_cast<uint32_t>(frame_no + 1);
    // The size of the drop list, so duplicate indices or ones beyond the last chunk count too.
    end.dropped = static_cast<uint32_t>(sc.drop_chunks.size());
    end.dataCrc32 = 0xDEADBEEF;
    put(seqcal::kEnd, RecordBytes(end), true);
  }
  // Trailing samples restart at k = 0, repeating the first samples' contents under new sequence
  // numbers.
  for (int k = 0; k < sc.extra_samples; ++k) put(seqcal::kSample, RecordBytes(sc.Sample(k)), true);
  return out;
}

std::vector<uint16_t> SeqCalExpectedLut(const SeqCalScript& sc, std::vector<bool>* received) {
  // Entries of dropped chunks keep 0 and their mark stays false.
  std::vector<uint16_t> lut(sc.table_entries, 0);
  std::vector<bool> marks(sc.table_entries, false);
  int chunk = 0;
  for (size_t start = 0; start < sc.table_entries; start += seqcal::kMaxLutCount, ++chunk) {
    if (std::find(sc.drop_chunks.begin(), sc.drop_chunks.end(), chunk) != sc.drop_chunks.end()) continue;
    const size_t count = std::min<size_t>(seqcal::kMaxLutCount, sc.table_entries - start);
    for (size_t k = 0; k < count; ++k) {
      lut[start + k] = sc.LutValue(start + k);
      marks[start + k] = true;
    }
  }
  // Optional: null skips the marks.
  if (received) *received = marks;
  return lut;
}

}  // namespace jz::sim
