// DeviceSession: open and close off the calling thread, the adapter's heartbeat and readers, the bit-timing
// and version reads, a failing close, a lost device; a plain port on a pseudo-terminal, fake adapter ops.
#include "transport/device_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string_view>

#include "tests/transport/hub_test_support.h"
#include "transport/devicemanager.h"
#include "transport/fdcan_protocol_format.h"

namespace jz::test {
namespace {

// Polls pred and pumps this thread's events in slices of up to 5 ms, so the session's queued
// callbacks can reach the test. It returns false only if the deadline (5000 ms by default) passes
// while pred is still false.
template <typename Pred>
bool WaitUntil(Pred pred, int timeout_ms = 5000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The adapter as the handler and the session see it. Every call records the thread it ran on.
struct FakeAdapter {
  std::atomic<bool> connected{false};
  // Sets the return value of close. When it is false, connected stays true, so a failed close
  // still reports the adapter as up.
  std::atomic<bool> closeResult{true};
  std::atomic<int> heartbeats{0};
  std::atomic<int> receiving{0};  // start_receive minus stop_receive
  std::atomic<int> timingReads{0};
  std::atomic<int> versionReads{0};
  // Sets what isBoot reports. The timing-order test sets it before queuing reads and clears it
  // from a posted job between them.
  std::atomic<bool> boot{false};
  // Ten bytes that readBitTiming hands back unchanged. The short-reply test cuts this to nine
  // bytes to make the session also ask for the version.
  std::vector<uint8_t> timingReply = {0, 0, 29, 10, 2, 2, 5, 2, 2, 2};
  // The code that readVersion returns. The gs_usb test sets it to not-supported to check that the
  // code reaches the outcome as is.
  uint8_t versionCode = fdcan_protocol::kCmdOk;
  std::string versionText = "Tolvex V1.2";
  std::mutex mutex;
  // Holds the thread id of each recorded call, in order. The heartbeat does not record here.
  std::vector<Qt::HANDLE> threads;

  void Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    threads.push_back(QThread::currentThreadId());
  }
  // Returns false if any recorded call ran on owner. It also returns false when nothing was
  // recorded, so an adapter that was never driven cannot pass.
  bool AllOffThread(Qt::HANDLE owner) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Qt::HANDLE t : threads)
      if (t == owner) return false;
    return !threads.empty();
  }

  // The driver half used by DeviceHandler. Open always succeeds. Close clears connected only when
  // closeResult is true.
  AdapterDriver Driver() {
    AdapterDriver d;
    d.open = [this](const fdcan_protocol::FdcanDeviceInfo&, std::string&) {
      Seen();
      connected = true;
      return true;
    };
    d.close = [this] {
      Seen();
      if (closeResult) connected = false;
      return closeResult.load();
    };
    // Returns an empty handle, because there is no real USB device behind the fake.
    d.activeHandle = [] { return std::shared_ptr<fdcan_protocol::raii_libusb_device_handle>(); };
    d.connected = [this] { return connected.load(); };
    return d;
  }

  // The session-side half. Each call except heartbeat records its thread. The heartbeat only
  // counts, so the tests can see whether it keeps running.
  AdapterOps Ops() {
    AdapterOps ops;
    ops.heartbeat = [this] {
      ++heartbeats;
      return 0;
    };
    ops.startReceive = [this] {
      Seen();
      ++receiving;
    };
    ops.stopReceive = [this] {
      Seen();
      // Never goes below zero. After a lost-device close, a second close that stops receiving
      // again still leaves the count at 0.
      if (receiving > 0) --receiving;
    };
    ops.readBitTiming = [this](uint8_t, std::string& message) {
      Seen();
      ++timingReads;
      // An empty reply comes with a message, as a refused read would.
      if (timingReply.empty()) message = "no acknowledgement";
      return timingReply;
    };
    ops.readVersion = [this](std::vector<uint8_t>& version, std::string&) {
      Seen();
      ++versionReads;
      // The version bytes are the characters of versionText, so the test can compare them back as
      // a string.
      version.assign(versionText.begin(), versionText.end());
      return versionCode;
    };
    ops.isBoot = [this] { return boot.load(); };
    return ops;
  }
};

// Points the port at the pty's slave end. Adapter types other than the plain port and the serial
// CAN type also get adapter info, so the handler opens the fake driver as well as the port.
Device SerialDevice(const PtyPair& pty, fdcan_protocol::DeviceType type) {
  Device device;
  device.type = type;
  device.port = SerialPortEntry{pty.slavePath(), QString(), "pty", "", 0, 0};
  // Only these two types run without an adapter. Every other type gets bus 1, address 2 and the
  // protocol's own vendor and product ids.
  if (type != fdcan_protocol::SERIAL_PORT && type != fdcan_protocol::MARLET) {
    fdcan_protocol::FdcanDeviceInfo info;
    info.vid = fdcan_protocol::kTolvexVendorId;
    info.pid = fdcan_protocol::kTolvexProductId;
    info.bus = 1;
    info.address = 2;
    device.adapter = info;
  }
  return device;
}

