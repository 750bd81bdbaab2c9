// QByteArray forms of the checksum routines.
#include "engine/crc_qt.h"

#include <algorithm>

#include "engine/crc.h"

uint32_t calculateCRC32(const QByteArray& data) {
  return jz::core::Crc32(reinterpret_cast<const uint8_t*>(data.constData()),
                         static_cast<size_t>(data.size()));
}

int CRC_8(QByteArray data, int len) {
  // A length past the array would read foreign memory: cover what is there.
  const qsizetype count = std::clamp<qsizetype>(len, 0, data.size());
  return jz::core::Crc8Maxim(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(count),
                             0);
}
