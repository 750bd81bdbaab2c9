// One sub-index of the CANopen object dictionary: filled by the EDS parser, kept in the local database,
// carried by the PDO mapping chips and handed to the transport hub's PDO mapping command.
#pragma once

#include <QString>

// A plain value type; the texts are stored as the EDS writes them, except data_type, which holds the type
// name (uint8, uint32, ...) that parseDataType gives and parseDataTypeDLC sizes.
struct SubIndexInfo {
  int index_num = 0;      // index of the owning object
  int sub_index_num = 0;  // the sub-index itself
  QString parameter_name;
  QString object_type;
  QString storage_location;
  QString data_type;
  QString access_type;
  QString real_value;  // never stored or parsed; only copies shown in the tree receive a value
  QString default_value;
  QString pdo_mapping;
};
