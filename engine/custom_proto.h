// The custom frame builder: a user-defined frame of constant, file-data and counter fields with an
// optional checksum, and the general parametrised CRC that its two CRC kinds follow. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jz::core {

enum class CustomSource : uint32_t {
  kFixedByte = 0,
  kU8 = 1,
  kU16LE = 2,
  kU16BE = 3,
  kU32LE = 4,
  kU32BE = 5,
  kFileData = 6,
  kCounter = 7,
};

enum class CustomChecksum : uint32_t {
  kNone = 0,
  kCrc8 = 1,
  kCrc32 = 2,
  kXor = 3,
  kSum = 4,
  kSum16 = 5,
};

// The dialog's texts, indexed by kind.
inline constexpr std::array<std::string_view, 8> kSourceNames = {"固定字节", "U8",    "U16LE",    "U16BE",
                                                                 "U32LE",    "U32BE", "文件数据", "计数器"};
inline constexpr std::array<std::string_view, 6> kChecksumNames = {"无",  "CRC8", "CRC32",
                                                                   "XOR", "SUM",  "SUM16"};

struct CustomField {
  std::string name;     // the user's label; not used in building
  uint32_t source = 0;  // CustomSource; kinds above 7 are skipped
  int32_t length = 0;   // file data: bytes to copy; counter: width in bytes (clamped to 1..4)
  int32_t offset = 0;   // file data: offset in the data file
  uint32_t value = 0;   // constant of the value kinds
};

struct CustomFrameDef {
  std::vector<CustomField> fields;
  uint32_t checksum = 0;     // CustomChecksum
  int32_t range_start = -1;  // negative: 0
  int32_t range_end = -1;    // exclusive; negative: end of the frame
  uint8_t crc8_poly = 0x8C;
  uint8_t crc8_init = 0;
  bool crc8_msb_first = false;
  bool crc8_ref_in = false;
  bool crc8_ref_out = false;
  uint8_t crc8_xor_out = 0;
  uint32_t crc32_poly = 0x04C11DB7;
  uint32_t crc32_init = 0xFFFFFFFF;
  bool crc32_msb_first = true;
  bool crc32_ref_in = false;
  bool crc32_ref_out = false;
  uint32_t crc32_xor_out = 0;
  uint64_t max_length = 64;  // checksum included
};

struct CustomFrameResult {
  bool ok = false;
  std::string error;  // empty when ok
  std::vector<uint8_t> bytes;
};

// Width 8 to 32. With msb_first false the polynomial is given bit-reversed (0x8C for 0x31).
uint32_t ComputeCrc(const uint8_t* data, size_t len, int width, uint32_t poly, uint32_t init, bool msb_first,
                    bool ref_in, bool ref_out, uint32_t xor_out);

// Errors: "file offset out of range: <offset>", "file data length is negative: <length>",
// "invalid checksum range", "frame too long: <n> > max <max>".
CustomFrameResult BuildCustomFrame(const CustomFrameDef& def, const std::vector<uint8_t>& file_data,
                                   uint32_t counter);

}  // namespace jz::core
