// The red dot that shows while a notification topic has a count above zero, and a tool button that carries
// one. GUI thread; both follow NotificationCenter::instance().
#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

class NotificationBadge : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 12;

  explicit NotificationBadge(QWidget* parent = nullptr);

  void setCount(int count);
  int count() const { return m_count; }
  void setText(const QString& text) { m_text = text; }
  QString text() const { return m_text; }
  void registerTopic(const QString& topic);
  // Places the badge in the target's top-right corner; it follows the target's later resizes.
  void attachTo(QWidget* target);
  void updatePosition();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_count = 0;
  QString m_text;
  QWidget* m_target = nullptr;
};

class NotificationButton : public QToolButton {
  Q_OBJECT

 public:
  explicit NotificationButton(const QString& topic, QWidget* parent = nullptr);
  NotificationBadge* badge() const { return m_badge; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  NotificationBadge* m_badge;
  QString m_topic;
};
