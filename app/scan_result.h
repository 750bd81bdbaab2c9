// What the window does with the result of a bus scan ("scan_device"): the map of the drives found,
// the drive it adopts, and the warning when the typed CAN id is not on the bus. Pure logic; the
// window applies it (result_routing.cpp).
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace scan {

struct FoundDrive {
  uint32_t can_id = 0;
  uint32_t master_id = 0;   // the identifier the drive answered on
  uint32_t baud_index = 0;  // the drive's CAN bit-rate index (low byte of can_br)
};

// CAN id to (answer identifier, bit-rate index), ascending by CAN id.
using DriveMap = std::map<uint32_t, std::pair<uint32_t, uint32_t>>;

struct Decision {
  DriveMap drives;
  // The drive whose CAN id and master id the window adopts.
  std::optional<std::pair<uint32_t, uint32_t>> adopt;
  // Index into the bit-rate names to show for the adopted drive.
  std::optional<uint32_t> baud_index;
  // The three id edits are emptied: no drive or several, none of them the typed one.
  bool clear_id_edits = false;
  // The typed id is not on the bus: warn with the typed id, the count and the list of ids found.
  bool warn = false;
  QString typed_id_hex;  // lower case, at least two digits
  int drive_count = 0;
  QString found_ids;     // "0X01, 0X1F" in ascending order
};

// `devices` in arrival order (a later answer of the same CAN id replaces an earlier one);
// `typed_can_id` as typed (hexadecimal); `baud_name_count` the number of bit-rate names known.
Decision Evaluate(const std::vector<FoundDrive>& devices, const QString& typed_can_id, int baud_name_count);

}  // namespace scan
