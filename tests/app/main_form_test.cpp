// The generated main form on a real QMainWindow: every object of the checked-in tables with its class,
// parent, sizes, ranges and initial state; every text with its source; creation order; the line edits whose
// values survive a language switch; the limits of the id fields; how extra width and height are shared;
// and a screenshot of every page in build/artifacts.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mainform.h"
#include "tests/app/form_tables.h"
#include "tests/app/form_kept_captions.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/text_fit.h"

namespace {

// The objectName of the nearest ancestor with a name of its own ("-" for none); Qt's internal helpers
// ("qt_tabwidget_stackedwidget" and the like) are skipped, so a tab page's parent is its QTabWidget.
QString NamedParent(const QObject* object) {
  for (const QObject* p = object->parent(); p != nullptr; p = p->parent()) {
    const QString name = p->objectName();
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) return name;
  }
  return QStringLiteral("-");
}

// The form object of that name; when a promoted widget has a child of the same name, the one whose class
// and parent match the row wins.
QObject* FindFormObject(QMainWindow* window, const QString& name, const QString& cls = {},
                        const QString& parent = {}) {
  if (window->objectName() == name) return window;
  const QList<QObject*> found = window->findChildren<QObject*>(name);
  for (QObject* object : found) {
    if ((cls.isEmpty() || cls == QLatin1String(object->metaObject()->className())) &&
        (parent.isEmpty() || parent == NamedParent(object)))
      return object;
  }
  return found.isEmpty() ? nullptr : found.first();
}

QString SizeText(const QSize& s) { return QStringLiteral("%1,%2").arg(s.width()).arg(s.height()); }

// The value of a check key as the tables write it.
QString ActualValue(QObject* object, const QString& key, bool* known) {
  *known = true;
  // Sizes and rectangles as "w,h" and "x,y,w,h".
  if (auto* widget = qobject_cast<QWidget*>(object)) {
    if (key == QLatin1String("geometry")) {
      const QRect r = widget->geometry();
      return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    if (key == QLatin1String("minimumSize")) return SizeText(widget->minimumSize());
    if (key == QLatin1String("maximumSize")) return SizeText(widget->maximumSize());
  }
  const QVariant value = object->property(key.toLatin1().constData());
  if (!value.isValid()) {
    *known = false;
    return {};
  }
  if (value.metaType().id() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.metaType().id() == QMetaType::QSize) return SizeText(value.toSize());
  if (value.metaType().flags().testFlag(QMetaType::IsEnumeration)) return QString::number(value.toInt());
  return value.toString();
}

QString ActualText(QObject* object, const QString& property, bool* known) {
  *known = true;
  static const QRegularExpression indexed(QStringLiteral("^(itemText|headerText)\\[(\\d+)\\]$"));
  const QRegularExpressionMatch m = indexed.match(property);
  if (m.hasMatch()) {
    const int i = m.captured(2).toInt();
    if (m.captured(1) == QLatin1String("itemText")) {
      if (auto* combo = qobject_cast<QComboBox*>(object); combo != nullptr && i < combo->count())
        return combo->itemText(i);
    } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
      if (QTableWidgetItem* item = table->horizontalHeaderItem(i)) return item->text();
    }
    *known = false;
    return {};
  }
  if (property == QLatin1String("tabText")) {
    for (QObject* p = object->parent(); p != nullptr; p = p->parent()) {
      if (auto* tabs = qobject_cast<QTabWidget*>(p)) return tabs->tabText(tabs->indexOf(qobject_cast<QWidget*>(object)));
    }
    *known = false;
    return {};
  }
  const QVariant value = object->property(property.toLatin1().constData());
  *known = value.isValid();
  return value.toString();
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_.setupUi(&window_); }

  QMainWindow window_;
  Ui_MainWindow ui_;
};


