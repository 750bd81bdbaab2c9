// Tests of the CAN frame table model: display texts, status tables, the bounded append and clearing.
#include <gtest/gtest.h>

#include <QMetaType>
#include <QSignalSpy>
#include <algorithm>
#include <cstring>

#include "tests/support/shipped_catalogue.h"
#include "tests/tools/checked_model.h"
#include "tests/tools/frame_table_fixtures.h"
#include "tools/canframemodel.h"

namespace {

using frame_table_test::Batch;
using frame_table_test::CheckedModel;
using frame_table_test::MakeFrame;
using frame_table_test::SeqColumn;

// A fresh one-row model for each call, so the frame sits alone in row 0. Returns the display text
// of the chosen column.
QString Cell(const CANFrameData& frame, int column) {
  CANFrameModel model;
  model.appendFrames({frame});
  return model.index(0, column).data().toString();
}

// Fills all of data with 0xAB and then overwrites the head, so each byte shown past the head reads
// "ab". The length is set on its own, so it can exceed the buffer.
CANFrameData WithData(uint8_t len, std::initializer_list<uint8_t> head) {
  CANFrameData frame = MakeFrame({.len = len});
  std::fill(std::begin(frame.data), std::end(frame.data), 0xAB);
  std::copy(head.begin(), head.end(), frame.data);
  return frame;
}

struct CellCase {
  const char* why;
  CANFrameData frame;
  int column;
  QString expected;
};

TEST(CANFrameModel, ShowsEachFieldAsTheTableReadsIt) {
  CANFrameData full_stamp = MakeFrame({});
  // Fills all 16 timestamp bytes, so the model must stop at 16 characters rather than read on for
  // a NUL.
  std::memcpy(full_stamp.timestamp, "23:59:59.999-ABC", 16);  // no terminating NUL
  // The text for 64 bytes: "01 02" and then 62 "ab" pairs, joined by single spaces, matching what
  // WithData fills in.
  const QString bytes64 = [] {
    QStringList hex;
    for (int i = 0; i < 64; ++i) hex << (i < 2 ? QStringLiteral("0%1").arg(i + 1) : QStringLiteral("ab"));
    return hex.join(' ');
  }();
  // Columns as the cases use them: 0 sequence, 1 timestamp, 2 data or remote, 3 standard or
  // extended, 4 CAN type, 5 identifier, 7 length, 8 data. A length of 200 keeps its number but
  // shows at most 64 bytes.
  const CellCase cases[] = {
      {"sequence number", MakeFrame({.seq = 4242}), 0, "4242"},
      {"timestamp up to its NUL", MakeFrame({.timestamp = "08:15:00.120"}), 1, "08:15:00.120"},
      {"a 16-character timestamp without NUL shows whole", full_stamp, 1, "23:59:59.999-ABC"},
      {"data frame", MakeFrame({.isDataFrame = true}), 2, "数据帧"},
      {"remote frame", MakeFrame({.isDataFrame = false}), 2, "远程帧"},
      {"standard identifier", MakeFrame({.extended = false}), 3, "标准帧"},
      {"extended identifier", MakeFrame({.extended = true}), 3, "扩展帧"},
      {"classic CAN", MakeFrame({.protoType = 0}), 4, "CAN"},
      {"CAN FD", MakeFrame({.protoType = 1}), 4, "FDCAN"},
      {"CAN FD with bit-rate switch", MakeFrame({.protoType = 2}), 4, "FD加速"},
      {"unknown frame format", MakeFrame({.protoType = 9}), 4, ""},
      {"identifier 5 without leading zeros", MakeFrame({.id = 5}), 5, "0X5"},
      {"upper case, upper-case X", MakeFrame({.id = 0x7ff}), 5, "0X7FF"},
      {"eight significant hex digits of a 29-bit identifier", MakeFrame({.id = 0x1ABCDEF0}), 5, "0X1ABCDEF0"},
      {"length 0", MakeFrame({.len = 0}), 7, "0"},
      {"length 0 shows no data", MakeFrame({.len = 0}), 8, ""},
      {"lower-case pairs, one space between", WithData(3, {0x01, 0xA0, 0xFF}), 8, "01 a0 ff"},
      {"64 bytes", WithData(64, {0x01, 0x02}), 8, bytes64},
      {"a length byte of 200 keeps its number", WithData(200, {0x01, 0x02}), 7, "200"},
      {"a length byte of 200 shows only the 64 bytes held", WithData(200, {0x01, 0x02}), 8, bytes64},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Cell(c.frame, c.column), c.expected);
  }
}

