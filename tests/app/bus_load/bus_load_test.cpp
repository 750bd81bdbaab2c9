// The bus load and the frame rate through the real window, offscreen: traffic of every kind against the rates
// of the adapter in use (the logged loads, the legend, the curve and the average), the serial CAN adapter on a
// pseudo-terminal and the emulated USB adapter through real libusb, the window borrowing and returning the
// plot's group box, and the frame-rate label.
#include <QComboBox>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>

#include "app/pages/bus_load.h"
#include "tests/app/bus_load/bus_load_fixture.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_can_adapter_sim.h"
#include "tests/transport/usb/usb_fixture.h"

namespace bus_load_test {
namespace {

constexpr int kNominal1M = 0, kNominal500k = 1, kNominalCustom = 6;
constexpr int kData5M = 0, kData1M = 5, kDataCustom = 11;
constexpr qint64 kPeriodMs = 2000;

class BusLoadTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    access->elapsed() = [this] { return periodMs; };
  }

  void selectSerialRate(int kbps) {
    QComboBox* combo = access->ui()->comboCAN_Baud;
    const int index = combo->findData(kbps);
    ASSERT_GE(index, 0) << kbps;
    combo->setCurrentIndex(index);
  }
  void selectPanelRates(int nominal, int data) {
    access->panel()->ui->id_baud_combox->setCurrentIndex(nominal);
    access->panel()->ui->data_baud_combox->setCurrentIndex(data);
  }
  ConcurrentQueuePlot* plot() const { return access->ui()->COR; }
  QString legend() const { return access->ui()->CORLegendValueLabel->text(); }

  qint64 periodMs = kPeriodMs;
};

TEST(BusLoadRateText, ParsesThePanelTexts) {
  const struct {
    const char* text;
    qint64 bps;
  } cases[] = {
      {"500Kbps", 500000}, {"2.5Mbps", 2500000}, {"1Mbps", 1000000}, {"800000", 800000},
      {" 3.2 Mbps ", 3200000}, {"自定义", 0}, {"Customize", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseBaudrate(QString::fromUtf8(c.text)), c.bps);
  }
}

