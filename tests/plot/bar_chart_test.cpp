// The quality-analysis bar chart offscreen (refusals, rebuilding, axis ranges, blue bars as drawn) and
// the spectrum table at its limit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QTranslator>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "plot/bar_chart.h"

namespace {

// Returns the first plottable of the first plot found, or null when there is no chart, so callers
// can assert on it.
QCPBars* Bars(QWidget& host) {
  auto* plot = host.findChild<QCustomPlot*>();
  return plot ? qobject_cast<QCPBars*>(plot->plottable(0)) : nullptr;
}

// label(v) truncates v toward zero to an index: 2.9 becomes 2 and gives "28Hz", and -0.5 becomes 0
// and gives "0Hz". 3 and -1 fall outside the three labels, and NaN and 1e300 give an empty string.
TEST(TextScaleDraw, TruncatesTowardZero) {
  const TextScaleDraw draw({"0Hz", "24Hz", "28Hz"});
  EXPECT_EQ(draw.label(2.9), "28Hz");
  EXPECT_EQ(draw.label(3), "");
  EXPECT_EQ(draw.label(-0.5), "0Hz");
  EXPECT_EQ(draw.label(-1), "");
  EXPECT_EQ(draw.label(std::nan("")), "");
  EXPECT_EQ(draw.label(1e300), "");
}

TEST(BarChart, RefusalsRebuildAndRanges) {
  QWidget host;
  host.resize(420, 300);
  auto* keep = new QVBoxLayout(&host);
  keep->addWidget(new QLabel("placeholder"));
  // A value count that differs from the label count (3 against 2) and empty lists are both
  // refused: the placeholder layout stays and no plot is added.
  createBarChart(&host, "分析图", {1, 2, 3}, {"a", "b"});
  createBarChart(&host, "分析图", {}, {});
  EXPECT_EQ(host.layout(), keep);
  EXPECT_EQ(host.findChild<QCustomPlot*>(), nullptr);
  // Without a chart, updateBarChart must do nothing.
  updateBarChart(&host, {1, 2, 3});  // no chart: nothing happens

  createBarChart(&host, "分析图", {0, 0, 0}, {"0Hz", "24Hz", "28Hz"});
  // A second create replaces the first chart, so there is one plot and the placeholder label is
  // gone.
  createBarChart(&host, "分析图", {0, 0, 0}, {"0Hz", "24Hz", "28Hz"});
  EXPECT_EQ(host.findChildren<QCustomPlot*>().size(), 1);
  EXPECT_EQ(host.findChildren<QLabel*>().size(), 0);
  auto* plot = host.findChild<QCustomPlot*>();
  ASSERT_NE(Bars(host), nullptr);
  EXPECT_EQ(Bars(host)->data()->size(), 3);
  // With three bars, X runs from -0.5 to 2.5 so that each bar is centred on its index.
  EXPECT_EQ(plot->xAxis->range(), QCPRange(-0.5, 2.5));
  EXPECT_EQ(plot->yAxis->range(), QCPRange(0, 100));
  EXPECT_EQ(plot->xAxis->label(), "频率 (Hz)");
  EXPECT_EQ(plot->yAxis->label(), "幅度");
  auto ticker = plot->xAxis->ticker().dynamicCast<QCPAxisTickerText>();
  ASSERT_TRUE(ticker);
  EXPECT_EQ(ticker->ticks().values(), QList<QString>({"0Hz", "24Hz", "28Hz"}));

  updateBarChart(&host, {0.01f, 0.5f, 0.2f});
  // The Y maximum is 1.2 times the largest value: 0.5 gives 0.6. The lower end stays at 0.
  EXPECT_NEAR(plot->yAxis->range().upper, 0.6, 1e-6);
  EXPECT_EQ(plot->yAxis->range().lower, 0.0);
  EXPECT_NEAR(Bars(host)->data()->at(1)->value, 0.5, 1e-7);
  updateBarChart(&host, {0, 0, 0});
  // An update with all zeros sets Y to [0, 1].
  EXPECT_EQ(plot->yAxis->range(), QCPRange(0, 1));

  updateBarChart(&host, {0.01f, 0.5f, 0.2f});
  host.show();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  const QImage image = host.grab().toImage();
  image.save(folder + QStringLiteral("/bar_chart.png"));
  // The middle bar's inside is blue.
  const QPointF middle(plot->xAxis->coordToPixel(1), plot->yAxis->coordToPixel(0.25));
  EXPECT_EQ(image.pixelColor(middle.toPoint()), QColor(Qt::blue));
  setBarChartColor(&host, Qt::red);
  // setBarChartColor replaces the bars' brush.
  EXPECT_EQ(Bars(host)->brush().color(), QColor(Qt::red));
}

TEST(SpectrumTableDialog, StatusAtTheLimit) {
  QTableWidget table(2, 4);
  SpectrumTableDialog::initTable(&table);
  EXPECT_EQ(table.horizontalHeaderItem(3)->text(), "状态");
  // A value equal to the 0.04 limit passes, and one float step above it fails, so the check is
  // "≤".
  SpectrumTableDialog::updateData(&table, 0.04f, std::nextafter(0.04f, 1.0f), 0.04f);
  EXPECT_EQ(table.item(0, 0)->text(), "24Hz幅值");
  EXPECT_EQ(table.item(1, 0)->text(), "28Hz幅值");
  EXPECT_EQ(table.item(0, 1)->text(), "0.040000");
  EXPECT_EQ(table.item(0, 2)->text(), "≤ 0.040000");
  EXPECT_EQ(table.item(0, 3)->text(), "正常");
  EXPECT_EQ(table.item(1, 3)->text(), "异常");
  EXPECT_EQ(table.item(0, 3)->data(Qt::DecorationRole).value<QPixmap>().size(), ICON_SIZE);
  // NaN fails the limit, and 0 passes.
  SpectrumTableDialog::updateData(&table, std::numeric_limits<float>::quiet_NaN(), 0, 0.04f);
  EXPECT_EQ(table.item(0, 3)->text(), "异常");
  EXPECT_EQ(table.item(1, 3)->text(), "正常");
}

TEST(SpectrumTableDialog, EnglishTexts) {
  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  // The translator is installed only while the table and chart are built, which is when their
  // texts are set.
  QCoreApplication::installTranslator(&english);
  QTableWidget table(2, 4);
  SpectrumTableDialog::initTable(&table);
  SpectrumTableDialog::updateData(&table, 0.01f, 1.0f, 0.04f);
  QWidget host;
  createBarChart(&host, "Spectrum", {1, 2, 3}, {"0Hz", "24Hz", "28Hz"});
  QCoreApplication::removeTranslator(&english);

  EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "Metric");
  EXPECT_EQ(table.item(0, 0)->text(), "24Hz Amplitude");
  EXPECT_EQ(table.item(0, 3)->text(), "Normal");
  EXPECT_EQ(table.item(1, 3)->text(), "Abnormal");
  auto* plot = host.findChild<QCustomPlot*>();
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->xAxis->label(), "Frequency (Hz)");
  EXPECT_EQ(plot->yAxis->label(), "Amplitude");
}

}  // namespace
