// CollapsibleWidget: a section with a header button that shows or hides its content by animating the
// content area's maximum height (200 ms). Starts expanded. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QLayout;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;

class CollapsibleWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CollapsibleWidget(QWidget* parent = nullptr, const QString& title = QString());

  void setContentLayout(QLayout* layout);
  void setContentWidget(QWidget* widget);
  void setTitle(const QString& title);

  QToolButton* toggleButton() const { return toggleButton_; }
  QScrollArea* contentArea() const { return contentArea_; }
  QPropertyAnimation* heightAnimation() const { return heightAnimation_; }
  int contentHeight() const { return contentHeight_; }

 public slots:
  void toggle(bool expanded);

 private:
  void measureContent();

  QToolButton* toggleButton_;
  QWidget* contentWidget_;
  QScrollArea* contentArea_;
  QPropertyAnimation* heightAnimation_;
  int contentHeight_ = 0;  // the content's size-hint height as last measured
};
