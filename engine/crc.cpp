// The program's checksum routines (see crc.h for the variant of each).
#include "engine/crc.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrc32MsbTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint8_t, 256> MakeCrc8MaximTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : crc >> 1;
    table[i] = crc;
  }
  return table;
}

uint32_t Crc32MsbUpdate(uint32_t crc, const uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i) crc = (crc << 8) ^ crcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

// Reflected bitwise CRC-16 as the standards define it.
uint16_t Crc16Reflected(const uint8_t* data, size_t len, uint16_t poly, uint16_t init) {
  uint16_t crc = init;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ poly) : crc >> 1;
  }
  return crc;
}

}  // namespace

const std::array<uint32_t, 256> crcTable = MakeCrc32MsbTable();

unsigned char CRC_8X1[256] = {};

uint32_t GetCRC32(unsigned char* data, unsigned short len) {
  if (len == 0 || data == nullptr) return 0;
  return Crc32MsbUpdate(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu;
}

uint32_t calculateCRC32(const std::vector<char>& data) {
  return jz::core::Crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

uint32_t calculate(const unsigned char* data, unsigned int len) { return jz::core::Crc32(data, len); }

int crc16_x25(const unsigned char* data, unsigned short len) {
  // CRC-16/X-25 of nothing is init XOR final XOR, which is 0; a null pointer counts as nothing.
  if (data == nullptr) return 0;
  return Crc16Reflected(data, len, 0x8408, 0xFFFF) ^ 0xFFFF;
}

uint16_t CRC16_IBM(unsigned char* data, unsigned int len) {
  if (data == nullptr) return 0;
  // Reflected input and output with polynomial 0x8005 equal the LSB-first form with 0xA001.
  return Crc16Reflected(data, len, 0xA001, 0x0000);
}

uint8_t CRC_C(unsigned char* data, unsigned char len) {
  uint8_t crc = 0;
  if (data == nullptr) return crc;
  for (unsigned i = 0; i < len; ++i) crc = CRC_8X1[crc ^ data[i]];
  return crc;
}

void CRC_8X1_TAB_Creat() {
  // A CRC-8 table of the polynomial 0x01: each step is a rotation by one bit, so eight steps
  // bring every entry back to its index.
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc << 1) ^ ((crc & 0x80) ? 0x01 : 0x00));
    CRC_8X1[i] = crc;
  }
}

namespace jz::core {

const std::array<uint8_t, 256> kCrc8MaximTable = MakeCrc8MaximTable();

uint32_t Crc32(const uint8_t* data, size_t len) {
  if (data == nullptr) len = 0;
  return Crc32MsbUpdate(0xFFFFFFFFu, data, len);
}

uint8_t Crc8Maxim(const uint8_t* data, size_t len, uint8_t init) {
  uint8_t crc = init;
  if (data == nullptr) return crc;
  for (size_t i = 0; i < len; ++i) crc = kCrc8MaximTable[crc ^ data[i]];
  return crc;
}

}  // namespace jz::core
