// The production check records: property writes by name, limits at and one float step past their ends,
// both result tables cell by cell, and the colour fallback when the status icons are missing.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QMetaProperty>
#include <QPixmap>
#include <QCoreApplication>
#include <QTableWidget>
#include <QTranslator>
#include <QVBoxLayout>
#include <QFile>
#include <QFontMetrics>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>

#include "plot/auto_rule.h"
#include "tests/support/text_fit.h"

// The embedded icons' registration, so a test can take them away and bring them back.
int qCleanupResources_kestrane_icons();
int qInitResources_kestrane_icons();

namespace {

// NaN compares false with everything, so a measured NaN fails every bound check in the tables
// below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Up and Down give the adjacent float, the smallest step past a bound. For example, Up(0.5f) is
// 0.5 + 2^-24, which is still above 0.5 even though it prints as 0.500000.
float Up(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }
float Down(float v) { return std::nextafter(v, -std::numeric_limits<float>::infinity()); }

// Assumes the cell has an item; a cell without one would be dereferenced as null.
QString Cell(QTableWidget& t, int r, int c) { return t.item(r, c)->text(); }

TEST(AutoRule, PropertiesInOrderWithDefaults) {
  // The list follows the gadget's property index order, and the indexes 0, 5 and 34 used below
  // depend on it.
  const QStringList expected = {
      "Npp", "Gr", "DebugTor", "DebugTime", "DebugVel", "MotorMode", "TrimmedPoints", "MIN_V_BUS", "MAX_V_BUS",
      "MIN_Ibase", "MAX_Ibase", "MIN_T_MOS", "MAX_T_MOS", "MIN_T_CEL", "MAX_T_CEL", "MIN_IOFF_U", "MAX_IOFF_U",
      "MIN_IOFF_V", "MAX_IOFF_V", "MIN_IOFF_W", "MAX_IOFF_W", "MIN_TOR", "MAX_TOR", "MIN_VEL", "MAX_VEL",
      "MIN_TEMP", "MAX_TEMP", "MIN_PTP_TOR", "MAX_PTP_TOR", "MIN_MEAN_TOR", "MAX_MEAN_TOR", "MIN_STD_TOR",
      "MAX_STD_TOR", "ANGLE_CALI_TIMES", "ModulationFlag", "CalibrationFlag", "ResetFlag", "ErrorQuitFlag",
      "DelayTimes", "UpgradeTimes", "UpgradeRestartTime", "AutoTurns", "AutoInterval"};
  const QMetaObject& meta = AutoRule::staticMetaObject;
  ASSERT_EQ(meta.propertyCount(), 43);
  for (int i = 0; i < 43; ++i) EXPECT_EQ(QString::fromLatin1(meta.property(i).name()), expected[i]) << i;
  // Npp is exposed as a float property while its field is compared as an unsigned integer; the
  // write test below covers that conversion.
  EXPECT_EQ(meta.property(0).metaType(), QMetaType::fromType<float>());
  EXPECT_EQ(meta.property(5).metaType(), QMetaType::fromType<quint32>());
  EXPECT_EQ(meta.property(34).metaType(), QMetaType::fromType<bool>());

  // A default-constructed rule is expected to carry these counts, with Npp at zero and
  // ErrorQuitFlag off.
  const AutoRule rule;
  EXPECT_EQ(rule.TrimmedPoints, 2500u);
  EXPECT_EQ(rule.ANGLE_CALI_TIMES, 10u);
  EXPECT_EQ(rule.DelayTimes, 30000u);
  EXPECT_EQ(rule.UpgradeTimes, 100u);
  EXPECT_EQ(rule.UpgradeRestartTime, 4000u);
  EXPECT_EQ(rule.AutoTurns, 100u);
  EXPECT_EQ(rule.AutoInterval, 10u);
  EXPECT_EQ(rule.Npp, 0u);
  EXPECT_FALSE(rule.ErrorQuitFlag);

  // AutoParam's property order differs from the row order of the calibration table, which puts
  // V_BUS first.
  const QStringList params = {"Ibase", "V_BUS", "T_MOS", "T_CEL", "IOFF_U", "IOFF_V", "IOFF_W"};
  ASSERT_EQ(AutoParam::staticMetaObject.propertyCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(QString::fromLatin1(AutoParam::staticMetaObject.property(i).name()), params[i]);
  // Both gadgets must be registered metatypes for QVariant to hold them.
  EXPECT_TRUE(QVariant::fromValue(MetricItem{}).isValid());
  EXPECT_TRUE(QVariant::fromValue(AutoRule{}).canConvert<AutoRule>());
}

// A write truncates toward zero. Negative values, NaN and values of 2^32 or more are refused, and
// the field keeps its earlier value.
TEST(AutoRule, NppWritesTruncateAndRefuseValuesWithoutAnUnsignedForm) {
  struct Case {
    QVariant value;
    bool accepted;
    quint32 stored;
  };
  // Worked cases: 7.9 becomes 7. -0.5 is refused even though truncating it would give 0, so the
  // sign is checked on the value itself. 5e9 exceeds 2^32 (about 4.29e9). 4294967040 is 2^32 -
  // 256, and floats between 2^31 and 2^32 are spaced 256 apart. The string "12" converts.
  const Case cases[] = {
      {7.9, true, 7},
      {0.99f, true, 0},
      {-1.0f, false, 5},
      {-0.5, false, 5},
      {QVariant(kNaN), false, 5},
      {5e9, false, 5},
      {4294967040.0f, true, 4294967040u},  // the largest float below 2^32
      {"12", true, 12},
  };
  for (const Case& c : cases) {
    AutoRule rule;
    // Npp is preset to 5 so that a refused write shows up as an unchanged 5.
    rule.Npp = 5;
    EXPECT_EQ(WriteRuleProperty(rule, "Npp", c.value), c.accepted) << c.value.toString().toStdString();
    EXPECT_EQ(rule.Npp, c.stored) << c.value.toString().toStdString();
  }
  AutoRule rule;
  rule.Npp = 12;
  // Reading back through the float property gives 12.0.
  EXPECT_FLOAT_EQ(AutoRule::staticMetaObject.property(0).readOnGadget(&rule).toFloat(), 12.0f);
}

TEST(AutoRule, WritesByNameConvertAndIgnoreUnknownNames) {
  AutoRule rule;
  // The int 10 and the string "60.5" are converted to the float fields.
  EXPECT_TRUE(WriteRuleProperty(rule, "MIN_V_BUS", 10));
  EXPECT_TRUE(WriteRuleProperty(rule, "MAX_V_BUS", "60.5"));
  EXPECT_TRUE(WriteRuleProperty(rule, "ResetFlag", true));
  EXPECT_TRUE(WriteRuleProperty(rule, "AutoTurns", 3));
  EXPECT_FLOAT_EQ(rule.MIN_V_BUS, 10.0f);
  EXPECT_FLOAT_EQ(rule.MAX_V_BUS, 60.5f);
  EXPECT_TRUE(rule.ResetFlag);
  EXPECT_EQ(rule.AutoTurns, 3u);

  const AutoRule before = rule;
  // Names must match exactly: "V_BUS" belongs to AutoParam, not the rule, the lowercase form is a
  // different name, and an empty name matches nothing.
  EXPECT_FALSE(WriteRuleProperty(rule, "V_BUS", 1));
  EXPECT_FALSE(WriteRuleProperty(rule, "min_v_bus", 1));
  EXPECT_FALSE(WriteRuleProperty(rule, "", 1));
  // Comparing raw bytes shows that no refused write touched any field.
  EXPECT_EQ(std::memcmp(&before, &rule, sizeof rule), 0);
}

TEST(ParamCaliResult, CellsAndBoundsAtEqualityAndOneStepOutside) {
  AutoRule rule;
  // The comma operator lets one line set both bounds.
  rule.MIN_V_BUS = 10, rule.MAX_V_BUS = 60;
  rule.MIN_Ibase = 1, rule.MAX_Ibase = 2;
  rule.MIN_IOFF_U = -0.5f, rule.MAX_IOFF_U = 0.5f;
  rule.MIN_IOFF_V = -0.5f, rule.MAX_IOFF_V = 0.5f;
  rule.MIN_IOFF_W = 3, rule.MAX_IOFF_W = 1;  // min above max: fails for every value
  rule.MIN_T_MOS = 0, rule.MAX_T_MOS = 80;
  rule.MIN_T_CEL = 0, rule.MAX_T_CEL = 80;
  AutoParam param;
  // Expected statuses: V_BUS at its minimum and Ibase at its maximum pass, so both bounds are
  // inclusive. IOFF_U one step below and IOFF_V one step above fail. IOFF_W fails against the
  // inverted range, T_MOS fails as NaN, and T_CEL passes.
  param.V_BUS = 10;              // at the minimum
  param.Ibase = 2;               // at the maximum
  param.IOFF_U = Down(-0.5f);    // one step below
  param.IOFF_V = Up(0.5f);       // one step above
  param.IOFF_W = 2;
  param.T_MOS = kNaN;
  param.T_CEL = 25.125f;

  // The table comes back without a parent, so the caller owns it and unique_ptr deletes it.
  std::unique_ptr<QTableWidget> table(ParamCaliResult(rule, param));
  ASSERT_EQ(table->parent(), nullptr);
  ASSERT_EQ(table->rowCount(), 7);
  ASSERT_EQ(table->columnCount(), 4);
  // With no translator installed, the source texts of the headers are expected.
  const QStringList headers = {"指标名称", "指标数值", "指标范围", "状态"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headers[c]);
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);

  const QStringList labels = {"电源电压 (V)",    "采样电流 (A)",  "U相电流偏置 (A)", "V相电流偏置 (A)",
                              "W相电流偏置 (A)", "MOS管温度 (℃)", "线圈温度 (℃)"};
  const QStringList status = {"正常", "正常", "异常", "异常", "异常", "异常", "正常"};
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(Cell(*table, r, 0), labels[r]);
    EXPECT_EQ(Cell(*table, r, 3), status[r]) << r;
    const QPixmap icon = table->item(r, 3)->data(Qt::DecorationRole).value<QPixmap>();
    // Each status cell carries a 20 by 20 pixmap in its decoration role.
    EXPECT_EQ(icon.size(), QSize(20, 20)) << r;
  }
  // Values print with six decimals. 25.125 is exact in a float and prints as 25.125000, and NaN
  // prints as "nan".
  EXPECT_EQ(Cell(*table, 0, 1), "10.000000");
  EXPECT_EQ(Cell(*table, 0, 2), "10.000000~60.000000");
  // An inverted range is shown as given, min first.
  EXPECT_EQ(Cell(*table, 4, 2), "3.000000~1.000000");
  EXPECT_EQ(Cell(*table, 6, 1), "25.125000");
  EXPECT_EQ(Cell(*table, 5, 1), "nan");
  // The pass and fail icons differ.
  EXPECT_NE(table->item(0, 3)->data(Qt::DecorationRole).value<QPixmap>().toImage(),
            table->item(2, 3)->data(Qt::DecorationRole).value<QPixmap>().toImage());
}