TEST_F(MainFormTest, EveryObjectOfTheTablesHasItsClassParentAndSettings) {
  const QList<FormRow> rows = ReadFormRows(QStringLiteral("objects_*.tsv"));
  ASSERT_FALSE(rows.isEmpty());
  QHash<QString, QString> seen;  // name -> where, every name once over all tables
  for (const FormRow& row : rows) {
    SCOPED_TRACE(row.Where().toStdString());
    const QString name = row.Field(0), cls = row.Field(1), parent = row.Field(2);
    ASSERT_GE(row.fields.size(), 3) << "a row needs name, class and parent";
    EXPECT_FALSE(seen.contains(name)) << name.toStdString() << " also at " << seen.value(name).toStdString();
    seen.insert(name, row.Where());
    QObject* object = FindFormObject(&window_, name, cls, parent);
    ASSERT_NE(object, nullptr) << "no object " << name.toStdString();
    EXPECT_EQ(cls.toStdString(), object->metaObject()->className()) << name.toStdString();
    EXPECT_EQ(parent.toStdString(), NamedParent(object).toStdString()) << name.toStdString();
    // A ticked box is a state the table must name: the form ticks only the options its Parts tick.
    if (auto* button = qobject_cast<QAbstractButton*>(object); button != nullptr && button->isChecked()) {
      EXPECT_TRUE(row.Field(3).contains(QLatin1String("checked=true"))) << name.toStdString() << " is ticked";
    }
    for (const QString& check : row.Field(3).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const qsizetype eq = check.indexOf(QLatin1Char('='));
      ASSERT_GT(eq, 0) << "check without '=': " << check.toStdString();
      const QString key = check.left(eq).trimmed(), expected = check.mid(eq + 1);
      bool known = false;
      const QString actual = ActualValue(object, key, &known);
      EXPECT_TRUE(known) << name.toStdString() << " has no property " << key.toStdString();
      EXPECT_EQ(expected.toStdString(), actual.toStdString()) << name.toStdString() << "." << key.toStdString();
    }
  }
}

// Siblings that share a parent object are its children in creation order (the pages of a stack are in its
// page order), so each table's rows (written in the form's creation order) must meet them in the same order.
TEST_F(MainFormTest, ObjectsAreCreatedInTheOrderOfTheTables) {
  QHash<QString, QList<FormRow>> byFile;
  QStringList files;
  for (const FormRow& row : ReadFormRows(QStringLiteral("objects_*.tsv"))) {
    if (!byFile.contains(row.file)) files.append(row.file);
    byFile[row.file].append(row);
  }
  for (const QString& file : files) {
    QHash<const QObject*, qsizetype> lastIndex;  // parent -> index of the last sibling met
    QHash<const QObject*, QString> lastName;
    for (const FormRow& row : byFile.value(file)) {
      const QObject* object = FindFormObject(&window_, row.Field(0), row.Field(1), row.Field(2));
      if (object == nullptr || object == &window_) continue;  // reported by the table test
      const QObject* parent = object->parent();
      // A stacked widget raises its current page to the end of its children; its page order is indexOf's.
      const auto* stack = qobject_cast<const QStackedWidget*>(parent);
      const qsizetype index = stack != nullptr ? stack->indexOf(qobject_cast<QWidget*>(const_cast<QObject*>(object)))
                                               : parent->children().indexOf(const_cast<QObject*>(object));
      if (lastIndex.contains(parent)) {
        EXPECT_GT(index, lastIndex.value(parent))
            << row.Where().toStdString() << ": " << row.Field(0).toStdString() << " is created before "
            << lastName.value(parent).toStdString();
      }
      lastIndex.insert(parent, index);
      lastName.insert(parent, row.Field(0));
    }
  }
}

TEST_F(MainFormTest, EveryTextOfTheTablesIsSetFromItsSource) {
  const QList<FormRow> rows = ReadFormRows(QStringLiteral("texts_*.tsv"));
  ASSERT_FALSE(rows.isEmpty());
  for (const FormRow& row : rows) {
    SCOPED_TRACE(row.Where().toStdString());
    ASSERT_GE(row.fields.size(), 3) << "a row needs object, property and source";
    QObject* object = FindFormObject(&window_, row.Field(0));
    ASSERT_NE(object, nullptr) << "no object " << row.Field(0).toStdString();
    bool known = false;
    const QString actual = ActualText(object, row.Field(1), &known);
    EXPECT_TRUE(known) << row.Field(0).toStdString() << " has no " << row.Field(1).toStdString();
    EXPECT_EQ(UnescapeCell(row.fields.mid(2).join(QLatin1Char('\t'))).toStdString(), actual.toStdString())
        << row.Field(0).toStdString() << "." << row.Field(1).toStdString();
  }
}