TEST(CANFrameModel, SequenceCellHoldsTheNumberItself) {
  CANFrameModel model;
  model.appendFrames({MakeFrame({.seq = 7})});
  const QVariant seq = model.index(0, 0).data();
  // The cell holds the number as a ULongLong rather than as text, so sorting compares numbers.
  EXPECT_EQ(seq.typeId(), QMetaType::ULongLong);  // a long capture numbers its rows beyond 32 bits
  EXPECT_EQ(seq.toULongLong(), 7u);
}

struct StatusCase {
  bool usb_adapter;
  uint8_t status;
  QString expected;
};

// With the USB flag set, codes 0 to 3 have texts and any other code shows as a decimal number, so
// 0x11 shows "17". Without it, 0 to 3 and 0x11 to 0x13 have texts, and every other code, 7 and
// 0xFF among them, falls to one shared text.
TEST(CANFrameModel, StatusTextsOfBothAdapters) {
  const StatusCase cases[] = {
      {true, 0, "接收成功"},
      {true, 1, "接收失败"},
      {true, 2, "发送成功"},
      {true, 3, "发送失败"},
      {true, 7, "7"},
      {true, 0x11, "17"},
      {false, 0, "心跳数据"},
      {false, 1, "接收失败"},
      {false, 2, "发送失败"},
      {false, 3, "波特率设置失败"},
      {false, 0x11, "接收成功"},
      {false, 0x12, "发送成功"},
      {false, 0x13, "波特率设置成功"},
      {false, 7, "位置命令"},
      {false, 0xFF, "位置命令"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.usb_adapter << " status " << int(c.status));
    // Formats 0, 1, 2 and an unknown 7 all give the same status text.
    for (uint8_t proto : {0, 1, 2, 7}) {  // the frame format never changes the text
      EXPECT_EQ(CANFrameModel::statusDisplay(c.status, c.usb_adapter, proto), c.expected);
    }
    // The status column shows the same text as statusDisplay for that frame's flag and status.
    EXPECT_EQ(Cell(MakeFrame({.status = c.status, .usbAdapter = c.usb_adapter}), 6), c.expected);
  }
}

TEST(CANFrameModel, CentresEveryCellAndAnswersNothingOutsideTheTable) {
  CANFrameModel model;
  model.appendFrames(Batch(1, 2));
  for (int column = 0; column < 9; ++column) {
    EXPECT_EQ(model.index(1, column).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter)) << column;
    EXPECT_FALSE(model.index(1, column).data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.index(1, column).data(Qt::EditRole).isValid());
  }
  // An invalid index, row 2 of a two-row model, and column 9 all answer an empty QVariant.
  EXPECT_FALSE(model.data(QModelIndex()).isValid());
  EXPECT_FALSE(model.index(2, 0).data().isValid());
  EXPECT_FALSE(model.index(0, 9).data().isValid());
  EXPECT_EQ(model.columnCount(), 9);
  // Cells take no edits.
  EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(CANFrameModel, HeaderTitlesHorizontalOnly) {
  CANFrameModel model;
  const QStringList titles = {"序号", "时间戳", "帧类型",   "帧格式",  "CAN类型",
                              "ID",   "状态",   "数据长度", "数据内容"};
  for (int section = 0; section < 9; ++section) {
    EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), titles[section]);
    EXPECT_FALSE(model.headerData(section, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
  }
  // Sections 9 and -1 fall outside the nine columns and answer nothing.
  EXPECT_FALSE(model.headerData(9, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
}

// Switched to English, the table reads as the shipped catalogue gives it.
TEST(CANFrameModel, ReadsInTheShippedEnglish) {
  // The catalogue is loaded before the model is built and stays loaded for the whole test.
  ShippedEnglish english;
  ASSERT_TRUE(english.loaded());
  CANFrameModel model;
  const QStringList titles = {"Index", "Timestamp", "Type", "Format", "canType", "ID", "Status", "DataLen", "Data"};
  for (int section = 0; section < 9; ++section) {
    EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), titles[section]) << section;
  }
  const StatusCase statuses[] = {
      {true, 0, "Rx Succ."},      {true, 1, "Rx Fail"},      {true, 2, "Tx Succ."},   {true, 3, "Tx Fail"},
      {true, 7, "7"},             {false, 0, "Heartbeat"},   {false, 1, "Rx Fail"},   {false, 2, "Tx Fail"},
      {false, 3, "Baud Set Fail"}, {false, 0x11, "Rx Succ."}, {false, 0x12, "Tx Succ."}, {false, 0x13, "Baud Set OK"},
      {false, 7, "Pos Cmd"},
  };
  // Only format 0 is checked here, since the format does not change the status text.
  for (const StatusCase& c : statuses) {
    EXPECT_EQ(CANFrameModel::statusDisplay(c.status, c.usb_adapter, 0), c.expected)
        << "flag " << c.usb_adapter << " status " << int(c.status);
  }
  const CellCase cells[] = {
      {"data frame", MakeFrame({.isDataFrame = true}), 2, "Data"},
      {"remote frame", MakeFrame({.isDataFrame = false}), 2, "Remote"},
      {"standard identifier", MakeFrame({.extended = false}), 3, "Standard"},
      {"extended identifier", MakeFrame({.extended = true}), 3, "Extended"},
      {"classic CAN", MakeFrame({.protoType = 0}), 4, "CAN"},
      {"CAN FD", MakeFrame({.protoType = 1}), 4, "FDCAN"},
      {"CAN FD with bit-rate switch", MakeFrame({.protoType = 2}), 4, "FD Acc"},
  };
  for (const CellCase& c : cells) EXPECT_EQ(Cell(c.frame, c.column), c.expected) << c.why;
}

