// What the serial line loses before the hub's splitter makes frames of it, in the window's drop count: a frame
// start on the serial CAN adapter's line left without its rest, and read chunks dropped by the port's bounded
// queue. And the row numbers of a long capture, past 2^31 and 2^32, as the table shows and exports them.
#include <QFile>
#include <QTemporaryDir>
#include <mutex>

#include "app/pages/can_csv.h"
#include "tests/app/can_receive/can_receive_fixture.h"
#include "tests/support/pty_pair.h"

namespace can_receive_test {
namespace {

const QByteArray kFrameA = QByteArray::fromHex("AA 11 02 23 01 00 00 C1 C2 00 00 00 00 00 00 55");
const QByteArray kFrameB = QByteArray::fromHex("AA 11 08 45 02 00 00 B1 B2 B3 B4 B5 B6 B7 B8 55");

// The window with the serial CAN adapter open on a pseudo-terminal, as the device opening leaves it.
class SerialLineLossTest : public CanReceiveWindowTest {
 protected:
  void SetUp() override {
    CanReceiveWindowTest::SetUp();
    ASSERT_TRUE(pty.valid());
    access->hub()->setPortName(pty.slavePath());
    ASSERT_TRUE(access->hub()->CustomSerialPort::OpenSerialPort());
    access->hub()->setSerialCanAdapterOpen(true);
  }
  void TearDown() override {
    access->hub()->setSerialCanAdapterOpen(false);
    access->hub()->CloseSerialPort();
    // The engine's console store outlives the window: what a test read into it goes with the test.
    jz::core::DataCenter& console = jz::core::TaskManager::instance().uart_store;
    console.DrainUart();
    console.DrainDisplayUart();
    CanReceiveWindowTest::TearDown();
  }

  jz::test::PtyPair pty;
};

TEST_F(SerialLineLossTest, AFrameStartTheLineLeavesWithoutItsRestIsADroppedFrame) {
  // One write, one read: once A is counted, B's first 8 bytes are held for the rest of B.
  ASSERT_TRUE(pty.writeMaster(kFrameA + kFrameB.left(8)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->rxCount() == 1; }, kWaitMs));
  access->pull();
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: 0 条"));

  access->hub()->CloseSerialPort();
  access->pull();
  EXPECT_EQ(access->droppedCount(), 1u);
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: 1 条"));
  access->pull();
  EXPECT_EQ(access->droppedCount(), 1u) << "a loss is counted once";
  access->clearCount();
  access->pull();
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: 0 条"));
}

// The splitter is held up in its delivery to the console store (as a machine busy elsewhere may hold it)
// while more than the port's queue may hold is read: the oldest chunks go, and the status bar counts them as
// the 16-byte adapter frames their bytes held.
TEST_F(SerialLineLossTest, ChunksDroppedByThePortsBoundedQueueCountAsTheAdapterFramesTheyHeld) {
  CustomCDC* hub = access->hub();
  const QByteArray flood(64 * 1024, 'x');
  const size_t floods = CustomSerialPort::kChunkQueueCapacity / static_cast<size_t>(flood.size()) + 16;
  {
    const auto guard = jz::core::TaskManager::instance().uart_store.writer_guard();
    std::unique_lock held(guard->mutex);
    for (size_t i = 0; i < floods; ++i) ASSERT_TRUE(pty.writeMaster(flood));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->droppedChunkBytes() > 0; }, kWaitMs));
  }
  // Once every byte is read and split, nothing more is dropped: the count then holds still.
  uint64_t dropped = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const uint64_t before = dropped;
        dropped = hub->droppedChunkBytes();
        access->pull();
        return dropped == before && access->droppedCount() == (dropped + 15) / 16;
      },
      kWaitMs * 6));
  EXPECT_GE(dropped, 16u * static_cast<uint64_t>(flood.size()) - 64 * 1024)
      << "at least the flood beyond the bound, less what the reader still held";
  EXPECT_EQ(access->droppedLabel()->text(), QStringLiteral("丢弃: %1 条").arg((dropped + 15) / 16));
}

// The row number and the status bar's counts (received, sent, errors, dropped, the frame total behind the
// rate) are counted in 64 bits, so a capture left running for days neither wraps nor overflows them.
static_assert(CanReceiveTestAccess::kCountersHoldAWeek, "a counter of the CAN receive path is narrower than 64 bits");

// A week's capture numbers its rows beyond 32 bits: the table shows and exports the whole number.
TEST(CanRowNumbers, NumbersPast32BitsAreShownAndExportedWhole) {
  const uint64_t numbers[] = {(uint64_t{1} << 31) - 1, uint64_t{1} << 31, (uint64_t{1} << 32) + 1,
                              uint64_t{5} << 32};
  CANFrameModel model;
  QList<CANFrameData> rows;
  for (uint64_t number : numbers) {
    CANFrameData row;
    row.seq = number;
    row.id = 0x123;
    rows.append(row);
  }
  model.appendFrames(rows);
  ASSERT_EQ(model.rowCount(), 4);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  can_csv::ExportRequest request{dir.filePath(QStringLiteral("rows.csv")), {QStringLiteral("序号")}, {0}, {}};
  for (int row = 0; row < model.rowCount(); ++row) {
    SCOPED_TRACE(row);
    const QString shown = QString::number(numbers[row]);
    EXPECT_EQ(model.data(model.index(row, CANFrameModel::kSeqColumn)).toString(), shown);
    EXPECT_EQ(model.data(model.index(row, CANFrameModel::kSeqColumn)).toULongLong(), numbers[row]);
    request.rows.push_back(model.frameAt(row));
  }
  ASSERT_TRUE(can_csv::WriteFile(request).written);
  QFile file(request.fileName);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("\"序号\""), QStringLiteral("\"2147483647\""),
                                QStringLiteral("\"2147483648\""), QStringLiteral("\"4294967297\""),
                                QStringLiteral("\"21474836480\"")}));
}

}  // namespace
}  // namespace can_receive_test
