// Shared fixtures of the frame table tests and benchmark (header only: the test folder builds only its
// *_test.cpp files): frame records by field and the rows a model shows.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/canframemodel.h"

namespace frame_table_test {

struct FrameFields {
  uint32_t seq = 0;
  uint32_t id = 0x7FF;
  uint8_t len = 8;
  uint8_t protoType = kClassicCan;
  bool isDataFrame = true;
  bool extended = false;
  uint8_t status = 0;
  bool usbAdapter = true;
  const char* timestamp = "12:00:00.000";
};

inline CANFrameData MakeFrame(const FrameFields& fields) {
  CANFrameData frame;
  frame.seq = fields.seq;
  std::strncpy(frame.timestamp, fields.timestamp, sizeof frame.timestamp);
  frame.isDataFrame = fields.isDataFrame ? 1 : 0;
  frame.extended = fields.extended ? 1 : 0;
  frame.protoType = fields.protoType;
  frame.status = fields.status;
  frame.len = fields.len;
  for (int i = 0; i < CANFrameData::kMaxDataBytes; ++i)
    frame.data[i] = static_cast<uint8_t>(i * 17 + fields.seq);
  frame.id = fields.id;
  frame.statusTableFlag = fields.usbAdapter;
  return frame;
}

// `count` classic frames numbered from `first_seq`, with identifiers first_id, first_id + 1, ...
inline QList<CANFrameData> Batch(uint32_t first_seq, int count, uint32_t first_id = 0x100, uint8_t len = 8) {
  QList<CANFrameData> frames;
  frames.reserve(count);
  for (int i = 0; i < count; ++i) {
    frames.append(MakeFrame({.seq = first_seq + uint32_t(i), .id = first_id + uint32_t(i), .len = len}));
  }
  return frames;
}

// The `seq` of every row of a model, top to bottom (column 0 holds it).
inline std::vector<uint32_t> SeqColumn(const QAbstractItemModel& model) {
  std::vector<uint32_t> seqs;
  seqs.reserve(static_cast<size_t>(model.rowCount()));
  for (int row = 0; row < model.rowCount(); ++row) seqs.push_back(model.index(row, 0).data().toUInt());
  return seqs;
}

}  // namespace frame_table_test
