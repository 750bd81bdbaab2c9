// The object dictionary tree model: Qt's model tester, the row texts, and the view as the page shows it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>

#include "canopen/EDSParser.h"
#include "canopen/ui/edsTreeModel.h"
#include "tests/canopen/canopen_test_support.h"
#include "tests/support/shipped_catalogue.h"

namespace {

using jz::test::DebugOutputCapture;

// Parses the drive's EDS from the Qt resources in the constructor; tests must assert parsed before
// they use the parser's lists, because a failed parse leaves them unusable for the row counts
// below.
struct Heron {
  Heron() { parsed = parser.parseFile(QStringLiteral(":/source/JZ-Heron_V1.0.eds")); }
  EDSParser parser;
  bool parsed = false;
};

// Scans only the top-level rows and compares the column 0 display text exactly, returning an
// invalid index when nothing matches; four-digit indexes such as "1018" carry no padding blanks,
// so they can be searched as written.
QModelIndex RowOf(const EDSTreeModel& model, const QString& index_text) {
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    if (model.data(index).toString() == index_text) return index;
  }
  return {};
}

// Runs Qt's tester across a fill, one edit and a reset to empty, so insert, change and remove
// paths are all checked against the model's index and parent rules.
TEST(EdsTreeModel, PassesQtsModelTesterThroughAResetAndAnEdit) {
  DebugOutputCapture warnings;  // the tester reports in Warning mode; any line is a failure
  EDSTreeModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  Heron heron;
  ASSERT_TRUE(heron.parsed);
  model.initialize(heron.parser.indexInfoList, heron.parser.subIndexInfoList);
  const QModelIndex identity = RowOf(model, QStringLiteral("1018"));
  // Row 4 of 1018 is the serial number and column 6 is the actual value, the one column setData
  // writes.
  model.setData(model.index(4, 6, identity), QStringLiteral("0x12345678"), Qt::EditRole);
  // Re-initializing with empty lists drops every row, which exercises the reset path while the
  // tester is still watching.
  model.initialize({}, {});
  EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(QLatin1Char('\n')).toStdString();
}

// The EDS model reports its nine columns before it holds any data, while the base tree model has
// no columns and yields no valid index.
TEST(EdsTreeModel, NewModelsAreEmpty) {
  EDSTreeModel eds;
  EXPECT_EQ(eds.rowCount(), 0);
  EXPECT_EQ(eds.columnCount(), 9);
  CustomAbstractTreeModel plain;
  EXPECT_EQ(plain.rowCount(), 0);
  EXPECT_EQ(plain.columnCount(), 0);
  EXPECT_FALSE(plain.index(0, 0).isValid());
}

// The 36 rows follow the file's order, not numeric order: 1018 comes before 1003.
TEST(EdsTreeModel, ShowsTheDrivesDictionaryInFileOrder) {
  Heron heron;
  ASSERT_TRUE(heron.parsed);
  EDSTreeModel model;
  model.initialize(heron.parser.indexInfoList, heron.parser.subIndexInfoList);
  ASSERT_EQ(model.rowCount(), 36);
  const QStringList first = {"1000", "1001", "1018", "1003"};
  for (int row = 0; row < first.size(); ++row)
    EXPECT_EQ(model.data(model.index(row, 0)).toString(), first[row]);

  const QModelIndex identity = RowOf(model, QStringLiteral("1018"));
  ASSERT_TRUE(identity.isValid());
  // An object row leaves the sub-index column empty and shows its name in column 2.
  EXPECT_EQ(model.data(identity.siblingAtColumn(1)).toString(), QString());
  EXPECT_EQ(model.data(identity.siblingAtColumn(2)).toString(), QStringLiteral("Identity"));
  ASSERT_EQ(model.rowCount(identity), 5);
  const QModelIndex serial = model.index(4, 0, identity);
  EXPECT_EQ(model.data(serial).toString(), QStringLiteral("1018"));
  // A sub-index row repeats the object index in column 0 and pads its sub-index to two characters
  // with a blank.
  EXPECT_EQ(model.data(serial.siblingAtColumn(1)).toString(), QStringLiteral(" 4"));
  EXPECT_EQ(model.data(serial.siblingAtColumn(2)).toString(), QStringLiteral("Serial number"));
  EXPECT_EQ(model.data(serial.siblingAtColumn(4)).toString(), QStringLiteral("uint32"));
  EXPECT_EQ(model.data(serial.siblingAtColumn(5)).toString(), QStringLiteral("ro"));
  EXPECT_EQ(model.data(serial.siblingAtColumn(7)).toString(), QStringLiteral("0x01"));

  const QModelIndex motor = RowOf(model, QStringLiteral("2000"));
  EXPECT_EQ(model.rowCount(motor), 38);
  // Sub-indexes are shown in upper-case hex, so row 0x1A reads "1A".
  EXPECT_EQ(model.data(model.index(0x1A, 1, motor)).toString(), QStringLiteral("1A"));

  // The page counts a row's children through its node.
  auto* node = static_cast<AbstractTreeNode*>(motor.internalPointer());
  // The internal pointer of a top-level index is an EDSMainNode, whose children list matches the
  // model's row count for that object.
  ASSERT_NE(dynamic_cast<EDSMainNode*>(node), nullptr);
  EXPECT_EQ(node->children.size(), 38);
}

