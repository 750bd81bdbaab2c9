// Tests of the on/off switch: state and signal order, knob travel driven by the event loop, and its look.
#include "widgets/switchbutton.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "tests/widgets/widget_grab.h"
#include "widgets/canTxDelegate.h"
#include "widgets/canTxModel.h"

namespace {

using widget_test::Blend;
using widget_test::Grab;
using widget_test::Near;
using widget_test::Pixel;

// Upper bound for waiting on an animation; the animations below end well within it.
constexpr int kAnimationBoundMs = 3000;

// Knob offsets seen after each tick of the switch's own timer, until the timer stops.
std::vector<int> RunAnimation(SwitchButton& button) {
  std::vector<int> offsets;
  // The probe owns the connection, and destroying it at return cuts that connection. No later tick
  // can then call a lambda that refers to offsets after the function has returned.
  QObject probe;
  // Connected after the switch's own slot, so it sees the offset that tick produced.
  QObject::connect(button.animationTimer(), &QTimer::timeout, &probe,
                   [&] { offsets.push_back(button.knobOffset()); });
  // The event loop runs here, driving the switch's timer until isAnimating() turns false.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button.isAnimating(); }, kAnimationBoundMs));
  return offsets;
}

TEST(SwitchButton, StartsOffWithTheDefaults) {
  SwitchButton button;
  EXPECT_FALSE(button.checked());
  EXPECT_EQ(button.bgColorOn(), QColor(205, 55, 0));
  EXPECT_EQ(button.bgColorOff(), QColor(34, 193, 34));
  EXPECT_EQ(button.sliderColorOn(), QColor(Qt::white));
  EXPECT_EQ(button.textColor(), QColor(Qt::white));
  EXPECT_EQ(button.textOn(), "textOn");
  EXPECT_EQ(button.textOff(), "textOff");
  EXPECT_EQ(button.space(), 2);
  EXPECT_EQ(button.radius(), 5);
  EXPECT_TRUE(button.animation());
  // One tick every 30 ms.
  EXPECT_EQ(button.animationTimer()->interval(), 30);
  EXPECT_FALSE(button.isAnimating());
  EXPECT_EQ(button.knobOffset(), 0);
}

TEST(SwitchButton, SixtyByTwentyTravelsInStepsOfSixAndLandsOnForty) {
  SwitchButton button;
  button.resize(60, 20);
  QSignalSpy spy(&button, &SwitchButton::statusChanged);
  // The signal goes out before the knob starts: a handler already sees the step and target unset.
  int stepSeenBySignal = -1;
  bool timerRunningAtSignal = true;
  QObject::connect(&button, &SwitchButton::statusChanged, [&] {
    stepSeenBySignal = button.stepPixels();
    timerRunningAtSignal = button.isAnimating();
  });

  button.setChecked(true);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toBool(), true);
  EXPECT_EQ(stepSeenBySignal, 0);
  EXPECT_FALSE(timerRunningAtSignal);
  EXPECT_EQ(button.stepPixels(), 6);
  // The target is width minus height, 60 − 20 = 40, and each step is a tenth of the width, 60 / 10
  // = 6.
  EXPECT_EQ(button.knobTarget(), 40);
  EXPECT_EQ(button.knobOffset(), 0) << "the first move comes with the first tick";

  // Seven steps of 6 reach 42, one step past 40, and the final tick sets the target exactly. The
  // way back overshoots to −2 and then lands on 0.
  EXPECT_EQ(RunAnimation(button), (std::vector<int>{6, 12, 18, 24, 30, 36, 42, 40}));
  EXPECT_EQ(button.knobOffset(), 40);

  button.setChecked(false);
  EXPECT_EQ(RunAnimation(button), (std::vector<int>{34, 28, 22, 16, 10, 4, -2, 0}));
  EXPECT_EQ(spy.count(), 2);
}

TEST(SwitchButton, RepeatedSetCheckedDoesNothing) {
  SwitchButton button;
  button.resize(60, 20);
  QSignalSpy spy(&button, &SwitchButton::statusChanged);
  // The switch is already off, so there is no signal and no animation.
  button.setChecked(false);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(button.isAnimating());
  button.setChecked(true);
  RunAnimation(button);
  // Setting the state the switch already holds, after the knob has landed, neither signals nor
  // restarts the timer.
  button.setChecked(true);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_FALSE(button.isAnimating()) << "the timer was not restarted";
}

