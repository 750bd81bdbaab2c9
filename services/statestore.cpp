// The process-wide table of typed run-time values and its widget binders.
#include "services/statestore.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "services/log.h"

namespace {

// Every bound slider runs from 0 to 100. A key's range is mapped linearly onto these steps.
constexpr float kSliderSteps = 100.0f;

// Six significant digits: 0.1 shows as "0.1" and 1234567 as "1.23457e+06".
QString FormatNumber(const QVariant& value) { return QString::number(value.toFloat(), 'g', 6); }

// A slider position truncated toward zero; a value far outside the range (or not a number) must not reach the
// float-to-int conversion, which is undefined there. The slider clamps to its own range anyway.
int SliderPosition(float position) {
  if (std::isnan(position)) return 0;
  constexpr float kLimit = 1.0e9f;
  // Conversion truncates toward zero: 12.7 becomes 12 and -3.9 becomes -3.
  return static_cast<int>(std::clamp(position, -kLimit, kLimit));
}

// A settings value read back as the key's registered type. Settings files hand back text for every value, so
// text is parsed strictly: "yes" is not a bool and "-1" is not an unsigned number.
bool ConvertStored(const QVariant& stored, QMetaType type, QVariant* out) {
  // A value whose registered type is unknown, or already matches, is taken as stored.
  if (!type.isValid() || stored.metaType() == type) {
    *out = stored;
    return true;
  }
  const QString text = stored.toString().trimmed();
  bool ok = false;
  switch (type.id()) {
    case QMetaType::Bool: {
      const QString lower = text.toLower();
      // Case is ignored, so "TRUE" is accepted, while "yes" and "2" are rejected.
      if (lower == "true" || lower == "1")
        *out = true;
      else if (lower == "false" || lower == "0")
        *out = false;
      else
        return false;
      return true;
    }
    case QMetaType::Float: {
      const float number = text.toFloat(&ok);
      // "nan" and "inf" parse as floats but are rejected here.
      if (!ok || !std::isfinite(number)) return false;
      *out = QVariant::fromValue<float>(number);
      return true;
    }
    case QMetaType::Double: {
      const double number = text.toDouble(&ok);
      if (!ok || !std::isfinite(number)) return false;
      *out = number;
      return true;
    }
    case QMetaType::UInt: {
      const uint number = text.toUInt(&ok);
      if (!ok) return false;
      *out = QVariant::fromValue<uint>(number);
      return true;
    }
    case QMetaType::Int: {
      const int number = text.toInt(&ok);
      if (!ok) return false;
      *out = number;
      return true;
    }
    case QMetaType::QString:
      if (!stored.canConvert<QString>()) return false;
      *out = stored.toString();
      return true;
    default: {
      QVariant converted = stored;
      // Every other type goes through QVariant's own conversion; when that fails, the stored value
      // is rejected.
      if (!converted.convert(type)) return false;
      *out = converted;
      return true;
    }
  }
}

QVariant Clamped(const QVariant& value, const QVariant& min, const QVariant& max) {
  // Values are clamped only when both bounds are set.
  if (!min.isValid() || !max.isValid()) return value;
  // The clamp is done in double and converted back to the value's type. For example, an int 150
  // with bounds 0 and 100 becomes 100.
  const double clamped = std::min(max.toDouble(), std::max(min.toDouble(), value.toDouble()));
  QVariant result = clamped;
  // A bool is true only when the clamped number is non-zero.
  if (value.metaType().id() == QMetaType::Bool) return QVariant(clamped != 0.0);
  result.convert(value.metaType());
  return result;
}

void ApplyLook(QAbstractButton* button, bool on, const ToggleAppearance& look) {
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    push->setText(on ? look.onText : look.offText);
    push->setStyleSheet(on ? look.onStyle : look.offStyle);
    // setChecked is called only when the state differs.
    if (push->isCheckable() && push->isChecked() != on) push->setChecked(on);
  } else {
    button->setProperty("checked", on);
    button->setText(on ? look.onText : look.offText);
  }
}

}  // namespace

StateStore* StateStore::instance() {
  static StateStore store;
  return &store;
}

// Missing keys get a default entry. The returned reference is valid only until the next insertion
// into m_properties.
StateStore::PropertyInfo& StateStore::ensure(const QString& key) {
  auto it = m_properties.find(key);
  if (it == m_properties.end()) it = m_properties.insert(key, PropertyInfo{});
  return *it;
}

void StateStore::onChange(const QString& key, Listener listener) {
  // An empty function is dropped, so every stored listener can be called.
  if (!listener) return;
  ensure(key).listeners.append(std::move(listener));
}

void StateStore::notifyListeners(const QString& key, const QVariant& value) {
  auto it = m_properties.find(key);
  // While a key's listeners run, further notifications for that same key are ignored. A listener
  // that sets its own key therefore causes no recursion, and that nested value reaches no
  // listener.
  if (it == m_properties.end() || it->notifying) return;
  it->notifying = true;
  // A copy: a listener may register keys or add listeners, which would invalidate the entry and its list.
  const QList<Listener> listeners = it->listeners;
  for (const Listener& listener : listeners) listener(value);
  // The entry is looked up again because listeners may have inserted keys, which can move it.
  auto again = m_properties.find(key);
  if (again != m_properties.end()) again->notifying = false;
}

void StateStore::save(QSettings& settings) const {
  for (auto it = m_properties.constBegin(); it != m_properties.constEnd(); ++it) {
    if (it->persist == Persist::Yes) settings.setValue(it.key(), it->value);
  }
}

