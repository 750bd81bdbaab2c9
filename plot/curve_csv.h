// The plot's CSV export: every curve's stored points merged on x, one line per distinct x.
// Pure writing over a QIODevice; the plot takes the snapshots and chooses the file.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class QIODevice;

struct CurveSnapshot {
  QString name;
  QList<QPointF> points;  // stored x, ascending
};

// The name as chosen, with ".csv" appended unless it already ends so (in any letter case).
QString WithCsvExtension(const QString& fileName);

// Header "x," then "name," per curve (so it ends with a comma); then per distinct x, ascending, the x
// and for every curve "," plus its y at that x or nothing. Numbers fixed-point with 6 decimals.
// Returns false with the device's error text when a write fails.
bool WriteCurvesCsv(QIODevice& device, const QList<CurveSnapshot>& curves, QString* error);
