// The program's checksum routines: each is a published CRC (or a plain XOR) whose exact variant,
// length width and empty-input result the drive, the adapters and the analysis features rely on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// MSB-first table of the CRC-32 polynomial 0x04C11DB7 (entry 1 is the polynomial itself).
extern const std::array<uint32_t, 256> crcTable;
// Filled by CRC_8X1_TAB_Creat; all zeros before that.
extern unsigned char CRC_8X1[256];

// CRC-32/BZIP2 (check 0xFC891918). Empty input gives 0, not the CRC of nothing.
uint32_t GetCRC32(unsigned char* data, unsigned short len);
// CRC-32/MPEG-2 (check 0x0376E6E7); empty input gives 0xFFFFFFFF.
uint32_t calculateCRC32(const std::vector<char>& data);
uint32_t calculate(const unsigned char* data, unsigned int len);
// CRC-16/X-25 (check 0x906E).
int crc16_x25(const unsigned char* data, unsigned short len);
// CRC-16/ARC (check 0xBB3D).
uint16_t CRC16_IBM(unsigned char* data, unsigned int len);
// Table-driven over CRC_8X1, which is the identity: the XOR of all bytes (0 before the table is built).
uint8_t CRC_C(unsigned char* data, unsigned char len);
void CRC_8X1_TAB_Creat();

namespace jz::core {

// CRC-8/MAXIM lookup table: reflected polynomial 0x8C.
extern const std::array<uint8_t, 256> kCrc8MaximTable;

// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, init 0xFFFFFFFF, no final XOR.
uint32_t Crc32(const uint8_t* data, size_t len);
// Reflected CRC-8 with polynomial 0x8C (0x31 reversed), no final XOR; init 0 is CRC-8/MAXIM-DOW.
uint8_t Crc8Maxim(const uint8_t* data, size_t len, uint8_t init);

}  // namespace jz::core
