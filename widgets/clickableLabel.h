// ClickableLabel: a label that behaves like a link (pointing hand, clicked on a left press and release,
// doubleClicked for any button). GUI thread only.
#pragma once

#include <QLabel>
#include <QString>

class QMouseEvent;

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void setClickable(bool clickable);
  bool isClickable() const { return clickable_; }
  void setClickStyle(const QString& style);
  void setHoverStyle(const QString& style);
  QString hoverStyle() const { return hoverStyle_; }

 signals:
  void clicked(QMouseEvent* event);
  void doubleClicked(QMouseEvent* event);

 public slots:
  void onMouseEnter();
  void onMouseLeave();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool clickable_ = true;
  QString normalStyle_;
  QString hoverStyle_ = QStringLiteral("color: #0055aa; text-decoration: underline;");  // stored only
  bool pressed_ = false;  // a left press was seen and no release yet
};