TEST_F(BusLoadTest, LoadOfEachKindOfTrafficAgainstTheRatesInUse) {
  // No USB adapter is connected here: the classic rate is the serial CAN adapter's.
  struct Frames {
    int count;
    fdcan_protocol::usb_rx_frame_t record;
  };
  struct Case {
    const char* why;
    int serialKbps, nominal, data;
    bool customTiming;  // the panel's stored custom timing: 800 kbit/s nominal, 5 Mbit/s data
    std::vector<Frames> traffic;
    double classicLoad, fdLoad;  // percent; NaN: no rate known
    const char* legend;
  };
  const double unknown = std::nan("");
  const Case cases[] = {
      {"no traffic at 500 kbit/s", 500, kNominal500k, kData5M, false, {}, 0, 0, "0.000000"},
      {"1000 standard frames of 8 bytes in 2 s at 500 kbit/s: 1000 x 111 bits", 500, kNominal500k, kData5M, false,
       {{1000, Record(0x123, 8)}}, 11.1, 0, "11.100000"},
      {"100 CAN-FD frames of 64 bytes with bit-rate switch, 1 and 5 Mbit/s", 1000, kNominal1M, kData5M, false,
       {{100, Record(0x141, 64, false, true, true)}}, 0, 0.674, "0.674000"},
      {"mixed bus: both kinds take the same bus time", 1000, kNominal1M, kData5M, false,
       {{1000, Record(0x123, 8)}, {100, Record(0x141, 64, false, true, true)}}, 5.55, 0.674, "6.224000"},
      {"CAN-FD without bit-rate switch runs wholly at the nominal rate: 100 x 568.4 bits", 1000, kNominal1M,
       kData5M, false, {{100, Record(0x141, 64, false, true, false)}}, 0, 2.842, "2.842000"},
      {"extended CAN-FD adds 19 arbitration bits", 1000, kNominal1M, kData5M, false,
       {{100, Record(0x1ABCDE, 64, true, true, true)}}, 0, 0.769, "0.769000"},
      {"remote frames carry no data bits: 1000 x 47 bits", 500, kNominal500k, kData5M, false,
       {{1000, Record(0x321, 8, false, false, false, true)}}, 4.7, 0, "4.700000"},
      {"extended classic frames: 8n + 66 bits", 500, kNominal500k, kData5M, false,
       {{1000, Record(0x1ABCDE, 8, true)}}, 13.0, 0, "13.000000"},
      {"custom timing: rates from the stored timing", 1000, kNominalCustom, kDataCustom, true,
       {{100, Record(0x141, 64, false, true, true)}}, 0, 0.707, "0.707000"},
      {"custom item without a stored timing: no rate, no value", 1000, kNominalCustom, kData1M, false,
       {{100, Record(0x141, 64, false, true, true)}}, unknown, unknown, "--"},
      {"data rate unknown for frames that switch to it", 1000, kNominal1M, kDataCustom, false,
       {{100, Record(0x141, 64, false, true, true)}}, unknown, unknown, "--"},
  };
  access->ui()->ChannelOccupancyRate->click();
  ASSERT_FALSE(access->busLoadWindow().isNull());
  QSignalSpy log(Logger::instance(), &Logger::logWrite);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    selectSerialRate(c.serialKbps);
    selectPanelRates(c.nominal, c.data);
    access->panel()->customBaudValid = c.customTiming;
    // 80 MHz / (5 x (1 + 15 + 4)) = 800 kbit/s; 80 MHz / (1 x (1 + 11 + 4)) = 5 Mbit/s.
    access->panel()->customBaud = customBaudconfiguration{1, 15, 4, 2, 5, 11, 4, 2, 1};
    access->ui()->ChannelOccupancyRate->click();  // reads the rates again, restarts the statistics
    const double emaBefore = 40.0;
    access->ema() = std::isnan(c.classicLoad) ? emaBefore : 0.0;  // a first value is taken as it is
    const quint64 samples = plot()->sampleCounter(QStringLiteral("COR"));
    for (const Frames& frames : c.traffic)
      for (int i = 0; i < frames.count; ++i) access->insert(frames.record);
    log.clear();
    access->updateFps();
    const LoggedLoads loads = LastLoads(log);
    EXPECT_EQ(legend(), QString::fromUtf8(c.legend));
    if (std::isnan(c.classicLoad)) {
      EXPECT_EQ(loads.classic, QStringLiteral("--"));
      EXPECT_EQ(loads.fd, QStringLiteral("--"));
      EXPECT_EQ(access->ema(), emaBefore);
      QCoreApplication::processEvents();
      EXPECT_EQ(plot()->sampleCounter(QStringLiteral("COR")), samples);
    } else {
      EXPECT_NEAR(loads.classic.toDouble(), c.classicLoad, 1e-9) << loads.classic.toStdString();
      EXPECT_NEAR(loads.fd.toDouble(), c.fdLoad, 1e-9) << loads.fd.toStdString();
      EXPECT_NEAR(access->ema(), c.classicLoad + c.fdLoad, 1e-9);
      QTRY_VERIFY_WITH_TIMEOUT(plot()->sampleCounter(QStringLiteral("COR")) == samples + 1, kWaitMs);
    }
    EXPECT_TRUE(access->stats().frames.isEmpty());
  }
}

TEST_F(BusLoadTest, AverageWeighsTheNewValueHalf) {
  access->ui()->ChannelOccupancyRate->click();
  selectSerialRate(500);
  access->ui()->ChannelOccupancyRate->click();
  // 1000 standard frames of 8 bytes are 0.222 s of the bus at 500 kbit/s: 40 % of 555 ms, 20 % of 1110 ms.
  const struct {
    qint64 ms;
    double ema;
  } periods[] = {{555, 40.0}, {1110, 30.0}, {1110, 25.0}};
  for (const auto& period : periods) {
    for (int i = 0; i < 1000; ++i) access->insert(Record(0x123, 8));
    periodMs = period.ms;
    access->updateFps();
    EXPECT_NEAR(access->ema(), period.ema, 1e-9);
  }
  EXPECT_EQ(access->ui()->CORLegendValueLabel->text(), QStringLiteral("25.000000"));
}

