// QByteArray forms of the checksum routines (crc.h holds the variants).
#pragma once

#include <QByteArray>
#include <cstdint>

// CRC-32/MPEG-2 (check 0x0376E6E7); empty input gives 0xFFFFFFFF.
uint32_t calculateCRC32(const QByteArray& data);
// CRC-8/MAXIM-DOW over the first len bytes (check 0xA1); len is clamped to the array's size.
int CRC_8(QByteArray data, int len);
