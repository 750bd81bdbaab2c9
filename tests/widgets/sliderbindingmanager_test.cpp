// Tests of the slider-to-value binding: one table of user and program actions, and the range provider.
#include "widgets/sliderbindingmanager.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <optional>

namespace {

// The three ways a case acts on the binding: moving the slider, typing text and pressing Return,
// or calling setValue from the program.
enum class Action { kMoveSlider, kTypeAndReturn, kSetValue };

// One row of the actions table. The expected fields give the edit text, the slider position and
// the valueChanged argument after the action.
struct BindingCase {
  const char* why;
  float min;
  float max;
  std::optional<float> shownBefore;  // a setValue before the action
  Action action;
  float number;      // slider position or value for setValue
  const char* text;  // typed text
  const char* expectedText;
  int expectedSlider;
  std::optional<float> expectedEmit;  // nullopt: nothing emitted
};

constexpr int kStartSlider = 10;  // where the form left the slider

// The two form widgets a binding ties together, as the form leaves them.
struct Form {
  // The slider runs from 0 to 100, so its position reads as a percentage of the binding's range.
  QSlider slider{Qt::Horizontal};
  QLineEdit edit;
  Form() {
    slider.setRange(0, 100);
    slider.setValue(kStartSlider);
  }
};

// clang-format off
const BindingCase kCases[] = {
    // why, range, shown before, action, slider or value, typed text, edit after, slider after, emitted
    {"slider shows the value it stands for", 0, 500, {}, Action::kMoveSlider, 37, "", "185", 37, 185.0f},
    {"slider at the low end", -12.5f, 12.5f, {}, Action::kMoveSlider, 0, "", "-12.5", 0, -12.5f},
    {"slider in the middle", -12.5f, 12.5f, {}, Action::kMoveSlider, 50, "", "0", 50, 0.0f},
    {"typed above the range is limited", 0, 500, {}, Action::kTypeAndReturn, 0, "600", "500", 100, 500.0f},
    {"typed below the range is limited", 0, 500, {}, Action::kTypeAndReturn, 0, "-3", "0", 0, 0.0f},
    {"typed in range keeps the text as typed", 0, 500, {}, Action::kTypeAndReturn, 0, "250.0", "250.0", 50, 250.0f},
    {"not a number: the slider's value comes back, nothing is sent",
     -12.5f, 12.5f, {}, Action::kTypeAndReturn, 0, "abc", "-10", kStartSlider, {}},
    {"not a number on a range that excludes 0", 1, 5, {}, Action::kTypeAndReturn, 0, "abc", "1.4", kStartSlider, {}},
    {"empty text is treated like a typo", 0, 500, {}, Action::kTypeAndReturn, 0, "", "50", kStartSlider, {}},
    {"a typo after a shown value brings that value back", 0, 4, 2.0f, Action::kTypeAndReturn, 0, "1,5x", "2", 50, {}},
    {"setValue truncates the slider position", 0, 3, {}, Action::kSetValue, 1, "", "1", 33, {}},
    {"setValue is limited to the range", 0, 5, {}, Action::kSetValue, 7, "", "5", 100, {}},
    {"large values in exponent form", 0, 2e6f, {}, Action::kSetValue, 1234567, "", "1.23457e+06", 61, {}},
    {"zero-width range: setValue changes nothing", 2, 2, {}, Action::kSetValue, 1, "", "", kStartSlider, {}},
    {"zero-width range: an edit changes nothing", 2, 2, {}, Action::kTypeAndReturn, 0, "7", "7", kStartSlider, {}},
    {"zero-width range: the slider shows the low end", 2, 2, {}, Action::kMoveSlider, 60, "", "2", 60, 2.0f},
    {"reversed range: the slider shows a value between the ends", 5, 1, {}, Action::kMoveSlider, 50, "", "3", 50, 3.0f},
};
// clang-format on

TEST(SliderBinding, ActionsTable) {
  for (const BindingCase& c : kCases) {
    SCOPED_TRACE(c.why);
    Form form;
    QSlider& slider = form.slider;
    QLineEdit& edit = form.edit;
    QObject owner;
    // Each case builds a fresh form and binding. owner parents the binding, so the binding is
    // deleted when the iteration ends.
    auto* binding = new SliderBinding(&slider, &edit, c.min, c.max, &owner);
    // The earlier value is set before the spy exists, so only the signal from the action itself is
    // counted.
    if (c.shownBefore) binding->setValue(*c.shownBefore);
    QSignalSpy spy(binding, &SliderBinding::valueChanged);

    switch (c.action) {
      case Action::kMoveSlider:
        slider.setValue(static_cast<int>(c.number));
        break;
      case Action::kSetValue:
        binding->setValue(c.number);
        break;
      case Action::kTypeAndReturn:
        // Cleared first, so the typed text replaces what the binding wrote into the edit.
        edit.clear();
        QTest::keyClicks(&edit, QString::fromUtf8(c.text));
        QTest::keyClick(&edit, Qt::Key_Return);
        break;
    }

    // Worked rows: slider 37 on 0 to 500 shows 0.37 × 500 = 185. A typo on −12.5 to 12.5 with the
    // slider at 10 brings back −12.5 + 0.1 × 25 = −10. setValue(1) on 0 to 3 puts the slider at
    // 33.3, truncated to 33. On the range 5 to 1, slider 50 shows 5 + 0.5 × (1 − 5) = 3.
    EXPECT_EQ(edit.text().toStdString(), c.expectedText);
    EXPECT_EQ(slider.value(), c.expectedSlider);
    // A case with an expected value needs exactly one valueChanged. Every setValue row expects
    // none.
    if (c.expectedEmit) {
      ASSERT_EQ(spy.count(), 1);
      EXPECT_FLOAT_EQ(spy.at(0).at(0).toFloat(), *c.expectedEmit);
    } else {
      EXPECT_EQ(spy.count(), 0);
    }
  }
}

TEST(SliderBinding, ValueFollowsTheTruncatedSliderPosition) {
  Form form;
  SliderBinding binding(&form.slider, &form.edit, 0, 3, nullptr);
  // The slider lands on 33, and value() is read back from the slider: 33 / 100 × 3 = 0.99, not 1.
  binding.setValue(1);
  EXPECT_FLOAT_EQ(binding.value(), 0.99f);
  // On a zero-width range value() gives the low end, while the edit and slider keep what setValue
  // wrote.
  binding.setValueRange(0, 0);
  EXPECT_FLOAT_EQ(binding.value(), 0.0f) << "zero width: the low end";
  EXPECT_EQ(form.edit.text(), "1") << "a new range rewrites nothing";
  EXPECT_EQ(form.slider.value(), 33);
}

TEST(SliderBinding, AsksTheRangeProviderOnEveryCall) {
  Form form;
  SliderBinding binding(&form.slider, &form.edit, 0, 1, nullptr);
  float limit = 100;
  int asked = 0;
  // The provider replaces the constructor's 0 to 1 range and is asked each time a range is needed,
  // so later changes to limit apply at once.
  binding.setRangeProvider([&] {
    ++asked;
    return std::pair<float, float>(-limit, limit);
  });
  QSignalSpy spy(&binding, &SliderBinding::valueChanged);

  // Slider 75 on −100 to 100 gives −100 + 0.75 × 200 = 50, after one call to the provider.
  form.slider.setValue(75);
  EXPECT_EQ(form.edit.text(), "50");
  EXPECT_EQ(asked, 1);

  limit = 200;  // e.g. the rpm/rad switch changed the unit
  EXPECT_EQ(binding.currentRange(), (std::pair<float, float>(-200, 200)));
  // Only the range changed, so with the slider still at 75 the value is now −200 + 0.75 × 400 =
  // 100.
  EXPECT_FLOAT_EQ(binding.value(), 100.0f);
  binding.setValue(100);
  // Back the other way: (100 + 200) / 400 = 0.75, which puts the slider at 75.
  EXPECT_EQ(form.slider.value(), 75);
  EXPECT_EQ(form.edit.text(), "100");

  limit = 50;
  form.edit.clear();
  QTest::keyClicks(&form.edit, "60");
  QTest::keyClick(&form.edit, Qt::Key_Return);
  // Typed 60 against a limit of 50 is held at 50, with the slider at the top. This is the second
  // signal, after the slider move.
  EXPECT_EQ(form.edit.text(), "50");
  EXPECT_EQ(form.slider.value(), 100);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FLOAT_EQ(spy.at(1).at(0).toFloat(), 50.0f);

  limit = 0;  // no velocity limit known yet: nothing moves
  // A provider range of 0 to 0 has zero width, so setValue leaves both widgets as they were.
  binding.setValue(10);
  EXPECT_EQ(form.edit.text(), "50");
  EXPECT_EQ(form.slider.value(), 100);
}

}  // namespace
