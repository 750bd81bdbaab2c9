// SwitchButton: the painted on/off switch (pill-shaped track, round knob that travels in steps, on or off
// text inside the track). Reports every change of state through statusChanged. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;
class QTimer;

class SwitchButton : public QWidget {
  Q_OBJECT

 public:
  explicit SwitchButton(QWidget* parent = nullptr);

  bool checked() const { return checked_; }

  // Where the knob is drawn and where it travels to, in pixels from the left; the pixels per tick;
  // whether the knob is still travelling.
  int knobOffset() const { return startX_; }
  int knobTarget() const { return endX_; }
  int stepPixels() const { return step_; }
  bool isAnimating() const;
  QTimer* animationTimer() const { return timer_; }

  int space() const { return space_; }
  int radius() const { return radius_; }
  bool showText() const { return showText_; }
  bool showCircle() const { return showCircle_; }
  bool animation() const { return animation_; }
  QColor bgColorOn() const { return bgColorOn_; }
  QColor bgColorOff() const { return bgColorOff_; }
  QColor sliderColorOn() const { return sliderColorOn_; }
  QColor sliderColorOff() const { return sliderColorOff_; }
  QColor textColor() const { return textColor_; }
  QString textOn() const { return textOn_; }
  QString textOff() const { return textOff_; }

 signals:
  void statusChanged(bool checked);

 public slots:
  void updateValue();
  void setSpace(int space);
  void setRadius(int radius);
  void setChecked(bool checked);
  void setShowText(bool show);
  void setShowCircle(bool show);
  void setAnimation(bool ok);
  void setBgColorOn(const QColor& color);
  void setBgColorOff(const QColor& color);
  void setSliderColorOn(const QColor& color);
  void setSliderColorOff(const QColor& color);
  void setTextColor(const QColor& color);
  void setTextOn(const QString& text);
  void setTextOff(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Any button toggles. A double click toggles twice: QWidget's double-click handler calls this again.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void drawBackGround(QPainter* painter);
  void drawSlider(QPainter* painter);
  // Runs after the state was stored: signal first, then the knob's travel.
  void startToggle();
  template <typename T>
  void storeAndRepaint(T& field, const T& value);

  int space_ = 2;
  int radius_ = 5;  // kept for the meta-object setters; the drawing uses the widget's height
  bool checked_ = false;
  bool showText_ = false;    // kept for the meta-object setters; the text is always drawn
  bool showCircle_ = false;  // kept for the meta-object setters; the knob is always drawn
  bool animation_ = true;
  QColor bgColorOn_{205, 55, 0};
  QColor bgColorOff_{34, 193, 34};
  QColor sliderColorOn_{255, 255, 255};
  QColor sliderColorOff_{255, 255, 255};
  QColor textColor_{255, 255, 255};
  QString textOn_ = QStringLiteral("textOn");
  QString textOff_ = QStringLiteral("textOff");
  QTimer* timer_ = nullptr;  // child; each tick moves the knob one step
  int step_ = 0;
  int startX_ = 0;
  int endX_ = 0;
};
