// EDS (CiA 306) reading: the object dictionary's data type names and their sizes in bytes.
#pragma once

#include <QString>

// Size in bytes of a data type given by its name: 1 for uint8 and int8, 2 for uint16 and int16, 4 for
// uint32, int32 and float32, 8 for float64, -1 for String (variable length), 0 for any other name.
// The comparison is exact and case-sensitive: "string" and "UINT8" are unknown names.
int parseDataTypeDLC(QString dataType);
