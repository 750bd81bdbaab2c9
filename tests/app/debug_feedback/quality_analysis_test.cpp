// The quality analysis through the real window against the simulated drive on the UART console pty: a good
// block drawn, charted and judged; spoiled answers reported with the last result kept; console text received
// before the click ignored; one run at a time; the window closed in the middle of a run.
#include <QSignalSpy>
#include <QTableWidget>
#include <cmath>

#include "plot/harmonic_analysis.h"
#include "tests/app/debug_feedback/debug_feedback_fixture.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/modal_watcher.h"

namespace debug_feedback_test {
namespace {

using Mode = jz::sim::QualityAnalysisResponder::Mode;

// Fixture that, on top of the feedback window fixture, opens the simulated drive's console pty as
// the window's serial device and shows the quality tab, with a responder answering the analysis
// request on that console.
class QualityAnalysisTest : public FeedbackWindowTest {
 protected:
  // The base SetUp runs first because it creates the window, `access` and `ui` used below; the
  // responder must be attached to the console before the device is opened, and the CAN/UART switch
  // is cleared before `open`.
  void SetUp() override {
    FeedbackWindowTest::SetUp();
    ASSERT_TRUE(console.ok()) << console.error();
    responder = std::make_unique<jz::sim::QualityAnalysisResponder>(console);
    Device device;
    device.type = fdcan_protocol::SERIAL_PORT;
    device.port = SerialPortEntry{QString::fromStdString(console.port_name()), QString(), "pty", "", 0, 0};
    ui->sw_btn_canUart->setChecked(false);
    ASSERT_TRUE(access->open(device));
    access->showQualityTab();
  }

  // The responder is released only after the base fixture's teardown, so it still exists while the
  // window and its port are taken down.
  void TearDown() override {
    FeedbackWindowTest::TearDown();
    responder.reset();
  }

  // Clicks the button and waits until the run has ended (the button is enabled again).
  void RunOnce() {
    // The button must be disabled right after the click, checked synchronously. The run is then
    // awaited for up to 20 s, and the hub's own running flag must be cleared as well as the
    // window's.
    QTest::mouseClick(ui->btn_HarmonicAnalysis, Qt::LeftButton);
    ASSERT_FALSE(ui->btn_HarmonicAnalysis->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!access->qualityRunning(), 20000);
    EXPECT_TRUE(ui->btn_HarmonicAnalysis->isEnabled());
    EXPECT_FALSE(access->hub()->harmonicRunning.load());
  }

  // Returns an empty string for a cell with no item, so tables can be compared before and after a
  // run even where no item was ever set.
  QString Cell(int row, int column) const {
    QTableWidgetItem* item = ui->HarmonicAnalysisResultTableWidget->item(row, column);
    return item != nullptr ? item->text() : QString();
  }
  // Reads the first two rows of every column, row by row, so a whole table can be compared with a
  // kept copy or searched for a verdict.
  QStringList Verdicts() const {
    QStringList texts;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < ui->HarmonicAnalysisResultTableWidget->columnCount(); ++column)
        texts << Cell(row, column);
    return texts;
  }
  // The points of the "Torque" series on the quality tab's chart.
  QList<QPointF> Torque() const { return Points(ui->HarmonicAnalysisTorque, "Torque"); }

