// Per-topic notification counters; every change of a count is announced by badgeChanged. GUI thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class NotificationCenter : public QObject {
  Q_OBJECT

 public:
  static NotificationCenter* instance();

  void push(const QString& type, const QVariant& data = QVariant());
  void clear(const QString& type);
  int count(const QString& type) const { return m_counts.value(type, 0); }

 signals:
  void notificationArrived(QString type, QVariant data);
  void badgeChanged(QString type, int count);

 private:
  NotificationCenter() = default;
  QHash<QString, int> m_counts;
};