TEST(ParamCaliResult, EnglishTexts) {
  QTranslator english;
  // The texts are fixed when the tables are built, so removing the translator afterwards leaves
  // them in English.
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/build/en_US.qm")));
  QCoreApplication::installTranslator(&english);
  std::unique_ptr<QTableWidget> table(ParamCaliResult(AutoRule{}, AutoParam{}));
  std::unique_ptr<QTableWidget> debug(DebugResult({MetricItem{}}));
  QCoreApplication::removeTranslator(&english);
  EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Range");
  EXPECT_EQ(Cell(*table, 0, 0), "Supply Voltage (V)");
  EXPECT_EQ(Cell(*table, 6, 0), "Coil Temperature (℃)");
  EXPECT_EQ(Cell(*table, 0, 3), "Normal");
  EXPECT_EQ(Cell(*debug, 0, 3), "Pass");
}

// With every rule bound at its default, the default zero values pass. The smallest positive
// denormal in T_CEL fails, so there is no tolerance around a bound.
TEST(ParamCaliResult, DefaultRulePassesOnlyZero) {
  AutoParam param;
  param.T_CEL = std::numeric_limits<float>::denorm_min();
  std::unique_ptr<QTableWidget> table(ParamCaliResult(AutoRule{}, param));
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Cell(*table, r, 3), "正常") << r;
  EXPECT_EQ(Cell(*table, 6, 3), "异常");
}

