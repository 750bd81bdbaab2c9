// MotorParameter: the five electrical and mechanical values the drive identifies in the pre-calculation,
// carried by value in the window's signal MotorParametersChanged. Pure value code: any thread.
#pragma once

#include <QMetaType>

struct MotorParameter {
  float Rs = 0;       // phase resistance, ohm
  float Ls = 0;       // phase inductance, H
  float Flux = 0;     // flux linkage, Wb
  float Damp = 0;     // viscous damping coefficient
  float Inertia = 0;  // rotor inertia, kg*m2
};
Q_DECLARE_METATYPE(MotorParameter)

// Registers the record under the name "MotorParameter" (queued signals, variants). Any number of calls.
void RegisterMotorParameterMetaType();
