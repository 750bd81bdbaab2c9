// Scaling SVG label.
#include "widgets/customLabel.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace {

// The light colour of each CSS light-dark() pair, which the SVG renderer does not understand.
QString UseLightColours(QString svg) {
  // Group 1 captures the first rgb(...) of the pair, which becomes the kept colour; the inner
  // [^)]+ allows no nested parentheses, so rgb() with a nested function call is not matched.
  static const QRegularExpression kRgbPair(
      QStringLiteral(R"(light-dark\(\s*(rgb\([^)]+\))\s*,\s*rgb\([^)]+\)\s*\))"));
  static const QRegularExpression kHashPair(
      QStringLiteral(R"(light-dark\(\s*(#[0-9a-fA-F]+)\s*,\s*#[0-9a-fA-F]+\s*\))"));
  static const QRegularExpression kFallbackText(QStringLiteral(R"(<text[^>]*>Text is not SVG[^<]*</text>)"));
  // "\\1" puts back only the captured light colour, so "light-dark(rgb(1,2,3), rgb(4,5,6))"
  // becomes "rgb(1,2,3)"; a pair that mixes rgb() and # colours matches neither pattern and stays
  // as written.
  svg.replace(kRgbPair, QStringLiteral("\\1"));
  svg.replace(kHashPair, QStringLiteral("\\1"));
  svg.remove(kFallbackText);
  return svg;
}

}  // namespace

CustomLabel::CustomLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(1, 1);
}

void CustomLabel::setAutoScaleSvg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  // A file that opens but does not parse still replaces the picture: the invalid renderer is kept,
  // hasSvg() turns true, and svgRect() stays empty, so nothing is drawn.
  auto* renderer = new QSvgRenderer(UseLightColours(text).toUtf8(), this);
  delete renderer_;
  renderer_ = renderer;
  update();
}

void CustomLabel::clearSvg() {
  delete renderer_;
  renderer_ = nullptr;
  update();
}

QRect CustomLabel::svgRect() const {
  if (renderer_ == nullptr || !renderer_->isValid()) return {};
  // For a 100x50 SVG in a 300x300 label this gives 300x150, placed below at x 0, y 75.
  const QSize scaled = renderer_->defaultSize().scaled(size(), Qt::KeepAspectRatio);
  return QRect((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
               scaled.height());
}

void CustomLabel::paintEvent(QPaintEvent*) {
  const QRect target = svgRect();
  // Returning before any painting means the QLabel's own text or pixmap is never drawn, even
  // without an SVG.
  if (target.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer_->render(&painter, target);
}

// Nothing is cached per size; each paintEvent recomputes svgRect from the current size.
void CustomLabel::resizeEvent(QResizeEvent* event) { QLabel::resizeEvent(event); }
