// The drive's control modes and the data bytes of their command frames. Seven modes (0 MIT, 1 position-velocity,
// 2 velocity, 3 PVT, 4 periodic position, 5 periodic velocity, 6 periodic torque); a frame of mode m goes to
// identifier (CAN id & 0x7FF) + 0x100 x m. Values travel little-endian, the MIT frame packs fixed-point codes
// big-endian. Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace control_mode {

inline constexpr int kModeCount = 7;
inline constexpr int kMit = 0;
inline constexpr int kPositionVelocity = 1;
inline constexpr int kVelocity = 2;
inline constexpr int kPvt = 3;
inline constexpr int kPeriodicPosition = 4;
inline constexpr int kPeriodicVelocity = 5;
inline constexpr int kPeriodicTorque = 6;

// The rpm shown on the debug page and rad/s on the bus: rad/s = rpm x 3.1415926 / 30 (this constant
// everywhere, computed in double and rounded to single).
float RpmToRadPerSecond(float rpm);

enum class Field { kPosition, kVelocity, kKp, kKd, kTorque, kCurrent };

// An edit of the debug page and the value it holds.
struct FieldSource {
  const char* edit;  // object name
  Field field;
};

// The edits a mode's payload is read from; empty for an index outside 0..6.
std::vector<FieldSource> FieldsOf(int mode);

// The ranges of the MIT fixed-point codes.
struct Ranges {
  float posMin = -12.5f, posMax = 12.5f;
  float velMin = -30.0f, velMax = 30.0f;
  float kpMin = 0.0f, kpMax = 500.0f;
  float kdMin = 0.0f, kdMax = 5.0f;
  float torMin = -10.0f, torMax = 10.0f;
};

// Velocities in rad/s, current in A.
struct Values {
  float position = 0.0f;
  float velocity = 0.0f;
  float kp = 0.0f;
  float kd = 0.0f;
  float torque = 0.0f;
  float current = 0.0f;
};

// The data bytes of one command frame of `mode`: 8 bytes, 4 for the velocity and torque modes, 8 zero
// bytes for an index outside 0..6.
QByteArray Encode(int mode, const Values& values, const Ranges& ranges);

// A PVT code: `scaled` truncated towards zero and held within 0..0xFFFF (NaN gives 0).
uint16_t SaturatedCode(float scaled);

// A typed value: a finite number, or nothing (empty, a typo, "nan", "inf").
std::optional<float> ParseValue(const QString& text);

// "7F FF 7F F0 00 00 07 FF".
QString HexText(const QByteArray& bytes);

}  // namespace control_mode