// Children hang only on column 0: other columns of an object row report no rows and give no child
// index, and sub-index rows are leaves.
TEST(EdsTreeModel, OnlyTheFirstColumnHasChildren) {
  Heron heron;
  ASSERT_TRUE(heron.parsed);
  EDSTreeModel model;
  model.initialize(heron.parser.indexInfoList, heron.parser.subIndexInfoList);
  const QModelIndex identity = RowOf(model, QStringLiteral("1018"));
  EXPECT_EQ(model.rowCount(identity), 5);
  for (int column = 1; column < 9; ++column) {
    EXPECT_EQ(model.rowCount(identity.siblingAtColumn(column)), 0) << column;
    EXPECT_FALSE(model.index(0, 0, identity.siblingAtColumn(column)).isValid());
  }
  EXPECT_EQ(model.rowCount(model.index(0, 0, identity)), 0) << "sub-index rows are leaves";
}

// A top-level row has no parent; any column of a child points back to column 0 of its object row,
// which for 1018 is row 2, after 1000 and 1001.
TEST(EdsTreeModel, ParentsPointBackToTheObjectRow) {
  Heron heron;
  ASSERT_TRUE(heron.parsed);
  EDSTreeModel model;
  model.initialize(heron.parser.indexInfoList, heron.parser.subIndexInfoList);
  const QModelIndex identity = RowOf(model, QStringLiteral("1018"));
  EXPECT_FALSE(model.parent(identity).isValid());
  const QModelIndex parent = model.parent(model.index(3, 5, identity));
  EXPECT_EQ(parent, identity);
  EXPECT_EQ(parent.column(), 0);
  EXPECT_EQ(parent.row(), 2);
}

struct PaddingCase {
  int index;
  int sub_index;
  const char* index_text;
  const char* sub_text;
};

// Index texts are padded with blanks to four characters and sub-index texts to two, in upper-case
// hex: 0xFF becomes "  FF", 0 becomes " 0".
constexpr PaddingCase kPaddingCases[] = {
    {0x100, 0, " 100", " 0"},
    {0xFF, 0x1A, "  FF", "1A"},
    {0xABCD, 0xFF, "ABCD", "FF"},
};

// Each case builds a one-object, one-sub-index model so row 0 is the object and its row 0 is the
// sub-index.
TEST(EdsTreeModel, PadsNumbersWithBlanks) {
  for (const PaddingCase& c : kPaddingCases) {
    SCOPED_TRACE(c.index_text);
    EDSTreeModel model;
    model.initialize({jz::test::Object(c.index)}, {jz::test::Sub(c.index, c.sub_index)});
    const QModelIndex object = model.index(0, 0);
    EXPECT_EQ(model.data(object).toString(), QString::fromLatin1(c.index_text));
    EXPECT_EQ(model.data(model.index(0, 1, object)).toString(), QString::fromLatin1(c.sub_text));
  }
}