TEST_F(BusLoadTest, WindowBorrowsThePlotAndGivesItBack) {
  QWidget* group = access->ui()->CORGroupBox;
  QWidget* home = group->parentWidget();
  ASSERT_NE(home, nullptr);
  QLayout* homeLayout = home->layout();
  ASSERT_NE(homeLayout, nullptr);

  access->ui()->ChannelOccupancyRate->click();
  QPointer<QWidget> first = access->busLoadWindow();
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->isWindow());
  EXPECT_EQ(first->windowTitle(), QStringLiteral("总线占用率实时曲线"));
  EXPECT_EQ(first->size(), QSize(800, 600));
  EXPECT_EQ(first->minimumSize(), first->maximumSize());
  EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(group->window(), first.data());
  EXPECT_TRUE(group->isVisible());
  EXPECT_LT(homeLayout->indexOf(group), 0);

  // Traffic of three periods draws three points.
  selectSerialRate(500);
  access->ui()->ChannelOccupancyRate->click();  // open: raised, the same window, statistics restarted
  EXPECT_EQ(access->busLoadWindow().data(), first.data());
  for (int period = 1; period <= 3; ++period) {
    for (int i = 0; i < 200 * period; ++i) access->insert(Record(0x123, 8));
    access->updateFps();
  }
  QTRY_VERIFY_WITH_TIMEOUT(plot()->sampleCounter(QStringLiteral("COR")) == quint64(3), kWaitMs);
  const QPixmap shot = first->grab();
  EXPECT_TRUE(shot.save(artifactPath(QStringLiteral("bus_load_window.png"))));

  first->close();
  QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
  EXPECT_TRUE(access->busLoadWindow().isNull());
  EXPECT_EQ(group->parentWidget(), home);
  EXPECT_GE(homeLayout->indexOf(group), 0);
  // Closed: the periods evaluate nothing and keep no statistics.
  access->insert(Record(0x123, 8));
  access->updateFps();
  EXPECT_TRUE(access->stats().frames.isEmpty());
  EXPECT_EQ(plot()->sampleCounter(QStringLiteral("COR")), quint64(3));

  access->ui()->ChannelOccupancyRate->click();
  ASSERT_FALSE(access->busLoadWindow().isNull());
  EXPECT_EQ(group->window(), access->busLoadWindow().data());
  for (int i = 0; i < 100; ++i) access->insert(Record(0x123, 8));
  access->updateFps();
  QTRY_VERIFY_WITH_TIMEOUT(plot()->sampleCounter(QStringLiteral("COR")) == quint64(4), kWaitMs);
  EXPECT_EQ(plot()->curvePoints(QStringLiteral("COR")).size(), 4);  // the curve continues
}

TEST_F(BusLoadTest, FrameRateOfAPeriodAndAZeroPeriodSkipped) {
  QSignalSpy log(Logger::instance(), &Logger::logWrite);
  for (int i = 0; i < 900; ++i) access->insert(Record(0x123, 8));
  fdcan_protocol::usb_rx_frame_t echo = Record(0x7FF, 8);
  echo.echo = 1;
  for (int i = 0; i < 100; ++i) access->insert(echo);
  // No event is processed from here on: the table's refresh would drop the statistics no bus-load window keeps.
  ASSERT_EQ(access->frameTotal(), 1000u);
  access->updateFps();
  EXPECT_EQ(access->fpsLabel()->text(), QStringLiteral("FPS: 500.0"));
  EXPECT_EQ(access->frameTotalAtLastFps(), 1000u);
  EXPECT_TRUE(access->stats().frames.isEmpty());  // no bus-load window: nothing kept

  for (int i = 0; i < 10; ++i) access->insert(Record(0x123, 8));
  periodMs = 0;
  log.clear();
  access->updateFps();
  bool warned = false;
  for (const QList<QVariant>& entry : log)
    warned = warned || (entry.at(0).toString().contains(QStringLiteral("[WARNING]")) &&
                        entry.at(0).toString().contains(QStringLiteral("[updateFPS] divide 0 error!")));
  EXPECT_TRUE(warned);
  EXPECT_EQ(access->fpsLabel()->text(), QStringLiteral("FPS: 500.0"));
  EXPECT_EQ(access->frameTotalAtLastFps(), 1000u);
  EXPECT_EQ(access->stats().frames.size(), 10);  // kept for the next period

  periodMs = 1000;
  access->updateFps();
  EXPECT_EQ(access->fpsLabel()->text(), QStringLiteral("FPS: 10.0"));
}

