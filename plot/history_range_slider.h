// HistoryRangeSlider: the two-handle slider under the control page's debug plots that picks the
// [left, right] window of the sample history they show. Dragging a handle moves one end, dragging the
// grip in the middle moves both; each accepted step emits rangeChanged. The owners write its public
// fields directly (then repaint and re-emit).
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class HistoryRangeSlider : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryRangeSlider(QWidget* parent = nullptr);

  int minValue = 0;
  int maxValue = 20000;
  int leftValue = 12000;
  int rightValue = 20000;
  int minGap = 100;  // least distance a handle drag keeps between left and right
  int dragMode = 0;  // 0 none, 1 left handle, 2 right handle, 3 whole range
  QPoint lastMousePos;

  // Geometry in widget pixels, as painted and hit-tested.
  int trackLength() const;  // width − 24; may be 0 or negative on a narrow widget
  int valueToPixel(int value) const;
  QRect leftHandleRect() const;
  QRect rightHandleRect() const;
  QRect gripRect() const;

 signals:
  void rangeChanged(int left, int right);

 public slots:
  void on_rangeChanged(int left, int right);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int centreY() const { return height() / 2; }
  int gripCentre() const;
};
