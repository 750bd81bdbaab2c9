// The debug page's display side in the real window: the wave tick's one pending update, the 2000-sample share
// per tick, the rad/s–rpm switch over every velocity of the page, the rpm readouts, the visible points, the
// full-history button and a drag of the range slider.
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <thread>

#include "tests/app/debug_feedback/debug_feedback_fixture.h"
#include "tests/support/modal_watcher.h"
#include "tests/support/layout_requests.h"

namespace debug_feedback_test {
namespace {

using WavesTest = FeedbackWindowTest;

void Enqueue(DebugFeedbackTestAccess& access, int count, float velocity = 1.0f) {
  for (int i = 0; i < count; ++i) access.waveQueue().enqueue(WaveData{0.0f, static_cast<float>(i), velocity, 0.5f});
}

TEST_F(WavesTest, TheTickLeavesAtMostOneUpdatePending) {
  access->stopWaveThread();
  access->waveUpdatePending() = false;
  QSignalSpy updates(window.get(), &MainWindow::canWaveUpdate);
  // The window is busy: ticks keep coming, the first update has not run yet.
  for (int i = 0; i < 50; ++i) access->tick();
  EXPECT_EQ(updates.count(), 1);
  // Once the update has run, the next tick posts again.
  QTRY_VERIFY(!access->waveUpdatePending().load());
  access->tick();
  EXPECT_EQ(updates.count(), 2);
}

TEST_F(WavesTest, TwoThousandSamplesAreDrawnPerTickAndTheRestInTheNext) {
  access->stopWaveThread();
  Enqueue(*access, 2500);
  access->waveUpdate();
  QTRY_COMPARE(Points(ui->Position, "Position").size(), 2000);
  QTRY_COMPARE(Points(ui->Velocity, "Velocity").size(), 2000);
  QTRY_COMPARE(Points(ui->Torque, "Torque").size(), 2000);
  EXPECT_EQ(Queued(), 500u);
  EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("1999.000000"));
  access->waveUpdate();
  QTRY_COMPARE(Points(ui->Position, "Position").size(), 2500);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("2499.000000"));
  // No feedback: the legends keep their last text.
  access->waveUpdate();
  EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("2499.000000"));
  EXPECT_EQ(ui->TorLegendValueLabel->text(), QStringLiteral("0.500000"));
}

TEST_F(WavesTest, TheLegendsEntriesWriteFromAnyThread) {
  std::thread worker([this] {
    window->on_PosLegendChanged(1.5f);
    window->on_VelLegendChanged(-2.25f);
    window->on_TorLegendChanged(3.0f);
    window->on_CORLegendChanged(42.125f);
  });
  worker.join();
  QTRY_COMPARE(ui->CORLegendValueLabel->text(), QStringLiteral("42.125000"));
  EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("1.500000"));
  EXPECT_EQ(ui->VelLegendValueLabel->text(), QStringLiteral("-2.250000"));
  EXPECT_EQ(ui->TorLegendValueLabel->text(), QStringLiteral("3.000000"));
  window->on_PosLegendChanged(-0.1234567f);  // on the window's thread: at once
  EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("-0.123457"));
}

