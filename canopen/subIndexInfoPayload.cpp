// The drag payload of one object dictionary entry ("application/x-mystruct").
#include "canopen/subIndexInfoPayload.h"

#include <QDataStream>
#include <QIODevice>

QByteArray WriteSubIndexInfoPayload(const SubIndexInfo& info) {
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out << qint32(info.index_num) << qint32(info.sub_index_num) << info.parameter_name << info.object_type
      << info.storage_location << info.data_type << info.access_type << info.real_value << info.default_value
      << info.pdo_mapping;
  return payload;
}

std::optional<SubIndexInfo> ReadSubIndexInfoPayload(const QByteArray& payload) {
  QDataStream in(payload);
  qint32 index = 0;
  qint32 sub_index = 0;
  SubIndexInfo info;
  in >> index >> sub_index >> info.parameter_name >> info.object_type >> info.storage_location >>
      info.data_type >> info.access_type >> info.real_value >> info.default_value >> info.pdo_mapping;
  // A short payload reads as a half-empty record with status ReadPastEnd; a longer one is not ours either.
  if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
  info.index_num = index;
  info.sub_index_num = sub_index;
  return info;
}
