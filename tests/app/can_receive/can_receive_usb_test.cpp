// The USB adapter's records in the real window: the emulated adapter behind real libusb, the driver's readers,
// unpacking and message centre, the window's subscriber and its receive path into counters, rows, the CAN
// store's task and display queues, the feedback decoder and the bus-load statistics; and the hub's direct
// parameter read answered by a simulated drive over the adapter.
#include <QElapsedTimer>
#include <QEvent>
#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "tests/app/can_receive/can_receive_fixture.h"
#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"
#include "tests/tasks/can/can_link_stack.h"
#include "tests/transport/usb/usb_fixture.h"
#include "widgets/canTxModel.h"

namespace can_receive_test {
namespace {

using jz::core::can_test::FrameOfSendRecord;
using jz::core::can_test::ReceiveRecordOf;
using usb_test::Bytes;
using usb_test::RxRecord;

constexpr uint8_t kReceivedEndpoint = 0x81;
constexpr uint8_t kEchoEndpoint = 0x83;
constexpr uint8_t kFd = 0x01, kEcho = 0x02, kBitRateSwitch = 0x04, kSentOk = 0x08;
constexpr uint32_t kExtendedBit = 1u << 30, kRemoteBit = 1u << 31;

// The window over an opened emulated adapter: the testbed and the adapter exist before the window
// initialises libusb; the driver's readers start after the window subscribed to its message centre.
class UsbReceiveTest : public CanReceiveWindowTest {
 protected:
  void SetUp() override {
    usb.Add();
    adapter = usb.adapter;
    CanReceiveWindowTest::SetUp();
    // A second subscriber after the window's: when it has seen a record, the window's queued call is posted.
    usb.Open([this] {
      fdcan_protocol::can_echo_topic_subscribe([this](fdcan_protocol::usb_rx_frame_t) { delivered.fetch_add(1); });
    });
  }

  void TearDown() override {
    usb.Close();
    CanReceiveWindowTest::TearDown();
    usb.Release();
  }

  // Pushes records and waits until the window has taken each of them through its receive path.
  void Deliver(uint8_t endpoint, const Bytes& records, int count) {
    const int target = delivered.load() + count;
    adapter->PushIn(endpoint, records);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.load() >= target; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !access->usbRecordsWaiting(); }, kWaitMs));
    QCoreApplication::processEvents();
  }

  usb_test::DirectlyOpenedAdapter usb;
  usb_test::EmulatedAdapter* adapter = nullptr;
  std::atomic<int> delivered{0};
};