TEST_F(WavesTest, TheRpmSwitchConvertsEveryVelocityAndBack) {
  access->stopWaveThread();
  const char* edits[] = {"VELEdit", "VELEdit_POS", "VELEdit_VEL", "VELEdit_PVT", "VELEdit_PERI_POS", "VELEdit_PERI"};
  for (const char* name : edits) window->findChild<QLineEdit*>(name)->setText(QStringLiteral("10"));
  Enqueue(*access, 1, 10.0f);
  access->waveUpdate();
  ASSERT_EQ(ui->VelLegendValueLabel->text(), QStringLiteral("10.000000"));

  ui->sw_btn_rpmRads->setChecked(true);
  for (const char* name : edits) {
    EXPECT_EQ(window->findChild<QLineEdit*>(name)->text(), QStringLiteral("95.493")) << name;
  }
  for (QLabel* unit : {ui->radsLabel, ui->radsLabel_2, ui->radsLabel_3, ui->radsLabel_4, ui->radsLabel_5,
                       ui->radsLabel_6, ui->VelLegendUnitLabel}) {
    EXPECT_EQ(unit->text(), QStringLiteral("RPM"));
  }
  EXPECT_TRUE(ui->VEL_MAXLabel->text().contains(QStringLiteral("286.479"))) << ui->VEL_MAXLabel->text().toStdString();
  EXPECT_TRUE(ui->VEL_MINLabel->text().contains(QStringLiteral("-286.479")));
  EXPECT_EQ(ui->VelLegendValueLabel->text(), QStringLiteral("95.492966"));
  EXPECT_DOUBLE_EQ(ui->Velocity->yScale, 30.0 / 3.1415926);
  // A new sample of 10 rad/s is shown in rpm, as the curve is drawn.
  Enqueue(*access, 1, 10.0f);
  access->waveUpdate();
  EXPECT_EQ(ui->VelLegendValueLabel->text(), QStringLiteral("95.492966"));
  // The velocity slider follows the unit: its full scale is the limit in rpm.
  ui->VELSlider->setValue(ui->VELSlider->maximum());
  EXPECT_NEAR(ui->VELEdit->text().toDouble(), 286.479, 0.001);
  ui->VELEdit->setText(QStringLiteral("95.493"));

  // The rpm readouts: the text as it stands in rpm, converted in rad/s.
  ui->VELEdit_VEL->setText(QStringLiteral("120"));
  emit ui->VELEdit_VEL->editingFinished();
  EXPECT_EQ(ui->RPMValueLabel_2->text(), QStringLiteral("120"));

  ui->sw_btn_rpmRads->setChecked(false);
  for (const char* name : {"VELEdit", "VELEdit_POS", "VELEdit_PVT", "VELEdit_PERI_POS", "VELEdit_PERI"}) {
    EXPECT_EQ(window->findChild<QLineEdit*>(name)->text(), QStringLiteral("10")) << name;
  }
  EXPECT_EQ(ui->VelLegendUnitLabel->text(), QStringLiteral("rad/s"));
  EXPECT_EQ(ui->VelLegendValueLabel->text(), QStringLiteral("10.000000"));
  EXPECT_EQ(ui->Velocity->yScale, 1.0);
  EXPECT_TRUE(ui->VEL_MAXLabel->text().contains(QStringLiteral("30")));

  struct Readout {
    QLineEdit* edit;
    QLabel* label;
  };
  for (const Readout& r : {Readout{ui->VELEdit_POS, ui->RPMValueLabel}, Readout{ui->VELEdit_VEL, ui->RPMValueLabel_2},
                           Readout{ui->VELEdit_PERI_POS, ui->RPMValueLabel_3},
                           Readout{ui->VELEdit_PERI, ui->RPMValueLabel_4}}) {
    r.edit->setText(QStringLiteral("10"));
    emit r.edit->editingFinished();
    EXPECT_EQ(r.label->text(), QStringLiteral("95.493")) << r.edit->objectName().toStdString();
  }
}

TEST_F(WavesTest, WithTheMitVelocityEmptyTheSwitchGoesBackAndNothingIsConverted) {
  ModalWatcher boxes;
  ui->VELEdit->clear();
  ui->VELEdit_POS->setText(QStringLiteral("10"));
  QSignalSpy switched(ui->sw_btn_rpmRads, &SwitchButton::statusChanged);
  ui->sw_btn_rpmRads->setChecked(true);
  QTRY_COMPARE(boxes.boxes().size(), 1);
  EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("参数不能为空"));
  EXPECT_FALSE(ui->sw_btn_rpmRads->checked());
  EXPECT_EQ(switched.count(), 2);  // on, and back off without a second run of the conversion
  EXPECT_EQ(ui->VELEdit_POS->text(), QStringLiteral("10"));
  EXPECT_EQ(ui->radsLabel->text(), QStringLiteral("rad/s"));
  EXPECT_EQ(ui->Velocity->yScale, 1.0);
  // The payload still reads rad/s: the switch says so.
  ui->VELEdit->setText(QStringLiteral("10"));
  ui->sw_btn_rpmRads->setChecked(true);
  EXPECT_EQ(ui->VELEdit_POS->text(), QStringLiteral("95.493"));
}

