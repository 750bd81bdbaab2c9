// The quality-analysis bar chart and spectrum table.
#include "plot/bar_chart.h"

#include <QHeaderView>
#include <QLayout>
#include <QPixmap>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

// Values that are NaN, infinite or at least 1e9 in size are refused before the cast to an index.
// Otherwise truncation picks the label: 2.7 gives labels_[2], and -0.5 truncates to 0 and gives
// labels_[0]. An index outside the list gives an empty string.
QString TextScaleDraw::label(double value) const {
  if (!(std::abs(value) < 1e9)) return QString();
  const auto i = static_cast<qsizetype>(std::trunc(value));
  return i >= 0 && i < labels_.size() ? labels_[i] : QString();
}

namespace {

// Searches the host's children recursively and returns the first chart it finds, or null for a
// null host.
QCustomPlot* FindPlot(QWidget* host) { return host ? host->findChild<QCustomPlot*>() : nullptr; }

// A null plot skips the loop. Only the first bar series is returned, even if the plot holds
// several.
QCPBars* FirstBars(QCustomPlot* plot) {
  for (int i = 0; plot && i < plot->plottableCount(); ++i)
    if (auto* bars = qobject_cast<QCPBars*>(plot->plottable(i))) return bars;
  return nullptr;
}

// Keys are the indices 0 … n-1, the same positions the axis ticks use. They rise by construction,
// so the data is passed as already sorted.
void SetBars(QCPBars* bars, const QList<float>& values) {
  QVector<double> keys, heights;
  for (qsizetype i = 0; i < values.size(); ++i) {
    keys.append(static_cast<double>(i));
    heights.append(values[i]);
  }
  bars->setData(keys, heights, true);
}

}  // namespace

void createBarChart(QWidget* host, const QString& title, const QList<float>& values, const QList<QString>& labels) {
  if (!host || values.isEmpty() || labels.size() != values.size()) return;
  if (QLayout* old = host->layout()) {
    // Empties the old layout one item at a time. Deleting each widget also destroys a chart built
    // by an earlier call.
    while (QLayoutItem* item = old->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // The old layout has to go before setLayout below, because a widget that already has a layout
    // does not take a new one.
    delete old;
  }
  auto* plot = new QCustomPlot(host);
  plot->setBackground(Qt::white);
  // Row 0 is added above the axis rect, so the title sits over the bars.
  plot->plotLayout()->insertRow(0);
  plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot, title, QFont(QString(), 11, QFont::Bold)));

  auto* bars = new QCPBars(plot->xAxis, plot->yAxis);
  bars->setName(title);
  bars->setPen(QPen(Qt::black, 1));
  bars->setBrush(QColor(Qt::blue));
  bars->setWidth(0.6);
  SetBars(bars, values);

  const TextScaleDraw draw{QStringList(labels)};
  auto ticker = QSharedPointer<QCPAxisTickerText>::create();
  // Values and labels were checked to have equal counts, so every bar gets its own labelled tick.
  for (qsizetype i = 0; i < values.size(); ++i) ticker->addTick(static_cast<double>(i), draw.label(static_cast<double>(i)));
  plot->xAxis->setTicker(ticker);
  plot->xAxis->setLabel(QCoreApplication::translate("BarChart", "频率 (Hz)"));
  // Each bar is 0.6 wide and centred on an integer key, so half a unit of margin shows it whole.
  // For example, 3 values give a range of -0.5 … 2.5.
  plot->xAxis->setRange(-0.5, static_cast<double>(values.size()) - 0.5);
  // The bars are plain amplitudes, not decibels.
  plot->yAxis->setLabel(QCoreApplication::translate("BarChart", "幅度"));
  // This fixed range stays until updateBarChart rescales the axis to the data.
  plot->yAxis->setRange(0, 100);

  const QPen dotted(Qt::gray, 0, Qt::DotLine);
  plot->xAxis->grid()->setPen(dotted);
  plot->xAxis->grid()->setSubGridVisible(false);
  plot->yAxis->grid()->setPen(dotted);
  plot->yAxis->grid()->setSubGridPen(dotted);
  plot->yAxis->grid()->setSubGridVisible(true);

  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(plot);
  host->setLayout(layout);
  plot->replot();
}

void updateBarChart(QWidget* host, const QList<float>& values) {
  if (!host || values.isEmpty()) return;
  QCustomPlot* plot = FindPlot(host);
  if (!plot) return;
  // Every bar series receives the same heights, and each one triggers its own replot.
  for (int i = 0; i < plot->plottableCount(); ++i) {
    auto* bars = qobject_cast<QCPBars*>(plot->plottable(i));
    if (!bars) continue;
    SetBars(bars, values);
    // The early return on empty values keeps this dereference valid. For example, a top value of
    // 50 gives an axis of 0 … 60.
    const float top = *std::max_element(values.begin(), values.end());
    // An axis from 0 to 0 (nothing above zero) shows nothing: keep a unit range then.
    plot->yAxis->setRange(0, top > 0 ? top * 1.2 : 1.0);
    plot->replot();
  }
}

void setBarChartColor(QWidget* host, const QColor& colour) {
  // Only the first bar series is recoloured.
  if (QCPBars* bars = FirstBars(FindPlot(host))) {
    bars->setBrush(colour);
    bars->parentPlot()->replot();
  }
}

void setBarChartStyle(QWidget* host, int) {
  // The style argument is ignored; the call only redraws.
  if (QCPBars* bars = FirstBars(FindPlot(host))) bars->parentPlot()->replot();
}

namespace {
QString Tr(const char* source) { return QCoreApplication::translate("SpectrumTableDialog", source); }
}  // namespace

void SpectrumTableDialog::initTable(QTableWidget* table) {
  table->setHorizontalHeaderLabels({Tr("指标名称"), Tr("指标数值"), Tr("指标范围"), Tr("状态")});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid #ccc; }"));
}

void SpectrumTableDialog::updateData(QTableWidget* table, float a24, float a28, float limit) {
  const std::pair<QString, float> rows[] = {{Tr("24Hz幅值"), a24}, {Tr("28Hz幅值"), a28}};
  for (int r = 0; r < 2; ++r) {
    const float amplitude = rows[r].second;
    // For example, with a limit of 0.5, an amplitude of 0.5 passes and 0.51 fails.
    const bool ok = amplitude <= limit;  // NaN fails
    table->setItem(r, 0, new QTableWidgetItem(rows[r].first));
    table->setItem(r, 1, new QTableWidgetItem(QString::number(amplitude, 'f', 6)));
    table->setItem(r, 2, new QTableWidgetItem(QStringLiteral("≤ ") + QString::number(limit, 'f', 6)));
    auto* status = new QTableWidgetItem(ok ? Tr("正常") : Tr("异常"));
    const QPixmap icon(ok ? QStringLiteral(":/source/normal.png") : QStringLiteral(":/source/error.png"));
    // If the image resource fails to load, the status cell shows text only.
    if (!icon.isNull()) status->setData(Qt::DecorationRole, icon.scaled(ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    table->setItem(r, 3, status);
  }
  table->resizeColumnsToContents();
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}