TEST_F(UsbReceiveTest, EveryKindOfRecordReachesCountersRowsQueuesDecoderAndStatistics) {
  struct Case {
    const char* why;
    uint8_t endpoint;
    Bytes record;
    int rx, tx;
    int row;          // 1: a row appears
    int taskQueue;    // 1: the tasks see it
    int length;       // length shown and counted
    const char* type;     // column texts of the row
    const char* format;
    const char* canType;
    const char* status;
    int statsKind;    // 0 standard, 1 extended, 2 FD, -1 none
    int errorReports; // ErrorCntChanged(3, 5)
  };
  Bytes error8 = RxRecord(0, 8, 0, 0, 0xFF);
  error8[16 + 6] = 3;
  error8[16 + 7] = 5;
  Bytes error5 = RxRecord(0, 5, 0, 0, 0xFF);
  const Case cases[] = {
      {"received standard", kReceivedEndpoint, RxRecord(0x123, 8, 0, 0x10), 1, 0, 1, 1, 8, "数据帧", "标准帧", "CAN",
       "接收成功", 0, 0},
      {"received extended", kReceivedEndpoint, RxRecord(0x1ABCDE | kExtendedBit, 4, 0, 0x20), 1, 0, 1, 1, 4,
       "数据帧", "扩展帧", "CAN", "接收成功", 1, 0},
      {"received remote", kReceivedEndpoint, RxRecord(0x321 | kRemoteBit, 0), 1, 0, 1, 1, 0, "远程帧", "标准帧",
       "CAN", "接收成功", 0, 0},
      {"echo sent", kEchoEndpoint, RxRecord(0x7FF, 8, kEcho | kSentOk, 0x30), 0, 1, 1, 0, 8, "数据帧", "标准帧", "CAN",
       "发送成功", 0, 0},
      {"echo failed", kEchoEndpoint, RxRecord(0x7FF, 8, kEcho, 0x30, 0x01), 0, 1, 1, 0, 8, "数据帧", "标准帧", "CAN",
       "发送失败", 0, 0},
      {"FD", kReceivedEndpoint, RxRecord(0x141, 9, kFd, 0x40), 1, 0, 1, 1, 12, "数据帧", "标准帧", "FDCAN",
       "接收成功", 2, 0},
      {"FD with bit-rate switch, DLC 15", kReceivedEndpoint, RxRecord(0x142, 15, kFd | kBitRateSwitch, 0x50), 1, 0, 1,
       1, 64, "数据帧", "标准帧", "FD加速", "接收成功", 2, 0},
      {"classic with DLC 12 carries 8 bytes", kReceivedEndpoint, RxRecord(0x143, 12, 0, 0x60), 1, 0, 1, 1, 8, "数据帧",
       "标准帧", "CAN", "接收成功", 0, 0},
      {"error report, DLC 8", kReceivedEndpoint, error8, 0, 0, 0, 0, 0, "", "", "", "", -1, 1},
      {"error report, DLC 5", kReceivedEndpoint, error5, 0, 0, 0, 0, 0, "", "", "", "", -1, 0},
  };
  QSignalSpy errorReports(window.get(), &MainWindow::ErrorCntChanged);
  access->busLoadWindow() = new QWidget(window.get());  // statistics stay over the pulls
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const uint32_t rx = access->rxCount(), tx = access->txCount();
    const size_t tasks = store().can_size();
    const size_t decodedBefore = decoded.size();
    const int rowsBefore = rows();
    const int reportsBefore = static_cast<int>(errorReports.count());
    access->stats().Reset();
    Deliver(c.endpoint, c.record, 1);
    EXPECT_EQ(access->rxCount(), rx + c.rx);
    EXPECT_EQ(access->txCount(), tx + c.tx);
    EXPECT_EQ(store().can_size(), tasks + c.taskQueue);
    EXPECT_EQ(decoded.size(), decodedBefore + c.taskQueue);  // only received frames are decoded
    ASSERT_EQ(errorReports.count(), reportsBefore + c.errorReports);
    if (c.errorReports) {
      EXPECT_EQ(errorReports.last()[0].value<uint8_t>(), 3);
      EXPECT_EQ(errorReports.last()[1].value<uint8_t>(), 5);
    }
    const QList<int> expected = c.statsKind < 0 ? QList<int>() : QList<int>({c.length});
    EXPECT_EQ(access->stats().stdFrameLengths, c.statsKind == 0 ? expected : QList<int>());
    EXPECT_EQ(access->stats().extFrameLengths, c.statsKind == 1 ? expected : QList<int>());
    EXPECT_EQ(access->stats().fdFrameLengths, c.statsKind == 2 ? expected : QList<int>());
    access->pull();
    ASSERT_EQ(rows(), rowsBefore + c.row);
    if (!c.row) continue;
    const int row = rows() - 1;
    EXPECT_EQ(cell(row, CANFrameModel::kTypeColumn), QString::fromUtf8(c.type));
    EXPECT_EQ(cell(row, CANFrameModel::kFormatColumn), QString::fromUtf8(c.format));
    EXPECT_EQ(cell(row, CANFrameModel::kCanTypeColumn), QString::fromUtf8(c.canType));
    EXPECT_EQ(cell(row, CANFrameModel::kStatusColumn), QString::fromUtf8(c.status));
    EXPECT_EQ(cell(row, CANFrameModel::kLengthColumn), QString::number(c.length));
    const uint32_t id = (c.record[0] | c.record[1] << 8 | c.record[2] << 16 | c.record[3] << 24) & 0x1FFFFFFFu;
    EXPECT_EQ(cell(row, CANFrameModel::kIdColumn), CANFrameModel::idText(id));
    const QStringList bytes = cell(row, CANFrameModel::kDataColumn).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(bytes.size(), c.length);
    for (int i = 0; i < c.length; ++i) EXPECT_EQ(bytes[i].toInt(nullptr, 16), c.record[16 + i]);
    if (c.length == 64) {
      EXPECT_EQ(access->rowHeight(), 40);
    }
  }
  // The task queue holds the received frames in order, and nothing else.
  std::vector<uint32_t> ids;
  while (auto packet = store().TryPullCan()) ids.push_back(packet->id);
  EXPECT_EQ(ids, std::vector<uint32_t>({0x123, 0x1ABCDE, 0x321, 0x141, 0x142, 0x143}));
}