void StateStore::load(QSettings& settings) {
  // The loop runs over a copy of the keys, because listeners called during loading may insert new
  // entries.
  const QStringList keys = m_properties.keys();
  for (const QString& key : keys) {
    auto it = m_properties.find(key);
    if (it == m_properties.end() || it->persist != Persist::Yes || !settings.contains(key)) continue;
    QVariant value;
    // The stored text is converted to the type of the key's current value. A value that fails is
    // logged and skipped, and the current value stays.
    if (!ConvertStored(settings.value(key), it->value.metaType(), &value)) {
      Logger::warning(QStringLiteral("忽略无效的设置值: %1 = %2").arg(key, settings.value(key).toString()),
                      "StateStore::load");
      continue;
    }
    // A loaded value is clamped to the key's bounds before it is stored and announced.
    value = Clamped(value, it->min, it->max);
    it->value = value;
    emit changed(key, value);
    notifyListeners(key, value);
  }
}

void StateStore::bindToggleButton(const QString& key, QAbstractButton* button, const ToggleAppearance& look) {
  // Listeners are never removed; once the button is deleted, its listener does nothing.
  QPointer<QAbstractButton> guarded(button);
  ensure(key).listeners.append([guarded, look](const QVariant& value) {
    if (guarded) ApplyLook(guarded, value.toBool(), look);
  });
  ApplyLook(button, get<bool>(key), look);
  if (button->isCheckable()) {
    // A checkable button reports its new state by toggled; reacting to clicked as well would flip it back.
    connect(button, &QAbstractButton::toggled, button, [this, key](bool checked) {
      // The comparison stops the loop in which a listener's setChecked fires toggled again with
      // the value the store already holds.
      if (checked != get<bool>(key)) set<bool>(key, checked);
    });
  } else {
    // A non-checkable button flips the stored bool on each click.
    connect(button, &QAbstractButton::clicked, button, [this, key] { set<bool>(key, !get<bool>(key)); });
  }
}

void StateStore::refreshToggleButton(const QString& key, QAbstractButton* button,
                                     const ToggleAppearance& look) {
  // Only push buttons are refreshed; other buttons are left as they are.
  if (qobject_cast<QPushButton*>(button) != nullptr) ApplyLook(button, get<bool>(key), look);
}

// Returns the low end and the span. span_known is false for an unknown key or a key without
// bounds, which gives (0, 100) so positions map one to one.
std::pair<float, float> StateStore::sliderRange(const QString& key,
                                                const std::function<std::pair<float, float>()>& range,
                                                bool* span_known) const {
  *span_known = false;
  const auto it = m_properties.constFind(key);
  if (it == m_properties.constEnd()) return {0.0f, kSliderSteps};
  if (range) {
    // A supplied range function takes precedence over the key's stored bounds.
    const auto [low, high] = range();
    *span_known = true;
    return {low, high - low};
  }
  if (it->min.isValid() && it->max.isValid()) {
    *span_known = true;
    return {it->min.toFloat(), it->max.toFloat() - it->min.toFloat()};
  }
  return {0.0f, kSliderSteps};
}

void StateStore::bindSlider(const QString& key, QSlider* slider,
                            std::function<std::pair<float, float>()> range) {
  QPointer<QSlider> guarded(slider);
  ensure(key).listeners.append([this, key, guarded, range](const QVariant& value) {
    if (!guarded) return;
    bool span_known = false;
    const auto [low, span] = sliderRange(key, range, &span_known);
    // A known span that is zero, negative or NaN parks the slider at 0 instead of dividing by it.
    if (span_known && !(span > 0.0f)) {
      guarded->setValue(0);
      return;
    }
    // For example, low 10, span 40 and value 20 give (20 − 10) / 40 × 100 = 25.
    guarded->setValue(SliderPosition((value.toFloat() - low) / span * kSliderSteps));
  });
  connect(slider, &QSlider::valueChanged, slider, [this, key, range](int position) {
    bool span_known = false;
    const auto [low, span] = sliderRange(key, range, &span_known);
    // This is the reverse of the mapping above: position 25 gives 25 / 100 × 40 + 10 = 20. With no
    // known range, position 37 stores 37.
    set<float>(key, static_cast<float>(position) / kSliderSteps * span + low);
  });
}

void StateStore::bindLineEdit(const QString& key, QLineEdit* edit) {
  QPointer<QLineEdit> guarded(edit);
  ensure(key).listeners.append([guarded](const QVariant& value) {
    if (guarded) guarded->setText(FormatNumber(value));
  });
  // The raw pointer is used safely here: the connection's context is the edit itself, so the
  // lambda goes with it.
  connect(edit, &QLineEdit::editingFinished, edit, [this, key, edit] {
    bool ok = false;
    const float number = edit->text().toFloat(&ok);
    if (ok && std::isfinite(number)) set<float>(key, number);  // "nan" and "inf" parse, but are no set-points
  });
}

void StateStore::bindLabel(const QString& key, QLabel* label, LabelBindMode mode) {
  // The entry is created first, so the initial update finds it.
  ensure(key);
  QPointer<QLabel> guarded(label);
  // The store is read on every call, so Min and Max labels reflect the bounds each time the key's
  // listeners run.
  const auto update = [this, key, guarded, mode] {
    const auto it = m_properties.constFind(key);
    if (!guarded || it == m_properties.constEnd()) return;
    switch (mode) {
      case LabelBindMode::Min:
        guarded->setText("MIN\n" + FormatNumber(it->min));
        break;
      case LabelBindMode::Max:
        guarded->setText("MAX\n" + FormatNumber(it->max));
        break;
      default:
        // Any mode other than Min or Max shows the current value.
        guarded->setText(FormatNumber(it->value));
        break;
    }
  };
  update();
  // This listener ignores the value passed to it and reads the stored entry instead.
  ensure(key).listeners.append([update](const QVariant&) { update(); });
}