// uic builds an icon from any path without complaint; a missing resource only shows as a blank button.
TEST(MainFormIcons, EveryIconTheFormNamesIsAResourceOfTheProgram) {
  QFile form(QStringLiteral(JZ_FORM_FILE));
  ASSERT_TRUE(form.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString text = QString::fromUtf8(form.readAll());
  static const QRegularExpression iconPath(QStringLiteral("<normaloff>(:/[^<]+)</normaloff>"));
  QSet<QString> paths;
  for (const QRegularExpressionMatch& m : iconPath.globalMatch(text)) paths.insert(m.captured(1));
  EXPECT_GE(paths.size(), 10);
  for (const QString& path : paths) {
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
  }
}

TEST_F(MainFormTest, AnUnnamedWindowIsNamedAndANamedOneKeepsItsName) {
  EXPECT_EQ(window_.objectName(), QStringLiteral("MainWindow"));
  QMainWindow named;
  named.setObjectName(QStringLiteral("bench"));
  Ui_MainWindow ui;
  ui.setupUi(&named);
  EXPECT_EQ(named.objectName(), QStringLiteral("bench"));
  EXPECT_EQ(named.size(), QSize(1295, 796));
}

TEST_F(MainFormTest, TheTwoCanIdEditsAreDifferentWidgets) {
  QLineEdit* left = ui_.canidEdit;
  QLineEdit* page = ui_.canIdEdit;
  EXPECT_NE(left, page);
  EXPECT_EQ(left->parentWidget()->objectName(), QStringLiteral("canPage"));
  EXPECT_EQ(page->parentWidget()->objectName(), QStringLiteral("frame_2"));
}

// A language switch runs retranslateUi again: it re-texts captions, but what the user typed into the frame
// identifier, the send settings, the motor command fields and the PDO fields stays, since the next send uses
// it, and so does the sub-version the parameter page shows.
TEST_F(MainFormTest, ValuesInEditsSurviveASecondRetranslation) {
  struct Case {
    QLineEdit* edit;
    const char* initial;
  };
  const Case cases[] = {{ui_.canIdEdit, "7FF"},  {ui_.sendTimesEdit, "1"},       {ui_.sendIntervalEdit, "1"},
                        {ui_.POSEdit, "0"},      {ui_.VELEdit_VEL, "0"},         {ui_.DebugWaveVisiblePointsEdit, "20000"},
                        {ui_.sdoNodeIDEdit, "1"}, {ui_.pdoMappingIndexEdit, ""}, {ui_.pdoEventTimerEdit, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.edit->text(), QLatin1String(c.initial)) << c.edit->objectName().toStdString();
    c.edit->selectAll();
    QTest::keyClicks(c.edit, QStringLiteral("12"));
    EXPECT_EQ(c.edit->text(), QStringLiteral("12")) << c.edit->objectName().toStdString();
  }
  ui_.sub_verEdit->setText(QStringLiteral("3"));
  ui_.btn_comSwitch->setText(QStringLiteral("关闭设备"));  // a caption the window changed at run time
  ui_.retranslateUi(&window_);
  for (const Case& c : cases) EXPECT_EQ(c.edit->text(), QStringLiteral("12")) << c.edit->objectName().toStdString();
  EXPECT_EQ(ui_.sub_verEdit->text(), QStringLiteral("3"));
  EXPECT_EQ(ui_.btn_comSwitch->text(), QStringLiteral("打开设备"));
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("JZ调试工具"));
}

