// The adapter panel's commands through the real driver and libusb against the emulated adapter: timing
// payloads byte for byte, results as message codes, the version text, and the firmware upgrade with each
// way it can fail.
#include "widgets/fdcanAdapterControl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string_view>

#include "tests/transport/usb/usb_fixture.h"

namespace {

using namespace usb_test;
using fdcan_protocol::kCmdHello;
using fdcan_protocol::kCmdIapEnd;
using fdcan_protocol::kCmdIapPack;
using fdcan_protocol::kCmdSetupBaud;

// Payloads of the command frames (A5, command, length, payload, CRC, 5A) sent with `command`.
std::vector<Bytes> Payloads(EmulatedAdapter& adapter, uint8_t command) {
  // Out frames on endpoint 0x02 are kept in the order they were sent. A frame shorter than 7 bytes
  // cannot hold the header and trailer, so it is skipped.
  std::vector<Bytes> payloads;
  for (const Bytes& frame : adapter.OutTransfers(0x02)) {
    if (frame.size() < 7 || frame[1] != command) continue;
    // The length is two little-endian bytes at offsets 2 and 3. For example, bytes 0A 00 give a
    // 10-byte payload starting at offset 4.
    const size_t length = frame[2] | (frame[3] << 8);
    payloads.emplace_back(frame.begin() + 4, frame.begin() + 4 + static_cast<long>(length));
  }
  return payloads;
}

// Every signal of the control, in the order it arrived.
class Recorder {
 public:
  // Each signal is turned into a short text and appended to events, so a test can compare the
  // whole sequence, order included, with one QStringList.
  explicit Recorder(FdcanAdapterControl* control) {
    QObject::connect(control, &FdcanAdapterControl::MessageInfo,
                     [this](int code) { add(QString("info %1").arg(code)); });
    QObject::connect(control, &FdcanAdapterControl::fdcanConfigChanged, [this] { add("config changed"); });
    QObject::connect(control, &FdcanAdapterControl::fdcanAcc,
                     [this](bool acc) { add(QString("acc %1").arg(acc)); });
    QObject::connect(control, &FdcanAdapterControl::fdcanVersionChanged,
                     [this](QString v) { add("version " + v); });
    QObject::connect(control, &FdcanAdapterControl::progressBarChanged,
                     [this](int p) { add(QString("progress %1").arg(p)); });
    QObject::connect(control, &FdcanAdapterControl::fdcanUpgradeFinished, [this] { add("finished"); });
    QObject::connect(control, &FdcanAdapterControl::fdcanUpgradeFailed,
                     [this](QString r) { add("failed " + r); });
    // The check inside makes sure upgradeRunning() already has the new value by the time its
    // change signal is delivered.
    QObject::connect(control, &FdcanAdapterControl::upgradeRunningChanged, [this, control](bool running) {
      add(QString("running %1").arg(running));
      EXPECT_EQ(control->upgradeRunning(), running);
    });
  }
  // Waits (running the event loop) until an event starting with `prefix` arrived.
  bool waitFor(const QString& prefix, int timeout_ms = 5000) {
    // Events already recorded are checked before the loop runs, so one that arrived earlier
    // returns at once. Each run of the loop lasts at most 10 ms, so the deadline is checked often.
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
      for (const QString& e : events) {
        if (e.startsWith(prefix)) return true;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
  }
  QStringList events;

 private:
  void add(const QString& event) { events << event; }
};

class AdapterControlTest : public UsbAdapterTest {
 protected:
  // The base teardown runs last, so the emulated adapter outlives every transfer the control
  // started.
  void TearDown() override {
    control.reset();  // waits for its pool work before the adapter goes away
    UsbAdapterTest::TearDown();
  }
  // Calling make again replaces both the control and its recorder, so the new control starts with
  // an empty event list.
  FdcanAdapterControl& make() {
    control = std::make_unique<FdcanAdapterControl>();
    recorder = std::make_unique<Recorder>(control.get());
    return *control;
  }
  // The file is closed when `file` goes out of scope, before the returned path reaches the
  // control.
  QString writeImage(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QTemporaryDir dir;
  std::unique_ptr<FdcanAdapterControl> control;
  std::unique_ptr<Recorder> recorder;
};

TEST_F(AdapterControlTest, TimingPayloadsByteForByte) {
  // Adds an emulated adapter and opens it, so the control has a connected device to send to.
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  FdcanAdapterControl& c = make();
  struct Case {
    std::string_view why;
    std::function<void()> apply;
    Bytes payload;
  };
  customBaudconfiguration custom500;  // the dialog's record for automatic 500 kbit/s, classic CAN
  custom500.idBaudSeg1 = 0x1D;
  custom500.idBaudSeg2 = 0x0A;
  custom500.idBaudSJW = 2;
  custom500.idBaudDbrp = 4;
  custom500.dataBaudSJW = 2;
  // Each case makes one timing call, and the expected bytes are the whole payload of the frame it
  // sends, compared exactly.
  const Case cases[] = {
      {"FD off, 500 kbit/s",
       [&] { c.applyPresetTiming(0, false, 1, 0); },
       {0x00, 0x00, 0x45, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x02, 0x00}},
      {"FD on, 1 M / 5 M",
       [&] { c.applyPresetTiming(0, true, 0, 0); },
       {0x00, 0x01, 0x1D, 0x0A, 0x02, 0x02, 0x05, 0x02, 0x02, 0x02}},
      {"custom 500 kbit/s from the dialog",
       [&] { c.applyCustomTiming(0, custom500, false); },
       {0x00, 0x00, 0x1D, 0x0A, 0x02, 0x04, 0x00, 0x00, 0x02, 0x00}},
      {"FD off with a data row: the nominal row only",
       [&] { c.applyPresetTiming(0, false, 0, 11); },
       {0x00, 0x00, 0x1D, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x02, 0x00}},
      {"channel 1 is addressed",
       [&] { c.applyPresetTiming(1, false, 4, 0); },
       {0x01, 0x00, 0x45, 0x0A, 0x02, 0x08, 0x00, 0x00, 0x02, 0x00}},
  };
  // The frames are counted before each case, so only the frame that case sent is compared. The acc
  // signal ends the acknowledged sequence, so waiting for it means the frame has already gone out.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    recorder->events.clear();
    const size_t before = Payloads(adapter, kCmdSetupBaud).size();
    k.apply();
    ASSERT_TRUE(recorder->waitFor("acc"));
    const auto payloads = Payloads(adapter, kCmdSetupBaud);
    // Exactly one timing frame per call: a resent or extra frame fails here.
    ASSERT_EQ(payloads.size(), before + 1);
    EXPECT_EQ(payloads.back(), k.payload);
  }
}

TEST_F(AdapterControlTest, TimingResultsBecomeMessageCodesInOrder) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  FdcanAdapterControl& c = make();
  // With the default replies the frame is acknowledged, and the control emits 15, then the config
  // change, then acc carrying the FD flag.
  c.applyPresetTiming(0, true, 0, 0);
  ASSERT_TRUE(recorder->waitFor("acc"));
  EXPECT_EQ(recorder->events, QStringList({"info 15", "config changed", "acc 1"}));

