/*
 * Collects serial bytes in one mutex-guarded buffer, cuts out frames that begin with the two bytes
 * 'J','Z' and pass the seqcal header and CRC checks, and turns each frame into a typed signal
 * chosen by its message-type byte. append is the usual path. It adds bytes, lets extractLocked cut
 * every complete frame, and only then runs dispatchFrame on each one. dispatchFrame checks the
 * type and payload before a handle method reads the header fields and payload and emits. The small
 * helpers read those fields from a frame's raw bytes through the seqcal accessors.
 */
#include "transport/frameSearcher.h"

#include <algorithm>
#include <cstring>

#include "services/log.h"

namespace {

// Views the char storage as unsigned bytes, so header fields above 0x7F read as their byte values
// rather than as negative chars.
const uint8_t* Bytes(const std::vector<char>& v) { return reinterpret_cast<const uint8_t*>(v.data()); }

template <typename Record>
Record PayloadAs(const std::vector<char>& frame) {
  return seqcal::PayloadAs<Record>(Bytes(frame));
}

uint16_t Session(const std::vector<char>& f) { return seqcal::SessionOf(Bytes(f)); }
uint16_t Sequence(const std::vector<char>& f) { return seqcal::SequenceOf(Bytes(f)); }
uint32_t TimeUs(const std::vector<char>& f) { return seqcal::TimeOf(Bytes(f)); }
uint8_t CalType(const std::vector<char>& f) { return Bytes(f)[seqcal::kCalTypeAt]; }

}  // namespace

FrameSearcher::FrameSearcher(QObject* parent) : QObject(parent) { RegisterSequenceCalMetaTypes(); }

void FrameSearcher::append(const char* data, size_t len) {
  std::vector<std::vector<char>> frames;
  {
    std::lock_guard lock(mutex);
    // A zero length only retries extraction on what is already buffered, so data is not touched
    // then.
    if (len > 0) buffer.insert(buffer.end(), data, data + len);
    std::vector<char> frame;
    while (extractLocked(frame)) frames.push_back(std::move(frame));
  }
  // Frames are emitted in cut order. A receiver that calls clear here empties only bytes not yet
  // cut; the frames already in this list are still emitted.
  for (const auto& frame : frames) dispatchFrame(frame);
}

void FrameSearcher::clear() {
  std::lock_guard lock(mutex);
  buffer.clear();
}

size_t FrameSearcher::bufferedBytes() const {
  std::lock_guard lock(mutex);
  return buffer.size();
}

bool FrameSearcher::extractFrame(std::vector<char>& out) {
  std::lock_guard lock(mutex);
  return extractLocked(out);
}

bool FrameSearcher::extractLocked(std::vector<char>& out) {
  // Each pass either returns or drops at least one byte, so the loop ends. It drops the garbage
  // before a marker, or the marker's first byte when the header or CRC fails, which lets a later
  // 'J','Z' inside the rejected bytes be found.
  for (;;) {
    if (buffer.empty()) return false;
    static constexpr char kStart[] = {'J', 'Z'};
    auto at = std::search(buffer.begin(), buffer.end(), std::begin(kStart), std::end(kStart));
    if (at == buffer.end()) {
      // A trailing 'J' may be the first half of a marker split across two appends, so it is kept;
      // e.g. buffer "xxJ" becomes "J".
      if (buffer.back() == 'J') {
        buffer.erase(buffer.begin(), buffer.end() - 1);
      } else {
        buffer.clear();
      }
      return false;
    }
    buffer.erase(buffer.begin(), at);
    // A marker is found but the header is incomplete: keep everything from the marker on and wait
    // for more bytes.
    if (buffer.size() < seqcal::kHeaderSize) return false;
    const uint8_t* b = Bytes(buffer);
    if (!seqcal::HeaderPlausible(b)) {
      buffer.erase(buffer.begin());
      continue;
    }
    // The frame size is the one-byte payload length plus the fixed seqcal::kOverhead; e.g. a
    // length byte of 10 needs 10 + kOverhead buffered bytes.
    const size_t total = b[seqcal::kLengthAt] + seqcal::kOverhead;
    // The header is plausible but the frame is incomplete, so nothing is dropped until more bytes
    // arrive.
    if (buffer.size() < total) return false;
    if (!seqcal::CrcMatches(b)) {
      buffer.erase(buffer.begin());
      continue;
    }
    out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
    return true;
  }
}

void FrameSearcher::dispatchFrame(const std::vector<char>& frame) {
  const uint8_t type = Bytes(frame)[seqcal::kMsgTypeAt];
  const size_t n = Bytes(frame)[seqcal::kLengthAt];
  if (!seqcal::KnownType(type)) {
    Logger::info(QStringLiteral("FrameSearcher: unknown MsgType 0x%1, skipping").arg(type, 2, 16, QLatin1Char('0')),
                 "dispatchFrame");
    return;
  }
  // A payload that seqcal::PayloadLawful rejects for this type is dropped without a log, unlike an
  // unknown type.
  if (!seqcal::PayloadLawful(type, n, Bytes(frame) + seqcal::kHeaderSize)) return;
  switch (type) {
    case seqcal::kBegin:
      handleBegin(frame);
      break;
    case seqcal::kStage:
      handleStage(frame);
      break;
    case seqcal::kSample:
      handleSample(frame);
      break;
    case seqcal::kResult:
      handleResult(frame);
      break;
    case seqcal::kLut:
      handleLut(frame);
      break;
    case seqcal::kEnd:
      handleEnd(frame);
      break;
    default:
      break;
  }
}

void FrameSearcher::handleBegin(const std::vector<char>& frame) {
  emit beginReceived(CalType(frame), PayloadAs<calibration_begin_frame>(frame), Session(frame), Sequence(frame));
}

void FrameSearcher::handleStage(const std::vector<char>& frame) {
  emit stageReceived(CalType(frame), PayloadAs<calibration_stage_frame>(frame), Session(frame), Sequence(frame),
                     TimeUs(frame));
}

void FrameSearcher::handleSample(const std::vector<char>& frame) {
  emit sampleReceived(CalType(frame), PayloadAs<calibration_sample_frame>(frame), TimeUs(frame), Session(frame),
                      Sequence(frame));
}

void FrameSearcher::handleResult(const std::vector<char>& frame) {
  const uint8_t* p = Bytes(frame) + seqcal::kHeaderSize;
  const size_t n = Bytes(frame)[seqcal::kLengthAt];
  // Page index and count go out separately, yet the emitted payload still holds all n bytes,
  // including those first two.
  emit resultReceived(CalType(frame), p[0], p[1], std::vector<uint8_t>(p, p + n));
}

void FrameSearcher::handleLut(const std::vector<char>& frame) {
  const uint8_t* p = Bytes(frame) + seqcal::kHeaderSize;
  // Payload bytes read here: bytes 0 and 1 are table id and value format, bytes 2-3 the start
  // index, byte 4 the value count, and 16-bit values follow from byte 6; e.g. a count of 3 reads
  // bytes 6-11.
  std::vector<uint16_t> values(p[4]);
  for (size_t k = 0; k < values.size(); ++k) values[k] = seqcal::ReadU16(p + 6 + 2 * k);
  emit lutReceived(CalType(frame), p[0], p[1], seqcal::ReadU16(p + 2), std::move(values));
}

void FrameSearcher::handleEnd(const std::vector<char>& frame) {
  emit endReceived(CalType(frame), PayloadAs<calibration_end_frame>(frame), Session(frame));
}
