// The progress rule the firmware panels share: a value outside 0..100 shows as 0, not as a clipped bar.
#pragma once

namespace firmware_progress {
constexpr int Clamp(int value) { return value >= 0 && value <= 100 ? value : 0; }
}  // namespace firmware_progress