  // Every command is acknowledged with status 1. The control turns that into the single code 16
  // and emits neither the config change nor acc.
  adapter.SetResponder([](uint8_t command, const Bytes&) { return BuildAck(command, 1, {}); });
  recorder->events.clear();
  c.applyPresetTiming(0, false, 1, 0);
  ASSERT_TRUE(recorder->waitFor("info"));
  EXPECT_EQ(recorder->events, QStringList({"info 16"}));

  adapter.SetResponder([](uint8_t, const Bytes&) { return std::nullopt; });  // silent: 1 s without ack
  recorder->events.clear();
  c.applyPresetTiming(0, false, 1, 0);
  // After the one-second wait the same code 16 comes, so to the listener a missing acknowledgement
  // looks like a refused one.
  ASSERT_TRUE(recorder->waitFor("info"));
  EXPECT_EQ(recorder->events, QStringList({"info 16"}));

  // A timing that breaks a CAN rule never reaches the adapter.
  adapter.SetResponder({});
  const size_t sent = Payloads(adapter, kCmdSetupBaud).size();
  customBaudconfiguration bad;
  bad.idBaudDbrp = 4;
  bad.idBaudSeg1 = 15;
  bad.idBaudSeg2 = 4;
  bad.idBaudSJW = 5;  // above Seg2
  recorder->events.clear();
  // The invalid record is refused before any transfer. The 16 is already recorded when the call
  // returns, and the count of timing frames does not change.
  c.applyCustomTiming(0, bad, false);
  EXPECT_EQ(recorder->events, QStringList({"info 16"}));
  EXPECT_EQ(Payloads(adapter, kCmdSetupBaud).size(), sent);
}

// No adapter was added, so every action fails at once with code 10, one code per call, and nothing
// is waited for.
TEST_F(AdapterControlTest, WithoutAnAdapterEveryActionGivesTenAndSendsNothing) {
  FdcanAdapterControl& c = make();
  c.applyPresetTiming(0, false, 1, 0);
  c.applyCustomTiming(0, customBaudconfiguration{}, false);
  c.readVersion();
  c.startUpgrade(writeImage("a.enc", QByteArray(10, 'x')));
  EXPECT_EQ(recorder->events, QStringList({"info 10", "info 10", "info 10", "info 10"}));
}

TEST_F(AdapterControlTest, VersionReplyIsSplitAtTheMarker) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  struct Case {
    std::string_view why;
    std::string reply;
    QString shown;
  };
  // The text after "sw_version:" becomes the version, and the text before it goes in parentheses,
  // both without the surrounding spaces. For example, "X sw_version: 1.2 " becomes "1.2(X)". A
  // reply without the marker is shown as it is.
  const Case cases[] = {
      {"hardware and software", "X sw_version: 1.2 ", "1.2(X)"},
      {"no marker: unchanged", "FDCAN v3", "FDCAN v3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    // A new control and recorder for each case, so events hold only this case's read.
    make();
    adapter.SetReplyPayload(kCmdHello, Bytes(k.reply.begin(), k.reply.end()));
    control->readVersion();
    ASSERT_TRUE(recorder->waitFor("version"));
    EXPECT_EQ(recorder->events, QStringList({"version " + k.shown}));
  }
  // A failed read shows nothing: once the control has finished its work, no signal came.
  make();
  // The adapter acknowledges the version request with status 3.
  adapter.SetResponder([](uint8_t command, const Bytes&) { return BuildAck(command, 3, {}); });
  const size_t sent = adapter.OutCount(0x02);
  control->readVersion();
  // Waits until the request frame has been sent, so the read has started before the control is
  // destroyed.
  ASSERT_TRUE(adapter.WaitOutCount(0x02, sent + 1));
  // The recorder is kept alive past the control, so its list can still be read once queued events
  // have been delivered.
  Recorder* seen = recorder.get();
  control.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen->events.isEmpty());
}

