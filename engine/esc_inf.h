// The drive's parameter record: one 32-bit word per parameter identifier (RID), and the converter
// between the record and the payload that the UART console protocol carries (one LE word per
// carried RID, in kParamRidOrder). Pure value type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace jz::core {

// The record version is the number of payload words. Other values are possible: a payload parsed
// with another word count carries that count.
enum class ParamVersion : uint8_t {
  kV32 = 32,
  kV37 = 37,
  kV39 = 39,
};

inline constexpr size_t kParamWordCount = 64;  // RIDs 0..63; 0..40 are in use
inline constexpr size_t kParamRidCount = 41;

// The order in which the payload carries the RIDs; RIDs 37 and 38 are never carried.
inline constexpr std::array<uint8_t, 39> kParamRidOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 39, 40};

enum class ParamKind : uint8_t { kFloat, kUnsigned };

struct ParamInfo {
  std::string_view name;  // the name shown, imported and exported
  ParamKind kind;
};

// By RID, 0..40; RIDs 37 and 38 have no parameter (empty name).
inline constexpr std::array<ParamInfo, kParamRidCount> kParamInfo = {{
    {"UV_Value", ParamKind::kFloat},   {"KT_Value", ParamKind::kFloat},  {"OT_Value", ParamKind::kFloat},
    {"OC_Value", ParamKind::kFloat},   {"ACC", ParamKind::kFloat},       {"DEC", ParamKind::kFloat},
    {"MAX_SPD", ParamKind::kFloat},    {"MST_ID", ParamKind::kUnsigned}, {"ESC_ID", ParamKind::kUnsigned},
    {"TIMEOUT", ParamKind::kUnsigned}, {"cmode", ParamKind::kUnsigned},  {"Damp", ParamKind::kFloat},
    {"Inertia", ParamKind::kFloat},    {"hw_ver", ParamKind::kUnsigned}, {"sw_ver", ParamKind::kUnsigned},
    {"SN", ParamKind::kUnsigned},      {"POLE", ParamKind::kUnsigned},   {"Rs", ParamKind::kFloat},
    {"Ls", ParamKind::kFloat},         {"Flux", ParamKind::kFloat},      {"Gr", ParamKind::kFloat},
    {"PMAX", ParamKind::kFloat},       {"VMAX", ParamKind::kFloat},      {"TMAX", ParamKind::kFloat},
    {"I_BW", ParamKind::kFloat},       {"KP_ASR", ParamKind::kFloat},    {"KI_ASR", ParamKind::kFloat},
    {"KP_APR", ParamKind::kFloat},     {"KI_APR", ParamKind::kFloat},    {"OV_Value", ParamKind::kFloat},
    {"GREF", ParamKind::kFloat},       {"GREF2", ParamKind::kFloat},     {"V_BW", ParamKind::kFloat},
    {"IQ_cl", ParamKind::kFloat},      {"VL_cl", ParamKind::kFloat},     {"can_br", ParamKind::kUnsigned},
    {"sub_ver", ParamKind::kUnsigned}, {"", ParamKind::kUnsigned},       {"", ParamKind::kUnsigned},
    {"KP_MAX", ParamKind::kFloat},     {"KD_MAX", ParamKind::kFloat},
}};

struct EscInf {
  std::array<uint32_t, kParamWordCount> words{};
  ParamVersion version = static_cast<ParamVersion>(0);

  // False, record unchanged, for a null pointer or a length other than 4 * version. On success
  // every RID the payload does not carry is 0.
  bool ParsePayload(const uint8_t* data, size_t len, ParamVersion v);
  // Empty for a version other than 32, 37 or 39.
  std::vector<uint8_t> SerializePayload() const;
};

// Payload bytes of a record version (4 per word); 0 for a version that is never serialised.
size_t ParamPayloadSize(ParamVersion v);

}  // namespace jz::core