// Data comes back only for the display role; edit and tooltip roles and column 9 are all invalid.
TEST(EdsTreeModel, DisplayRoleOnlyAndNineHeaders) {
  EDSTreeModel model;
  model.initialize({jz::test::Object(0x1000, QStringLiteral("Device type"))}, {});
  const QModelIndex name = model.index(0, 2);
  EXPECT_EQ(model.data(name).toString(), QStringLiteral("Device type"));
  EXPECT_FALSE(model.data(name, Qt::EditRole).isValid());
  EXPECT_FALSE(model.data(name, Qt::ToolTipRole).isValid());
  EXPECT_FALSE(model.index(0, 9).isValid());

  // The untranslated header texts, one per column in column order.
  const QStringList headers = {"主索引",   "子索引", "参数名称", "对象类型", "数据类型",
                               "访问类型", "实际值", "默认值",   "PDO映射"};
  for (int section = 0; section < 9; ++section)
    EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), headers[section]);
  // Sections past 8, vertical headers and non-display roles give no header data.
  EXPECT_FALSE(model.headerData(9, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// With the shipped English translation loaded, the same nine sections read in English.
TEST(EdsTreeModel, HeadersReadInTheShippedEnglish) {
  ShippedEnglish english;
  ASSERT_TRUE(english.loaded());
  EDSTreeModel model;
  const QStringList headers = {"Index",      "SubIndex",  "ParameterName", "ObjectType", "DataType",
                               "AccessType", "RealValue", "DefaultValue",  "PDO Mapping"};
  for (int section = 0; section < 9; ++section)
    EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), headers[section]) << section;
}

// An edit through any column of a sub-index row lands in column 6: the edit is made at column 2
// and read back from column 6.
TEST(EdsTreeModel, EditsOnlyTheActualValue) {
  EDSTreeModel model;
  model.initialize({jz::test::Object(0x2001, QString(), 2)},
                   {jz::test::Sub(0x2001, 0), jz::test::Sub(0x2001, 1)});
  const QModelIndex position = model.index(1, 2, model.index(0, 0));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  // The display role is refused without a dataChanged signal, and an invalid index is refused as
  // well.
  EXPECT_FALSE(model.setData(position, QStringLiteral("12"), Qt::DisplayRole));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(model.setData(QModelIndex(), QStringLiteral("12"), Qt::EditRole));

  // An integer value is stored and shown as its text, "1234"; the one signal names the edited
  // index and only the edit role.
  EXPECT_TRUE(model.setData(position, 1234, Qt::EditRole));
  EXPECT_EQ(model.data(position.siblingAtColumn(6)).toString(), QStringLiteral("1234"));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), position);
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Qt::EditRole});
}

// Sub-indexes are attached by matching index numbers, so those without an object are dropped and
// duplicated objects each get the matching ones; 0x2000 here matches no object.
TEST(EdsTreeModel, SubIndexesWithoutTheirObjectAreNotShown) {
  EDSTreeModel model;
  model.initialize({}, {jz::test::Sub(0x1000)});
  EXPECT_EQ(model.rowCount(), 0);
  // Two records of one index each receive all of its sub-indexes.
  model.initialize({jz::test::Object(0x1000), jz::test::Object(0x1000)},
                   {jz::test::Sub(0x1000), jz::test::Sub(0x2000)});
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);
  EXPECT_EQ(model.rowCount(model.index(1, 0)), 1);
}

// Sets up the view the way the page does, opens two objects and saves a picture of it to the
// artifacts folder.
TEST(EdsTreeModel, TreeViewAsThePageShowsIt) {
  Heron heron;
  ASSERT_TRUE(heron.parsed);
  EDSTreeModel model;
  model.initialize(heron.parser.indexInfoList, heron.parser.subIndexInfoList);
  QTreeView view;
  view.setAlternatingRowColors(true);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view.setModel(&model);
  view.expand(RowOf(model, QStringLiteral("1018")));
  view.expand(RowOf(model, QStringLiteral("2001")));
  view.resize(1100, 700);
  view.show();
  const QPixmap shot = view.grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(jz::test::ArtifactsFolder() + QStringLiteral("/eds_tree_view.png")));
  // With columns sized to their contents, the name column comes out wider than the sub-index
  // column.
  EXPECT_GT(view.header()->sectionSize(2), view.header()->sectionSize(1))
      << "names are wider than sub-indexes";
}

}  // namespace
