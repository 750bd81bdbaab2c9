// One live calibration sample: made by the calibration tasks, drawn by the live plot and copied
// (never read) by the Qt task bridge on its way to the GUI thread.
#pragma once

#include <cstdint>
#include <type_traits>

namespace jz::core {

struct CalFrame {
  float refer = 0.0f;  // reference angle, radians
  float real = 0.0f;   // measured angle, radians
  float err = 0.0f;    // angle error, radians
  uint16_t raw = 0;    // raw encoder count (16384 per revolution); 0 where the stream has none
  uint16_t count = 0;  // sample index of the old stream; 0 elsewhere
  float ad_h1 = 0.0f;  // Hall reading 1 / 800
  float ad_h2 = 0.0f;  // Hall reading 2 / 800
};

// Frames travel in vectors between threads and into plots: keep the record a flat 24-byte value.
static_assert(sizeof(CalFrame) == 24, "CalFrame is a 24-byte record");
static_assert(std::is_trivially_copyable_v<CalFrame>, "CalFrame is copied as plain bytes");

}  // namespace jz::core
