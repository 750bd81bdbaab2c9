// One main index (object) of the CANopen object dictionary: filled by the EDS parser, kept in the local
// database and shown as a top-level row of the dictionary tree.
#pragma once

#include <QString>

// A plain value type; the texts are stored as the EDS writes them, except data_type, which holds the type
// name that parseDataType gives (see subIndexInfo.h for the sub-index record).
struct IndexInfo {
  int index_num = 0;  // object index, 0x0001 ... 0xFFFF once parsed
  QString parameter_name;
  QString object_type;
  QString storage_location;
  QString data_type;
  QString access_type;
  QString real_value;  // never stored or parsed; only copies shown in the tree receive a value
  QString default_value;
  QString pdo_mapping;
  int sub_number = 0;  // number of sub-indexes including sub-index 0; 0 for a plain variable
};
