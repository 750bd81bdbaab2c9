// CustomLabel: shows an SVG file scaled to the label with its aspect ratio kept, centred; blank without one
// (neither its text nor a pixmap is drawn). GUI thread only.
#pragma once

#include <QLabel>

class QSvgRenderer;

class CustomLabel : public QLabel {
  Q_OBJECT

 public:
  explicit CustomLabel(QWidget* parent = nullptr);

  // Loads the file; when it cannot be opened the previous picture stays. CSS light-dark() colours take
  // their light value, and the "Text is not SVG" fallback text of some editors is removed.
  void setAutoScaleSvg(const QString& path);
  // Drops the SVG: the label is blank again.
  void clearSvg();
  bool hasSvg() const { return renderer_ != nullptr; }
  // Where the SVG is drawn for the current size; empty without a valid SVG.
  QRect svgRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSvgRenderer* renderer_ = nullptr;  // owned; replaced by each load
};
