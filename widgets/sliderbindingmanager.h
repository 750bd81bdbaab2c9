// SliderBinding: ties a 0..100 QSlider to a QLineEdit that shows a real value over a range, both ways,
// without echo. The range is fixed or asked from a provider on every call. GUI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class QSlider;

class SliderBinding : public QObject {
  Q_OBJECT

 public:
  using RangeProvider = std::function<std::pair<float, float>()>;

  SliderBinding(QSlider* slider, QLineEdit* edit, float min, float max, QObject* parent);

  void setRangeProvider(RangeProvider provider);
  std::pair<float, float> currentRange() const;
  float value() const;
  void setValueRange(float min, float max);

 signals:
  void valueChanged(float value);

 public slots:
  // Shows a value (limited to the range) in both widgets without emitting valueChanged.
  void setValue(float value);

 private slots:
  void onSliderChanged(int sliderValue);
  void onEditFinished();

 private:
  void showInEdit(float value);
  void moveSlider(float value, float min, float max);

  QSlider* slider_;  // owned by the form
  QLineEdit* edit_;  // owned by the form
  float minValue_;
  float maxValue_;
  bool updating_ = false;  // set while the binding writes to its own widgets
  RangeProvider rangeProvider_;
  // The last value the edit showed or the user had accepted; a rejected edit goes back to it.
  std::optional<float> lastValue_;
};
