// The quality-analysis bar chart (built inside any host widget and found again among its children) and
// the 24 Hz / 28 Hz pass/fail table.
#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QTableWidget;
class QWidget;

// Size of the status icons in the spectrum table.
inline constexpr QSize ICON_SIZE(32, 32);

// The bars' labels under the bottom axis: tick value truncated toward zero picks the label.
class TextScaleDraw {
 public:
  explicit TextScaleDraw(QStringList labels) : labels_(std::move(labels)) {}
  QString label(double value) const;

 private:
  QStringList labels_;
};

// Replaces whatever the host holds by a chart of one bar per value; nothing for no values or a label
// count that differs.
void createBarChart(QWidget* host, const QString& title, const QList<float>& values, const QList<QString>& labels);
// New bar heights; the left axis runs from 0 to 1.2 × the largest value (0 … 1 when nothing is above 0).
void updateBarChart(QWidget* host, const QList<float>& values);
void setBarChartColor(QWidget* host, const QColor& colour);
void setBarChartStyle(QWidget* host, int style);  // bars are always boxes; kept for callers

class SpectrumTableDialog : public QDialog {
 public:
  explicit SpectrumTableDialog(QWidget* parent = nullptr) : QDialog(parent) {}
  static void initTable(QTableWidget* table);
  // Rows 0 and 1 of a table with 4 columns: passes when the amplitude is at most the limit.
  static void updateData(QTableWidget* table, float a24, float a28, float limit);
};
