// EDS (CiA 306) reading: the object dictionary's data type names and their sizes in bytes.
#include "canopen/EDSParser.h"

#include <array>

namespace {

struct TypeSize {
  const char* name;
  int bytes;
};

constexpr std::array<TypeSize, 9> kTypeSizes = {{
    {"uint8", 1},
    {"int8", 1},
    {"uint16", 2},
    {"int16", 2},
    {"uint32", 4},
    {"int32", 4},
    {"float32", 4},
    {"float64", 8},
    {"String", -1},  // visible strings have no fixed size
}};

}  // namespace

int parseDataTypeDLC(QString dataType) {
  for (const TypeSize& type : kTypeSizes) {
    if (dataType == QLatin1String(type.name)) return type.bytes;
  }
  return 0;
}
