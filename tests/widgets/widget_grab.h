// Test helper for the widget tests: grabs a widget as its users would see it, keeps the PNG under the build
// folder's artifacts/widgets for a look, and answers pixel questions about the picture.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace widget_test {

inline QString ArtifactsDir() {
  // Test programs live in build/bin; the pictures go to build/artifacts/widgets.
  const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts/widgets");
  QDir().mkpath(dir);
  return QDir(dir).absolutePath();
}

// Grabs at device pixel ratio 1, so picture pixels are widget pixels.
inline QImage Grab(QWidget* widget, const QString& name) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  image.save(ArtifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}

inline bool Near(QColor actual, QColor expected, int tolerance = 2) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// An opaque colour drawn at an alpha over a background.
inline QColor Blend(QColor background, QColor colour, double alpha) {
  auto mix = [alpha](int under, int over) {
    return static_cast<int>(std::lround(under * (1 - alpha) + over * alpha));
  };
  return QColor(mix(background.red(), colour.red()), mix(background.green(), colour.green()),
                mix(background.blue(), colour.blue()));
}

inline QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

}  // namespace widget_test