TEST_F(UsbReceiveTest, ABatchOfRecordsKeepsItsOrderAndItsCount) {
  Bytes transfer;
  constexpr int kRecords = 300;
  for (int i = 0; i < kRecords; ++i) {
    const Bytes record = RxRecord(0x100 + static_cast<uint32_t>(i % 7), i % 9, 0, static_cast<uint8_t>(i));
    transfer.insert(transfer.end(), record.begin(), record.end());
  }
  Deliver(kReceivedEndpoint, transfer, kRecords);
  access->pull();
  ASSERT_EQ(rows(), kRecords);
  EXPECT_EQ(access->rxCount(), static_cast<uint32_t>(kRecords));
  EXPECT_EQ(access->rowSeq(), kRecords);
  for (int i = 0; i < kRecords; i += 37) {
    EXPECT_EQ(cell(i, CANFrameModel::kIdColumn), CANFrameModel::idText(0x100 + static_cast<uint32_t>(i % 7)));
    EXPECT_EQ(cell(i, CANFrameModel::kLengthColumn), QString::number(std::min(i % 9, 8)));
  }
}

// Counts the queued slot calls (meta-call events) that reach an object.
class MetaCallCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++count;
    return false;
  }
  int count = 0;
};

// A received record of 8 bytes: a parameter answer of the drive (read command, register `rid`, value in
// bytes 4..7) when sent on the drive's master id, plain traffic on any other id.
Bytes AnswerRecord(uint32_t id, int rid, uint32_t value) {
  Bytes record = RxRecord(id, 8);
  std::fill(record.begin() + 16, record.end(), 0);
  record[16 + 2] = 0x33;
  record[16 + 3] = static_cast<uint8_t>(rid);
  for (int i = 0; i < 4; ++i) record[16 + 4 + i] = static_cast<uint8_t>(value >> (8 * i));
  return record;
}

uint32_t ValueOf(const uint8_t* data) {
  return data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
}