TEST(ParamCaliResult, MissingIconsFallBackToColouredText) {
  // Unregisters the embedded icons so the status pixmap cannot be loaded; they are registered
  // again as soon as both tables are built.
  qCleanupResources_kestrane_icons();
  ASSERT_FALSE(QFile::exists(":/source/normal.png"));
  AutoParam param;
  // V_BUS 1 fails the default bounds and shows red, while Ibase at 0 passes and shows dark green.
  param.V_BUS = 1;
  std::unique_ptr<QTableWidget> ptable(ParamCaliResult(AutoRule{}, param));
  std::unique_ptr<QTableWidget> dtable(DebugResult({MetricItem{"x", 0, 0, 0, 0, true, 0, 0, 0}}));
  qInitResources_kestrane_icons();
  ASSERT_TRUE(QFile::exists(":/source/normal.png"));

  // Without icons, a status cell has no decoration and tells pass from fail by its text colour
  // instead.
  EXPECT_FALSE(ptable->item(0, 3)->data(Qt::DecorationRole).isValid());
  EXPECT_EQ(ptable->item(0, 3)->foreground().color(), QColor(Qt::red));
  EXPECT_EQ(ptable->item(1, 3)->foreground().color(), QColor(Qt::darkGreen));
  EXPECT_EQ(Cell(*dtable, 0, 3), "成功");
  // The debug table's status is checked through icon(), which stays null here.
  EXPECT_TRUE(dtable->item(0, 3)->icon().isNull());
}

