// WaveData: one decoded feedback sample of the drive for the debug plots (position in rad, velocity in rad/s,
// torque in N-m), stamped with the window's received-frame count when it was decoded.
#pragma once

#include <QMetaType>

struct WaveData {
  float x = 0.0f;
  float position = 0.0f;
  float velocity = 0.0f;
  float torque = 0.0f;
};

Q_DECLARE_METATYPE(WaveData)
