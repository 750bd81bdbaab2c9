// Frame descriptions of the drive's UART console replies and calibration stream records.
#include "engine/task_protocols.h"

#include <array>
#include <initializer_list>
#include <string>

#include "engine/crc.h"

namespace jz::core::proto {

namespace {

// Reply lengths of record versions 39, 37 and 32, longest first.
constexpr std::array<size_t, 3> kReadParamLengths = {158, 150, 130};

// Header, minimum and fixed length all describe one exact-size frame.
FrameSpec FixedSpec(std::vector<uint8_t> header, size_t length, std::string name) {
  FrameSpec spec;
  spec.header = std::move(header);
  spec.min_length = length;
  spec.fixed_length = length;
  spec.fixed = true;
  spec.name = std::move(name);
  return spec;
}

// Accepts a frame whose first byte is one of `starts`.
auto FirstByteIn(std::initializer_list<uint8_t> starts) {
  // The list is copied into a vector owned by the lambda, because an initializer_list's storage
  // ends with this call.
  return [set = std::vector<uint8_t>(starts)](const uint8_t* data, size_t length) {
    if (length == 0) return false;
    for (uint8_t s : set)
      if (data[0] == s) return true;
    return false;
  };
}

// Needs the start byte, the end byte and one of the exact version lengths.
bool IsReadParamReply(const uint8_t* data, size_t length) {
  if (length == 0 || data[0] != kReadParamStart || data[length - 1] != kReadParamEnd) return false;
  for (size_t l : kReadParamLengths)
    if (length == l) return true;
  return false;
}

// Calibration stream record length by its first byte; 1 (below the minimum) for unknown bytes.
size_t CalStreamRecordLength(uint8_t first) {
  switch (first) {
    case 'F':
    case 'd':
      return 9;
    case 'I':
      return 1026;
    case 'c':
      return 6;
    case 'e':
    case 0x89:
      return 21;
    default:
      return 1;
  }
}

// The old record is 17 CRC-covered bytes plus a 4-byte little-endian CRC32, making 21.
constexpr size_t kOutStreamOldLength = 21;
constexpr size_t kOutStreamCrcCovered = 17;

}  // namespace

std::optional<size_t> ReadParamReplyLength(const uint8_t* data, size_t available) {
  if (available < kReadParamMinLength) return std::nullopt;
  for (size_t length : kReadParamLengths) {
    // Example: with 140 bytes this waits, since 158 is still possible. With 200 bytes it checks
    // data[157], then data[149], then data[129], and returns 0 if none is 0xAA.
    if (available < length) return std::nullopt;  // this longer reply is still possible
    if (data[length - 1] == kReadParamEnd) return length;
  }
  // No end byte at any reply's end: this 'g' starts no reply; let the extractor drop it.
  return 0;
}

std::optional<size_t> ReadParamReplyLengthAtEnd(const uint8_t* data, size_t available) {
  // Lengths beyond the bytes at hand are skipped. Example: with 140 bytes, 158 and 150 are skipped
  // and 130 is taken if data[129] is 0xAA.
  for (size_t length : kReadParamLengths)
    if (available >= length && data[length - 1] == kReadParamEnd) return length;
  return std::nullopt;
}

bool CutReadParamReplyAtEnd(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* out) {
  // Bytes before the first usable 'g' are dropped. out may be null to only test for a reply.
  for (size_t start = 0; start < bytes.size(); ++start) {
    if (bytes[start] != kReadParamStart) continue;
    const auto length = ReadParamReplyLengthAtEnd(bytes.data() + start, bytes.size() - start);
    if (!length) continue;
    if (out != nullptr) out->assign(bytes.begin() + start, bytes.begin() + start + *length);
    return true;
  }
  return false;
}

bool ParseReadParamReply(const uint8_t* frame, size_t len, EscInf* out) {
  if (frame == nullptr || out == nullptr || !IsReadParamReply(frame, len)) return false;
  const size_t payload = len - 2;
  // Start and end bytes are stripped. Example: 158 gives payload 156, version 39; 150 gives
  // version 37; 130 gives version 32.
  return out->ParsePayload(frame + 1, payload, static_cast<ParamVersion>(payload / 4));
}

FrameSpec MakeReadParamSpec() {
  FrameSpec spec;
  spec.header = {kReadParamStart};
  spec.min_length = kReadParamMinLength;
  spec.length = ReadParamReplyLength;
  spec.validate = IsReadParamReply;
  spec.name = "read_param_reply";
  return spec;
}

FrameSpec MakeWriteParamSpec() {
  FrameSpec spec = FixedSpec({'U', 'g'}, 3, "write_param_reply");
  // 'U' accepted, 'Z' refused by the drive; both are answers.
  spec.validate = [](const uint8_t* data, size_t length) {
    return length >= 3 && data[0] == 'U' && data[1] == 'g' && (data[2] == 'U' || data[2] == 'Z');
  };
  return spec;
}

FrameSpec MakeReadVersionSpec() { return FixedSpec({'f'}, 9, "read_version_reply"); }

FrameSpec MakePreCalculateSpec() { return FixedSpec({'e'}, 21, "precalculate_reply"); }

FrameSpec MakeCalStreamSpec() {
  FrameSpec spec;
  spec.min_length = 6;
  // The length comes from the first byte alone. An unknown byte yields 1, which validate then
  // refuses, since the checked length must equal the table's length.
  spec.length = [](const uint8_t* data, size_t available) -> std::optional<size_t> {
    if (available == 0) return std::nullopt;
    return CalStreamRecordLength(data[0]);
  };
  spec.validate = [](const uint8_t* data, size_t length) {
    if (length == 0 || CalStreamRecordLength(data[0]) != length) return false;
    // A 'c' record is accepted only with 'U' as its sixth byte.
    return data[0] != 'c' || data[5] == 'U';
  };
  spec.name = "cal_stream";
  return spec;
}

FrameSpec MakeCalJudgeSpec() {
  // An empty header, so frames are recognised only by validate's check of the first byte.
  FrameSpec spec = FixedSpec({}, 14, "cal_judge");
  spec.validate = FirstByteIn({'h'});
  return spec;
}

FrameSpec MakeCalOutStreamSpec(bool new_format) {
  if (new_format) {
    FrameSpec spec = FixedSpec({}, 13, "cal_out_stream_new");
    spec.validate = FirstByteIn({'h', 'v'});
    return spec;
  }
  FrameSpec spec = FixedSpec({}, kOutStreamOldLength, "cal_out_stream_old");
  spec.validate = [first_ok = FirstByteIn({'H', 'J', 'Z', 'h'})](const uint8_t* data, size_t length) {
    if (length < kOutStreamOldLength || !first_ok(data, length)) return false;
    const uint8_t* c = data + kOutStreamCrcCovered;
    // The stored CRC is read little-endian from bytes 17..20 and compared with the CRC32 of bytes
    // 0..16.
    const uint32_t stored = static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 8) |
                            (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[3]) << 24);
    return Crc32(data, kOutStreamCrcCovered) == stored;
  };
  return spec;
}

FrameSpec MakeCalCompMotorSpec() {
  FrameSpec spec = FixedSpec({'H'}, 1026, "cal_comp_table_out");
  spec.validate = FirstByteIn({'H'});
  return spec;
}

FrameSpec MakeCalAckSpec(uint8_t code) {
  // A two-byte ack, matched on its first byte by both the header and validate.
  FrameSpec spec = FixedSpec({code}, 2, "cal_ack");
  spec.validate = FirstByteIn({code});
  return spec;
}

}  // namespace jz::core::proto
