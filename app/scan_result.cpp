// Scan result rules: adopt the typed drive when it answered, else the only drive, else nothing.
#include "app/scan_result.h"

#include <QChar>
#include <QStringList>

namespace scan {

Decision Evaluate(const std::vector<FoundDrive>& devices, const QString& typed_can_id, int baud_name_count) {
  Decision decision;
  for (const FoundDrive& drive : devices)
    decision.drives[drive.can_id] = {drive.master_id, drive.baud_index};

  bool typed_ok = false;
  const uint32_t typed = typed_can_id.toUInt(&typed_ok, 16);
  if (!typed_ok) return decision;  // nothing to compare with: the map alone is kept

  if (const auto found = decision.drives.find(typed); found != decision.drives.end()) {
    decision.adopt = {typed, found->second.first};
    return decision;
  }

  if (decision.drives.size() == 1) {
    const auto& [can_id, value] = *decision.drives.begin();
    decision.adopt = {can_id, value.first};
    if (baud_name_count > 0 && value.second < static_cast<uint32_t>(baud_name_count))
      decision.baud_index = value.second;
  } else {
    decision.clear_id_edits = true;
  }
  QString list;
  for (const auto& [can_id, value] : decision.drives)
    list += QStringLiteral("0x%1, ").arg(can_id, 2, 16, QChar('0')).toUpper();
  if (!list.isEmpty()) list.chop(2);
  decision.warn = true;
  decision.typed_id_hex = QStringLiteral("%1").arg(typed, 2, 16, QChar('0'));
  decision.drive_count = static_cast<int>(decision.drives.size());
  decision.found_ids = list;
  return decision;
}

}  // namespace scan
