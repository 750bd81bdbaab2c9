// Tests of the widget and text helpers.
#include "transport/uiUtils.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

namespace {

TEST(ClearLayout, DestroysWidgetsSpacersAndNestedLayouts) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  QPointer<QLabel> a = new QLabel("a");
  QPointer<QLabel> b = new QLabel("b");
  QPointer<QLabel> inner = new QLabel("c");
  layout->addWidget(a);
  layout->addWidget(b);
  layout->addSpacerItem(new QSpacerItem(1, 1));
  auto* nested = new QHBoxLayout();
  nested->addWidget(inner);
  layout->addLayout(nested);
  clearLayout(layout);
  EXPECT_EQ(layout->count(), 0);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(inner.isNull());
  clearLayout(nullptr);
}

TEST(SetLabelSplitColor, ColoursTheSecondLine) {
  QLabel label;
  setLabelSplitColor(&label, "A\nB\nC");
  EXPECT_EQ(label.text(), "A<br/><span style='color: #4A90E2;'>B</span>");
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  QLabel plain;
  setLabelSplitColor(&plain, "A");
  EXPECT_EQ(plain.text(), "A");
  setLabelSplitColor(&plain, "A\n");
  EXPECT_EQ(plain.text(), "A<br/><span style='color: #4A90E2;'></span>");
}

TEST(CheckEditFields, LooksAtDirectChildrenNamedEditOnly) {
  QWidget parent;
  auto* empty = new QLineEdit(&parent);
  empty->setObjectName("canIdEdit");
  EXPECT_TRUE(checkEditFields(&parent, {}));
  EXPECT_FALSE(checkEditFields(&parent, {"canIdEdit"}));
  empty->setObjectName("canIdField");
  EXPECT_FALSE(checkEditFields(&parent, {}));
  auto* box = new QGroupBox(&parent);
  (new QLineEdit(box))->setObjectName("innerEdit");
  EXPECT_FALSE(checkEditFields(&parent, {}));
}

TEST(SplitIntoSentences, CutsAfterEachSentenceEnd) {
  EXPECT_EQ(splitIntoSentences(QStringLiteral("电机已使能。 Motor ready! done")),
            (QStringList{QStringLiteral("电机已使能。"), "Motor ready!", "done"}));
  EXPECT_EQ(splitIntoSentences("! ? ;"), (QStringList{"!", "?", ";"}));
  EXPECT_TRUE(splitIntoSentences("").isEmpty());
}

TEST(AppendAnsiColoredText, ColoursTextAndStartsANewLine) {
  QPlainTextEdit edit;
  edit.setPlainText("previous");
  AppendAnsiColoredText(&edit, "\x1b[31mred\x1b[0mplain");
  QTextBlock last = edit.document()->lastBlock();
  EXPECT_EQ(last.text(), "redplain");
  auto fragment = last.begin().fragment();
  EXPECT_EQ(fragment.text(), "red");
  EXPECT_EQ(fragment.charFormat().foreground().color(), QColor(Qt::red));
  AppendAnsiColoredText(&edit, "kept\x1b[31");
  EXPECT_EQ(edit.document()->lastBlock().text(), "kept");
  AppendAnsiColoredText(&edit, "\x1b[4mx");
  EXPECT_EQ(edit.document()->lastBlock().text(), "x");
  AppendAnsiColoredText(nullptr, "x");
}

TEST(KmpSearch, FindsOverlappingOccurrences) {
  EXPECT_EQ(kmpSearch("aa", "aaaa"), (QList<int>{0, 1, 2}));
  EXPECT_EQ(computeLPSArray("abab"), (QList<int>{0, 0, 1, 2}));
  EXPECT_EQ(removeMatchedSubstrings("ab", "xaybz"), "xyz");
}

TEST(FuzzyMatchStream, MissesARunThatRestartsInsideAFailedOne) {
  const QByteArray pattern = QByteArray::fromHex("010203");
  QByteArray hit = QByteArray::fromHex("05010203");
  QByteArray missed = QByteArray::fromHex("01010203");
  QByteArray missed2 = QByteArray::fromHex("0102010203");
  EXPECT_TRUE(fuzzyMatchStream(hit, pattern, 3));
  EXPECT_FALSE(fuzzyMatchStream(missed, pattern, 3));
  EXPECT_FALSE(fuzzyMatchStream(missed2, pattern, 3));
}

TEST(CalculateAlignedYRange, ChoosesAStepFromTheTable) {
  double step = 0;
  int count = 0;
  EXPECT_EQ(calculateAlignedYRange(0.3, 7.9, step, count), std::make_pair(0.0, 8.0));
  EXPECT_EQ(step, 2);
  EXPECT_EQ(count, 5);
  const auto widened = calculateAlignedYRange(5, 5, step, count);
  EXPECT_DOUBLE_EQ(step, 0.2);
  EXPECT_NEAR(widened.first, 4.4, 1e-9);
  EXPECT_NEAR(widened.second, 5.6, 1e-9);
}

TEST(Delays, KeepEventsFlowing) {
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  delayMicroseconds(0);
  EXPECT_FALSE(fired);  // a zero wait processes no events
  delayMilliseconds(5);
  EXPECT_TRUE(fired);
  delayMicroseconds(100);
  delayNanoseconds(1000);
}

TEST(TableHelpers, RowsAreCentredAndReadOnly) {
  QTableWidget table(0, 2);
  addTableRow(&table, {"a", "b"});
  ASSERT_EQ(table.rowCount(), 1);
  EXPECT_EQ(table.item(0, 1)->text(), "b");
  EXPECT_FALSE(table.item(0, 0)->flags() & Qt::ItemIsEditable);
  std::unique_ptr<QTableWidgetItem> item(createCenteredItem("c"));
  EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
  QComboBox box;
  box.addItems({"one", "two"});
  EXPECT_TRUE(setComboBoxIndexByText(&box, "two", Qt::MatchExactly));
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_FALSE(setComboBoxIndexByText(&box, "three", Qt::MatchExactly));
  EXPECT_FALSE(setComboBoxIndexByText(nullptr, "two", Qt::MatchExactly));
  EXPECT_EQ(extractYValuesFormQPointF({QPointF(1, 2.5)}), (QList<float>{2.5f}));
}

}  // namespace
