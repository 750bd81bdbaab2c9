// The transport hub's device commands where the USB CAN-FD adapter is the link: the real driver and libusb
// against the emulated adapter. Checks the send records on the adapter's data endpoint byte for byte, and a
// direct parameter write acknowledged through the adapter's receive path.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "tests/transport/usb/usb_fixture.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"
#include "widgets/serialPortModel.h"

namespace usb_test {
namespace {

constexpr uint32_t kParamId = 0x7FF;
constexpr uint32_t kCanId = 0x101;
constexpr uint32_t kMasterId = 0x0FE;
constexpr uint8_t kDataEndpoint = 0x03;
constexpr uint8_t kReceiveEndpoint = 0x81;

void PutLe(Bytes& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A classic single data frame as the adapter reads it: identifier word, length code (no flags), channel,
// reserved, identifier step and stop (the hub's defaults 1 and 0x7FF), interval, count, then the data.
Bytes DataRecord(uint32_t id, const Bytes& data, uint8_t channel, uint32_t count = 1, uint32_t interval = 0) {
  Bytes record;
  PutLe(record, id, 4);
  record.push_back(static_cast<uint8_t>(data.size() << 4));
  record.push_back(channel);
  PutLe(record, 0, 2);
  PutLe(record, 1, 2);
  PutLe(record, 0x7FF, 4);
  PutLe(record, interval, 4);
  PutLe(record, count, 4);
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

Bytes ParamData(uint8_t command, uint8_t rid, uint32_t value) {
  Bytes data = {static_cast<uint8_t>(kCanId), static_cast<uint8_t>(kCanId >> 8), command, rid};
  PutLe(data, value, 4);
  return data;
}

// One classic frame received by the adapter: the 16-byte receive header, then the data.
Bytes ReceivedRecord(uint32_t id, const Bytes& data) {
  Bytes record(16, 0);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(id >> (8 * i));
  record[13] = static_cast<uint8_t>(data.size() << 4);
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

class HubOverUsbAdapterTest : public UsbAdapterTest {
 protected:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) {
      app = std::make_unique<QCoreApplication>(argc, argv);
    }
    adapter = &AddAndOpen(TolvexOptions());
    adapter->SetEchoSends(false);
    canModel.setCanid(kCanId);
    canModel.setMasterid(kMasterId);
    canModel.setChannel(true);  // the user's channel 1 carries the device frames too
    hub = std::make_unique<CustomCDC>(&serialModel, &canModel);  // the driver's own link
    hub->moveToThread(&hubThread);
    hubThread.start();
  }

  void TearDown() override {
    // No received frame may reach the hub once it is gone: the adapter's threads stop first.
    fdcan_protocol::stop_receive();
    fdcan_protocol::stop_unpack_center();
    hubThread.quit();
    hubThread.wait();
    hub.reset();
    UsbAdapterTest::TearDown();
    app.reset();
  }

  // Runs `call` on the hub's thread and waits for it, as the main window's queued calls reach the hub.
  void OnHub(std::function<void()> call) {
    QMetaObject::invokeMethod(hub.get(), std::move(call), Qt::BlockingQueuedConnection);
  }

  // Waits for a condition with a bounded deadline, delivering the test thread's events meanwhile.
  template <typename Pred>
  static bool WaitWithEvents(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  int argc = 1;
  char arg0[16] = "usb_hub_test";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  EmulatedAdapter* adapter = nullptr;
  SerialPortModel serialModel;
  CANTxModel canModel;
  QThread hubThread;
  std::unique_ptr<CustomCDC> hub;
};

TEST_F(HubOverUsbAdapterTest, CommandsGoOutAsTheirSendRecords) {
  struct Case {
    const char* why;
    std::function<void(CustomCDC&)> command;
    Bytes record;
  };
  const std::vector<Case> cases = {
      {"parameter read of identifier 14", [](CustomCDC& hub) { hub.controllerAllParamsCRUFunc(0, 14); },
       DataRecord(kParamId, ParamData(0x33, 14, 0), 1)},
      {"parameter write of identifier 40 carries word 38",
       [](CustomCDC& hub) {
         hub.paramValues[38] = 0x40A00000;  // 5.0f
         hub.controllerAllParamsCRUFunc(1, 40);
       },
       DataRecord(kParamId, ParamData(0x55, 40, 0x40A00000), 1)},
      {"parameter save", [](CustomCDC& hub) { hub.controllerAllParamsCRUFunc(2, 0); },
       DataRecord(kParamId, ParamData(0xAA, 0, 0), 1)},
      {"set zero position in control mode 2: motor id + 0x200",
       [](CustomCDC& hub) {
         hub.controlMode = 2;
         hub.motorMode(2, false);
         hub.controlMode = 0;
       },
       DataRecord(kCanId + 0x200, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1)},
      {"clear error", [](CustomCDC& hub) { hub.canDebugClear(); },
       DataRecord(kCanId, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}, 1)},
      {"read id: four bytes", [](CustomCDC& hub) { hub.ReadID(); },
       DataRecord(kParamId, {0x55, 0x00, 0x00, 0xAA}, 1)},
      {"CANopen enable: the client's command 1 in four bytes to object 0x2002",
       [](CustomCDC& hub) {
         hub.canopenMode = true;
         hub.canopenNodeId = 3;
         hub.motorMode(0);
         hub.canopenMode = false;
       },
       DataRecord(0x603, {0x23, 0x02, 0x20, 0x01, 0x01, 0x00, 0x00, 0x00}, 1)},
      {"repeated debug frame: the adapter repeats it until stopped",
       [](CustomCDC& hub) {
         hub.setDebugFrame(QByteArray::fromHex("0102030405060708"));
         hub.canDebugSendTimes(5);
       },
       DataRecord(kCanId, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 0xFFFFFFFFu, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const size_t before = adapter->OutCount(kDataEndpoint);
    OnHub([&] { c.command(*hub); });
    ASSERT_TRUE(adapter->WaitOutCount(kDataEndpoint, before + 1));
    const std::vector<Bytes> sent = adapter->OutTransfers(kDataEndpoint);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), c.record);
  }
}

TEST_F(HubOverUsbAdapterTest, StopSendingGoesToTheAdaptersCommandChannelNotToTheSerialLink) {
  hub->setSerialCanAdapterOpen(true);  // even so: with the USB adapter connected it is not the link
  const size_t before = adapter->OutCount(0x02);
  OnHub([&] { hub->DisableCanSend(); });
  ASSERT_TRUE(adapter->WaitOutCount(0x02, before + 1));
  const Bytes command = adapter->OutTransfers(0x02).back();
  ASSERT_GE(command.size(), 6u);
  EXPECT_EQ(command[0], 0xA5);
  EXPECT_EQ(command[1], fdcan_protocol::kCmdStopPeriodSend);
  EXPECT_EQ(command[2], 1);  // one payload byte:
  EXPECT_EQ(command[4], 1);  // the user's channel
  EXPECT_FALSE(hub->isSerialCanAdapterOpen());
}

// A drive behind the adapter answering the direct parameter commands on its master id, and the main window's
// subscriber that hands the adapter's received frames to the hub.
class DirectTransferOverUsbTest : public HubOverUsbAdapterTest {
 protected:
  void SetUp() override {
    HubOverUsbAdapterTest::SetUp();
    CustomCDC* target = hub.get();
    target->setParamWatchdogLimits(1500, 1500);
    fdcan_protocol::start_unpack_center();
    fdcan_protocol::can_echo_topic_subscribe([target](fdcan_protocol::usb_rx_frame_t frame) {
      if (frame.echo || frame.error_code != 0) return;
      const QByteArray data(reinterpret_cast<const char*>(frame.data), std::min<int>(frame.dlc, 8));
      const uint32_t id = frame.id;
      QMetaObject::invokeMethod(
          target, [target, id, data] { target->paramAnswerReceived(id, data); }, Qt::QueuedConnection);
    });
    fdcan_protocol::start_receive();
    ASSERT_TRUE(adapter->WaitPendingIn(kReceiveEndpoint, 1));
    QObject::connect(hub.get(), &CustomCDC::canReadComplete, &context, [this] { ++completed; });
    QObject::connect(hub.get(), &CustomCDC::canWriteComplete, &context, [this] { ++completed; });
    QObject::connect(hub.get(), &CustomCDC::MessageInfo, &context, [this](int) { ++failed; });
    hub->canMode = true;
  }

  void TearDown() override {
    StopDrive();
    HubOverUsbAdapterTest::TearDown();
  }

  // `answer` gives the drive's reply to the data of a request on 0x7FF, or nothing.
  void StartDrive(std::function<std::optional<Bytes>(const Bytes& request)> answer) {
    driveRunning = true;
    drive = std::thread([this, answer] {
      size_t handled = 0;
      while (driveRunning) {
        const std::vector<Bytes> sent = adapter->OutTransfers(kDataEndpoint);
        for (; handled < sent.size(); ++handled) {
          const Bytes& record = sent[handled];
          if (record.size() != 30 || record[0] != 0xFF || record[1] != 0x07) continue;
          if (auto reply = answer(Bytes(record.begin() + 22, record.end())))
            adapter->PushIn(kReceiveEndpoint, ReceivedRecord(kMasterId, *reply));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  void StopDrive() {
    driveRunning = false;
    if (drive.joinable()) drive.join();
  }

  // Waits for the transfer to end and for `records` send records. The drive is given far longer than the
  // protocol's 200 or 300 ms, so that a busy machine's late answer is never taken for a missing one.
  bool TransferEnded(size_t records) {
    EXPECT_TRUE(WaitWithEvents([&] { return completed + failed > 0; }));
    adapter->WaitOutCount(kDataEndpoint, records);
    return failed == 0;
  }

  std::atomic<bool> driveRunning{false};
  std::thread drive;
  QObject context;
  int completed = 0;
  int failed = 0;
};

TEST_F(DirectTransferOverUsbTest, WriteIsAcknowledgedThroughTheReceivePath) {
  StartDrive([](const Bytes& request) -> std::optional<Bytes> {
    if (request[2] != 0x55) return std::nullopt;
    return request;  // stored as written
  });
  for (int i = 0; i < CustomCDC::kParamWordCount; ++i)
    hub->paramValues[i] = 0x1000u + static_cast<uint32_t>(i);
  hub->paramRecord39 = false;  // a record without identifiers 39 and 40
  hub->controllerAllParamsCRU(1);
  std::vector<int> expected;  // identifiers 0-7, 9, 10 and 21-35; never 36 to 40 here
  for (int rid = 0; rid <= 7; ++rid) expected.push_back(rid);
  for (int rid : {9, 10}) expected.push_back(rid);
  for (int rid = 21; rid <= 35; ++rid) expected.push_back(rid);
  // The save follows the last write by one tick.
  ASSERT_TRUE(TransferEnded(expected.size() + 1)) << "write not completed";
  StopDrive();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(failed, 0);

  const std::vector<Bytes> sent = adapter->OutTransfers(kDataEndpoint);
  ASSERT_EQ(sent.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    const uint8_t rid = static_cast<uint8_t>(expected[i]);
    EXPECT_EQ(sent[i], DataRecord(kParamId, ParamData(0x55, rid, 0x1000u + rid), 1));
    EXPECT_TRUE(hub->isParamAnswered(rid));
  }
  EXPECT_EQ(sent.back(), DataRecord(kParamId, ParamData(0xAA, 0, 0), 1));
}

TEST_F(DirectTransferOverUsbTest, ReadStoresTheAnswersOfAnOlderDrive) {
  // An older drive: identifiers 39 and 40 stay unanswered.
  StartDrive([](const Bytes& request) -> std::optional<Bytes> {
    if (request[2] != 0x33 || request[3] > 36) return std::nullopt;
    return ParamData(0x33, request[3], 0x3F800000u + request[3]);
  });
  hub->paramValues[37] = 0xDEADBEEF;
  hub->paramValues[38] = 0xFEEDF00D;
  hub->controllerAllParamsCRU(0);
  ASSERT_TRUE(TransferEnded(39)) << "read not completed";
  StopDrive();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(failed, 0);

  const std::vector<Bytes> sent = adapter->OutTransfers(kDataEndpoint);
  ASSERT_EQ(sent.size(), 39u);
  for (int i = 0; i < 39; ++i) {
    const uint8_t rid = static_cast<uint8_t>(i <= 36 ? i : i + 2);  // 37 and 38 are never asked for
    EXPECT_EQ(sent[i], DataRecord(kParamId, ParamData(0x33, rid, 0), 1)) << int(rid);
  }
  for (int rid = 0; rid <= 36; ++rid) EXPECT_EQ(hub->paramValues[rid], 0x3F800000u + rid) << rid;
  EXPECT_FALSE(hub->paramRecord39.load());
  EXPECT_FALSE(hub->isParamAnswered(39));
  EXPECT_FALSE(hub->isParamAnswered(40));
  EXPECT_EQ(hub->paramValues[37], 0xDEADBEEFu);  // nothing invented for them
  EXPECT_EQ(hub->paramValues[38], 0xFEEDF00Du);
}

}  // namespace
}  // namespace usb_test
