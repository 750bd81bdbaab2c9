// The process-wide table of typed run-time values of the user interface: clamped, change-only writes
// announced by `changed` and per-key listeners, persistence through a caller's QSettings, and binders for
// widgets. GUI thread only: the store takes no lock, and its signal and listeners run inside set and load.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QSettings;
class QSlider;

enum class Persist : quint32 { No = 0, Yes = 1 };

struct ToggleAppearance {
  QString onText;
  QString offText;
  QString onStyle;
  QString offStyle;
};

enum class LabelBindMode : int { Value = 0, Min = 1, Max = 2 };

class StateStore : public QObject {
  Q_OBJECT

 public:
  using Listener = std::function<void(const QVariant&)>;

  struct PropertyInfo {
    QVariant value;
    QVariant min;
    QVariant max;
    Persist persist = Persist::No;
    QList<Listener> listeners;
    bool notifying = false;
  };

  static StateStore* instance();

  // Creates or replaces the key's entry whole (value, limits, persistence, listeners); announces nothing.
  template <typename T>
  void registerProperty(const QString& key, const T& initial, Persist persist) {
    PropertyInfo info;
    info.value = QVariant::fromValue<T>(initial);
    info.persist = persist;
    m_properties.insert(key, info);
  }
  template <typename T>
  void registerProperty(const QString& key, const T& initial, const T& min, const T& max, Persist persist) {
    static_assert(std::is_arithmetic_v<T>, "only numbers have limits");
    PropertyInfo info;
    info.value = QVariant::fromValue<T>(initial);
    info.min = QVariant::fromValue<T>(min);
    info.max = QVariant::fromValue<T>(max);
    info.persist = persist;
    m_properties.insert(key, info);
  }

  // Clamps a number to the key's limits and stores it only when it differs; then `changed` and the listeners.
  // An unregistered key is ignored.
  template <typename T>
  void set(const QString& key, const T& value) {
    auto it = m_properties.find(key);
    if (it == m_properties.end()) return;
    QVariant v = QVariant::fromValue<T>(value);
    if constexpr (std::is_arithmetic_v<T>) {
      if (it->min.isValid() && it->max.isValid()) {
        const double clamped = std::min(it->max.toDouble(), std::max(it->min.toDouble(), v.toDouble()));
        if constexpr (std::is_same_v<T, bool>) {
          v = QVariant::fromValue<bool>(clamped != 0.0);
        } else {
          v = QVariant::fromValue<T>(static_cast<T>(clamped));
        }
      }
    }
    if (it->value == v) return;
    it->value = v;
    emit changed(key, v);
    notifyListeners(key, v);
  }

  // The key's value as T; an absent key or a value that does not convert gives T's default (false, 0, "").
  template <typename T>
  T get(const QString& key) const {
    const auto it = m_properties.constFind(key);
    if (it == m_properties.constEnd()) return T{};
    if (it->value.metaType() == QMetaType::fromType<T>()) return it->value.value<T>();
    if (!it->value.canConvert<T>()) return T{};
    return it->value.value<T>();
  }

  bool contains(const QString& key) const { return m_properties.contains(key); }
  PropertyInfo& ensure(const QString& key);
  // Appends a listener; an empty function is refused (calling it would throw).
  void onChange(const QString& key, Listener listener);
  void notifyListeners(const QString& key, const QVariant& value);

  void save(QSettings& settings) const;
  // Reads the persisted keys, each converted to its registered type and clamped to its limits; a stored value
  // that cannot be read as that type is skipped and the key keeps its value.
  void load(QSettings& settings);

  void bindToggleButton(const QString& key, QAbstractButton* button, const ToggleAppearance& look);
  void refreshToggleButton(const QString& key, QAbstractButton* button, const ToggleAppearance& look);
  void bindSlider(const QString& key, QSlider* slider, std::function<std::pair<float, float>()> range = {});
  void bindLineEdit(const QString& key, QLineEdit* edit);
  void bindLabel(const QString& key, QLabel* label, LabelBindMode mode);

 signals:
  void changed(const QString& key, const QVariant& value);

 private:
  StateStore() = default;
  // (min, span) of the slider mapping; `span_known` false for the 0..100 default.
  std::pair<float, float> sliderRange(const QString& key,
                                      const std::function<std::pair<float, float>()>& range,
                                      bool* span_known) const;

  QHash<QString, PropertyInfo> m_properties;
};