  // The simulated drive whose console pty the window opens; the responder is a unique_ptr so
  // TearDown can release it at a chosen point.
  jz::sim::DriveSimulator console;
  std::unique_ptr<jz::sim::QualityAnalysisResponder> responder;
};

TEST_F(QualityAnalysisTest, AGoodBlockIsDrawnChartedAndJudged) {
  ModalWatcher boxes;
  // Counts the window's auto-closing notices; a good run must raise none.
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  // A sine reads about half its amplitude: 0.02 passes, 0.2 fails.
  const std::vector<float> samples = jz::sim::QualityAnalysisResponder::Torque(0.5f, 0.02f, 0.2f);
  // One click gives one request: see `requests()` below.
  responder->SetSamples(samples);
  ASSERT_NO_FATAL_FAILURE(RunOnce());
  // Exactly one request was sent for the single click.
  EXPECT_EQ(responder->requests(), 1);
  EXPECT_TRUE(boxes.boxes().isEmpty());
  EXPECT_EQ(notices.count(), 0);
  // The chart may be filled after the run ends, so its size is awaited; all 1024 samples become
  // points.
  QTRY_COMPARE(Torque().size(), 1024);
  EXPECT_FLOAT_EQ(static_cast<float>(Torque()[100].y()), samples[100]);
  // The legend shows the last sample with six decimals.
  EXPECT_EQ(ui->HarmonicAnalysisTorLegendValueLabel->text(), QStringLiteral("%1").arg(samples.back(), 0, 'f', 6));
  // Recomputes the amplitudes the window judges with the same function and arguments, to confirm
  // the samples put one frequency under the 0.04 limit and the other over it.
  const QList<float> expected = GoertzelFFT(QList<float>(samples.begin(), samples.end()), 1000, 1024);
  ASSERT_LE(expected[1], 0.04f);
  ASSERT_GT(expected[2], 0.04f);
  // The labels "24Hz幅值" and "28Hz幅值" (amplitude) must be present, with one "正常" (normal) and one
  // "异常" (abnormal) verdict, matching the two amplitudes checked above.
  const QStringList table = Verdicts();
  EXPECT_TRUE(table.contains(QStringLiteral("24Hz幅值"))) << table.join(',').toStdString();
  EXPECT_TRUE(table.contains(QStringLiteral("28Hz幅值")));
  EXPECT_EQ(table.count(QStringLiteral("正常")), 1) << table.join(',').toStdString();
  EXPECT_EQ(table.count(QStringLiteral("异常")), 1);

  // The sizes are set before the grab so the saved picture has a fixed layout.
  ui->HarmonicAnalysisResultWidget->resize(500, 400);
  ui->tab_HarmonicAnalysis->resize(1400, 800);
  window->resize(1600, 1000);
  window->show();
  QApplication::processEvents();
  ASSERT_TRUE(ui->tab_HarmonicAnalysis->grab().save(ArtifactPath(QStringLiteral("quality_analysis.png"))));
}

// Samples whose 28 Hz amplitude, as the analysis computes it, is exactly the limit; empty when no scale of the
// sine gives it.
std::vector<float> AtTheLimit() {
  // A sine with only the last amplitude argument non-zero; the search below scales all of its
  // samples.
  std::vector<float> base = jz::sim::QualityAnalysisResponder::Torque(0.0f, 0.0f, 0.08f);
  auto amplitude = [](const std::vector<float>& samples) {
    return GoertzelFFT(QList<float>(samples.begin(), samples.end()), 1000, 1024).value(2);
  };
  // A first guess that assumes the amplitude scales linearly with the samples.
  float scale = 0.04f / amplitude(base);
  // Float rounding can leave the first guess off by a few units in the last place, so the scale is
  // stepped one representable float at a time, up while the amplitude is below 0.04 and down while
  // above, for at most 2000 steps. Exact equality is needed because the test checks that the limit
  // itself passes.
  for (int step = 0; step < 2000; ++step) {
    std::vector<float> scaled(base);
    for (float& value : scaled) value *= scale;
    const float a = amplitude(scaled);
    if (a == 0.04f) return scaled;
    scale = std::nextafter(scale, a < 0.04f ? 2.0f * scale : 0.0f);
  }
  return {};
}

// An amplitude exactly at the limit is judged normal, so both verdicts read "正常" and no box
// appears.
TEST_F(QualityAnalysisTest, AnAmplitudeOfExactlyTheLimitPasses) {
  ModalWatcher boxes;
  // An empty result from the search fails the size check, so the test stops before any run.
  const std::vector<float> samples = AtTheLimit();
  ASSERT_EQ(samples.size(), 1024u);
  responder->SetSamples(samples);
  ASSERT_NO_FATAL_FAILURE(RunOnce());
  EXPECT_TRUE(boxes.boxes().isEmpty());
  const QStringList table = Verdicts();
  EXPECT_EQ(table.count(QStringLiteral("正常")), 2) << table.join(',').toStdString();
}

TEST_F(QualityAnalysisTest, SpoiledAnswersAreReportedAndTheLastResultStays) {
  ModalWatcher boxes;
  QSignalSpy notices(window.get(), &MainWindow::autoQuitMessageBoxShow);
  // Small amplitudes give a first result where both verdicts are normal; it is kept below as the
  // reference every spoiled answer must leave in place.
  responder->SetSamples(jz::sim::QualityAnalysisResponder::Torque(0.1f, 0.01f, 0.01f));
  ASSERT_NO_FATAL_FAILURE(RunOnce());
  QTRY_COMPARE(Torque().size(), 1024);
  const QList<QPointF> kept = Torque();
  const QStringList keptTable = Verdicts();
  const QString keptLegend = ui->HarmonicAnalysisTorLegendValueLabel->text();
  ASSERT_EQ(keptTable.count(QStringLiteral("正常")), 2);

  struct Case {
    const char* why;
    Mode mode;
    bool box;  // "数据传输错误！"; otherwise the notice that the device does not answer
  };
  const Case cases[] = {
      {"another first byte", Mode::kWrongStart, true},
      {"the CRC of the reflected polynomial", Mode::kIsoHdlcCrc, true},
      {"no answer at all", Mode::kSilent, false},
      {"a short block", Mode::kShort, false},
  };
  // Different samples are served from now on, so a spoiled answer that were wrongly accepted would
  // change the chart, the table or the legend.
  responder->SetSamples(jz::sim::QualityAnalysisResponder::Torque(0.9f, 0.3f, 0.3f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    responder->SetMode(c.mode);
    // Boxes and notices are counted relative to the state before each case, because they
    // accumulate over the loop.
    const qsizetype boxesBefore = boxes.boxes().size();
    const qsizetype noticesBefore = notices.size();
    ASSERT_NO_FATAL_FAILURE(RunOnce());
    if (c.box) {
      QTRY_COMPARE(boxes.boxes().size(), boxesBefore + 1);
      EXPECT_EQ(boxes.boxes().last().text, QStringLiteral("数据传输错误！"));
      EXPECT_EQ(notices.size(), noticesBefore);
    } else {
      ASSERT_EQ(notices.size(), noticesBefore + 1);
      EXPECT_EQ(notices.last()[0].toString(), QStringLiteral("质量分析：设备无应答"));
      EXPECT_EQ(boxes.boxes().size(), boxesBefore);
    }
    // Every spoiled answer leaves the first run's points, verdicts and legend untouched.
    EXPECT_EQ(Torque(), kept);
    EXPECT_EQ(Verdicts(), keptTable);
    EXPECT_EQ(ui->HarmonicAnalysisTorLegendValueLabel->text(), keptLegend);
  }
}

TEST_F(QualityAnalysisTest, ConsoleTextWaitingBeforeTheClickIsNotTakenForTheAnswer) {
  ModalWatcher boxes;
  // Nine bytes of plain console text are sent before any request.
  console.SendRaw({'h', 'e', 'l', 'l', 'o', '\r', '\n', 'T', 'x'});
  // The click comes only once the hub's UART buffer holds those bytes, so they really are waiting
  // when the exchange starts.
  QTRY_VERIFY(access->hub()->GetUartBufferLen() >= 9);
  const std::vector<float> samples = jz::sim::QualityAnalysisResponder::Torque(0.25f, 0.0f, 0.0f);
  responder->SetSamples(samples);
  ASSERT_NO_FATAL_FAILURE(RunOnce());
  EXPECT_TRUE(boxes.boxes().isEmpty());
  QTRY_COMPARE(Torque().size(), 1024);
  // The first point equals the first real sample, so the waiting text was not read as the start of
  // the answer.
  EXPECT_FLOAT_EQ(static_cast<float>(Torque()[0].y()), samples[0]);
}

TEST_F(QualityAnalysisTest, ASecondClickWhileRunningIsIgnored) {
  ModalWatcher boxes;
  // The delay keeps the first run open while the second click and the direct call come.
  responder->SetDelay(std::chrono::milliseconds(300));
  QTest::mouseClick(ui->btn_HarmonicAnalysis, Qt::LeftButton);
  ASSERT_TRUE(access->qualityRunning());
  // The button is disabled; even a click that reaches the slot starts nothing.
  QTest::mouseClick(ui->btn_HarmonicAnalysis, Qt::LeftButton);
  // Calls the slot directly, past the disabled button, as a click that still reached it would.
  QMetaObject::invokeMethod(window.get(), "on_btn_HarmonicAnalysis_clicked", Qt::DirectConnection);
  QTRY_VERIFY_WITH_TIMEOUT(!access->qualityRunning(), 20000);
  // Waits a little more so that a second request sent late would still be counted.
  QTest::qWait(100);
  EXPECT_EQ(responder->requests(), 1);
  EXPECT_TRUE(boxes.boxes().isEmpty());
  QTRY_COMPARE(Torque().size(), 1024);
}

TEST_F(QualityAnalysisTest, AClosedPortIsNamedAndNothingIsSent) {
  ModalWatcher boxes;
  // With the port closed, the click only raises "请打开设备" (please open the device) and no request
  // reaches the responder.
  access->close();
  QTRY_VERIFY(!access->hub()->isSerialPortOpen());
  QTest::mouseClick(ui->btn_HarmonicAnalysis, Qt::LeftButton);
  QTRY_COMPARE(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("请打开设备"));
  EXPECT_FALSE(access->qualityRunning());
  EXPECT_EQ(responder->requests(), 0);
}

TEST_F(QualityAnalysisTest, ClosingTheWindowMidRunStopsTheExchange) {
  window->show();
  // The 2000 ms delay keeps the answer outstanding while the window closes.
  responder->SetDelay(std::chrono::milliseconds(2000));
  QTest::mouseClick(ui->btn_HarmonicAnalysis, Qt::LeftButton);
  ASSERT_TRUE(access->qualityRunning());
  // The window is closed only after the request has reached the responder, so the close really
  // falls inside the exchange.
  QTRY_VERIFY(responder->requests() == 1);
  // The state is checked right after close with no waiting: closing ends the run synchronously and
  // re-enables the button.
  window->close();
  EXPECT_FALSE(access->qualityRunning());
  EXPECT_FALSE(access->hub()->harmonicRunning.load());
  EXPECT_TRUE(ui->btn_HarmonicAnalysis->isEnabled());
  // The answer that arrives later reaches nobody.
  QTest::qWait(2200);
  EXPECT_TRUE(Torque().isEmpty());
  // The device is closed and the window destroyed here, within the test.
  access->close();
  window.reset();
}

}  // namespace
}  // namespace debug_feedback_test