// Transfers arriving while the window is busy are handed to the GUI thread in one queued call, not one per
// record; every record still goes through the whole receive path.
TEST_F(UsbReceiveTest, RecordsArrivingWhileTheWindowIsBusyReachItInOneQueuedCall) {
  constexpr int kTransfers = 20, kPerTransfer = 100, kRecords = kTransfers * kPerTransfer;
  MetaCallCounter calls;
  window->installEventFilter(&calls);
  QCoreApplication::processEvents();
  calls.count = 0;
  const int target = delivered.load() + kRecords;
  for (int t = 0; t < kTransfers; ++t) {
    Bytes transfer;
    for (int i = 0; i < kPerTransfer; ++i) {
      const auto n = static_cast<uint32_t>(t * kPerTransfer + i);
      const Bytes record = AnswerRecord(0x200 + n % 5, 1, n);
      transfer.insert(transfer.end(), record.begin(), record.end());
    }
    adapter->PushIn(kReceivedEndpoint, transfer);
  }
  // The GUI thread stays busy (runs no events) until the message centre has handed on every record.
  QElapsedTimer bound;
  bound.start();
  while (delivered.load() < target && bound.elapsed() < kWaitMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(delivered.load(), target);
  ASSERT_TRUE(QTest::qWaitFor([&] { return access->rxCount() == static_cast<uint32_t>(kRecords); }, kWaitMs));
  window->removeEventFilter(&calls);
  // One call per batch and per slice of a long batch; far from one call per record.
  EXPECT_GE(calls.count, 1);
  EXPECT_LT(calls.count, kRecords / 10) << "records are handed over in batches";
  access->pull();
  ASSERT_EQ(rows(), kRecords);
  for (int row = 0; row < kRecords; ++row)
    ASSERT_EQ(ValueOf(access->model()->frameAt(row).data), static_cast<uint32_t>(row)) << row;
}

// Many transfers while the window runs: every record reaches the counters, the table, the task queue, the
// feedback decoder and (an answer on the drive's master id) the hub, each exactly once and in arrival order.
TEST_F(UsbReceiveTest, RecordsOfManyTransfersReachCountersRowsTasksAndTheHubOnceEachInOrder) {
  ASSERT_NE(access->sendSettings(), nullptr);
  constexpr uint32_t kMasterId = 0xFD;
  constexpr int kFirstRid = 59, kRids = 7;  // the registers the hub takes as its self-test answers
  access->sendSettings()->setCanid(0x01);
  access->sendSettings()->setMasterid(kMasterId);
  std::vector<std::pair<int, quint32>> answers;  // what the hub took, in the order it took them
  QObject context;
  QObject::connect(
      access->hub(), &CustomCDC::selfTestParamAnswered, &context,
      [&answers](int rid, quint32 value) { answers.emplace_back(rid, value); }, Qt::QueuedConnection);

  constexpr int kTransfers = 60, kPerTransfer = 40, kRecords = kTransfers * kPerTransfer;
  // Every other record answers the hub; the others are traffic on identifiers of their own.
  const auto idOf = [](int n) { return n % 2 == 0 ? kMasterId : 0x300 + static_cast<uint32_t>(n % 11); };
  std::thread feeder([&] {
    for (int t = 0; t < kTransfers; ++t) {
      Bytes transfer;
      for (int i = 0; i < kPerTransfer; ++i) {
        const int n = t * kPerTransfer + i;
        const Bytes record = AnswerRecord(idOf(n), kFirstRid + n % kRids, static_cast<uint32_t>(n));
        transfer.insert(transfer.end(), record.begin(), record.end());
      }
      adapter->PushIn(kReceivedEndpoint, transfer);
      if (t % 6 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool counted =
      QTest::qWaitFor([&] { return access->rxCount() >= static_cast<uint32_t>(kRecords); }, 4 * kWaitMs);
  feeder.join();
  ASSERT_TRUE(counted);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() >= kRecords / 2; }, kWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(access->rxCount(), static_cast<uint32_t>(kRecords));
  ASSERT_EQ(answers.size(), static_cast<size_t>(kRecords / 2));
  for (int k = 0; k < kRecords / 2; ++k) {
    const int n = 2 * k;
    ASSERT_EQ(answers[static_cast<size_t>(k)], std::make_pair(kFirstRid + n % kRids, static_cast<quint32>(n)))
        << k;
  }

  ASSERT_EQ(decoded.size(), static_cast<size_t>(kRecords));
  std::vector<jz::core::CanPacket> tasks;
  while (auto packet = store().TryPullCan()) tasks.push_back(*packet);
  ASSERT_EQ(tasks.size(), static_cast<size_t>(kRecords));
  access->pull();
  ASSERT_EQ(rows(), kRecords);
  EXPECT_EQ(access->rowSeq(), kRecords);
  for (int n = 0; n < kRecords; ++n) {
    SCOPED_TRACE(n);
    const CANFrameData& row = access->model()->frameAt(n);
    ASSERT_EQ(row.id, idOf(n));
    ASSERT_EQ(ValueOf(row.data), static_cast<uint32_t>(n));
    ASSERT_EQ(tasks[static_cast<size_t>(n)].id, idOf(n));
    ASSERT_EQ(ValueOf(tasks[static_cast<size_t>(n)].data.data()), static_cast<uint32_t>(n));
    ASSERT_EQ(ValueOf(decoded[static_cast<size_t>(n)].data.data()), static_cast<uint32_t>(n));
  }
}

// The hub's direct parameter read over the USB adapter: its requests leave on 0x7FF, a simulated drive answers
// on its master id, and the answers reach the hub only through the window's receive path. The hub takes its
// drive's ids from the window's CAN send settings, which the CAN transmit panel's set-up creates: until that
// set-up builds them the window's hub has none and the test cannot run.
TEST_F(UsbReceiveTest, DirectParameterReadOfTheHubIsAnsweredOverTheAdapter) {
  ASSERT_NE(access->sendSettings(), nullptr);
  constexpr uint32_t kCanId = 0x01, kMasterId = 0xFD;
  access->sendSettings()->setCanid(kCanId);
  access->sendSettings()->setMasterid(kMasterId);
  jz::sim::SimulatedCanBus bus;
  bus.AddDrive({kCanId, kMasterId}, jz::sim::SampleRecord(jz::core::ParamVersion::kV39));
  adapter->SetDataOutListener([&bus](const Bytes& record) { bus.Deliver(FrameOfSendRecord(record)); });
  usb_test::EmulatedAdapter* in = adapter;
  bus.SetSink([in](const jz::sim::CanFrame& frame) { in->PushIn(kReceivedEndpoint, ReceiveRecordOf(frame)); });

  CustomCDC* hub = access->hub();
  QObject context;
  int completed = 0, failed = 0;
  QObject::connect(hub, &CustomCDC::canReadComplete, &context, [&] { ++completed; });
  QObject::connect(hub, &CustomCDC::MessageInfo, &context, [&](int) { ++failed; });
  QMetaObject::invokeMethod(hub, [hub] {
    hub->setParamWatchdogLimits(3000, 3000);
    hub->canMode = true;
    hub->controllerAllParamsCRU(0);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return completed + failed > 0; }, 20000));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(completed, 1);
  adapter->SetDataOutListener({});
  EXPECT_GT(access->rxCount(), 30u);  // the answers were counted as received frames
}

}  // namespace
}  // namespace can_receive_test
