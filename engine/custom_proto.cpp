// The custom frame builder and its parametrised CRC.
#include "engine/custom_proto.h"

#include <algorithm>

namespace jz::core {

namespace {

// Mirrors the low `width` bits. For example, ReverseBits(0x01, 8) gives 0x80 and ReverseBits(0x03,
// 8) gives 0xC0.
uint32_t ReverseBits(uint32_t value, int width) {
  uint32_t out = 0;
  for (int i = 0; i < width; ++i)
    if (value & (1u << i)) out |= 1u << (width - 1 - i);
  return out;
}

// Only the low `count` bytes of value are kept. For example, 0x1234 with count 2 appends 34 12.
void AppendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Same truncation as above, highest byte first: 0x1234 with count 2 appends 12 34.
void AppendBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends one field; false with `error` set when the field cannot be built.
bool AppendField(const CustomField& field, const std::vector<uint8_t>& file_data, uint32_t counter,
                 std::vector<uint8_t>& bytes, std::string& error) {
  // A source value above 7 matches no case and reaches the final return, appending nothing.
  // kFixedByte and kU8 both take the low byte of value.
  switch (static_cast<CustomSource>(field.source)) {
    case CustomSource::kFixedByte:
    case CustomSource::kU8:
      AppendLittleEndian(bytes, field.value, 1);
      return true;
    case CustomSource::kU16LE:
      AppendLittleEndian(bytes, field.value, 2);
      return true;
    case CustomSource::kU16BE:
      AppendBigEndian(bytes, field.value, 2);
      return true;
    case CustomSource::kU32LE:
      AppendLittleEndian(bytes, field.value, 4);
      return true;
    case CustomSource::kU32BE:
      AppendBigEndian(bytes, field.value, 4);
      return true;
    case CustomSource::kFileData: {
      // The offset must fall inside the file data, so an empty data file fails every file field,
      // even one of length 0.
      if (field.offset < 0 || static_cast<size_t>(field.offset) >= file_data.size()) {
        error = "file offset out of range: " + std::to_string(field.offset);
        return false;
      }
      if (field.length < 0) {
        error = "file data length is negative: " + std::to_string(field.length);
        return false;
      }
      const size_t start = static_cast<size_t>(field.offset);
      // A length past the end is cut without error. For example, offset 10, length 8 and a 14-byte
      // file copy 4 bytes.
      const size_t count = std::min(static_cast<size_t>(field.length), file_data.size() - start);
      bytes.insert(bytes.end(), file_data.begin() + start, file_data.begin() + start + count);
      return true;
    }
    case CustomSource::kCounter:
      // A width of 0 gives 1 byte and 6 gives 4.
      AppendLittleEndian(bytes, counter, std::clamp(field.length, 1, 4));
      return true;
  }
  return true;  // unknown kinds add nothing
}

}  // namespace

uint32_t ComputeCrc(const uint8_t* data, size_t len, int width, uint32_t poly, uint32_t init, bool msb_first,
                    bool ref_in, bool ref_out, uint32_t xor_out) {
  // mask keeps the register at `width` bits. top is the bit tested before each MSB-first shift.
  width = std::clamp(width, 8, 32);
  const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  const uint32_t top = 1u << (width - 1);
  uint32_t crc = init & mask;
  if (data == nullptr) len = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint32_t byte = ref_in ? ReverseBits(data[i], 8) : data[i];
    if (msb_first) {
      // MSB-first puts the byte into the register's top eight bits; for width 8 the shift is 0.
      // Example: width 8, poly 0x07, init 0 and byte 0x01 shift up to 0x80, and the eighth step
      // gives 0x107, masked to 0x07.
      crc ^= byte << (width - 8);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & top) ? (crc << 1) ^ poly : crc << 1;
    } else {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
    }
    // Masking after each byte drops bits shifted past the width, so the shifts never spill.
    crc &= mask;
  }
  // With no data the result is init, reflected if ref_out is set, XOR xor_out.
  if (ref_out) crc = ReverseBits(crc, width);
  return (crc ^ xor_out) & mask;
}

CustomFrameResult BuildCustomFrame(const CustomFrameDef& def, const std::vector<uint8_t>& file_data,
                                   uint32_t counter) {
  CustomFrameResult result;
  const auto checksum = static_cast<CustomChecksum>(def.checksum);
  // This frame is accepted empty. Empty fields with a checksum still go on and append the checksum
  // of zero bytes.
  if (def.fields.empty() && checksum == CustomChecksum::kNone) {
    result.ok = true;
    return result;
  }
  for (const CustomField& field : def.fields)
    if (!AppendField(field, file_data, counter, result.bytes, result.error)) return result;

  std::vector<uint8_t>& bytes = result.bytes;
  if (checksum != CustomChecksum::kNone) {
    // range_end is exclusive. A 6-byte frame with start -1 and end -1 covers bytes 0..5. A start
    // past the frame with end -1 fails as an invalid range.
    const size_t start = static_cast<size_t>(std::max(def.range_start, 0));
    const size_t end = def.range_end < 0 ? bytes.size() : static_cast<size_t>(def.range_end);
    if (end < start || end > bytes.size()) {
      result.error = "invalid checksum range";
      return result;
    }
    const uint8_t* range = bytes.data() + start;
    const size_t count = end - start;
    // sum and x are only used by the XOR and SUM kinds. Bytes FF 02 give sum 0x101, so kSum
    // appends 01 and kSum16 appends 01 01.
    uint32_t sum = 0;
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) {
      sum += range[i];
      x ^= range[i];
    }
    // A checksum value above 5 passes the range check but matches no case, so nothing is appended.
    switch (checksum) {
      case CustomChecksum::kCrc8:
        AppendLittleEndian(bytes,
                           ComputeCrc(range, count, 8, def.crc8_poly, def.crc8_init, def.crc8_msb_first,
                                      def.crc8_ref_in, def.crc8_ref_out, def.crc8_xor_out),
                           1);
        break;
      case CustomChecksum::kCrc32:
        // Appended low byte first: 0x12345678 becomes 78 56 34 12.
        AppendLittleEndian(bytes,
                           ComputeCrc(range, count, 32, def.crc32_poly, def.crc32_init, def.crc32_msb_first,
                                      def.crc32_ref_in, def.crc32_ref_out, def.crc32_xor_out),
                           4);
        break;
      case CustomChecksum::kXor:
        bytes.push_back(x);
        break;
      case CustomChecksum::kSum:
        AppendLittleEndian(bytes, sum, 1);
        break;
      case CustomChecksum::kSum16:
        AppendLittleEndian(bytes, sum, 2);
        break;
      case CustomChecksum::kNone:
        break;
    }
  }

  // The limit counts the appended checksum. On failure the built bytes are kept in the result.
  if (bytes.size() > def.max_length) {
    result.error =
        "frame too long: " + std::to_string(bytes.size()) + " > max " + std::to_string(def.max_length);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace jz::core