TEST(DebugResult, RangeAndSingleRows) {
  struct Case {
    MetricItem item;
    QString measured, expected, status;
  };
  // In the range rows, the two measured ends must lie within the two expected ends. Down(-1.0f)
  // prints as -1.000000 yet fails, because it is one step past the bound. In the single-value rows
  // (true), the seventh field is checked against the eighth and ninth: Up(2.0f) fails, and an
  // inverted 2 ~ 0.5 fails any value.
  const Case cases[] = {
      {{"扭矩峰值", -1, 1, -1, 1, false, 0, 0, 0}, "-1.000000 ~ 1.000000", "-1.000000 ~ 1.000000", "成功"},
      {{"速度峰值", Down(-1.0f), 1, -1, 1, false, 0, 0, 0}, "-1.000000 ~ 1.000000", "-1.000000 ~ 1.000000", "失败"},
      {{"温度峰值", -1, Up(1.0f), -1, 1, false, 0, 0, 0}, "-1.000000 ~ 1.000000", "-1.000000 ~ 1.000000", "失败"},
      {{"r", kNaN, 1, -1, 1, false, 0, 0, 0}, "nan ~ 1.000000", "-1.000000 ~ 1.000000", "失败"},
      {{"平均扭矩", 0, 0, 0, 0, true, 0.5f, 0.5f, 2}, "0.500000", "0.500000 ~ 2.000000", "成功"},
      {{"标准差", 0, 0, 0, 0, true, Up(2.0f), 0.5f, 2}, "2.000000", "0.500000 ~ 2.000000", "失败"},
      {{"扭矩峰峰值", 0, 0, 0, 0, true, 1, 2, 0.5f}, "1.000000", "2.000000 ~ 0.500000", "失败"},
  };
  QList<MetricItem> items;
  for (const Case& c : cases) items.append(c.item);
  std::unique_ptr<QTableWidget> table(DebugResult(items));
  ASSERT_EQ(table->parent(), nullptr);
  ASSERT_EQ(table->rowCount(), static_cast<int>(std::size(cases)));
  // The debug table's headers are English without a translator, unlike ParamCaliResult's.
  const QStringList headers = {"Metric", "Measured Value", "Expected Range", "Status"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headers[c]);
  for (int r = 0; r < table->rowCount(); ++r) {
    EXPECT_EQ(Cell(*table, r, 0), cases[r].item.name);
    EXPECT_EQ(Cell(*table, r, 1), cases[r].measured) << r;
    EXPECT_EQ(Cell(*table, r, 2), cases[r].expected) << r;
    EXPECT_EQ(Cell(*table, r, 3), cases[r].status) << r;
    EXPECT_FALSE(table->item(r, 3)->icon().isNull()) << r;
  }
  // An empty list still gives the four columns, with no rows.
  std::unique_ptr<QTableWidget> empty(DebugResult({}));
  EXPECT_EQ(empty->rowCount(), 0);
  EXPECT_EQ(empty->columnCount(), 4);
}

// The parameter calibration result as the production page shows it (in a dialog of at least 700 x 260): every
// row inside the table's view, each header and cell text whole, each status with its icon. The picture goes to
// build/artifacts.
TEST(ResultTables, EveryRowShowsWhole) {
  AutoRule rule;
  rule.MIN_V_BUS = 10, rule.MAX_V_BUS = 60;
  AutoParam param;
  // 24 lies inside 10..60, so row 0 shows the pass icon.
  param.V_BUS = 24;
  QDialog dialog;
  dialog.setMinimumSize(700, 260);
  auto* layout = new QVBoxLayout(&dialog);
  // addWidget reparents the table to the dialog, which then deletes it, so a raw pointer is enough
  // here.
  QTableWidget* table = ParamCaliResult(rule, param);
  layout->addWidget(table);
  dialog.show();
  // processEvents lets the layout size the table before anything is measured.
  QCoreApplication::processEvents();
  ASSERT_GT(table->rowCount(), 0);
  const int last = table->rowCount() - 1;
  // The last row's bottom edge must lie inside the viewport, so no row needs scrolling.
  EXPECT_LE(table->rowViewportPosition(last) + table->rowHeight(last), table->viewport()->height());
  const QList<jz::test::CutCaption> cut = jz::test::CutCaptions(table);
  // Describe turns any captions CutCaptions reports into the failure message.
  EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
  const QFontMetrics metrics(table->font());
  for (int r = 0; r < table->rowCount(); ++r) {
    EXPECT_FALSE(table->item(r, 3)->data(Qt::DecorationRole).value<QPixmap>().isNull()) << r;
    for (int c = 0; c < 3; ++c) {
      // The text's width must fit the column's width.
      EXPECT_LE(metrics.horizontalAdvance(table->item(r, c)->text()), table->columnWidth(c)) << r << "," << c;
    }
  }
  // The screenshot goes to an artifacts folder beside the test binary's directory.
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  QDir().mkpath(folder);
  EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/param_cali_result.png")));
}

}  // namespace