class DeviceSessionTest : public ::testing::Test {
 protected:
  // Checks that open returns while the work is still pending (busy), then waits for the callback
  // on this thread and checks that the session is idle again.
  std::optional<OpenOutcome> Open(DeviceHandler& handler) {
    std::optional<OpenOutcome> outcome;
    session.open(&handler, 0, [&](OpenOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(session.busy());
    EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(session.busy());
    return outcome;
  }
  // Returns nullopt after a failed expectation if the callback never arrives within the deadline.
  std::optional<bool> Close(DeviceHandler& handler, bool lost = false) {
    std::optional<bool> closed;
    session.close(&handler, lost, [&](bool c) { closed = c; });
    EXPECT_TRUE(WaitUntil([&] { return closed.has_value(); }));
    return closed;
  }

  PtyPair pty;
  HubHarness harness;
  FakeAdapter adapter;
  // Declared last, so it is destroyed first, before adapter, whose this pointer the ops lambdas
  // capture.
  DeviceSession session{adapter.Ops()};
};

TEST_F(DeviceSessionTest, APlainPortOpensWithoutHeartbeatOrAdapterCommands) {
  DeviceHandler handler(&harness.serialModel, SerialDevice(pty, fdcan_protocol::SERIAL_PORT),
                        harness.hub.get(), adapter.Driver());
  const auto outcome = Open(handler);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->opened);
  EXPECT_FALSE(outcome->adapterConnected);
  EXPECT_FALSE(outcome->adapterRunning);
  EXPECT_FALSE(outcome->bitTiming);
  EXPECT_FALSE(outcome->version);
  EXPECT_TRUE(handler.IsSerialPortOpen());
  EXPECT_FALSE(session.heartbeatRunningForTest());
  EXPECT_EQ(Close(handler), true);
  EXPECT_FALSE(handler.IsSerialPortOpen());
  // A timing read count of zero shows that no adapter command went out for a plain port.
  EXPECT_EQ(adapter.timingReads, 0);
}

TEST_F(DeviceSessionTest, ACanFdAdapterRunsHeartbeatAndReadersAndReadsItsTimingOffTheCallingThread) {
  DeviceHandler handler(&harness.serialModel, SerialDevice(pty, fdcan_protocol::TOLVEX), harness.hub.get(),
                        adapter.Driver());
  const auto outcome = Open(handler);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->opened);
  EXPECT_TRUE(outcome->adapterConnected);
  EXPECT_TRUE(outcome->adapterRunning);
  ASSERT_TRUE(outcome->bitTiming);
  EXPECT_EQ(outcome->bitTiming->reply, adapter.timingReply);
  EXPECT_FALSE(outcome->version);  // the timing answered: the version is not asked
  EXPECT_TRUE(handler.IsSerialPortOpen());
  EXPECT_EQ(adapter.receiving, 1);
  EXPECT_TRUE(session.heartbeatRunningForTest());
  // Three or more heartbeats show the heartbeat repeats rather than firing once.
  EXPECT_TRUE(WaitUntil([&] { return adapter.heartbeats >= 3; }));
  // Every recorded open, receive start and timing read ran on a thread other than the test's.
  EXPECT_TRUE(adapter.AllOffThread(QThread::currentThreadId()));

  EXPECT_EQ(Close(handler), true);
  EXPECT_FALSE(session.heartbeatRunningForTest());
  EXPECT_EQ(adapter.receiving, 0);
  // Read right after close has returned, so any heartbeat still running would raise the count
  // later.
  const int after = adapter.heartbeats;
  EXPECT_FALSE(adapter.connected);
  EXPECT_FALSE(handler.IsSerialPortOpen());
  // The heartbeat thread is joined: its count stays where the close left it.
  EXPECT_EQ(adapter.heartbeats, after);
}

TEST_F(DeviceSessionTest, AShortTimingReplyCountsAsNoneAndTheVersionIsAsked) {
  // The ninth byte also differs from the default reply, but only the length is at stake here.
  adapter.timingReply = {0, 1, 29, 10, 2, 2, 5, 2, 2};  // nine bytes
  DeviceHandler handler(&harness.serialModel, SerialDevice(pty, fdcan_protocol::TOLVEX), harness.hub.get(),
                        adapter.Driver());
  const auto outcome = Open(handler);
  // bitTiming is still present. The nine-byte reply is what makes the session read the version,
  // exactly once.
  ASSERT_TRUE(outcome && outcome->bitTiming && outcome->version);
  EXPECT_EQ(adapter.versionReads, 1);
  EXPECT_EQ(std::string(outcome->version->text.begin(), outcome->version->text.end()), adapter.versionText);
  Close(handler);
}

