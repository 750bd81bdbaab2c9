// The drive's feedback frames decoded by the real window: the decoder's filter and values, the sixteen state
// codes with their texts, colours and pictures, the temperatures, and live feedback end to end: the send
// button's frames reach the simulated drive through the serial CAN adapter, its answers come back through the
// receive path into the plots, legends and labels.
#include <QCheckBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cmath>

#include "tests/app/debug_feedback/debug_feedback_fixture.h"
#include "tests/app/form_kept_captions.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"

namespace debug_feedback_test {
namespace {

// A feedback frame of the test's drive: state, position, velocity and torque codes, temperatures.
std::vector<uint8_t> Frame(uint8_t state, uint16_t pos, uint16_t vel, uint16_t tor, uint8_t driver, uint8_t motor,
                           uint32_t canId = kCanId) {
  // Packs the fields as the test expects the decoder to read them: state in the high nibble of
  // byte 0 and the CAN id's low nibble below it, a 16-bit position big-endian in bytes 1–2, then
  // two 12-bit codes sharing byte 4. For example, vel 0x800 and tor 0x800 give bytes 0x80, 0x08,
  // 0x00. The last two bytes carry the temperatures raw.
  return {static_cast<uint8_t>(state << 4 | (canId & 0x0F)),
          static_cast<uint8_t>(pos >> 8),
          static_cast<uint8_t>(pos),
          static_cast<uint8_t>(vel >> 4),
          static_cast<uint8_t>((vel & 0x0F) << 4 | tor >> 8),
          static_cast<uint8_t>(tor),
          driver,
          motor};
}

// Compares decoded images, so two pixmaps loaded separately from the same resource still match
// pixel for pixel.
bool SamePicture(const QLabel* label, const char* path) {
  return label->pixmap().toImage() == QPixmap(QString::fromLatin1(path)).toImage();
}

// Reads the colour from the label's palette, WindowText role.
QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

using DecoderTest = FeedbackWindowTest;

// Only the low nibble of byte 0 is compared with the drive, so CAN id 0x21 passes as 1. Eight or
// more bytes decode; seven do not. In CANopen mode the feedback decoder takes nothing, and 0x181
// (0x180 plus node 1) feeds the CANopen torque queue instead.
TEST_F(DecoderTest, OnlyFullFramesOfTheDriveOnTheMasterIdAreDecoded) {
  struct Case {
    const char* why;
    uint32_t id;
    std::vector<uint8_t> data;
    bool decoded;
    bool canopen = false;        // the hub in CANopen mode
    size_t canopenTorque = 0;    // samples the CANopen parser queued for the torque plot
  };
  // Mid-range codes, state 1, driver 30 and motor 25; the two variants below differ from it only
  // in length.
  const std::vector<uint8_t> good = Frame(1, 0x8000, 0x800, 0x800, 30, 25);
  std::vector<uint8_t> seven = good;
  seven.pop_back();
  std::vector<uint8_t> longer = good;
  longer.push_back(0xAA);
  const Case cases[] = {
      {"the drive's frame", kMasterId, good, true},
      {"more than eight bytes", kMasterId, longer, true},
      {"seven bytes", kMasterId, seven, false},
      {"another drive's id nibble", kMasterId, Frame(1, 0x8000, 0x800, 0x800, 30, 25, 0x02), false},
      {"the same nibble of a higher CAN id", kMasterId, Frame(1, 0x8000, 0x800, 0x800, 30, 25, 0x21), true},
      {"another identifier", kMasterId + 1, good, false},
      {"the drive's own CAN id as identifier", kCanId, good, false},
      {"CANopen mode: the drive's frame on the master id is the CANopen parser's", kMasterId, good, false, true},
      {"CANopen mode: the node's transmit PDO 1 reaches the CANopen torque queue", 0x181, good, false, true, 1},
  };
  // With sending off no sample is queued, so every "decoded" case needs it on.
  SetDebugActive(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Fresh queues per case, so the counts below see only this case's output.
    access->waveQueue() = moodycamel::ConcurrentQueue<WaveData>();
    access->canopenTorQueue() = moodycamel::ConcurrentQueue<float>();
    // Node id 1 is what makes identifier 0x181 this node's first transmit PDO.
    access->hub()->canopenNodeId = 1;
    access->hub()->canopenMode = c.canopen;
    QSignalSpy motorTemp(window.get(), &MainWindow::motorTempChanged);
    // Forget the shown values so that a decoded frame always reports them.
    emit window->motorTempChanged(-1);
    emit window->driverTempChanged(-1);
    emit window->motorErrorChanged(0xFF);
    // Drops the spy's record of the -1 just emitted, leaving only what the parse reports.
    motorTemp.clear();
    // Goes straight into the window's decoder, with no bus in between.
    access->parse(Packet(c.id, c.data));
    EXPECT_EQ(Queued(), c.decoded ? 1u : 0u);
    EXPECT_EQ(motorTemp.count(), c.decoded ? 1 : 0);
    EXPECT_EQ(access->canopenTorQueue().size_approx(), c.canopenTorque);
  }
  // Leaves the hub out of CANopen mode for the later tests and teardown.
  access->hub()->canopenMode = false;
}

// Each code maps linearly, code × span / (2^bits − 1) + min. With the spans used here (25, 60 and
// 20), the lowest code is the minimum and the highest is the maximum.
TEST_F(DecoderTest, CodesMapOntoTheRangesWithoutClamping) {
  struct Case {
    const char* why;
    uint16_t pos, vel, tor;
    float position, velocity, torque;  // expected, to float precision
  };
  // Bounds are read from the window, so the expected values follow its limits.
  const float p = access->posMin(), P = access->posMax();
  const float v = access->velMin(), V = access->velMax();
  const float t = access->torMin(), T = access->torMax();
  const Case cases[] = {
      {"lowest codes", 0, 0, 0, p, v, t},
      {"highest codes", 0xFFFF, 0xFFF, 0xFFF, P, V, T},
      // In single precision, as the drive computes it.
      {"position code 0x8000 is no exact zero", 0x8000, 0x800, 0x800, 32768.0f * 25.0f / 65535.0f + p,
       2048.0f * 60.0f / 4095.0f + v, 2048.0f * 20.0f / 4095.0f + t},
  };
  SetDebugActive(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    access->parse(Packet(kMasterId, Frame(1, c.pos, c.vel, c.tor, 30, 25)));
    WaveData sample;
    ASSERT_TRUE(access->waveQueue().try_dequeue(sample));
    EXPECT_FLOAT_EQ(sample.position, c.position);
    EXPECT_FLOAT_EQ(sample.velocity, c.velocity);
    EXPECT_FLOAT_EQ(sample.torque, c.torque);
    // A sample's x is the receive count at the time, so the curves advance one step per frame.
    EXPECT_EQ(sample.x, static_cast<float>(access->rxCount()));
  }
  // The edge values are exact, not merely close.
  access->parse(Packet(kMasterId, Frame(1, 0, 0xFFF, 0, 30, 25)));
  WaveData edge;
  ASSERT_TRUE(access->waveQueue().try_dequeue(edge));
  EXPECT_EQ(edge.velocity, V);
  EXPECT_EQ(edge.torque, t);
  // 65535 is odd, so half of it is 32767.5 and code 0x8000 sits half a step above the middle.
  // 32768 × 25 / 65535 ≈ 12.50019, which gives about 0.00019 above zero, assuming a minimum of
  // -12.5.
  access->parse(Packet(kMasterId, Frame(1, 0x8000, 0, 0, 30, 25)));
  ASSERT_TRUE(access->waveQueue().try_dequeue(edge));
  EXPECT_NEAR(edge.position, 0.00019f, 0.00001f);
}

// State 8 reads as supply overvoltage, driver byte 0x2D as 45 ℃, and motor byte 0xF6 as a signed
// byte, -10 ℃.
TEST_F(DecoderTest, WithSendingOffLabelsFollowButNoSampleIsQueued) {
  SetDebugActive(false);
  access->parse(Packet(kMasterId, Frame(8, 0x1234, 0x123, 0x456, 0x2D, 0xF6)));
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(ui->motorTempLabel->text(), QStringLiteral("-10 ℃"));
  EXPECT_EQ(ui->driverTempLabel->text(), QStringLiteral("45 ℃"));
  EXPECT_EQ(ui->motorStateLabel->text(), QStringLiteral("电机供电超压"));
  EXPECT_EQ(TextColour(ui->motorTempLabel), QColor(Qt::darkGreen));
}

// Three identical frames, then one with only the driver temperature changed: the spies expect one,
// two and one emissions.
TEST_F(DecoderTest, EachChangeIsReportedOnce) {
  QSignalSpy motor(window.get(), &MainWindow::motorTempChanged);
  QSignalSpy driver(window.get(), &MainWindow::driverTempChanged);
  QSignalSpy state(window.get(), &MainWindow::motorErrorChanged);
  for (int i = 0; i < 3; ++i) access->parse(Packet(kMasterId, Frame(1, 0, 0, 0, 30, 25)));
  access->parse(Packet(kMasterId, Frame(1, 0, 0, 0, 31, 25)));
  EXPECT_EQ(motor.count(), 1);
  EXPECT_EQ(driver.count(), 2);
  EXPECT_EQ(state.count(), 1);
}

// A temperature byte of 0xFF reads as -1, which keeps "Na" instead of showing a value.
TEST_F(DecoderTest, TheStateBoxStartsAtNaAndATemperatureOfMinusOneLeavesIt) {
  for (QLabel* label : {ui->motorTempLabel, ui->driverTempLabel, ui->motorStateLabel}) {
    EXPECT_EQ(label->text(), QStringLiteral("Na"));
    EXPECT_EQ(TextColour(label), QColor(Qt::darkGreen));
  }
  EXPECT_TRUE(SamePicture(ui->motorStateQLabel, ":/source/normal.png"));
  access->parse(Packet(kMasterId, Frame(0, 0, 0, 0, 0xFF, 0xFF)));
  EXPECT_EQ(ui->motorTempLabel->text(), QStringLiteral("Na"));
  EXPECT_EQ(ui->driverTempLabel->text(), QStringLiteral("Na"));
  EXPECT_EQ(ui->motorStateLabel->text(), QStringLiteral("电机未使能"));
}

// Codes 4, 6 and 15 have no text of their own. They show the prefix with one lowercase hex digit,
// in black, with the error picture. Codes 5 and 7 share a text.
TEST_F(DecoderTest, EveryStateCodeHasItsTextColourAndPicture) {
  struct Case {
    uint8_t code;
    QString text;
    Qt::GlobalColor colour;
    bool normal;
  };
  const QString other = QStringLiteral("错误类型: 0x");
  const Case cases[] = {
      {0, QStringLiteral("电机未使能"), Qt::darkGreen, true},
      {1, QStringLiteral("电机已使能"), Qt::darkGreen, true},
      {2, QStringLiteral("电机侧编码器未识别"), Qt::darkRed, false},
      {3, QStringLiteral("输出轴编码器未识别"), Qt::darkRed, false},
      {4, other + "4", Qt::black, false},
      {5, QStringLiteral("读取编码器错误"), Qt::darkRed, false},
      {6, other + "6", Qt::black, false},
      {7, QStringLiteral("读取编码器错误"), Qt::darkRed, false},
      {8, QStringLiteral("电机供电超压"), Qt::darkRed, false},
      {9, QStringLiteral("电机供电欠压"), Qt::darkRed, false},
      {10, QStringLiteral("电机过流错误"), Qt::darkRed, false},
      {11, QStringLiteral("驱动过温错误"), Qt::darkRed, false},
      {12, QStringLiteral("电机过温错误"), Qt::darkRed, false},
      {13, QStringLiteral("通讯丢失错误"), Qt::darkRed, false},
      {14, QStringLiteral("电机过载错误"), Qt::darkRed, false},
      {15, other + "f", Qt::black, false},
  };
  // Codes run upward, so each frame brings a new state and is shown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Through the decoder: a new code is shown once.
    access->parse(Packet(kMasterId, Frame(c.code, 0, 0, 0, 30, 25)));
    EXPECT_EQ(ui->motorStateLabel->text(), c.text);
    EXPECT_EQ(TextColour(ui->motorStateLabel), QColor(c.colour));
    EXPECT_TRUE(SamePicture(ui->motorStateQLabel, c.normal ? ":/source/normal.png" : ":/source/error.png"));
  }
}

// The labels expect six significant digits, in exponent form once the value is too large for that.
TEST_F(DecoderTest, TheAnalysisEditsValuesShowWithSixSignificantDigits) {
  emit window->debugLabelChanged(1.23456789f, -0.5f, 12345678.0f);
  EXPECT_EQ(ui->parsePOSLabel->text(), QStringLiteral("1.23457"));
  EXPECT_EQ(ui->parseVELLabel->text(), QStringLiteral("-0.5"));
  EXPECT_EQ(ui->parseTORLabel->text(), QStringLiteral("1.23457e+07"));
}

// ---- Live, over the serial CAN adapter ----

using LiveFeedbackTest = FeedbackWindowTest;

TEST_F(LiveFeedbackTest, SendingOnTheCurvesGrowAndTheLabelsFollowTheDrive) {
  ASSERT_NO_FATAL_FAILURE(OpenSerialAdapter());
  // The script builds the drive's answer from the count of frames it has answered. Sine and cosine
  // make position and velocity vary, while the temperatures and state stay fixed.
  feedback->SetScript([](uint64_t n) {
    jz::sim::MotorFeedback f;
    f.position = static_cast<float>(2.0 * std::sin(static_cast<double>(n) / 20.0));
    f.velocity = static_cast<float>(5.0 * std::cos(static_cast<double>(n) / 20.0));
    f.torque = 1.25f;
    f.state = 1;
    f.driver_temp = 41;
    f.motor_temp = -10;
    return f;
  });
  // Periodic sending at interval 5; the click starts the task.
  ui->periodicSend->setChecked(true);
  ui->sendIntervalEdit_2->setText(QStringLiteral("5"));
  QTest::mouseClick(ui->btn_canDebugSend, Qt::LeftButton);
  // The generous timeout only guards against a hang.
  QTRY_VERIFY_WITH_TIMEOUT(Points(ui->Position, "Position").size() >= 100, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(Points(ui->Torque, "Torque").size() >= 100, kWaitMs);
  // Optional minus sign, digits, then exactly six decimals.
  const QRegularExpression sixDecimals(QStringLiteral("^-?\\d+\\.\\d{6}$"));
  for (QLabel* legend : {ui->PosLegendValueLabel, ui->VelLegendValueLabel, ui->TorLegendValueLabel}) {
    EXPECT_TRUE(sixDecimals.match(legend->text()).hasMatch()) << legend->text().toStdString();
  }
  EXPECT_EQ(ui->motorTempLabel->text(), QStringLiteral("-10 ℃"));
  EXPECT_EQ(ui->driverTempLabel->text(), QStringLiteral("41 ℃"));
  EXPECT_EQ(ui->motorStateLabel->text(), QStringLiteral("电机已使能"));

  // A second click stops the task. The test then waits for the "motor_debug_send" task to end and
  // for the bus to drain before reading the last samples.
  QTest::mouseClick(ui->btn_canDebugSend, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().IsRunning("motor_debug_send"); }, kWaitMs));
  bus.WaitIdle();
  QTest::qWait(100);  // the last answers through the receive path and the last tick
  // The legends show the last sample drawn.
  const QList<QPointF> positions = Points(ui->Position, "Position");
  // The legend must match the last point drawn, not just any recent sample.
  EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("%1").arg(positions.last().y(), 0, 'f', 6));
  EXPECT_EQ(ui->TorLegendValueLabel->text(),
            QStringLiteral("%1").arg(Points(ui->Torque, "Torque").last().y(), 0, 'f', 6));

  // Sending off: one frame at a time still updates the labels, and no sample is queued or drawn.
  const qsizetype drawn = Points(ui->Position, "Position").size();
  feedback->SetScript([](uint64_t) {
    jz::sim::MotorFeedback f;
    f.state = 0;
    f.driver_temp = 50;
    f.motor_temp = 33;
    return f;
  });
  ui->periodicSend->setChecked(false);
  // A rise in this count proves that the single send reached the drive.
  const uint64_t answered = feedback->answered();
  QTest::mouseClick(ui->btn_canDebugSend, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(ui->motorTempLabel->text() == QStringLiteral("33 ℃"), kWaitMs);
  EXPECT_GT(feedback->answered(), answered);
  EXPECT_EQ(ui->driverTempLabel->text(), QStringLiteral("50 ℃"));
  EXPECT_EQ(ui->motorStateLabel->text(), QStringLiteral("电机未使能"));
  // Gives any late sample time to appear before the test checks that none was queued.
  QTest::qWait(50);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(Points(ui->Position, "Position").size(), drawn);
}

