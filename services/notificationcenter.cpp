// Per-topic notification counters.
#include "services/notificationcenter.h"

NotificationCenter* NotificationCenter::instance() {
  static NotificationCenter center;
  return &center;
}

// notificationArrived fires before the count rises, so its receivers still see the old count. On a
// topic's first push they read 0, and then badgeChanged carries 1.
void NotificationCenter::push(const QString& type, const QVariant& data) {
  emit notificationArrived(type, data);
  const int count = ++m_counts[type];
  emit badgeChanged(type, count);
}

void NotificationCenter::clear(const QString& type) {
  // Clearing creates the topic's entry if it is missing, and announces 0 even when the count was
  // already 0.
  m_counts[type] = 0;
  emit badgeChanged(type, 0);
}