TEST(SwitchButton, EveryMouseButtonToggles) {
  SwitchButton button;
  button.resize(60, 20);
  // With animation off, each toggle completes at once.
  button.setAnimation(false);
  QSignalSpy spy(&button, &SwitchButton::statusChanged);
  // Each press toggles whatever its button: on, off, on.
  QTest::mousePress(&button, Qt::LeftButton);
  QTest::mousePress(&button, Qt::RightButton);
  QTest::mousePress(&button, Qt::MiddleButton);
  ASSERT_EQ(spy.count(), 3);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  EXPECT_FALSE(spy.at(1).at(0).toBool());
  EXPECT_TRUE(spy.at(2).at(0).toBool());
  EXPECT_TRUE(button.checked());
}

TEST(SwitchButton, DoubleClickTogglesTwice) {
  SwitchButton button;
  button.resize(60, 20);
  button.setAnimation(false);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QSignalSpy spy(&button, &SwitchButton::statusChanged);
  // Through the window system, as a user's double click arrives: press, release, press, release; the
  // widget sees the second press as a double-click event.
  QTest::mouseDClick(button.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
  // Delivers the queued input events before the signals are counted.
  QCoreApplication::processEvents();
  // Two toggles, on then off, leave the switch where it began.
  ASSERT_EQ(spy.count(), 2);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  EXPECT_FALSE(spy.at(1).at(0).toBool());
  EXPECT_FALSE(button.checked());
}

TEST(SwitchButton, WithoutAnimationTheKnobIsAtItsTargetAtOnce) {
  SwitchButton button;
  button.resize(60, 20);
  button.setAnimation(false);
  button.setChecked(true);
  // Without animation, setChecked places the knob on its target at once: 40 when on, 0 when off.
  EXPECT_EQ(button.knobOffset(), 40);
  EXPECT_FALSE(button.isAnimating());
  button.setChecked(false);
  EXPECT_EQ(button.knobOffset(), 0);
}

TEST(SwitchButton, ResizeKeepsTheKnobWhereItWasUntilTheNextToggle) {
  SwitchButton button;
  button.resize(60, 20);
  button.setAnimation(false);
  button.setChecked(true);
  // Widening to 100 leaves offset and target at 40. Only the next toggles recompute them: 100 − 20
  // = 80, with a step of 10.
  button.resize(100, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(button.knobOffset(), 40);
  EXPECT_EQ(button.knobTarget(), 40);
  button.setChecked(false);
  button.setChecked(true);
  EXPECT_EQ(button.knobOffset(), 80);
  EXPECT_EQ(button.stepPixels(), 10);
}

TEST(SwitchButton, NarrowSwitchStillReachesItsTarget) {
  SwitchButton button;
  button.resize(8, 4);
  // For 8 x 4 the target is 8 − 4 = 4 and the step is 1 pixel. Four ticks reach 4, and one more
  // tick at 4 stops the timer.
  button.setChecked(true);
  EXPECT_EQ(button.stepPixels(), 1);
  EXPECT_EQ(RunAnimation(button), (std::vector<int>{1, 2, 3, 4, 4}));
  EXPECT_FALSE(button.isAnimating());
}

TEST(SwitchButton, SettersStoreWithoutSignalOrKnobMove) {
  SwitchButton button;
  QSignalSpy spy(&button, &SwitchButton::statusChanged);
  // Appearance setters only store their values: no statusChanged, no knob movement, no timer.
  button.setTextOn("开");
  button.setBgColorOn(Qt::blue);
  button.setSpace(3);
  button.setShowText(true);
  button.setShowCircle(true);
  button.setRadius(8);
  EXPECT_EQ(button.textOn(), "开");
  EXPECT_EQ(button.bgColorOn(), QColor(Qt::blue));
  EXPECT_EQ(button.space(), 3);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(button.knobOffset(), 0);
  EXPECT_FALSE(button.isAnimating());
}

TEST(SwitchButton, CanTxDelegateMovesFlagsThroughASwitch) {
  CANTxModel model;
  CANTxDelegate delegate(&model);
  SwitchButton button;
  QSignalSpy spy(&button, &SwitchButton::statusChanged);
  // Column 20 holds dataSectionAcc, 1 by default, which turns the switch on. Going from off to on
  // emits one statusChanged.
  delegate.setSwitchButtonData(&button, model.data(model.index(0, 20)));  // dataSectionAcc, true by default
  EXPECT_TRUE(button.checked());
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(delegate.getSwitchButtonData(&button), QVariant(true));
  // Reading back gives a bool QVariant.
  delegate.setSwitchButtonData(&button, QVariant(false));
  EXPECT_EQ(delegate.getSwitchButtonData(&button), QVariant(false));
}

// Mean x of the pixels that are clearly lighter than the track, inside the straight part of a 60 x 20 track
// and away from the knob: where the text is.
double TextCentreX(const QImage& image, int knobLeft, QColor track) {
  double sum = 0;
  int count = 0;
  for (int y = 2; y < 18; ++y) {
    for (int x = 10; x < 50; ++x) {
      // Skips the knob's 16 columns plus one pixel on each side, so the knob's white is not taken
      // for text.
      if (x >= knobLeft - 1 && x <= knobLeft + 17) continue;
      // Text pixels are those more than 60 lightness units above the track colour.
      if (Pixel(image, x, y).lightness() > track.lightness() + 60) {
        sum += x;
        ++count;
      }
    }
  }
  // Returns −1 when no text pixel is found, which fails the EXPECT_NEAR checks.
  return count > 0 ? sum / count : -1;
}

TEST(SwitchButtonLook, TrackKnobAndTextSitWhereTheGeometryPutsThem) {
  SwitchButton button;
  button.resize(60, 20);
  button.setTextOn("ON");
  button.setTextOff("OFF");

  const QImage off = Grab(&button, "switch_off");
  const QColor background = Pixel(off, 0, 0);  // a corner outside both end circles
  // The track is drawn at alpha 150 over the background, so the expected colour is that blend.
  const QColor offTrack = Blend(background, QColor(34, 193, 34), 150.0 / 255);
  EXPECT_TRUE(Near(Pixel(off, 57, 10), offTrack)) << Pixel(off, 57, 10).name().toStdString();
  EXPECT_TRUE(Near(Pixel(off, 30, 1), offTrack)) << "the middle rectangle joins the circles";
  // A space of 2 and a height of 20 give a 16-pixel knob from x = 2. So x = 10 is its middle and x
  // = 19 lies past it.
  EXPECT_TRUE(Near(Pixel(off, 10, 10), Qt::white)) << "knob 16 x 16 at x = 2";
  EXPECT_TRUE(Near(Pixel(off, 3, 10), Qt::white));
  EXPECT_FALSE(Near(Pixel(off, 19, 10), Qt::white));
  // Off text centred in x 11 to 59.
  EXPECT_NEAR(TextCentreX(off, 2, offTrack), 35, 3);

  button.setAnimation(false);
  button.setChecked(true);
  const QImage on = Grab(&button, "switch_on");
  const QColor onTrack = Blend(background, QColor(205, 55, 0), 150.0 / 255);
  EXPECT_TRUE(Near(Pixel(on, 3, 10), onTrack)) << Pixel(on, 3, 10).name().toStdString();
  // When on, the knob starts at target 40 plus space 2 and covers x = 42 to 58.
  EXPECT_TRUE(Near(Pixel(on, 50, 10), Qt::white)) << "knob at x = 42";
  EXPECT_TRUE(Near(Pixel(on, 43, 10), Qt::white));
  // On text centred in x 0 to 48.
  EXPECT_NEAR(TextCentreX(on, 42, onTrack), 24, 3);

  button.setEnabled(false);
  const QImage disabled = Grab(&button, "switch_disabled");
  // When disabled, the track shows the on colour at full opacity instead of the alpha-150 blend.
  EXPECT_TRUE(Near(Pixel(disabled, 3, 10), QColor(205, 55, 0))) << "disabled: the stored colour, opaque";
}

TEST(SwitchButtonLook, MidAnimationShowsTheKnobOnItsWay) {
  SwitchButton button;
  button.resize(60, 20);
  button.setChecked(true);
  // Waits until the knob is at least three steps along, then stops the timer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button.knobOffset() >= 18; }, kAnimationBoundMs));
  button.animationTimer()->stop();  // hold the knob where it is for the picture
  const int offset = button.knobOffset();
  const QImage image = Grab(&button, "switch_mid_animation");
  // offset + 2 is the knob's left edge, so offset + 10 is its middle.
  EXPECT_TRUE(Near(Pixel(image, offset + 10, 10), Qt::white));
  EXPECT_FALSE(Near(Pixel(image, 10, 10), Qt::white)) << "no knob left behind at the start";
  EXPECT_FALSE(Near(Pixel(image, 50, 10), Qt::white)) << "not yet at the end";
}

}  // namespace