// ---- the serial CAN adapter on a pseudo-terminal ----

TEST_F(BusLoadTest, SerialAdapterStandardFramesCountLikeOnAnyBus) {
  jz::test::PtyPair pty;
  ASSERT_TRUE(pty.valid());
  jz::test::SerialCanAdapterSim sim(pty.masterFd());
  access->hub()->setPortName(pty.slavePath());
  ASSERT_TRUE(access->hub()->CustomSerialPort::OpenSerialPort());
  selectSerialRate(500);
  selectPanelRates(kNominal1M, kData5M);  // the USB adapter's panel is not the link
  access->ui()->ChannelOccupancyRate->click();
  EXPECT_EQ(access->classicBitrate(), 500000.0);

  const jz::test::SimRxFrame frame{0x11, 0x141, {1, 2, 3, 4, 5, 6, 7, 8}, false, false};
  ASSERT_EQ(sim.stream(frame, 20000, 1000), 1000u);
  QTRY_VERIFY_WITH_TIMEOUT(access->stats().frames.size() == 1000, kWaitMs);
  QSignalSpy log(Logger::instance(), &Logger::logWrite);
  access->updateFps();
  EXPECT_NEAR(LastLoads(log).classic.toDouble(), 11.1, 1e-9);
  EXPECT_EQ(access->ui()->CORLegendValueLabel->text(), QStringLiteral("11.100000"));
  access->hub()->CloseSerialPort();
}

// ---- the emulated USB adapter through real libusb ----

// The window over an opened emulated adapter: the testbed and the adapter exist before the window initialises
// libusb; the driver's readers start after the window subscribed to its message centre.
class UsbBusLoadTest : public BusLoadTest {
 protected:
  void SetUp() override {
    usb.Add();
    adapter = usb.adapter;
    BusLoadTest::SetUp();
    usb.Open();
  }

  void TearDown() override {
    usb.Close();
    BusLoadTest::TearDown();
    usb.Release();
  }

  usb_test::DirectlyOpenedAdapter usb;
  usb_test::EmulatedAdapter* adapter = nullptr;
};

TEST_F(UsbBusLoadTest, TrafficCountsAgainstThePanelRates) {
  ASSERT_TRUE(fdcan_protocol::GetConnect());
  selectSerialRate(1000);  // not the link
  selectPanelRates(kNominal500k, kData5M);
  access->ui()->ChannelOccupancyRate->click();
  EXPECT_EQ(access->classicBitrate(), 500000.0);
  EXPECT_EQ(access->nominalBitrate(), 500000.0);
  EXPECT_EQ(access->dataBitrate(), 5000000.0);

  // 1000 standard frames of 8 bytes and 100 CAN-FD frames of 64 bytes with bit-rate switch in 2 s:
  // 111000 / 500000 / 2 = 11.1 %; (2640 / 500000 + 54200 / 5000000) / 2 = 0.806 %.
  usb_test::Bytes records;
  for (int i = 0; i < 1000; ++i) {
    const usb_test::Bytes record = usb_test::RxRecord(0x123, 8, 0, static_cast<uint8_t>(i));
    records.insert(records.end(), record.begin(), record.end());
  }
  for (int i = 0; i < 100; ++i) {
    const usb_test::Bytes record = usb_test::RxRecord(0x141, 15, 0x01 | 0x04, static_cast<uint8_t>(i));
    records.insert(records.end(), record.begin(), record.end());
  }
  adapter->PushIn(0x81, records);
  QTRY_VERIFY_WITH_TIMEOUT(access->stats().frames.size() == 1100, kWaitMs);
  QSignalSpy log(Logger::instance(), &Logger::logWrite);
  access->updateFps();
  const LoggedLoads loads = LastLoads(log);
  EXPECT_NEAR(loads.classic.toDouble(), 11.1, 1e-9);
  EXPECT_NEAR(loads.fd.toDouble(), 0.806, 1e-9);
  EXPECT_EQ(access->ui()->CORLegendValueLabel->text(), QStringLiteral("11.906000"));
}

}  // namespace
}  // namespace bus_load_test