TEST_F(AdapterControlTest, UpgradeSendsPaddedPacketsThenTheEndCommand) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  FdcanAdapterControl& c = make();
  // 3 × 4096 + 1 bytes make three full packets and one packet holding a single byte: four packets,
  // with progress in steps of 25. The i * 7 + 1 filler gives bytes that vary with their position,
  // so a chunk sent from the wrong offset shows up.
  QByteArray image(3 * 4096 + 1, '\0');
  for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 1);
  c.startUpgrade(writeImage("fw.enc", image));
  // The upgrade runs away from the test thread, and "running 0" is its last event, so waiting for
  // it waits for the end.
  ASSERT_TRUE(recorder->waitFor("running 0", 20000));
  EXPECT_EQ(recorder->events, QStringList({"running 1", "progress 25", "progress 50", "progress 75",
                                           "progress 100", "finished", "running 0"}));
  const auto packets = Payloads(adapter, kCmdIapPack);
  ASSERT_EQ(packets.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Every packet payload, the last one included, is a 4-byte index followed by exactly 4096 data
    // bytes.
    ASSERT_EQ(packets[i].size(), 4u + 4096u);
    EXPECT_EQ(Bytes(packets[i].begin(), packets[i].begin() + 4),
              (Bytes{uint8_t(i), 0, 0, 0}));  // little-endian
    // For the last packet, mid returns a single byte, the zero block pads it, and left(4096) cuts
    // it back to one packet's size.
    const QByteArray expected = (image.mid(i * 4096, 4096) + QByteArray(4096, '\0')).left(4096);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(packets[i].data() + 4), 4096), expected);
  }
  ASSERT_EQ(Payloads(adapter, kCmdIapEnd).size(), 1u);
  EXPECT_EQ(adapter.OutTransfers(0x02).back()[1], kCmdIapEnd);  // the end command comes last
}

