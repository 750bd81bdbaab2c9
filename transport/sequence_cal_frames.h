// Sequence calibration frames as the drive streams them over its console during a sequence calibration:
// "JZ", 0x01, 0x10, calType, message type, (1 byte), payload length (0..48), session, sequence, time stamp
// (microseconds), payload, CRC-16/X-25 over bytes 2..15+n (low byte first). All fields little-endian.
#pragma once

#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/frame_extractor.h"

#pragma pack(push, 1)
struct calibration_begin_frame {
  uint8_t algo;
  uint8_t capabilities;
  uint16_t periodUs;
  uint16_t tableEntries;
  uint8_t rawCh;
  uint8_t reserved0;
  uint16_t fwMajor;
  uint8_t fwMinor;
  uint8_t reserved1;
};

struct calibration_stage_frame {
  uint8_t stage;
  int8_t dir;
  uint16_t progress;
  uint8_t extra[4];
};

struct calibration_sample_frame {
  uint16_t ref;
  uint16_t fb;
  int16_t err;
  uint16_t raw0;
  uint16_t raw1;
  uint16_t raw2;
  uint8_t stage;
  uint8_t flags;
};

struct calibration_end_frame {
  uint8_t result;
  uint8_t error;
  uint8_t lastStage;
  uint8_t reserved;
  uint32_t sent;
  uint32_t dropped;
  uint32_t dataCrc32;
};
#pragma pack(pop)

static_assert(sizeof(calibration_begin_frame) == 12);
static_assert(sizeof(calibration_stage_frame) == 8);
static_assert(sizeof(calibration_sample_frame) == 14);
static_assert(sizeof(calibration_end_frame) == 16);

namespace seqcal {

constexpr uint8_t kStart0 = 'J';
constexpr uint8_t kStart1 = 'Z';
constexpr uint8_t kFixed0 = 0x01;
constexpr uint8_t kFixed1 = 0x10;
constexpr size_t kHeaderSize = 16;
constexpr size_t kOverhead = 18;  // header + CRC
constexpr size_t kMaxPayload = 48;
constexpr uint8_t kMotorSide = 0x5A;
constexpr uint8_t kOutputSide = 0x5C;

enum MsgType : uint8_t { kBegin = 1, kStage = 2, kSample = 16, kResult = 32, kLut = 33, kEnd = 127 };
constexpr size_t kMaxLutCount = 21;

// Header field offsets.
constexpr size_t kCalTypeAt = 4;
constexpr size_t kMsgTypeAt = 5;
constexpr size_t kLengthAt = 7;
constexpr size_t kSessionAt = 8;
constexpr size_t kSequenceAt = 10;
constexpr size_t kTimeAt = 12;

// CRC-16/X-25: reflected 0x8408, initial 0xFFFF, final XOR 0xFFFF.
uint16_t Crc16X25(const uint8_t* data, size_t len);

// Bytes 0..2 of a plausible header (start bytes checked by the caller).
inline bool HeaderPlausible(const uint8_t* frame) {
  return frame[2] == kFixed0 && frame[3] == kFixed1 && frame[kLengthAt] <= kMaxPayload;
}
// The CRC of a complete frame of payload length frame[7] matches.
bool CrcMatches(const uint8_t* frame);
// The payload rule of the message type; false for an unknown type.
bool KnownType(uint8_t type);
bool PayloadLawful(uint8_t type, size_t payloadLength, const uint8_t* payload);

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Header fields and the payload record of a frame whose length has been checked.
inline uint16_t SessionOf(const uint8_t* frame) { return ReadU16(frame + kSessionAt); }
inline uint16_t SequenceOf(const uint8_t* frame) { return ReadU16(frame + kSequenceAt); }
inline uint32_t TimeOf(const uint8_t* frame) { return ReadU32(frame + kTimeAt); }
template <typename Record>
Record PayloadAs(const uint8_t* frame) {
  Record r{};
  std::memcpy(&r, frame + kHeaderSize, sizeof r);
  return r;
}

// Builds a whole frame (header, payload, CRC); used by the simulated drive and the tests.
std::vector<uint8_t> BuildFrame(uint8_t calType, uint8_t msgType, uint16_t session, uint16_t sequence,
                                uint32_t timeUs, const std::vector<uint8_t>& payload);

// The "seq_cal" frame description for the engine's frame extractor. Stricter than FrameSearcher: a
// CRC-valid frame of an unknown type or of a known type with a wrong payload length is rejected (one byte
// dropped, the search goes on inside it) instead of being consumed.
jz::core::FrameSpec SeqCalFrameSpec();

}  // namespace seqcal

struct SamplePoint {
  calibration_sample_frame sample{};
  uint32_t timeUs = 0;
  uint16_t sequence = 0;
};

struct StageChange {
  calibration_stage_frame stage{};
  uint32_t timeUs = 0;
};

// The whole outcome of one sequence calibration as the drive reported it.
struct SequenceCalData {
  uint8_t calType = 0;
  calibration_begin_frame begin{};
  std::vector<SamplePoint> samples;
  std::vector<StageChange> stages;
  std::map<uint8_t, std::vector<uint8_t>> resultPages;
  uint8_t tableId = 0;
  uint8_t valueFormat = 0;
  uint16_t tableEntries = 0;
  std::vector<uint16_t> lut;
  std::vector<bool> lutReceived;
  calibration_end_frame end{};

  size_t entriesReceived() const;
};

Q_DECLARE_METATYPE(calibration_begin_frame)
Q_DECLARE_METATYPE(calibration_stage_frame)
Q_DECLARE_METATYPE(calibration_sample_frame)
Q_DECLARE_METATYPE(calibration_end_frame)
Q_DECLARE_METATYPE(SequenceCalData)

// Registers the records and the vectors the sequence calibration signals carry, under their own names.
void RegisterSequenceCalMetaTypes();
