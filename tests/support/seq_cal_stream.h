// The simulated drive's sequence calibration stream: what it sends after ESC, 's', "Uc" / "Ul" (set it as
// the calibration script's stream of the side). Begin with its session number and table size, stages,
// samples, result pages, table chunks of up to 21 entries, end with result and error code, and the
// faults a line or a drive can add.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/sequence_cal_frames.h"

namespace jz::sim {

struct SeqCalScript {
  uint8_t cal_type = seqcal::kMotorSide;
  uint16_t session = 0x1234;
  uint16_t period_us = 500;
  uint16_t table_entries = 64;
  uint8_t raw_ch = 3;
  int stages = 3;
  int samples = 40;
  int result_pages = 2;
  uint8_t result = 0;
  uint8_t error = 0;
  uint16_t lut_seed = 7;
  bool send_end = true;  // false: the drive goes silent before its end message

  // Faults mixed into the stream.
  bool mix_other_type = false;     // every frame is also sent under the other calibration type
  bool mix_other_session = false;  // every sample and stage is also sent with another session number
  bool bad_crc = false;            // a corrupted copy of every 5th frame goes ahead of it
  bool unknown_types = false;      // CRC-valid frames of unknown message types in between
  bool wrong_lengths = false;      // CRC-valid stage frames with a 7-byte payload in between
  bool garbage = false;            // noise bytes between frames
  std::vector<int> drop_chunks{};  // table chunks (by index) that never go out
  int extra_samples = 0;           // samples that follow the end frame ("stream on")

  // The table values the drive computes.
  uint16_t LutValue(size_t i) const { return static_cast<uint16_t>(lut_seed * 977 + i * 31); }
  calibration_sample_frame Sample(int k) const;
};

std::vector<uint8_t> SeqCalStream(const SeqCalScript& script);
// The lut of the script, 0 where a dropped chunk never arrived; received marks alike.
std::vector<uint16_t> SeqCalExpectedLut(const SeqCalScript& script, std::vector<bool>* received = nullptr);

}  // namespace jz::sim