TEST_F(WavesTest, VisiblePointsAcceptOnlyAPositiveCount) {
  access->stopWaveThread();
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  slider->rightValue = 12000;
  ui->DebugWaveVisiblePointsEdit->setText(QStringLiteral("5000"));
  emit ui->DebugWaveVisiblePointsEdit->editingFinished();
  EXPECT_EQ(slider->maxValue, 5000);
  EXPECT_EQ(slider->rightValue, 5000);
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) {
    EXPECT_TRUE(plot->fixedXRange);
    EXPECT_EQ(plot->xFixedMax, 5000.0);
  }
  for (int tick = 0; tick < 3; ++tick) {
    Enqueue(*access, 2000);
    access->waveUpdate();
  }
  QTRY_COMPARE(Points(ui->Position, "Position").size(), 5000);

  struct Case {
    const char* text;
  };
  for (const Case& c : {Case{"abc"}, Case{"0"}, Case{"-3"}, Case{"12.5"}, Case{""}}) {
    SCOPED_TRACE(c.text);
    QSignalSpy ranges(slider, &HistoryRangeSlider::rangeChanged);
    ui->DebugWaveVisiblePointsEdit->setText(QString::fromLatin1(c.text));
    emit ui->DebugWaveVisiblePointsEdit->editingFinished();
    EXPECT_EQ(slider->maxValue, 5000);
    EXPECT_EQ(slider->rightValue, 5000);
    EXPECT_EQ(ranges.count(), 0);
    EXPECT_LT(ui->Position->xAxis->range().lower, ui->Position->xAxis->range().upper);
  }
  Enqueue(*access, 100);
  access->waveUpdate();
  QTRY_COMPARE(Points(ui->Position, "Position").size(), 5000);
}

TEST_F(WavesTest, FullHistoryAndASliderDragFixAllThreeRanges) {
  window->resize(1400, 900);
  window->show();
  ui->tabWidget->setCurrentWidget(ui->tab_Debug);
  QApplication::processEvents();
  HistoryRangeSlider* slider = ui->DebugWaveHistoryRangeSlider;
  slider->leftValue = 3000;
  slider->rightValue = 9000;
  QTest::mouseClick(ui->DebugWaveFullHistoryBtn, Qt::LeftButton);
  EXPECT_EQ(slider->leftValue, slider->minValue);
  EXPECT_EQ(slider->rightValue, slider->maxValue);
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) {
    EXPECT_EQ(plot->xAxis->range().lower, slider->minValue);
    EXPECT_EQ(plot->xAxis->range().upper, slider->maxValue);
  }

  // Drag the left handle to the right: the three plots take the new window.
  ASSERT_GT(slider->trackLength(), 100);
  const QPoint from = slider->leftHandleRect().center();
  const QPoint to = from + QPoint(slider->trackLength() / 4, 0);
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &move);
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_GT(slider->leftValue, slider->minValue);
  for (ConcurrentQueuePlot* plot : {ui->Position, ui->Velocity, ui->Torque}) {
    EXPECT_TRUE(plot->fixedXRange);
    EXPECT_EQ(plot->xAxis->range().lower, slider->leftValue);
    EXPECT_EQ(plot->xAxis->range().upper, slider->rightValue);
    EXPECT_EQ(plot->xFixedMin, slider->leftValue);
  }
}

