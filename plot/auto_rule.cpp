// The production check records and their result tables.
#include "plot/auto_rule.h"

#include <QBrush>
#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMetaProperty>
#include <QPixmap>
#include <QTableWidget>
#include <QtDebug>

namespace {

constexpr int kStatusIconPx = 20;
const char kPassIcon[] = ":/source/normal.png";
const char kFailIcon[] = ":/source/error.png";

// Ends inclusive; a NaN anywhere fails, as every comparison with it is false.
bool Within(float value, float lo, float hi) { return value >= lo && value <= hi; }

QString Fixed6(float v) { return QString::number(static_cast<double>(v), 'f', 6); }

// The table has no parent, so whoever receives it from the builders below takes ownership. The
// Stretch mode divides the width evenly among the columns, and NoEditTriggers makes the results
// read-only.
QTableWidget* NewResultTable(int rows, const QStringList& headers) {
  auto* table = new QTableWidget(rows, static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setStyleSheet(QStringLiteral("QTableWidget { border: 1px solid #ccc; }"));
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  return table;
}

// If loading fails, the path is logged and a null pixmap is returned, so the caller shows coloured
// text instead of an icon.
QPixmap LoadStatusPixmap(const char* path, const char* warning) {
  QPixmap pixmap;
  if (!pixmap.load(QString::fromLatin1(path))) {
    qWarning().noquote() << QString::fromUtf8(warning) + QString::fromLatin1(path);
    return QPixmap();
  }
  return pixmap.scaled(kStatusIconPx, kStatusIconPx, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Every label passed through here is looked up under the "AutoRule" context, with the untranslated
// source text as the key.
QString Text(const char* source) { return QCoreApplication::translate("AutoRule", source); }

}  // namespace

bool AutoRule::setNppFromFloat(float value) {
  // The largest float below 2^32 still fits; NaN fails both comparisons.
  constexpr float kLimit = 4294967296.0f;
  // Example: 3.9 becomes 3, while -0.5, 4294967296.0f and NaN are refused and leave Npp unchanged.
  if (!(value >= 0.0f && value < kLimit)) return false;
  Npp = static_cast<quint32>(value);  // truncation toward zero
  return true;
}

bool WriteRuleProperty(AutoRule& rule, const char* name, const QVariant& value) {
  const QMetaObject& meta = AutoRule::staticMetaObject;
  const int index = meta.indexOfProperty(name);
  // A name that is not a property of AutoRule gives false, and nothing is written.
  if (index < 0) return false;
  // A gadget's property write reports success whatever its setter answers, so the refusal of a pole-pair
  // count without an unsigned form is taken from the setter itself.
  if (qstrcmp(name, "Npp") == 0) {
    bool ok = false;
    // A value that does not convert to a number makes ok false, so the write is refused before the
    // setter is reached.
    const float number = value.toFloat(&ok);
    return ok && rule.setNppFromFloat(number);
  }
  return meta.property(index).writeOnGadget(&rule, value);
}

QTableWidget* ParamCaliResult(AutoRule rule, AutoParam param) {
  // The row count of 7 must match the number of entries in `rows` below, because setItem is given
  // one row per entry.
  QTableWidget* table = NewResultTable(7, {Text("指标名称"), Text("指标数值"), Text("指标范围"), Text("状态")});
  const QPixmap pass = LoadStatusPixmap(kPassIcon, "[ParamCaliResult] 正常图标加载失败：路径=");
  const QPixmap fail = LoadStatusPixmap(kFailIcon, "[ParamCaliResult] 异常图标加载失败：路径=");

  struct Row {
    const char* label;
    float value, lo, hi;
  };
  // Each row pairs a measured value in `param` with its inclusive bounds in `rule`. The label is
  // the translation source text.
  const Row rows[] = {
      {"电源电压 (V)", param.V_BUS, rule.MIN_V_BUS, rule.MAX_V_BUS},
      {"采样电流 (A)", param.Ibase, rule.MIN_Ibase, rule.MAX_Ibase},
      {"U相电流偏置 (A)", param.IOFF_U, rule.MIN_IOFF_U, rule.MAX_IOFF_U},
      {"V相电流偏置 (A)", param.IOFF_V, rule.MIN_IOFF_V, rule.MAX_IOFF_V},
      {"W相电流偏置 (A)", param.IOFF_W, rule.MIN_IOFF_W, rule.MAX_IOFF_W},
      {"MOS管温度 (℃)", param.T_MOS, rule.MIN_T_MOS, rule.MAX_T_MOS},
      {"线圈温度 (℃)", param.T_CEL, rule.MIN_T_CEL, rule.MAX_T_CEL},
  };
  int r = 0;
  for (const Row& row : rows) {
    const bool ok = Within(row.value, row.lo, row.hi);
    table->setItem(r, 0, new QTableWidgetItem(Text(row.label)));
    table->setItem(r, 1, new QTableWidgetItem(Fixed6(row.value)));
    // The range column is written as "lo~hi" with six decimals and no spaces. For example, 11.5
    // and 12.5 give "11.500000~12.500000".
    table->setItem(r, 2, new QTableWidgetItem(Fixed6(row.lo) + QLatin1Char('~') + Fixed6(row.hi)));
    auto* status = new QTableWidgetItem(ok ? Text("正常") : Text("异常"));
    const QPixmap& icon = ok ? pass : fail;
    // A null pixmap means the icon could not be loaded, so the status is shown by green or red
    // text instead.
    if (!icon.isNull())
      status->setData(Qt::DecorationRole, icon);
    else
      status->setForeground(QBrush(ok ? Qt::darkGreen : Qt::red));
    table->setItem(r, 3, status);
    ++r;
  }
  return table;
}

QTableWidget* DebugResult(const QList<MetricItem>& items) {
  QTableWidget* table = NewResultTable(static_cast<int>(items.size()),
                                       {Text("Metric"), Text("Measured Value"), Text("Expected Range"), Text("Status")});
  const QIcon pass(QString::fromLatin1(kPassIcon));
  const QIcon fail(QString::fromLatin1(kFailIcon));
  // Unlike ParamCaliResult, the range here is written with spaces around the tilde.
  const auto range = [](float lo, float hi) { return QStringLiteral("%1 ~ %2").arg(Fixed6(lo), Fixed6(hi)); };
  for (int i = 0; i < items.size(); ++i) {
    const MetricItem& item = items[i];
    bool ok = false;
    table->setItem(i, 0, new QTableWidgetItem(item.name));
    // A single value is checked against its inclusive bounds. Otherwise the measured interval must
    // lie inside the expected one: for example, measured 1.0 to 2.0 within 0.5 to 2.5 passes, but
    // a measured maximum of 2.6 fails. A NaN fails either way.
    if (item.isSingleValue) {
      table->setItem(i, 1, new QTableWidgetItem(Fixed6(item.value)));
      table->setItem(i, 2, new QTableWidgetItem(range(item.valueMin, item.valueMax)));
      ok = Within(item.value, item.valueMin, item.valueMax);
    } else {
      table->setItem(i, 1, new QTableWidgetItem(range(item.measuredMin, item.measuredMax)));
      table->setItem(i, 2, new QTableWidgetItem(range(item.expectedMin, item.expectedMax)));
      ok = item.measuredMin >= item.expectedMin && item.expectedMax >= item.measuredMax;
    }
    auto* status = new QTableWidgetItem(ok ? Text("成功") : Text("失败"));
    const QIcon& icon = ok ? pass : fail;
    // The icon is set only when QIcon reports at least one available size. Otherwise the status
    // cell shows only its text.
    if (!icon.availableSizes().isEmpty()) status->setIcon(icon);
    table->setItem(i, 3, status);
  }
  table->resizeColumnsToContents();
  return table;
}
