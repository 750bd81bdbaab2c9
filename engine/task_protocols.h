// Frame descriptions of the drive's UART console replies and calibration stream records. Each
// factory builds a new FrameSpec; the tasks hand it to the receive store's pulls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/esc_inf.h"
#include "engine/frame_extractor.h"

namespace jz::core::proto {

// Read-parameter reply: 'g', 4 * version payload bytes, 0xAA.
inline constexpr uint8_t kReadParamStart = 'g';
inline constexpr uint8_t kReadParamEnd = 0xAA;
inline constexpr size_t kReadParamMinLength = 130;  // record version 32

FrameSpec MakeReadParamSpec();
FrameSpec MakeWriteParamSpec();
FrameSpec MakeReadVersionSpec();
FrameSpec MakePreCalculateSpec();
FrameSpec MakeCalStreamSpec();
FrameSpec MakeCalJudgeSpec();
FrameSpec MakeCalOutStreamSpec(bool new_format);
FrameSpec MakeCalCompMotorSpec();
FrameSpec MakeCalAckSpec(uint8_t code);

// Length of a read-parameter reply starting at `data` while more bytes may still arrive. A shorter
// reply is taken only once every longer one is ruled out by its missing end byte: a payload byte
// that happens to be 0xAA at a shorter reply's end must not cut a longer record short. nullopt:
// cannot tell yet; 0: no reply can start here.
std::optional<size_t> ReadParamReplyLength(const uint8_t* data, size_t available);
// The same once no further bytes will come (the drive went quiet): the longest reply whose end
// byte is present. nullopt when none is.
std::optional<size_t> ReadParamReplyLengthAtEnd(const uint8_t* data, size_t available);
// Finds the first complete read-parameter reply in bytes that were left over when a pull ended
// (a version-32 reply is only told apart from the start of a longer one by the silence after it).
bool CutReadParamReplyAtEnd(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* out);
// Decodes a whole reply frame into the record; the version follows from its length.
bool ParseReadParamReply(const uint8_t* frame, size_t len, EscInf* out);

}  // namespace jz::core::proto
