// Slider-to-value binding.
#include "widgets/sliderbindingmanager.h"

#include <QLineEdit>
#include <QSlider>
#include <cmath>

namespace {
constexpr float kSliderSpan = 100.0f;

float Clamp(float value, float low, float high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}
}  // namespace

SliderBinding::SliderBinding(QSlider* slider, QLineEdit* edit, float min, float max, QObject* parent)
    : QObject(parent), slider_(slider), edit_(edit), minValue_(min), maxValue_(max) {
  connect(slider_, &QSlider::valueChanged, this, &SliderBinding::onSliderChanged);
  connect(edit_, &QLineEdit::editingFinished, this, &SliderBinding::onEditFinished);
}

void SliderBinding::setRangeProvider(RangeProvider provider) { rangeProvider_ = std::move(provider); }

std::pair<float, float> SliderBinding::currentRange() const {
  if (rangeProvider_) return rangeProvider_();
  return {minValue_, maxValue_};
}

float SliderBinding::value() const {
  const auto [a, b] = currentRange();
  if (b - a <= 0) return a;
  return a + (static_cast<float>(slider_->value()) / kSliderSpan) * (b - a);
}

void SliderBinding::setValueRange(float min, float max) {
  minValue_ = min;
  maxValue_ = max;
}

void SliderBinding::showInEdit(float value) {
  edit_->setText(QString::number(value, 'g', 6));
  lastValue_ = value;
}

void SliderBinding::moveSlider(float value, float min, float max) {
  slider_->setValue(static_cast<int>((value - min) / (max - min) * kSliderSpan));
}

void SliderBinding::setValue(float value) {
  const auto [a, b] = currentRange();
  // NaN passes every comparison of the clamp and would reach the slider as an undefined conversion.
  if (b - a <= 0 || std::isnan(value)) return;
  updating_ = true;
  const float c = Clamp(value, a, b);
  showInEdit(c);
  moveSlider(c, a, b);
  updating_ = false;
}

void SliderBinding::onSliderChanged(int sliderValue) {
  if (updating_) return;
  updating_ = true;
  const auto [a, b] = currentRange();
  // No width test here: with b < a the slider still shows a value between b and a.
  const float d = (static_cast<float>(sliderValue) / kSliderSpan) * (b - a) + a;
  showInEdit(d);
  updating_ = false;
  emit valueChanged(d);
}

void SliderBinding::onEditFinished() {
  if (updating_) return;
  updating_ = true;
  const auto [a, b] = currentRange();
  if (b - a <= 0) {
    updating_ = false;
    return;
  }
  bool ok = false;
  const double typed = edit_->text().toDouble(&ok);
  if (!ok || std::isnan(typed)) {
    // A typo must not become a set-point of 0: the control page builds motor frames from this edit.
    // Put back what the binding last showed (or what the slider stands for) and leave the slider.
    showInEdit(lastValue_.value_or(value()));
    updating_ = false;
    return;
  }
  // Limit in double first, so text beyond the float range still lands on an end of the range.
  const float c = typed < a ? a : typed > b ? b : static_cast<float>(typed);
  moveSlider(c, a, b);
  if (typed < a) {
    showInEdit(a);
  } else if (typed > b) {
    showInEdit(b);
  } else {
    lastValue_ = c;  // the text stays exactly as typed
  }
  updating_ = false;
  emit valueChanged(c);
}
