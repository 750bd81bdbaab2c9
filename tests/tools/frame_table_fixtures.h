// Shared fixtures of the frame table tests and benchmark (header only: the test folder builds only its
// *_test.cpp files): frame records by field, the rows a model shows, and a table-driven translator.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTranslator>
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

// A translator that answers from a table of (context, Chinese source) -> English, as the embedded catalogue
// does.
class TableTranslator : public QTranslator {
 public:
  explicit TableTranslator(QHash<QString, QString> english_by_context_and_source)
      : english_(std::move(english_by_context_and_source)) {}
  QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
    return english_.value(QString::fromUtf8(context) + '|' + QString::fromUtf8(source));
  }
  bool isEmpty() const override { return false; }

 private:
  QHash<QString, QString> english_;
};

// The English catalogue's entries for the frame table's texts.
inline QHash<QString, QString> FrameTableEnglish() {
  QHash<QString, QString> english;
  const std::pair<const char*, const char*> words[] = {
      {"数据帧", "Data"},      {"远程帧", "Remote"},      {"标准帧", "Standard"},  {"扩展帧", "Extended"},
      {"FD加速", "FD Acc"},    {"接收成功", "Rx Succ."},  {"接收失败", "Rx Fail"}, {"发送成功", "Tx Succ."},
      {"发送失败", "Tx Fail"}, {"心跳数据", "Heartbeat"}, {"位置命令", "Pos Cmd"}, {"序号", "Index"},
      {"时间戳", "Timestamp"}, {"帧类型", "Type"},        {"帧格式", "Format"},    {"CAN类型", "canType"},
      {"状态", "Status"},      {"数据长度", "DataLen"},   {"数据内容", "Data"},
  };
  for (const auto& [chinese, text] : words) {
    english.insert(QStringLiteral("CANFrameModel|") + QString::fromUtf8(chinese), QString::fromUtf8(text));
    english.insert(QStringLiteral("MainWindow|") + QString::fromUtf8(chinese), QString::fromUtf8(text));
  }
  return english;
}

}  // namespace frame_table_test