TEST_F(MainFormTest, TheFrameIdentifierTakesAtMostThreeCharacters) {
  QLineEdit* edit = ui_.canIdEdit;
  edit->end(false);
  QTest::keyClicks(edit, QStringLiteral("A"));
  EXPECT_EQ(edit->text(), QStringLiteral("7FF"));
  edit->clear();
  QTest::keyClicks(edit, QStringLiteral("1234"));
  EXPECT_EQ(edit->text(), QStringLiteral("123"));
}

TEST_F(MainFormTest, IdSpinBoxesRefuseValuesAbove255AndShowHex) {
  for (QSpinBox* spin : {ui_.ESC_IDEdit, ui_.MST_IDEdit}) {
    SCOPED_TRACE(spin->objectName().toStdString());
    EXPECT_EQ(spin->text(), QStringLiteral("0x0"));
    spin->setValue(300);
    EXPECT_EQ(spin->value(), 255);
    EXPECT_EQ(spin->text(), QStringLiteral("0xff"));
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("1FF"));  // the third digit would make 0x1ff: refused
    EXPECT_EQ(spin->value(), 0x1F);
  }
}

// Growing the window: the tabs take all extra width, the spacer of the left column the extra height; the
// left column stays 191 pixels wide, the terminal's input box 124 high and the CAN send controls keep their
// sizes while the terminal and the frame table grow. (The debug page's fixed control column is checked with
// the other tool pages.)
TEST_F(MainFormTest, GrowingTheWindowGrowsTheTabsAndKeepsTheFixedParts) {
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  auto settle = [&](QWidget* page) {
    ui_.tabWidget->setCurrentWidget(page);
    QApplication::processEvents();
  };
  auto spacerHeight = [&] { return ui_.upgradeGroupBox->y() - ui_.groupBox_3->geometry().bottom(); };
  settle(ui_.tab_CAN);
  const int tableHeight = ui_.tableView->height();
  const QSize sendControls = ui_.frame_5->size();
  settle(ui_.tab_SerialPort);
  const int tabsWidth = ui_.tabWidget->width();
  const int outputHeight = ui_.comOutput->height();
  const int spacer = spacerHeight();

  window_.resize(window_.width() + 400, window_.height() + 200);
  settle(ui_.tab_SerialPort);
  EXPECT_EQ(ui_.tabWidget->width(), tabsWidth + 400);
  EXPECT_EQ(spacerHeight(), spacer + 200);
  for (QWidget* box : std::initializer_list<QWidget*>{ui_.groupBox_2, ui_.groupBox_11, ui_.groupBox_3,
                                                     ui_.upgradeGroupBox, ui_.groupBox_4, ui_.groupBox_7,
                                                     ui_.groupBox_9}) {
    EXPECT_EQ(box->width(), 191) << box->objectName().toStdString();
  }
  EXPECT_EQ(ui_.comInput->height(), 124);
  EXPECT_EQ(ui_.comOutput->height(), outputHeight + 200);
  settle(ui_.tab_CAN);
  EXPECT_EQ(ui_.tableView->height(), tableHeight + 200);
  EXPECT_EQ(ui_.frame_5->size(), sendControls);
}

TEST_F(MainFormTest, EveryPageIsShownWholeAndGrabbedToArtifacts) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
  ASSERT_TRUE(QDir().mkpath(folder));
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  for (int i = 0; i < ui_.tabWidget->count(); ++i) {
    QWidget* page = ui_.tabWidget->widget(i);
    ui_.tabWidget->setCurrentIndex(i);
    QApplication::processEvents();
    SCOPED_TRACE(page->objectName().toStdString());
    // The picture shows this page, drawn, with every caption whole.
    EXPECT_TRUE(jz::test::IsTheShownPage(page));
    // The developer's page "tab_Hidden" lays controls over each other; its captions are not looked at.
    const QList<jz::test::CutCaption> cut =
        jz::test::WithoutKept(jz::test::CutCaptions(&window_, {QStringLiteral("tab_Hidden")}), FormKeptCaptions());
    EXPECT_TRUE(cut.isEmpty()) << jz::test::Describe(cut).toStdString();
    const QPixmap shot = window_.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(jz::test::Colours(page->grab().toImage()), 8);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/form-") + page->objectName() + QStringLiteral(".png")));
  }
}

}  // namespace