using jz::test::LayoutRequests;

// The label shows its whole text: it is at least as large as a free label with that text wants.
bool Fits(const QLabel* label) {
  QLabel free(label->text());
  free.setFont(label->font());
  return label->width() >= free.sizeHint().width() && label->height() >= free.sizeHint().height();
}

// A tab widget repaints its whole page on each layout pass: new legend values and frame counts must not ask one.
TEST_F(WavesTest, LiveLegendsAndCountsChangeWithoutLayingOutThePage) {
  access->stopWaveThread();
  window->resize(1400, 900);
  window->show();
  ui->tabWidget->setCurrentWidget(ui->tab_Debug);
  // Settled: shown with a first set of values.
  window->on_PosLegendChanged(1.0f);
  window->on_VelLegendChanged(1.0f);
  window->on_TorLegendChanged(1.0f);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  LayoutRequests page(ui->tabWidget);
  LayoutRequests bar(window->statusBar());
  const float values[] = {0.0f, -12.5f, 12.5f, 3.1415926f, -30.0f, 286.47888f, -9999.5f, 0.000001f, 7.0f};
  for (float value : values) {
    SCOPED_TRACE(value);
    window->on_PosLegendChanged(value);
    window->on_VelLegendChanged(-value);
    window->on_TorLegendChanged(value / 3);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_RxCntChanged"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui->PosLegendValueLabel->text(), QStringLiteral("%1").arg(value, 0, 'f', 6));
    for (const QLabel* legend : {ui->PosLegendValueLabel, ui->VelLegendValueLabel, ui->TorLegendValueLabel}) {
      EXPECT_TRUE(Fits(legend)) << legend->objectName().toStdString() << " " << legend->text().toStdString();
    }
  }
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_RxCntChanged"));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(page.count, 0);
  EXPECT_LE(bar.count, 10);  // once per added digit and the frame rate's own; once per frame before
  EXPECT_EQ(access->rxCount(), 129u);
  EXPECT_EQ(access->rxCountLabel()->text(), QStringLiteral("接收: 129 条"));
  EXPECT_TRUE(Fits(access->rxCountLabel()));
  // A value wider than any before widens its legend, whole; a narrow one after it keeps the width.
  window->on_PosLegendChanged(-1234567.5f);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Fits(ui->PosLegendValueLabel));
  const int wide = ui->PosLegendValueLabel->width();
  window->on_PosLegendChanged(1.0f);
  QCoreApplication::processEvents();
  EXPECT_EQ(ui->PosLegendValueLabel->width(), wide);
}

TEST_F(WavesTest, ThePlotsAreSetUpAsThePageNeedsThem) {
  EXPECT_FALSE(ui->Position->refreshTimer->isActive());
  EXPECT_FALSE(ui->Velocity->refreshTimer->isActive());
  EXPECT_FALSE(ui->Torque->refreshTimer->isActive());
  EXPECT_EQ(ui->Position->curves.value(QStringLiteral("Position"))->color, QColor(Qt::red));
  EXPECT_EQ(ui->Velocity->curves.value(QStringLiteral("Velocity"))->color, QColor(Qt::blue));
  EXPECT_EQ(ui->Torque->curves.value(QStringLiteral("Torque"))->color, QColor(Qt::darkGreen));
  EXPECT_EQ(ui->HarmonicAnalysisTorque->curves.value(QStringLiteral("Torque"))->penWidth, 1.5);
  EXPECT_EQ(ui->Calibration->curves.size(), 7);
  EXPECT_TRUE(ui->COR->curves.contains(QStringLiteral("COR")));
  EXPECT_TRUE(ui->COR->fixedYRange);
  EXPECT_EQ(ui->COR->yFixedMax, 100.0);
  EXPECT_EQ(ui->VelLegendLabel->styleSheet(), QStringLiteral("color: blue;"));
}

}  // namespace
}  // namespace debug_feedback_test
