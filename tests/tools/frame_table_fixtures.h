// Shared fixtures of the frame table tests (header only: the test folder builds only its *_test.cpp files):
// frame records by field, the model checker's reports as test failures, and the rows a model shows.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <memory>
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
  for (int i = 0; i < CANFrameData::kMaxDataBytes; ++i) frame.data[i] = static_cast<uint8_t>(i * 17 + fields.seq);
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

// Runs QAbstractItemModelTester over a model and collects what it reports, so that a broken rule fails the
// test with the checker's words instead of ending the process. Checkers alive at once share one list.
class CheckedModel {
 public:
  explicit CheckedModel(QAbstractItemModel* model) {
    if (Depth()++ == 0) {
      Failures().clear();
      Previous() = qInstallMessageHandler(&Collect);
    }
    tester_ = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~CheckedModel() {
    tester_.reset();
    if (--Depth() == 0) qInstallMessageHandler(Previous());
  }
  QStringList failures() const { return Failures(); }

 private:
  static QStringList& Failures() {
    static QStringList failures;
    return failures;
  }
  static int& Depth() {
    static int depth = 0;
    return depth;
  }
  static QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::strcmp(context.category, "qt.modeltest") == 0 && type != QtDebugMsg) {
      Failures().append(message);
      return;
    }
    if (Previous()) Previous()(type, context, message);
  }

  std::unique_ptr<QAbstractItemModelTester> tester_;
};

// The `seq` of every row of a model, top to bottom (column 0 holds it).
inline std::vector<uint32_t> SeqColumn(const QAbstractItemModel& model) {
  std::vector<uint32_t> seqs;
  seqs.reserve(static_cast<size_t>(model.rowCount()));
  for (int row = 0; row < model.rowCount(); ++row) seqs.push_back(model.index(row, 0).data().toUInt());
  return seqs;
}

}  // namespace frame_table_test
