/*
 * Encode dispatches on the mode index. MIT goes to EncodeMit's bit-packed codes. The position,
 * velocity and torque modes write IEEE single floats through PutFloat. PVT mixes a float position
 * with two 16-bit codes from SaturatedCode. FieldsOf names the edits a mode's Values come from,
 * and ParseValue screens each typed text before it reaches them.
 */
#include "app/control_payload.h"

#include <cmath>
#include <cstring>

#include "transport/Utils.h"

namespace control_mode {

namespace {

constexpr double kPi = 3.1415926;  // the program's constant for rpm, not the library's pi
constexpr int kPositionBits = 16;
constexpr int kGainBits = 12;
constexpr float kVelocityCodeScale = 100.0f;
constexpr float kCurrentCodeScale = 10000.0f;

void PutFloat(QByteArray& bytes, int at, float value) {
  uint32_t word = 0;
  // memcpy copies the float's bit pattern, and the loop writes it low byte first whatever the host
  // order. So 1.0f (0x3F800000) goes out as 00 80 3F at offsets 1 to 3 after a leading 00.
  std::memcpy(&word, &value, sizeof(word));
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

void PutU16(QByteArray& bytes, int at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

QByteArray EncodeMit(const Values& v, const Ranges& r) {
  const auto p = static_cast<uint32_t>(float_to_uint(v.position, r.posMin, r.posMax, kPositionBits));
  const auto w = static_cast<uint32_t>(float_to_uint(v.velocity, r.velMin, r.velMax, kGainBits));
  const auto kp = static_cast<uint32_t>(float_to_uint(v.kp, r.kpMin, r.kpMax, kGainBits));
  const auto kd = static_cast<uint32_t>(float_to_uint(v.kd, r.kdMin, r.kdMax, kGainBits));
  const auto t = static_cast<uint32_t>(float_to_uint(v.torque, r.torMin, r.torMax, kGainBits));
  QByteArray bytes(8, '\0');
  bytes[0] = static_cast<char>(p >> 8);
  bytes[1] = static_cast<char>(p & 0xFF);
  // With 12-bit codes, w >> 4 is velocity's top 8 bits. Its low nibble then shares byte 3 with
  // kp's top four bits (kp >> 8), so two 12-bit codes fill three bytes.
  bytes[2] = static_cast<char>(w >> 4);
  bytes[3] = static_cast<char>(((w & 0xF) << 4) | (kp >> 8));
  bytes[4] = static_cast<char>(kp & 0xFF);
  bytes[5] = static_cast<char>(kd >> 4);
  bytes[6] = static_cast<char>(((kd & 0xF) << 4) | (t >> 8));
  bytes[7] = static_cast<char>(t & 0xFF);
  return bytes;
}

}  // namespace

// For example, 60 rpm gives 60 x 3.1415926 / 30 = 6.2831852 rad/s.
float RpmToRadPerSecond(float rpm) { return static_cast<float>(static_cast<double>(rpm) * kPi / 30.0); }

std::vector<FieldSource> FieldsOf(int mode) {
  switch (mode) {
    case kMit:
      return {{"POSEdit", Field::kPosition},
              {"VELEdit", Field::kVelocity},
              {"KPEdit", Field::kKp},
              {"KDEdit", Field::kKd},
              {"TOREdit", Field::kTorque}};
    case kPositionVelocity:
      return {{"POSEdit_POS", Field::kPosition}, {"VELEdit_POS", Field::kVelocity}};
    case kVelocity:
      return {{"VELEdit_VEL", Field::kVelocity}};
    case kPvt:
      return {{"POSEdit_PVT", Field::kPosition}, {"VELEdit_PVT", Field::kVelocity}, {"IEdit", Field::kCurrent}};
    case kPeriodicPosition:
      return {{"POSEdit_PERI", Field::kPosition}, {"VELEdit_PERI_POS", Field::kVelocity}};
    case kPeriodicVelocity:
      return {{"VELEdit_PERI", Field::kVelocity}};
    case kPeriodicTorque:
      return {{"TOREdit_PERI", Field::kTorque}};
    default:
      return {};
  }
}

uint16_t SaturatedCode(float scaled) {
  if (!(scaled > 0.0f)) return 0;  // also NaN
  // For example, a current of 7 A scales to 70000 and saturates to 0xFFFF, while a negative
  // velocity gives 0.
  if (scaled > 65535.0f) return 0xFFFF;
  return static_cast<uint16_t>(scaled);
}

QByteArray Encode(int mode, const Values& v, const Ranges& r) {
  QByteArray bytes(8, '\0');
  switch (mode) {
    case kMit:
      return EncodeMit(v, r);
    case kPositionVelocity:
    case kPeriodicPosition:
      PutFloat(bytes, 0, v.position);
      PutFloat(bytes, 4, v.velocity);
      return bytes;
    case kVelocity:
    case kPeriodicVelocity:
      PutFloat(bytes, 0, v.velocity);
      // The float is written first, so shrinking to 4 bytes keeps exactly it.
      bytes.resize(4);
      return bytes;
    case kPeriodicTorque:
      PutFloat(bytes, 0, v.torque);
      bytes.resize(4);
      return bytes;
    case kPvt:
      // PVT layout: position float at bytes 0 to 3, velocity code at 4 and 5, current code at 6
      // and 7, each low byte first.
      PutFloat(bytes, 0, v.position);
      PutU16(bytes, 4, SaturatedCode(v.velocity * kVelocityCodeScale));
      PutU16(bytes, 6, SaturatedCode(v.current * kCurrentCodeScale));
      return bytes;
    default:
      return bytes;
  }
}

std::optional<float> ParseValue(const QString& text) {
  bool ok = false;
  const float value = text.trimmed().toFloat(&ok);
  // Surrounding blanks are trimmed, and std::isfinite refuses what toFloat reads as infinity or
  // NaN.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString HexText(const QByteArray& bytes) { return QString::fromLatin1(byteArrayToHexChars(bytes)).toUpper(); }

}  // namespace control_mode
