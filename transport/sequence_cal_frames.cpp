/*
 * Checks, builds and describes the drive's sequence calibration frames. The extractor's frame spec
 * first asks the length callback how many bytes a frame at the buffer head needs, then passes the
 * cut bytes to validate, which checks the header, the payload rule of the message type and the CRC
 * in that order. BuildFrame writes the same layout that CrcMatches and PayloadLawful check, so a
 * built frame passes validate when its payload obeys the type's rule. SequenceCalData is the
 * record a session fills from decoded frames, and the meta-type registration lets these records
 * travel through queued signals.
 */
#include "transport/sequence_cal_frames.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace seqcal {

// Processes bits least significant first, folding the reflected polynomial in whenever the low bit
// is set; the final inversion makes an untouched register of 0xFFFF come out as 0.
uint16_t Crc16X25(const uint8_t* data, size_t len) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
  }
  return static_cast<uint16_t>(crc ^ 0xFFFF);
}

// The CRC covers bytes 2 to 15+n and is stored low byte first right after the payload. For n = 8
// it covers 22 bytes (2..23) and is read from bytes 24 and 25 of a 26-byte frame.
bool CrcMatches(const uint8_t* frame) {
  const size_t n = frame[kLengthAt];
  // Reads the payload length from the frame itself, so the caller must already know that 18 +
  // frame[7] bytes are present.
  return Crc16X25(frame + 2, kHeaderSize - 2 + n) == ReadU16(frame + kHeaderSize + n);
}

bool KnownType(uint8_t type) {
  switch (type) {
    case kBegin:
    case kStage:
    case kSample:
    case kResult:
    case kLut:
    case kEnd:
      return true;
    default:
      return false;
  }
}

bool PayloadLawful(uint8_t type, size_t n, const uint8_t* payload) {
  switch (type) {
    case kBegin:
      return n == sizeof(calibration_begin_frame);
    case kStage:
      return n == sizeof(calibration_stage_frame);
    case kSample:
      return n == sizeof(calibration_sample_frame);
    case kResult:
      // A result payload only needs room for its two leading bytes; anything longer is accepted.
      return n >= 2;
    case kLut: {
      // Rejects payloads too short to hold byte 4, which carries the entry count.
      if (n <= 5) return false;
      const size_t count = payload[4];
      // Six leading bytes plus two per entry: 1 entry needs n = 8, and the maximum of 21 entries
      // needs n = 48, which equals the payload limit.
      return count >= 1 && count <= kMaxLutCount && n == 2 * (count + 3);
    }
    case kEnd:
      return n == sizeof(calibration_end_frame);
    default:
      return false;
  }
}

std::vector<uint8_t> BuildFrame(uint8_t calType, uint8_t msgType, uint16_t session, uint16_t sequence,
                                uint32_t timeUs, const std::vector<uint8_t>& payload) {
  // Byte 6 is always written as 0; the payload length is stored in one byte.
  std::vector<uint8_t> f = {kStart0, kStart1, kFixed0, kFixed1, calType, msgType, 0,
                            static_cast<uint8_t>(payload.size())};
  auto put16 = [&](uint16_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(session);
  put16(sequence);
  put16(static_cast<uint16_t>(timeUs));
  // Writing the two halves low first gives the same little-endian layout that TimeOf reads back.
  put16(static_cast<uint16_t>(timeUs >> 16));
  f.insert(f.end(), payload.begin(), payload.end());
  // Computed over everything after the start bytes, before the CRC itself is appended.
  put16(Crc16X25(f.data() + 2, f.size() - 2));
  return f;
}

jz::core::FrameSpec SeqCalFrameSpec() {
  jz::core::FrameSpec spec;
  spec.name = "seq_cal";
  spec.header = {kStart0, kStart1};
  spec.min_length = kOverhead;
  spec.fixed = false;
  spec.length = [](const uint8_t* data, size_t available) -> std::optional<size_t> {
    // Returning nothing asks the extractor to wait for more bytes until a whole header is present.
    if (available < kHeaderSize) return std::nullopt;
    if (!HeaderPlausible(data)) return 1;  // below the minimum: the extractor drops one byte
    // For example, a header that announces n = 14 asks for 32 bytes.
    return data[kLengthAt] + kOverhead;
  };
  spec.validate = [](const uint8_t* data, size_t length) {
    // The length is checked again because validate can receive bytes that the length callback did
    // not size.
    if (length < kOverhead || !HeaderPlausible(data)) return false;
    const size_t n = data[kLengthAt];
    if (length != n + kOverhead) return false;
    // An unknown message type fails here, since PayloadLawful returns false by default.
    if (!PayloadLawful(data[kMsgTypeAt], n, data + kHeaderSize)) return false;
    return CrcMatches(data);
  };
  return spec;
}

}  // namespace seqcal

size_t SequenceCalData::entriesReceived() const {
  // Counts the table slots that some LUT frame has filled, not the length of the table.
  return static_cast<size_t>(std::count(lutReceived.begin(), lutReceived.end(), true));
}

void RegisterSequenceCalMetaTypes() {
  static std::once_flag once;
  // call_once makes each session constructor that calls this register the types only the first
  // time, even when several threads call it together.
  std::call_once(once, [] {
    qRegisterMetaType<calibration_begin_frame>("calibration_begin_frame");
    qRegisterMetaType<calibration_stage_frame>("calibration_stage_frame");
    qRegisterMetaType<calibration_sample_frame>("calibration_sample_frame");
    qRegisterMetaType<calibration_end_frame>("calibration_end_frame");
    qRegisterMetaType<SequenceCalData>("SequenceCalData");
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<std::vector<uint8_t>>("std::vector<uint8_t>");
    qRegisterMetaType<std::vector<uint16_t>>("std::vector<uint16_t>");
  });
}
