// The drag payload of one object dictionary entry ("application/x-mystruct"): a SubIndexInfo written with
// QDataStream, default version, big-endian. Plain data: no widget.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "canopen/subIndexInfo.h"

inline const QString kSubIndexInfoMimeType = QStringLiteral("application/x-mystruct");

// index_num and sub_index_num as 32-bit signed integers, then parameter_name, object_type, storage_location,
// data_type, access_type, real_value, default_value and pdo_mapping as QDataStream strings.
QByteArray WriteSubIndexInfoPayload(const SubIndexInfo& info);
// The record, only when the bytes hold exactly one whole record: nothing missing, nothing left over.
std::optional<SubIndexInfo> ReadSubIndexInfoPayload(const QByteArray& payload);