TEST_F(AdapterControlTest, UpgradeFailuresAreReportedAndNothingMoreIsSent) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  struct Case {
    std::string_view why;
    EmulatedAdapter::Responder responder;
    std::optional<QByteArray> image;  // nothing: a path that cannot be opened
    size_t packets;                   // packet frames sent
    size_t ends;                      // end frames sent
    QString reason_start;
  };
  const QByteArray four_packets(3 * 4096 + 1, 'a');
  // packets and ends count only the frames sent in that case, and the failure text must begin with
  // reason_start.
  const Case cases[] = {
      {"code 6 at the third packet (index 2)",
       [](uint8_t command, const Bytes& payload) -> std::optional<Bytes> {
         // Every frame is acknowledged with status 0 except the packet whose index byte is 2,
         // which gets 6. Packets 0 to 2 go out, the failure names packet 3 of 4, and no end
         // command follows.
         return BuildAck(command, command == kCmdIapPack && payload[0] == 2 ? 6 : 0, {});
       },
       four_packets, 3, 0, "固件包3/4未被确认（代码6）："},
      {"a silent adapter", [](uint8_t, const Bytes&) -> std::optional<Bytes> { return std::nullopt; },
       four_packets, 1, 0, "固件包1/4未被确认"},
      {"a refused end command",
       [](uint8_t command, const Bytes&) -> std::optional<Bytes> {
         // All four packets are acknowledged, and only the end command gets status 1.
         return BuildAck(command, command == kCmdIapEnd ? 1 : 0, {});
       },
       four_packets, 4, 1, "升级结束命令未被确认（代码1）："},
      {"an empty file", {}, QByteArray(), 0, 0, "固件文件为空"},
      {"an unopenable file", {}, std::nullopt, 0, 0, "固件文件无法打开："},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    make();
    adapter.SetResponder(k.responder);
    const size_t packets_before = Payloads(adapter, kCmdIapPack).size();
    const size_t ends_before = Payloads(adapter, kCmdIapEnd).size();
    // The missing path points into the temporary directory, but no file is ever written there.
    control->startUpgrade(k.image ? writeImage("fw.enc", *k.image) : dir.filePath("missing.enc"));
    ASSERT_TRUE(recorder->waitFor("running 0", 20000));
    // The events hold at least "running 1", the failure and "running 0", and the failure comes
    // just before "running 0".
    ASSERT_GE(recorder->events.size(), 3);
    EXPECT_EQ(recorder->events.front(), "running 1");
    EXPECT_TRUE(recorder->events.at(recorder->events.size() - 2).startsWith("failed " + k.reason_start))
        << recorder->events.join(" | ").toStdString();
    EXPECT_FALSE(recorder->events.contains("finished"));
    // The counts are differences from before the case, because the adapter keeps the frames of
    // earlier cases.
    EXPECT_EQ(Payloads(adapter, kCmdIapPack).size() - packets_before, k.packets);
    EXPECT_EQ(Payloads(adapter, kCmdIapEnd).size() - ends_before, k.ends);
  }
}

TEST_F(AdapterControlTest, FirmwareFileNamesEndInEncInAnyCase) {
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {{"/x/a.enc", true},           {"/x/A.ENC", true},  {"/x/a.enc.bak", false},
               {"/x.enc/readme.txt", false}, {"/x/fw.Enc", true}, {"", false}};
  // A path is accepted only when its file name ends in ".enc" in any letter case. A ".enc"
  // directory, a further suffix and an empty path are refused.
  for (const auto& k : cases) EXPECT_EQ(FdcanAdapterControl::isFirmwareFile(k.path), k.accepted) << k.path;
}

TEST_F(AdapterControlTest, GsUsbRefusesTimingsBeyondItsLimitsAndUpgrades) {
  // This adapter is added without AddAndOpen and opened by EnumerateAndOpen, which fills in report
  // when it fails.
  EmulatedAdapter& adapter = UsbTestbed::Instance().Add(GsUsbOptions());
  GsConfig config;
  config.clock_hz = 48000000;  // 5 Mbit/s cannot be made from it
  adapter.SetGsConfig(config);
  std::string report;
  ASSERT_TRUE(EnumerateAndOpen(report)) << report;
  FdcanAdapterControl& c = make();
  // The FD preset needs 5 Mbit/s, so the control refuses it for this adapter with 16.
  c.applyPresetTiming(0, true, 0, 0);
  ASSERT_TRUE(recorder->waitFor("info"));
  EXPECT_EQ(recorder->events, QStringList({"info 16"}));

  recorder->events.clear();
  // The 100-byte image is one packet. Exactly three events are expected: "running 1", the failure,
  // and "running 0".
  c.startUpgrade(writeImage("fw.enc", QByteArray(100, 'a')));
  ASSERT_TRUE(recorder->waitFor("running 0"));
  ASSERT_EQ(recorder->events.size(), 3);
  // The failure text carries the adapter's unsupported-command code and its reason.
  EXPECT_EQ(recorder->events.at(1), "failed 固件包1/1未被确认（代码" +
                                        QString::number(fdcan_protocol::kCmdNotSupported) +
                                        "）：not supported by this adapter");
}

TEST_F(AdapterControlTest, DestroyingTheControlDuringAnUpgradeWaitsForItsWorker) {
  EmulatedAdapter& adapter = AddAndOpen(TolvexOptions());
  make();
  control->startUpgrade(writeImage("big.enc", QByteArray(64 * 4096, 'b')));
  // Waits for the first frame of the upgrade, so the control is destroyed while transfers are
  // under way.
  ASSERT_TRUE(adapter.WaitOutCount(0x02, adapter.OutCount(0x02) + 1));
  control.reset();  // returns after the packet in flight; no signal reaches a destroyed object
  const size_t sent = Payloads(adapter, kCmdIapPack).size();
  // Fewer than all 64 packets shows the worker stopped early instead of running to the end.
  EXPECT_LT(sent, 64u);
  // Delivering queued events after the destruction must send no further packet, and the end
  // command never goes out.
  QCoreApplication::processEvents();
  EXPECT_EQ(Payloads(adapter, kCmdIapPack).size(), sent);
  EXPECT_EQ(Payloads(adapter, kCmdIapEnd).size(), 0u);
}

}  // namespace