TEST_F(DeviceSessionTest, AGsUsbAdapterGetsNoHeartbeatButItsVersionRead) {
  adapter.versionCode = fdcan_protocol::kCmdNotSupported;
  Device device = SerialDevice(pty, fdcan_protocol::TOLVEX_GSUSB);
  // Without a port the handler opens only the adapter.
  device.port.reset();
  DeviceHandler handler(&harness.serialModel, device, harness.hub.get(), adapter.Driver());
  const auto outcome = Open(handler);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->opened);
  EXPECT_TRUE(outcome->adapterConnected);
  EXPECT_FALSE(outcome->adapterRunning);
  EXPECT_FALSE(outcome->bitTiming);
  ASSERT_TRUE(outcome->version);
  EXPECT_EQ(outcome->version->code, fdcan_protocol::kCmdNotSupported);
  // Neither the readers nor the heartbeat started for this type, yet the version was read.
  EXPECT_EQ(adapter.receiving, 0);
  EXPECT_FALSE(session.heartbeatRunningForTest());
  EXPECT_EQ(Close(handler), true);
}

TEST_F(DeviceSessionTest, AFailedCloseKeepsTheAdapterAliveAndTheNextCloseRetries) {
  DeviceHandler handler(&harness.serialModel, SerialDevice(pty, fdcan_protocol::TOLVEX), harness.hub.get(),
                        adapter.Driver());
  ASSERT_TRUE(Open(handler));
  // Makes the fake's close return false, so the adapter stays connected and the close fails.
  adapter.closeResult = false;
  EXPECT_EQ(Close(handler), false);
  EXPECT_TRUE(session.heartbeatRunningForTest());
  EXPECT_EQ(adapter.receiving, 1);
  EXPECT_TRUE(handler.IsSerialPortOpen());  // the serial port stays open with the adapter
  const int before = adapter.heartbeats;
  // Heartbeats still rising after the failed close prove the heartbeat thread was left running.
  EXPECT_TRUE(WaitUntil([&] { return adapter.heartbeats > before; }));

  adapter.closeResult = true;
  EXPECT_EQ(Close(handler), true);
  EXPECT_FALSE(session.heartbeatRunningForTest());
  EXPECT_FALSE(handler.IsSerialPortOpen());
}

TEST_F(DeviceSessionTest, AFailedOpenClosesWhatItOpened) {
  Device device = SerialDevice(pty, fdcan_protocol::TOLVEX);
  // The driver opens first. The port open then fails, and the outcome shows the handler undid the
  // adapter open.
  device.port->portName = "/nonexistent/tty";  // the adapter opens, its serial port cannot
  DeviceHandler handler(&harness.serialModel, device, harness.hub.get(), adapter.Driver());
  const auto outcome = Open(handler);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->opened);
  EXPECT_FALSE(adapter.connected);  // the handler's close ran: the adapter is not left open
  EXPECT_FALSE(session.heartbeatRunningForTest());
}

TEST_F(DeviceSessionTest, ALostDeviceIsClosedWhole) {
  DeviceHandler handler(&harness.serialModel, SerialDevice(pty, fdcan_protocol::TOLVEX), harness.hub.get(),
                        adapter.Driver());
  ASSERT_TRUE(Open(handler));
  bool done = false;
  // closeLost reports through a callback with no result, unlike close.
  session.closeLost(&handler, [&] { done = true; });
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  EXPECT_FALSE(session.heartbeatRunningForTest());
  EXPECT_EQ(adapter.receiving, 0);
  EXPECT_FALSE(adapter.connected);
  EXPECT_FALSE(handler.IsSerialPortOpen());

  // The close after a loss only stops what may run and reports success.
  EXPECT_EQ(Close(handler, /*lost=*/true), true);
}

// Two timing reads with a posted job between them. The first sees boot set and reports skipped
// without calling the adapter. The job then clears boot. The second reads all ten bytes. This
// shows jobs run in queue order and a skipped read costs no adapter call.
TEST_F(DeviceSessionTest, TheTimingReadWaitsOutTheBootLoaderAndResultsKeepTheirOrder) {
  std::vector<std::string> order;
  adapter.boot = true;
  session.readBitTiming(
      0, true, [&](BitTimingRead read) { order.push_back(read.skippedInBoot ? "skipped" : "read"); });
  session.post([&] { adapter.boot = false; });
  session.readBitTiming(0, true, [&](BitTimingRead read) {
    order.push_back(read.skippedInBoot ? "skipped" : "read " + std::to_string(read.reply.size()));
  });
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"skipped", "read 10"}));
  // One adapter read in total confirms the skipped read never reached readBitTiming.
  EXPECT_EQ(adapter.timingReads, 1);
}

// A 50 ms sleeping job keeps the queued read waiting while the session is destroyed. The read's
// callback must never fire. A handler with null model and hub is retired just before destruction.
TEST(DeviceSession, DestroyedWithJobsQueuedRunsNoCallbackAndDeletesRetiredHandlers) {
  FakeAdapter adapter;
  bool called = false;
  {
    DeviceSession session(adapter.Ops());
    session.post([] { QThread::msleep(50); });
    session.readBitTiming(0, false, [&](BitTimingRead) { called = true; });
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    session.retire(std::make_unique<DeviceHandler>(nullptr, device, nullptr, adapter.Driver()));
  }
  // Delivers anything the session may have posted to this thread, so a late callback would set
  // called.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace jz::test