// 99990 rows plus 30 more makes 100020, which is 20 over the cap of 100000. The model emits one
// insertion of rows 99990 to 100019 and then one removal of rows 0 to 19.
TEST(CANFrameModel, TrimsToTheCapInOneRemovalAfterOneInsertion) {
  CANFrameModel model;
  model.appendFrames(Batch(1, 99990));
  CheckedModel checked(&model);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  int largest_count_seen = 0;
  // Taken when the removal signal fires, which is after the removal, so this shows the count once
  // the trim has happened.
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { largest_count_seen = model.rowCount(); });

  model.appendFrames(Batch(99991, 30));

  EXPECT_EQ(model.rowCount(), 100000);
  EXPECT_EQ(largest_count_seen, 100000);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 99990);
  EXPECT_EQ(inserted[0][2].toInt(), 100019);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 0);
  EXPECT_EQ(removed[0][2].toInt(), 19);
  // The sequence numbers now run from 21 to 100020.
  EXPECT_EQ(model.index(0, 0).data().toUInt(), 21u);  // the first 20 old rows are gone
  EXPECT_EQ(model.index(99999, 0).data().toUInt(), 100020u);
  EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join('\n').toStdString();
}

TEST(CANFrameModel, ClearingResetsAndKeepsTheSequenceOfLaterRows) {
  // The second argument sets the cap to 50.
  CANFrameModel model(nullptr, 50);
  CheckedModel checked(&model);
  model.appendFrames(Batch(1, 40));
  model.appendFrames(Batch(41, 40));  // 80 rows: 30 leave
  EXPECT_EQ(SeqColumn(model).front(), 31u);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  model.clearFrames();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 0);
  // The 3 new rows keep their own sequence numbers, 81 to 83, after the clear.
  model.appendFrames(Batch(81, 3));
  EXPECT_EQ(SeqColumn(model), (std::vector<uint32_t>{81, 82, 83}));
  // 3 rows plus 120 makes 123, and keeping the newest 50 leaves sequences 154 to 203.
  model.appendFrames(Batch(84, 120));  // one batch above the cap keeps its newest rows
  EXPECT_EQ(model.rowCount(), 50);
  EXPECT_EQ(SeqColumn(model).front(), 154u);
  EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join('\n').toStdString();
}

// Building a model registers CANFrameData and its list type by name, so rows can travel in a
// QVariant and through queued signals.
TEST(CANFrameModel, RowsCrossQueuedSignalsAsRegisteredTypes) {
  CANFrameModel model;  // registers the types
  EXPECT_EQ(QMetaType::fromName("CANFrameData"), QMetaType::fromType<CANFrameData>());
  EXPECT_EQ(QMetaType::fromName("QList<CANFrameData>"), QMetaType::fromType<QList<CANFrameData>>());
  const QVariant carried = QVariant::fromValue(Batch(5, 2));
  EXPECT_EQ(carried.value<QList<CANFrameData>>().at(1).seq, 6u);
  // A default-built frame has length 0 and identifier 0.
  EXPECT_EQ(CANFrameData().len, 0);
  EXPECT_EQ(CANFrameData().id, 0u);
}

}  // namespace
