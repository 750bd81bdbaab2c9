// ProgressNode: one painted step circle with its connector lines; its look follows its state (idle ring,
// active rotating dot with a pulsing halo, done check, error cross, skipped arrow). GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPainter;
class QPropertyAnimation;

class ProgressNode : public QWidget {
  Q_OBJECT
  Q_PROPERTY(float animationProgress READ animationProgress WRITE setAnimationProgress)

 public:
  enum NodeState { NodeIdle = 0, NodeActive = 1, NodeDone = 2, NodeError = 3, NodeSkipped = 4 };
  Q_ENUM(NodeState)

  static constexpr int kCircleRadius = 16;

  explicit ProgressNode(const QString& title = QString(), QWidget* parent = nullptr);

  int state() const { return state_; }
  // Leaving the active state stops the pulse.
  void setState(int state);
  bool showLeftLine() const { return showLeftLine_; }
  void setShowLeftLine(bool show);
  bool showRightLine() const { return showRightLine_; }
  void setShowRightLine(bool show);
  float animationProgress() const { return animationProgress_; }
  void setAnimationProgress(float progress);
  QString title() const { return title_; }
  void setTitle(const QString& title);
  // The child whose geometry places the circle, in the node's coordinates.
  QWidget* circleArea() const { return circleArea_; }

  // Loops animationProgress from 0 to 1 while the node is active.
  void startPulse();
  void stopPulse();
  bool isPulsing() const;

  // Radius of the active node's halo at an animation phase; under 17 it hides behind the circle.
  static int haloRadius(float progress);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawNodeCircle(QPainter& painter);

  int state_ = NodeIdle;
  bool showLeftLine_ = false;
  bool showRightLine_ = false;
  QWidget* circleArea_;
  float animationProgress_ = 0.0f;
  QString title_;
  QLabel* titleLabel_;
  QPropertyAnimation* pulse_;
};