// The window is shown and the tab selected so that the plots really paint.
TEST_F(LiveFeedbackTest, TheDebugPageDrawsItsLiveCurves) {
  ASSERT_NO_FATAL_FAILURE(OpenSerialAdapter());
  window->resize(1600, 1000);
  window->show();
  ui->tabWidget->setCurrentWidget(ui->tab_Debug);
  ui->periodicSend->setChecked(true);
  ui->sendIntervalEdit_2->setText(QStringLiteral("2"));
  QTest::mouseClick(ui->btn_canDebugSend, Qt::LeftButton);
  // Interval 2 and 1500 samples: a longer bound than kWaitMs.
  QTRY_VERIFY_WITH_TIMEOUT(Points(ui->Velocity, "Velocity").size() >= 1500, 20000);
  QTest::mouseClick(ui->btn_canDebugSend, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return !Engine().IsRunning("motor_debug_send"); }, kWaitMs));
  QTest::qWait(100);
  QApplication::processEvents();
  // The page shows the three live plots, each with its curve drawn inside its axes, and its captions whole.
  EXPECT_TRUE(jz::test::IsTheShownPage(ui->tab_Debug));
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) {
    SCOPED_TRACE(plot->objectName().toStdString());
    EXPECT_TRUE(jz::test::OnScreen(plot));
    ASSERT_GT(plot->graphCount(), 0);
    // Counts the pixels inside the axis rectangle that match the curve's pen colour. More than 20
    // means the curve itself was drawn, not only the axes and grid.
    const QImage image = plot->grab().toImage();
    const QRect area = plot->axisRect()->rect();
    const QColor curve = plot->graph(0)->pen().color();
    int drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) drawn += image.pixelColor(x, y) == curve;
    EXPECT_GT(drawn, 20);
  }
  EXPECT_GE(Points(ui->Velocity, "Velocity").size(), 1500);
  // Captions clipped on the page, minus those the form is expected to clip.
  const QList<jz::test::CutCaption> cut =
      jz::test::WithoutKept(jz::test::CutCaptions(ui->tab_Debug), FormKeptCaptions());
  EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  // Saves a screenshot of the page as a test artifact.
  ASSERT_TRUE(ui->tab_Debug->grab().save(ArtifactPath(QStringLiteral("debug_feedback_live.png"))));
}

}  // namespace
}  // namespace debug_feedback_test
